/*
 * Draws the selling setup tab of one SKU, with a card per sales channel and a table of branches,
 * and carries out the edits made there. The edits share a path: take the values from the request,
 * change the stored setup through write, then let answerTab read the setup again and send the
 * redrawn tab. The tab therefore shows what is stored, not what was typed. Field names built from
 * the channel and branch id tie the drawn price inputs to the actions that read them back.
 */
#include "pages/master/selling_setup.h"

#include "api/db.h"
#include "api/records.h"
#include "base/errors.h"
#include "base/number_format.h"
#include "base/text.h"
#include "lib/catalog/branch_menu.h"
#include "lib/catalog/sku_selling_setup.h"
#include "lib/people/permissions.h"
#include "pages/master/catalog_access.h"
#include "server/app.h"
#include "server/templates.h"
#include "services/selling_setup.h"

namespace harvella::web {

using nlohmann::json;

namespace {

// The element id of the tab. answerTab also uses it as a CSS selector, so the element in the
// template must carry the same id.
constexpr const char* kPiece = "sku-selling-setup";
constexpr const char* kBack = "/master/sales-skus";

std::string branches(long long n) { return n == 1 ? "branch" : "branches"; }

// 12.5 becomes "12.50"; a missing price gives an empty text, not "0.00".
std::string priceText(const std::optional<double>& p) { return p ? formatFixed(*p, 2) : ""; }

// Returns a known channel or stops the action with a 422 before it opens a transaction or uses the
// value in a field name.
std::string postedChannel(const PageContext& ctx) {
  const std::string ch = ctx.req.param("setup_channel");
  if (!catalog::isChannel(ch)) throw UserError("Choose a channel: Branch or Delivery", 422);
  return ch;
}

json cardView(const catalog::SkuBranchMatrix& m, const std::string& channel,
              const std::string& base) {
  const auto s = catalog::summarizeMatrix(m, channel);
  const long long n = m.operatingCount;
  const json& def = m.defaultOf(channel);
  const std::string label(catalog::channelLabel(channel));
  // With 5 branches, 3 on, 2 sellable and 1 without a price the finished line is "On in 3 / 5
  // branches · 2 sellable · 1 missing price". The sellable part is left out when it would repeat
  // the number that is on.
  std::string line =
      s.on == 0 ? "Off in all " + std::to_string(n) + " " + branches(n)
                : "On in " + std::to_string(s.on) + " / " + std::to_string(n) + " " + branches(n);
  if (s.on > 0 && s.sellable != s.on) line += " · " + std::to_string(s.sellable) + " sellable";
  if (s.missing > 0) line += " · " + std::to_string(s.missing) + " missing price";
  // A default may exist without a numeric price; the value is then empty while the button still
  // says "Update".
  const json p = def.is_object() ? def.value("price", json(nullptr)) : json(nullptr);
  const std::string shown = p.is_number() ? formatFixed(p.get<double>(), 2) : "";
  // Zero is tested before equality with n, so with no operating branches the card says "Off
  // everywhere" instead of "Enabled". The hint appears when the channel is on somewhere but has no
  // default price.
  return {{"channel", channel},
          {"title", channel == "Branch" ? "POS (in-store)" : "Delivery (apps)"},
          {"state", s.on == 0   ? "Off everywhere"
                    : s.on == n ? "Enabled"
                                : "Partial"},
          {"state_tone", s.on == 0   ? "muted"
                         : s.on == n ? "emerald"
                                     : "amber"},
          {"line", line},
          {"field_label", "Default " + label + " price"},
          {"value", shown},
          {"has_default", def.is_object()},
          {"set_label", def.is_object() ? "Update" : "Set"},
          {"hint", !def.is_object() && s.on > 0
                       ? json("No default price set — set one to make this SKU sellable across "
                              "all branches where " +
                              label + " is on.")
                       : json(nullptr)},
          {"base", base}};
}

// setupCellAction rebuilds the field name from the posted channel and branch, so the two must
// change together: branch b7 on Delivery gives setup_cell_Delivery_b7. Here `missing` means no
// price even where the channel is off, unlike the count in renderSetup, which also asks for the
// channel to be on.
json cellView(const catalog::MatrixRow& row, const std::string& channel) {
  const catalog::MatrixCell& c = row.cell(channel);
  const std::string branchId = textField(row.branch, "id");
  return {{"channel", channel},
          {"label", std::string(catalog::channelLabel(channel))},
          {"branch_id", branchId},
          {"on", c.channelOn},
          {"price", priceText(c.price)},
          {"field", "setup_cell_" + channel + "_" + branchId},
          {"missing", !c.hasPrice},
          {"override", c.priceSource == "override"},
          {"default", c.priceSource == "default"},
          {"supports", c.branchSupportsChannel}};
}

// Used for the first drawing and, through answerTab, after an edit. The chip and the search come
// from the current request, so an edit that posts them along keeps the table filtered.
std::string renderSetup(PageContext& ctx, const std::string& skuId) {
  const std::string chip = ctx.req.param("setup_chip");
  const std::string q = ctx.req.param("setup_q");
  const auto rows = ctx.app.db().readOnly("selling_setup(" + skuId + ")", [&](api::Records& r) {
    return catalog::readSellingSetup(r, skuId);
  });
  const auto m = catalog::matrixOf(rows);
  const std::string base = "/master/pricing/setup/" + skuId;
  json table = json::array();
  // Counted over all rows ahead of the filter below, so the chip numbers stay put while the table
  // narrows.
  long long overrides = 0, missing = 0, deliveryOn = 0;
  for (const auto& row : m.rows) {
    // A bool is added, so a branch with overrides on both channels counts once.
    overrides += row.pos.priceSource == "override" || row.delivery.priceSource == "override";
    missing += (row.pos.channelOn && !row.pos.hasPrice) ||
               (row.delivery.channelOn && !row.delivery.hasPrice);
    deliveryOn += row.delivery.channelOn;
    if (!catalog::matrixRowMatches(row, chip, q)) continue;
    table.push_back(
        {{"name", textField(row.branch, "name")},
         {"sub", textField(row.branch, "code") + " · " + textField(row.branch, "branch_type")},
         {"cells", json::array({cellView(row, "Branch"), cellView(row, "Delivery")})}});
  }
  const long long n = m.operatingCount;
  const long long shown = static_cast<long long>(table.size());
  json chips = json::array();
  // A count of 0 is sent as null, and "All" is given 0 so that it carries no number. Delivery off
  // is the remainder: 5 operating branches with 3 delivering give 2.
  for (const auto& [value, label, count] :
       std::vector<std::tuple<std::string, std::string, long long>>{
           {"", "All", 0},
           {"overrides", "Overrides", overrides},
           {"missing", "Missing price", missing},
           {"delivery_on", "Delivery on", deliveryOn},
           {"delivery_off", "Delivery off", n - deliveryOn}})
    chips.push_back({{"value", value},
                     {"label", label},
                     {"count", count > 0 ? json(count) : json(nullptr)},
                     {"checked", value == chip || (value.empty() && chip.empty())}});
  json tools = json::array();
  for (const std::string channel : {"Branch", "Delivery"}) {
    const auto s = catalog::summarizeMatrix(m, channel);
    tools.push_back({{"channel", channel},
                     {"label", std::string(catalog::channelLabel(channel))},
                     {"overrides", s.overrides > 0}});
  }
  const auto issues = catalog::detectSetupIssues(rows.sku, m);
  json messages = json::array();
  // At most six messages are listed, while the title counts all issues: nine give six messages
  // under "9 things to review".
  for (size_t i = 0; i < issues.size() && i < 6; ++i) messages.push_back(issues[i].message);
  // has_issues must stand before the move of messages, as the list is evaluated left to right.
  json view = {
      {"base", base},
      {"sku_id", skuId},
      {"cards", json::array({cardView(m, "Branch", base), cardView(m, "Delivery", base)})},
      {"count_text", shown == n ? std::to_string(n) + " operating"
                                : std::to_string(shown) + " of " + std::to_string(n)},
      {"chips", std::move(chips)},
      {"tools", std::move(tools)},
      {"q", q},
      {"rows", std::move(table)},
      {"empty", shown == 0},
      {"has_issues", !messages.empty()},
      {"issues", std::move(messages)},
      {"issues_title", std::to_string(issues.size()) +
                           (issues.size() == 1 ? " thing to review" : " things to review")},
      {"toast_ids", ctx.toastIds}};
  return render("pages/master/selling_setup", view);
}

// The tab as it now stands, with the action's toast (none for an edit that
// changed nothing).
void answerTab(PageContext& ctx, const std::string& toast, const std::string& toastId) {
  const std::string markup = renderSetup(ctx, ctx.param("id"));
  // An edit that changed nothing answers an htmx request with the bare tab, without a toast and
  // without prices-changed. Other requests go on to answerWithPiece, where an empty toast becomes
  // "No change".
  if (toast.empty() && ctx.req.header("hx-request") == "true") {
    ctx.res.html(200, markup);
    // These headers override the target and swap style set on the element that sent the request,
    // so the whole tab is replaced.
    ctx.res.setHeader("HX-Retarget", std::string("#") + kPiece);
    ctx.res.setHeader("HX-Reswap", "outerHTML");
    return;
  }
  answerWithPiece(ctx, kPiece, markup, toast.empty() ? "No change" : toast, toastId, kBack,
                  {"prices-changed"});
}

// Runs fn in a transaction labelled with the step and the SKU, such as selling_setup.cell(42), and
// returns what fn returns. The tab is drawn after it has ended.
template <class F>
auto write(PageContext& ctx, const std::string& label, F&& fn) {
  return ctx.app.db().transact("selling_setup." + label + "(" + ctx.param("id") + ")",
                               [&](api::Records& r) { return fn(r); });
}

std::string label(const std::string& channel) {
  return std::string(catalog::channelLabel(channel));
}

}  // namespace

std::string sellingSetupFragment(PageContext& ctx) {
  requireCatalogEditor(ctx);
  return renderSetup(ctx, ctx.param("id"));
}

std::string sellingSetupCopyCandidates(PageContext& ctx) {
  requireCatalogEditor(ctx);
  const std::string id = ctx.param("id");
  const auto list = ctx.app.db().readOnly("selling_setup.copy_candidates", [&](api::Records& r) {
    return catalog::copyCandidates(r, id, ctx.req.param("setup_copy_q"));
  });
  json rows = json::array();
  for (const auto& s : list)
    rows.push_back({{"id", textField(s, "id")},
                    {"code", textField(s, "sales_sku_code")},
                    {"name", textField(s, "name_en")}});
  return render("pages/master/selling_setup_copy_list",
                {{"rows", std::move(rows)}, {"empty", list.empty()}});
}

void setupDefaultAction(PageContext& ctx) {
  const std::string ch = postedChannel(ctx);
  // The price field carries the channel in its name, such as setup_default_Branch, and is passed
  // on as text. The lambda returns true to give write a value to hand back.
  write(ctx, "default", [&](api::Records& r) {
    catalog::setDefaultPrice(r, ctx.param("id"), ch, ctx.req.param("setup_default_" + ch));
    return true;
  });
  answerTab(ctx, label(ch) + " default price saved", "setup-default");
}

void setupDefaultClearAction(PageContext& ctx) {
  const std::string ch = postedChannel(ctx);
  write(ctx, "default_clear",
        [&](api::Records& r) { return catalog::clearDefaultPrice(r, ctx.param("id"), ch); });
  answerTab(ctx, label(ch) + " default cleared", "setup-default-clear");
}

void setupCellAction(PageContext& ctx) {
  const std::string ch = postedChannel(ctx);
  const std::string branch = trim(ctx.req.param("setup_branch"));
  const auto plan = write(ctx, "cell", [&](api::Records& r) {
    return catalog::editPriceCell(r, ctx.param("id"), ch, branch,
                                  ctx.req.param("setup_cell_" + ch + "_" + branch));
  });
  using Kind = catalog::CellEdit::Kind;
  // A plan that neither sets nor removes an override gives an empty toast, which sends answerTab
  // down its quiet path.
  answerTab(ctx,
            plan.kind == Kind::SetOverride      ? "Override saved"
            : plan.kind == Kind::RemoveOverride ? "Reset to default"
                                                : "",
            "setup-cell");
}

void setupCellResetAction(PageContext& ctx) {
  const std::string ch = postedChannel(ctx);
  const std::string branch = trim(ctx.req.param("setup_branch"));
  write(ctx, "cell_reset",
        [&](api::Records& r) { return catalog::resetPriceCell(r, ctx.param("id"), ch, branch); });
  answerTab(ctx, "Reset to default", "setup-cell-reset");
}

void setupVisibilityAction(PageContext& ctx) {
  const std::string ch = postedChannel(ctx);
  const std::string branch = trim(ctx.req.param("setup_branch"));
  const std::string wanted = ctx.req.param("setup_available");
  // A missing or misspelt value is refused instead of being taken as a request to hide.
  if (wanted != "true" && wanted != "false") throw UserError("Say whether to show or hide", 422);
  const bool available = wanted == "true";
  write(ctx, "visibility", [&](api::Records& r) {
    return catalog::setCellVisibility(r, ctx.param("id"), ch, branch, available);
  });
  answerTab(ctx, available ? "Now visible" : "Hidden", "setup-visibility");
}

void setupResetOverridesAction(PageContext& ctx) {
  const std::string ch = postedChannel(ctx);
  write(ctx, "reset_overrides",
        [&](api::Records& r) { return catalog::resetOverridesForChannel(r, ctx.param("id"), ch); });
  answerTab(ctx, label(ch) + " overrides reset", "setup-reset-overrides");
}

// Takes no branch: the posted channel alone is passed on, as in setupHideAllAction, its
// counterpart.
void setupShowAllAction(PageContext& ctx) {
  const std::string ch = postedChannel(ctx);
  write(ctx, "show_all",
        [&](api::Records& r) { return catalog::showOnAllBranches(r, ctx.param("id"), ch); });
  answerTab(ctx, "Shown everywhere (" + label(ch) + ")", "setup-show-all");
}

void setupHideAllAction(PageContext& ctx) {
  const std::string ch = postedChannel(ctx);
  write(ctx, "hide_all",
        [&](api::Records& r) { return catalog::hideOnAllBranches(r, ctx.param("id"), ch); });
  answerTab(ctx, "Hidden everywhere (" + label(ch) + ")", "setup-hide-all");
}

// The only step without a channel. The SKU in the address is the target and setup_source the one
// copied from, whose row comes back to name it in the toast.
void setupCopyAction(PageContext& ctx) {
  const json source = write(ctx, "copy", [&](api::Records& r) {
    return catalog::copySetupFromSku(r, ctx.param("id"), trim(ctx.req.param("setup_source")));
  });
  answerTab(ctx, "Copied setup from " + textField(source, "name_en"), "setup-copy");
}

}  // namespace harvella::web
