// The point-of-sale cart entry (/sales/new-pos): the header, the SKU picker
// with its prices on the chosen channel and branch, the line configurator of
// one SKU, and the recording of the cart.
#include "workflow/pos_sale.h"

#include "api/db.h"
#include "api/form_keys.h"
#include "api/records.h"
#include "base/errors.h"
#include "base/number_format.h"
#include "base/saudi_time.h"
#include "base/text.h"
#include "components/common/components.h"
#include "lib/catalog/branch_menu.h"
#include "lib/catalog/sku_rules.h"
#include "lib/people/permissions.h"
#include "lib/sales/pos_cart.h"
#include "pages/sales/sales_pages.h"
#include "server/app.h"
#include "server/assets.h"
#include "server/templates.h"
#include "server/web_session.h"
#include "services/pos_reads.h"

namespace harvella::web {

using nlohmann::json;

namespace {

constexpr const char* kTemplate = "pages/sales/pos_sale";
constexpr const char* kTitle = "New POS Sale (Attribution)";

// Falls back to "Branch" for a missing or unknown channel. The page and the line fragment both go
// through here, so they treat the same parameter alike when looking up prices.
std::string chosenChannel(const PageContext& ctx) {
  const std::string c = ctx.req.param("channel");
  return catalog::isChannel(c) ? c : "Branch";
}

std::string priceText(double price) { return formatFixed(price, 2); }

std::string optionCount(size_t n) { return std::to_string(n) + " option" + (n == 1 ? "" : "s"); }

// Gives combo groups and modifier groups one common shape, told apart by "kind". "min" holds
// limits.needed, while the text uses shownMin(): a shown minimum of 1, a maximum of 3 and 4
// options read "Pick 1–3 · 4 options".
json groupView(const std::string& kind, const std::string& id, const std::string& code,
               const std::string& name, const sales::SelectionLimits& limits, json options) {
  // Counted before options is moved into the result, as the size of a moved-from value can't be
  // relied on.
  const size_t n = options.size();
  return {{"kind", kind},
          {"id", id},
          {"code", code},
          {"name", name},
          {"min", limits.needed},
          {"max", limits.max},
          {"limits", "Pick " + std::to_string(limits.shownMin()) + "–" +
                         std::to_string(limits.max) + " · " + optionCount(n)},
          {"options", std::move(options)}};
}

}  // namespace

// Builds the configurator of one SKU from data already loaded: combo groups first, then modifier
// groups. It makes no reads, so each price and name comes from the maps in setup.
json posLineView(const sales::LineSetup& setup) {
  const json& sku = setup.sku;
  const std::string id = textField(sku, "id");
  // A SKU without an entry in the price map counts as 0.
  auto priceOf = [&](const std::string& skuId) {
    const auto it = setup.prices.find(skuId);
    return it == setup.prices.end() ? 0.0 : it->second;
  };
  // The label falls back from the English name to the SKU code, and to the bare id when the SKU
  // was not loaded.
  auto nameOf = [&](const std::string& skuId) {
    const auto it = setup.skus.find(skuId);
    if (it == setup.skus.end()) return std::pair<std::string, std::string>{skuId, ""};
    const std::string n = textField(it->second, "name_en");
    return std::pair{n.empty() ? textField(it->second, "sales_sku_code") : n,
                     textField(it->second, "sales_sku_code")};
  };
  const double price = priceOf(id);
  json groups = json::array();
  // A SKU that is not a combo has no combo here, and goes straight on to its modifier groups.
  if (setup.combo)
    for (const auto& g : setup.combo->groups) {
      json options = json::array();
      for (const auto& allowed : g.allowed) {
        const auto it = setup.skus.find(allowed);
        // Leaves out components that were not loaded or are switched off. A row without an
        // "active" field counts as active, since the default is true. If the group's default SKU
        // is left out here, the group starts with nothing selected.
        if (it == setup.skus.end() || it->second.value("active", json(true)) == json(false))
          continue;
        const auto [name, code] = nameOf(allowed);
        options.push_back({{"id", allowed},
                           {"label", name},
                           {"code", code},
                           {"show_code", true},
                           {"selected", allowed == g.default_sku_id}});
      }
      groups.push_back(groupView("combo", g.group_id, "", g.name_en, g.limits, std::move(options)));
    }
  for (const auto& g : setup.groups) {
    json options = json::array();
    for (const auto& o : g.options) {
      // A modifier is priced through its linked SKU. One without a link costs 0, and then "plus"
      // stays empty so that no surcharge is shown.
      const double p = o.linked_sku_id.empty() ? 0 : priceOf(o.linked_sku_id);
      options.push_back({{"id", o.id},
                         {"label", o.name_en},
                         {"code", o.option_code},
                         {"sku_id", o.linked_sku_id},
                         {"price", priceText(p)},
                         {"plus", p > 0 ? "+" + formatUpTo(p, 2) : ""},
                         {"selected", false}});
    }
    groups.push_back(
        groupView("modifier", g.group_id, g.group_code, g.name_en, g.limits, std::move(options)));
  }
  const std::string name = textField(sku, "name_en");
  return {{"line",
           {{"sku_id", id},
            {"name", name.empty() ? textField(sku, "sales_sku_code") : name},
            {"code", textField(sku, "sales_sku_code")},
            {"price", priceText(price)},
            {"subtitle", textField(sku, "sales_sku_code") + " · " + priceText(price) + " SAR"},
            {"groups", std::move(groups)}}}};
}

// Chooses channel and branch first, because the picker's prices depend on both. Without a branch
// the page ends early with an empty state and no form.
PageView posSalePage(PageContext& ctx) {
  json view = pageHeader(kTitle, "Cart-based entry · combos + modifiers tracked per component",
                         "bi-basket");
  view["back"] = {{"href", "/sales"}, {"label", "Back"}};
  view["pos_css"] = ctx.assets.url("public", "pos_sale.css");
  const std::string channel = chosenChannel(ctx);
  // Filled inside the read below only when a branch was found, so it may be dereferenced only
  // after the check for a null branch.
  std::shared_ptr<const sales::PickerList> skus;
  SaleBranches b = ctx.app.db().readOnly("sales.new_pos", [&](api::Records& r) {
    SaleBranches out = readSaleBranches(r, ctx.user(), ctx.req.param("branch_id"));
    if (!out.branch.is_null())
      skus = sales::readPickerList(r, channel, textField(out.branch, "id"));
    return out;
  });
  if (b.branch.is_null()) {
    addTo(view, emptyState("No branch", "You are not assigned to any branch.", "bi-shop"));
    view["denied"] = true;
    return {kTitle, kTemplate, view};
  }
  const std::string branchId = textField(b.branch, "id");
  json channels = json::array();
  for (const auto& [value, label] :
       {std::pair{"Branch", "Branch (in-store POS)"}, std::pair{"Delivery", "Delivery (apps)"}})
    channels.push_back({{"value", value}, {"label", label}, {"selected", channel == value}});
  // The branch selector shows for a user with several branches to choose from, and for one without
  // a branch restriction even if just one branch exists. The form key is new on each rendering.
  view.update({{"form", true},
               {"csrf", ctx.csrf},
               {"form_key", api::newFormKey()},
               {"branch_id", branchId},
               {"branch_select", b.branches.size() > 1 || !allowedBranchIds(ctx.user())},
               {"channel", channel},
               {"channels", channels},
               {"today", saudiDateISO()},
               {"sku_count", skus->count},
               {"skus_json", skus->rowsJson},
               {"script", ctx.assets.url("public", "pos_sale.js")}});
  addTo(view, branchPicker(ctx.user(), b.branches,
                           {.name = "branch_id", .id = "pos-branch", .selected = branchId}));
  return {kTitle, kTemplate, view};
}

// Renders the configurator for one SKU. Unlike the page, it picks no default branch: an empty,
// unknown or out-of-scope branch_id ends in an error before prices are read.
std::string posLineFragment(PageContext& ctx) {
  const std::string skuId = ctx.req.param("sku");
  const std::string channel = chosenChannel(ctx);
  const sales::LineSetup setup = ctx.app.db().readOnly("sales.new_pos.line", [&](api::Records& r) {
    const std::string branchId = ctx.req.param("branch_id");
    const auto branch = branchId.empty() ? std::nullopt : r.get("branches", branchId);
    // The order matters: existence is tested first, so the scope check runs only for a branch that
    // was found.
    if (!branch || !canSeeBranch(ctx.user(), branchId)) throw UserError("Pick a branch");
    return sales::readLineSetup(r, skuId, channel, branchId);
  });
  // The null test must come first, because value() throws on JSON that is not an object. A
  // missing, inactive or non-sellable SKU gives the same answer.
  if (setup.sku.is_null() || setup.sku.value("active", json(true)) == json(false) ||
      !sales::isPosSellableType(catalog::effectiveSkuType(setup.sku)))
    throw NotFoundError("This product is no longer sold.");
  return render("pages/sales/pos_line", posLineView(setup));
}

// Takes the cart as JSON from one form field and the rest of the sale from ordinary fields, then
// joins them into one payload for the workflow.
void recordPosSaleAction(PageContext& ctx) {
  json payload;
  try {
    // An empty field fails here too, as an empty string is not valid JSON.
    payload = json::parse(ctx.req.param("cart"));
  } catch (const json::parse_error&) {
    throw UserError("The sale could not be read: reload the page");
  }
  // Text such as [1] or 5 parses well but can't take string keys, so the assignments below would
  // throw a type error instead of this message.
  if (!payload.is_object()) throw UserError("The sale could not be read: reload the page");
  // These assignments replace any keys of the same name inside the cart, so the form's own fields
  // win.
  payload["branch_id"] = ctx.req.param("branch_id");
  payload["channel_type"] = ctx.req.param("channel_type");
  payload["period_start"] = ctx.req.param("period_start");
  // The form gives one date, which serves as both ends of the period, so a cart always covers a
  // single day.
  payload["period_end"] = ctx.req.param("period_start");
  payload["notes"] = ctx.req.param("notes");
  const auto done = workflow::recordSaleWithAttribution(
      {.db = ctx.app.db(), .user = ctx.user(), .formKey = ctx.req.param("_form_key")},
      sales::postedCartFromJson(payload));
  // Reached only when the workflow returned; if it throws, there is neither a success message nor
  // a redirect.
  addFlash(ctx.res, "success", textField(done.answer, "toast"),
           textField(done.sale, "reference_number"));
  goAfterPost(ctx, "/sales");
}

}  // namespace harvella::web
