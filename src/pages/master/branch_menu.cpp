/*
 * Shows one branch's menu and handles the edits made from it. The page reads branches and menu in
 * one read-only call, then turns the result into a JSON view after the read has ended. The channel
 * and visibility actions each check the person, parse the posted switch, write in a transaction
 * and raise "branch-menu-changed" with a toast. The template dialog is drawn by one function for
 * both first opening and refused posts, and its form key ties repeated posts to one template.
 */
#include "pages/master/branch_menu.h"

#include "api/db.h"
#include "api/form_keys.h"
#include "api/records.h"
#include "base/errors.h"
#include "base/fields.h"
#include "base/text.h"
#include "components/catalog/view_text.h"
#include "components/common/components.h"
#include "lib/catalog/branch_menu.h"
#include "lib/people/permissions.h"
#include "pages/master/branch_menu_view.h"
#include "pages/master/catalog_flow.h"
#include "server/app.h"
#include "server/templates.h"
#include "server/web_session.h"
#include "services/branch_menu_reads.h"
#include "services/branch_templates.h"
#include "services/pricing_store.h"
#include "workflow/create_once.h"

namespace harvella::web {

using nlohmann::json;

namespace {

constexpr const char* kPath = "/master/branch-menu";

// Called first in each action and in the template dialog, before any parameter is used. The page
// itself doesn't call it: people who aren't administrators can see the menu, with `can_edit`
// false.
void requireAdmin(const PageContext& ctx) {
  if (!isAdmin(ctx.user())) throw ForbiddenError("Only administrators can edit the sales catalog.");
}

// Builds the query that the chips and the pager share. Filters at their defaults are left out:
// branch b1 with search "tea" and status "all" gives "branch=b1&q=tea". The page number is not
// included, so a link made from this alone doesn't carry the current page over to a different
// filter.
std::string queryOf(const std::string& branch, const catalog::BranchMenuQuery& f) {
  std::string out = "branch=" + urlEncode(branch);
  if (!f.q.empty()) out += "&q=" + urlEncode(f.q);
  if (!f.category.empty()) out += "&category=" + urlEncode(f.category);
  if (f.status != "all") out += "&status=" + urlEncode(f.status);
  return out;
}

// A posted flag: "true"/"1" or "false"/"0"; anything else is refused.
bool postedFlag(const PageContext& ctx, const char* name) {
  const std::string v = ctx.req.param(name);
  if (v == "true" || v == "1") return true;
  if (v == "false" || v == "0") return false;
  // An empty or unknown value must not pass as "off", or an incomplete post would switch a channel
  // or SKU off.
  throw UserError("The switch sent no value. Reload the page and try again.", 422);
}

}  // namespace

// Reads the filters from the request, picks the branch, and builds the view in two shapes: a short
// one when there is no branch to show, and the full menu otherwise.
PageView branchMenuPage(PageContext& ctx) {
  catalog::BranchMenuQuery f;
  f.q = ctx.req.param("q");
  f.category = ctx.req.param("category");
  const std::string status = ctx.req.param("status");
  // Only a listed status is taken over; an unknown one leaves the query's default in place instead
  // of failing the page.
  for (auto s : catalog::MENU_STATUSES)
    if (s == status) f.status = status;
  f.page = pageNumber(ctx.req.param("page"));
  const std::string wanted = ctx.req.param("branch");

  struct Reads {
    std::vector<json> branches;
    json branch;
    catalog::BranchMenu menu;
  };
  // Whatever the view needs is copied into `Reads` inside this call, because `r` belongs to the
  // read and is not used after it.
  Reads d = ctx.app.db().readOnly("branch_menu.read", [&](api::Records& r) {
    Reads out;
    out.branches = catalog::readOperatingBranches(r);
    // The wanted branch counts only if it is among the operating branches. An unknown or missing
    // id falls back to the first one, so `branch` stays null only when the list is empty.
    for (const auto& b : out.branches)
      if (b.value("id", "") == wanted) out.branch = b;
    if (out.branch.is_null() && !out.branches.empty()) out.branch = out.branches.front();
    if (!out.branch.is_null())
      out.menu = catalog::filterMenu(*ctx.app.branchTools().menu(r, out.branch), f);
    return out;
  });

  json view = json::object();
  // Must return before the code below, which treats `d.branch` as an object; `value` on a null
  // JSON throws.
  if (d.branch.is_null()) {
    addTo(view,
          pageHeader("Branch Menu", "Per-branch pricing & availability", "bi-menu-button-wide"));
    addTo(view, catalogFlowGuide("branch_menu"));
    view["no_branches"] = true;
    addTo(view, emptyState("No active branches",
                           "Add at least one active branch to start managing menus.", "bi-shop"));
    return {"Branch Menu", "pages/master/branch_menu", std::move(view)};
  }
  const std::string branchId = d.branch.value("id", "");
  const std::string branchName = textField(d.branch, field::branches::name);
  const bool posOn = catalog::isBranchPosEnabled(d.branch);
  const bool deliveryOn = catalog::isBranchDeliveryEnabled(d.branch);
  // Decides only what the page offers. The actions check the person again on their own.
  const bool canEdit = isAdmin(ctx.user());

  json branches = json::array();
  for (const auto& b : d.branches)
    branches.push_back({{"id", b.value("id", "")},
                        {"label", textField(b, "name") + " · " + textField(b, "code")},
                        {"selected", b.value("id", "") == branchId}});
  // Each SKU gives two cells, one per channel, and each cell is told whether its channel is on,
  // since a switched-off channel outranks the SKU's own price and visibility.
  json rows = json::array();
  for (const auto& m : d.menu.rows)
    rows.push_back({{"id", m.id},
                    {"code", m.code},
                    {"category", optionalText(m.category)},
                    {"name_en", m.name_en},
                    {"name_ar", optionalText(m.name_ar)},
                    {"pos", menuCellView(m.pos, "Branch", posOn, m.id, branchId)},
                    {"delivery", menuCellView(m.delivery, "Delivery", deliveryOn, m.id, branchId)},
                    {"can_edit", canEdit}});
  json categories =
      json::array({{{"value", ""}, {"label", "All categories"}, {"selected", f.category.empty()}}});
  for (const auto& c : d.menu.categories)
    categories.push_back({{"value", c}, {"label", c}, {"selected", c == f.category}});
  json chips = menuStatusChips(f.status, posOn, deliveryOn);
  // Each chip links to the current filter with only the status swapped, so search and category
  // survive the click. With category Tea chosen, the "missing" chip gets
  // "&category=Tea&status=missing", and the "all" chip drops the status part.
  for (auto& c : chips) {
    catalog::BranchMenuQuery q = f;
    q.status = c["value"];
    c["href"] = std::string(kPath) + "?" + queryOf(branchId, q);
  }
  // `want` is the value a click should post, the opposite of the current state: a channel that is
  // on carries "false". The words match what `postedFlag` accepts.
  auto tile = [&](const char* channel, bool on, const char* title, const char* onText,
                  const char* offText) {
    return json{{"channel", channel},
                {"title", title},
                {"on", on},
                {"text", on ? onText : offText},
                {"want", on ? "false" : "true"},
                {"branch_id", branchId},
                {"can_edit", canEdit}};
  };
  // The branch is not counted as a filter, which is why `clear_href` keeps it and drops the rest.
  const bool filtered = !f.q.empty() || !f.category.empty() || f.status != "all";
  const std::string query = queryOf(branchId, f);
  // This assignment replaces the whole object, so the pager, header and guide have to be added
  // after it. `rows` is moved from here, hence "empty" asks `d.menu.rows` and not the local array.
  view = {
      {"branch_id", branchId},
      {"branch_name", branchName},
      {"branch_type", optionalText(textField(d.branch, field::branches::branch_type))},
      {"branches", std::move(branches)},
      {"channel_note", "These switches decide whether " + branchName +
                           " can sell on each channel — they override every SKU price and "
                           "availability rule below."},
      {"tiles", json::array({tile("Branch", posOn, "POS · in-store",
                                  "Customers can buy in-store on the POS terminal.",
                                  "In-store sales are off — no SKU is sellable here regardless "
                                  "of pricing."),
                             tile("Delivery", deliveryOn, "Delivery · apps",
                                  "HungerStation / Jahez orders are accepted.",
                                  "Delivery is off — even SKUs with delivery prices won't show "
                                  "on apps.")})},
      {"cards", menuCountCards(d.menu.counts, posOn, deliveryOn)},
      {"q", f.q},
      {"status", f.status},
      {"categories", std::move(categories)},
      {"chips", std::move(chips)},
      {"shown_text", std::to_string(d.menu.shown) + " of " + std::to_string(d.menu.counts.total)},
      {"filtered", filtered},
      {"clear_href", std::string(kPath) + "?branch=" + urlEncode(branchId)},
      {"pos_on", posOn},
      {"delivery_on", deliveryOn},
      {"rows", std::move(rows)},
      {"empty", d.menu.rows.empty()},
      {"query", query},
      {"can_edit", canEdit}};
  // Pages over the shown count, not the branch's total, and passes the filter query along so that
  // it holds from page to page.
  addTo(view,
        pager(kPath, query, f.page, catalog::kMenuPageSize, d.menu.shown, "#branch-menu-list"));
  std::vector<ActionButton> actions;
  if (canEdit)
    actions.push_back(
        {.label = "Save as template",
         .icon = "bi-files",
         .dialog = std::string(kPath) + "/save-template?branch=" + urlEncode(branchId)});
  addTo(view,
        pageHeader("Branch Menu",
                   "What this branch sells, at what price, on which channel — all in one place",
                   "bi-menu-button-wide", actions));
  addTo(view, catalogFlowGuide("branch_menu"));
  return {"Branch Menu", "pages/master/branch_menu", std::move(view)};
}

// Switches a whole channel of one branch on or off. The transaction hands back the branch record,
// which supplies the name for the toast without a second read.
void branchChannelAction(PageContext& ctx) {
  requireAdmin(ctx);
  const std::string branchId = ctx.req.param("branch");
  const std::string channel = ctx.req.param("channel");
  const bool enabled = postedFlag(ctx, "enabled");
  const json b = ctx.app.db().transact("branches.channel(" + branchId + ")", [&](api::Records& r) {
    return catalog::setBranchChannel(r, branchId, channel, enabled);
  });
  triggerToast(ctx.res, "success",
               std::string(catalog::channelLabel(channel)) + (enabled ? " enabled" : " disabled") +
                   " for " + textField(b, field::branches::name),
               "", "branch-channel", {"branch-menu-changed"});
}

// Shows or hides one SKU on one channel of one branch. Flag and channel are checked before the
// transaction starts, so a malformed post is refused without touching the database.
void branchVisibilityAction(PageContext& ctx) {
  requireAdmin(ctx);
  const std::string branchId = ctx.req.param("branch");
  const std::string channel = ctx.req.param("channel");
  const std::string skuId = ctx.req.param("sku");
  const bool available = postedFlag(ctx, "available");
  if (!catalog::isChannel(channel)) throw UserError("Choose a channel: Branch or Delivery", 422);
  // The channel check and the write share one transaction, and the check comes first: when it
  // throws, `setAvailability` is never reached.
  const std::string name = ctx.app.db().transact("availability.set", [&](api::Records& r) {
    const json branch = catalog::activeBranch(r, branchId);
    // Applies in both directions: with the channel off, hiding a SKU is refused as well as showing
    // it.
    if (!catalog::isBranchChannelEnabled(branch, channel))
      throw ConflictError(std::string(catalog::channelLabel(channel)) +
                          " channel is disabled at this branch. Turn it on first using the "
                          "Channel Status switches above.");
    catalog::setAvailability(r, skuId, channel, branchId, available);
    // Read only to name the SKU in the toast; a SKU that isn't found gives an empty name, not an
    // error.
    const auto sku = r.get("sales_sku", skuId);
    return sku ? textField(*sku, field::sales_sku::name_en) : std::string();
  });
  const std::string label(catalog::channelLabel(channel));
  triggerToast(ctx.res, "success",
               available ? name + " enabled on " + label : name + " hidden from " + label, "",
               "branch-visibility", {"branch-menu-changed"});
}

// Draws the dialog from the request's own values, so a refused post keeps the typed name and
// description. Of the errors passed in, only the one under "name" is shown.
std::string saveTemplateAgain(PageContext& ctx, const std::map<std::string, std::string>& errors) {
  requireAdmin(ctx);
  const std::string branchId = ctx.req.param("branch");
  const auto branch = ctx.app.db().readOnly(
      "branches.get", [&](api::Records& r) { return r.get("branches", branchId); });
  // A missing branch ends in "not found" only when there are no errors to show. After a refused
  // post the form is still drawn, with an empty branch name, so the typed text isn't lost.
  if (!branch && errors.empty()) throw NotFoundError("This branch no longer exists.");
  // A refused post shows the form again with the key it carried.
  const std::string posted = ctx.req.param("_form_key");
  json view = {{"csrf", ctx.csrf},
               {"form_key", posted.empty() ? api::newFormKey() : posted},
               {"toast_ids", ctx.toastIds},
               {"branch_id", branchId},
               {"branch_name", branch ? textField(*branch, field::branches::name) : ""},
               {"name", ctx.req.param("name")},
               {"description", ctx.req.param("description")},
               {"error", errors.count("name") ? errors.at("name") : ""},
               {"has_error", errors.count("name") > 0}};
  return render("pages/master/branch_menu_save_template", view);
}

// Passing no errors marks this as a first opening, so a missing branch throws here.
std::string saveTemplateFragment(PageContext& ctx) { return saveTemplateAgain(ctx, {}); }

// Saves the branch's menu as a template and closes the dialog. It relies on the form key drawn by
// `saveTemplateAgain`: a retry counts as the same submission only if it posts the same key.
void saveTemplateAction(PageContext& ctx) {
  requireAdmin(ctx);
  const std::string branchId = ctx.req.param("branch");
  // One template however often the dialog is posted (a double click, a resend).
  const api::FormKey key{ctx.req.param("_form_key"), "branch_templates.save",
                         textField(ctx.user(), "email")};
  const json t =
      workflow::createOnce(
          ctx.app.db(), {.label = "branch_templates.save", .table = "branch_templates", .key = key},
          [&](api::Records& r) {
            return workflow::Creation{catalog::saveBranchAsTemplate(
                r, branchId, ctx.req.param("name"), ctx.req.param("description"))};
          })
          .record;
  // Raises a different event from the switches above, since saving a template adds to the
  // templates and leaves the branch's menu as it was.
  closeDialogWith(ctx.res, "Template saved", textField(t, field::branch_templates::name),
                  "branch-save-template", {"branch-templates-changed"});
}

}  // namespace harvella::web
