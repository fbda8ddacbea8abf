// The manual sales entry and its submission.
#include "api/db.h"
#include "api/form_keys.h"
#include "api/records.h"
#include "base/number_format.h"
#include "base/saudi_time.h"
#include "base/text.h"
#include "components/common/components.h"
#include "lib/people/permissions.h"
#include "lib/sales/manual_sale.h"
#include "pages/form_binding.h"
#include "pages/sales/sales_pages.h"
#include "server/app.h"
#include "server/assets.h"
#include "server/web_session.h"
#include "services/sale_entry_stock.h"
#include "workflow/sales_actions.h"

namespace harvella::web {

using nlohmann::json;

namespace {

constexpr const char* kTemplate = "pages/sales/sale_new";

// One item row and one combo row of the form as posted.
struct PostedSaleRow {
  // Both fields stay text as posted; recordSaleAction passes them on without parsing a number.
  std::string item_id{};
  std::string quantity{};
};
// The variant with defaults lets a row that lacks a field keep the empty string, where the plain
// macro would throw.
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(PostedSaleRow, item_id, quantity)

struct PostedComboRow {
  std::string combo_id{};
  std::string combo_quantity{};
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(PostedComboRow, combo_id, combo_quantity)

double onHandOf(const std::map<std::string, double>& onHand, const std::string& id) {
  // An id without a stock entry counts as 0 on hand, so its row still appears, with a maximum of
  // zero.
  auto it = onHand.find(id);
  return it == onHand.end() ? 0 : it->second;
}

// What the manual entry page needs from the database, gathered in one read. The stock belongs to
// the chosen branch and stays empty when there is none.
struct SaleEntryData {
  std::vector<json> branches;  // active, in the user's scope, by name
  json branch;                 // the chosen one, null without any
  SaleEntryStock stock;
};

SaleEntryData readSaleEntry(PageContext& ctx) {
  return ctx.app.db().readOnly("sales.new", [&](api::Records& r) {
    SaleBranches b = readSaleBranches(r, ctx.user(), ctx.req.param("branch_id"));
    // Filled by position, so the order of these values must follow the order of the struct's
    // members.
    SaleEntryData d{std::move(b.branches), std::move(b.branch), {}};
    if (!d.branch.is_null()) d.stock = loadSaleEntryStock(r, textField(d.branch, "id"));
    return d;
  });
}

}  // namespace

// Lists the active branches the user may use and picks one. The POS page and the manual entry both
// rely on it: a null branch tells them there is nothing to sell from.
SaleBranches readSaleBranches(api::Records& r, const json& user, const std::string& wanted) {
  SaleBranches b;
  json where = activeRows();
  // No value means a user without a branch restriction. Otherwise the id condition is joined to
  // the active-rows condition with $and, so both must hold.
  if (auto ids = allowedBranchIds(user))
    where = {{"$and", json::array({where, {{"id", {{"$in", json(*ids)}}}}})}};
  b.branches =
      r.select("branches", {.where = where, .sort = "name", .limit = 0, .sortIgnoringCase = true});
  // Must come before front(), which is undefined on an empty vector.
  if (b.branches.empty()) return b;
  b.branch = b.branches.front();
  // Searches only the list already limited to the user's scope. With branches A and B, asking for
  // B's id gives B, while an unknown or foreign id leaves A, the first by name.
  for (const auto& row : b.branches)
    if (textField(row, "id") == wanted) b.branch = row;
  return b;
}

// Shapes the item rows of the entry form. On-hand stock goes out twice: "on_hand" as display text
// and "max" with six fixed decimals as the limit. "search" joins name and code in lower case, for
// matching on either.
json saleItemRows(const std::vector<json>& items, const std::map<std::string, double>& onHand) {
  json rows = json::array();
  for (const auto& item : items) {
    const sales::SaleItem it = sales::saleItemFromRow(item);
    const double have = onHandOf(onHand, it.id);
    rows.push_back({{"item_id", it.id},
                    {"name", it.name_en.empty() ? it.item_code : it.name_en},
                    {"code_unit", it.item_code + " · " + it.unit},
                    {"on_hand", formatQuantity(have)},
                    {"max", formatFixed(have, 6)},
                    {"search", lowerTrimmed(it.name_en + " " + it.item_code)},
                    {"name_ar", textField(item, "name_ar")}});
  }
  return rows;
}

json saleComboRows(const std::vector<json>& combos, const std::map<std::string, double>& onHand) {
  json rows = json::array();
  for (const auto& row : combos) {
    const sales::LegacyCombo c = sales::legacyComboFromRow(row);
    // Combos that are not offered are dropped, while an offered one that can't be made from
    // current stock stays in the list with max 0 and "none" set.
    if (!sales::isOfferedCombo(c)) continue;
    // The limit is worked out from the same on-hand map as the item rows, so both tables rest on
    // one reading of stock.
    const long long max = sales::legacyComboMax(c, onHand);
    rows.push_back({{"combo_id", c.id},
                    {"code", c.combo_code},
                    {"name", c.name_en},
                    {"components", sales::comboComponentsText(c)},
                    {"max", max},
                    {"none", max == 0}});
  }
  return rows;
}

PageView saleNewPage(PageContext& ctx) {
  json view = pageHeader("New Sales Entry", "Enter sold quantities; cannot exceed current stock",
                         "bi-cash-coin");
  view["back"] = {{"href", "/sales"}, {"label", "Back"}};
  SaleEntryData d = readSaleEntry(ctx);
  // Ends before any stock is shaped, leaving out "form" and setting "denied".
  if (d.branch.is_null()) {
    addTo(view, emptyState("No branch", "You are not assigned to any branch.", "bi-shop"));
    view["denied"] = true;
    return {"New Sales Entry", kTemplate, view};
  }
  const std::string branchId = textField(d.branch, "id");
  const std::string today = saudiDateISO();
  json modes = json::array();
  for (const auto& m : sales::ENTRY_MODES)
    modes.push_back({{"value", m}, {"selected", m == "Daily"}});
  json items = saleItemRows(d.stock.items, d.stock.onHand);
  json combos = saleComboRows(d.stock.combos, d.stock.onHand);
  // The has_ flags must stay ahead of the moves. A braced list is evaluated from left to right, so
  // testing items or combos after its move would find it empty and report no rows.
  view.update({{"form", true},
               {"csrf", ctx.csrf},
               {"form_key", api::newFormKey()},
               {"branch_id", branchId},
               {"branch_select", !allowedBranchIds(ctx.user()).has_value()},
               {"modes", modes},
               {"today", today},
               {"has_combos", !combos.empty()},
               {"combos", std::move(combos)},
               {"has_items", !items.empty()},
               {"items", std::move(items)},
               {"script", ctx.assets.url("public", "sale_entry.js")}});
  addTo(view, branchPicker(ctx.user(), d.branches,
                           {.name = "branch_id", .id = "sale-branch", .selected = branchId}));
  return {"New Sales Entry", kTemplate, view};
}

// Collects the posted form into one PostedSale and leaves recording to the workflow. The branch
// travels beside it as a separate argument.
void recordSaleAction(PageContext& ctx) {
  sales::PostedSale posted{.entry_mode = ctx.req.param("entry_mode"),
                           .period_start = ctx.req.param("period_start"),
                           .period_end = ctx.req.param("period_end"),
                           .items = {},
                           .combos = {},
                           .notes = ctx.req.param("notes")};
  // The posted group "sales" is read twice, once per row type: this pass takes item_id and
  // quantity, the next takes combo_id and combo_quantity.
  for (auto& row : bindRows<PostedSaleRow>(ctx.req, "sales"))
    posted.items.emplace_back(std::move(row.item_id), std::move(row.quantity));
  for (auto& row : bindRows<PostedComboRow>(ctx.req, "sales"))
    posted.combos.emplace_back(std::move(row.combo_id), std::move(row.combo_quantity));
  // The posted form key goes along with the user and the database. The message below quotes the
  // reference number of the record that comes back.
  const auto done = workflow::recordManualSale(
      {.db = ctx.app.db(), .user = ctx.user(), .formKey = ctx.req.param("_form_key")},
      ctx.req.param("branch_id"), posted);
  addFlash(ctx.res, "success", "Sales recorded", textField(done.record, "reference_number"));
  goAfterPost(ctx, "/sales");
}

}  // namespace harvella::web
