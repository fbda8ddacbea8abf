/*
 * Turns stock filters and loaded rows into queries and template data, without reading the database
 * itself. The query builders and the branch choice serve the load; stockListView then takes what
 * was loaded and builds the rows, options, selector and pager. A source outside the known list
 * counts as no filter in the query, the links and the drop-down alike, so the three agree.
 */
#include "pages/stock/stock_view.h"

#include "api/filter.h"
#include "base/saudi_time.h"
#include "base/text.h"
#include "components/common/components.h"
#include "components/reports/report_views.h"
#include "lib/people/permissions.h"
#include "server/web_session.h"

namespace harvella::web {

using nlohmann::json;

namespace {

// Both the filter check and the drop-down options come from this list, so a new source is added
// here once.
constexpr const char* kSources[] = {"Store", "Central Kitchen"};

std::string orDash(const std::string& s) { return s.empty() ? "—" : s; }

bool isOffered(const std::string& source) {
  for (const char* s : kSources)
    if (source == s) return true;
  return false;
}

}  // namespace

api::ListQuery stockBranchesQuery(const json& user) {
  api::ListQuery q{.sort = "-created_at", .limit = 500};
  // When allowedBranchIds gives no list, the query keeps no id condition and reads branches of any
  // id.
  if (auto allowed = allowedBranchIds(user)) q.where = {{"id", {{"$in", *allowed}}}};
  return q;
}

std::vector<json> selectableBranches(const json& user, const std::vector<json>& branches) {
  std::vector<json> out;
  for (const auto& b : branches) {
    // A branch without an `active` field counts as active; just an explicit false hides it.
    if (b.contains("active") && b["active"] == false) continue;
    const std::string id = textField(b, "id");
    if (!id.empty() && canSeeBranch(user, id)) out.push_back(b);
  }
  return out;
}

// An empty or unknown id falls through to the first branch, so a stale link still shows a list.
std::string chosenBranch(const std::vector<json>& selectable, const std::string& wanted) {
  for (const auto& b : selectable)
    if (!wanted.empty() && textField(b, "id") == wanted) return wanted;
  return selectable.empty() ? std::string() : textField(selectable.front(), "id");
}

api::ListQuery stockQuery(const std::string& branchId, const StockFilters& f) {
  // Page 3 starts at offset (3 - 1) * 50 = 100. A page below 1 is treated as page 1, which keeps
  // the offset from going negative.
  api::ListQuery q{.where = {{"branch_id", branchId}},
                   .sort = "-last_movement_date",
                   .limit = kStockPageSize,
                   .offset = (std::max<int64_t>(f.page, 1) - 1) * kStockPageSize};
  if (isOffered(f.source)) q.where["source_type"] = f.source;
  // Text of nothing but spaces adds no search. The trimmed text is used for the English name and
  // the code, while the Arabic name is matched with the text as typed, spaces included.
  const std::string needle = trim(f.q);
  if (!needle.empty()) {
    const std::string folded = api::containsPattern(needle);
    q.where["$or"] = json::array({{{"name_en", {{"$ilike", folded}}}},
                                  {{"item_code", {{"$ilike", folded}}}},
                                  {{"name_ar", {{"$like", api::containsPattern(f.q)}}}}});
  }
  return q;
}

json stockRowView(const json& row, const ItemsById& items, const std::string& branchId) {
  const std::string itemId = textField(row, "item_id");
  // A row without a usable balance reads as 0 and is therefore marked short.
  const double balance = numberOr0(fieldOf(row, "current_stock"));
  auto found = items.find(itemId);
  // A row whose master item was not loaded has a null item and takes the unpacked branch below.
  const json* item = found == items.end() ? nullptr : &found->second;
  const bool packed = item && isPacked(*item);
  const std::string rowUnit = textField(row, "unit");

  json view = {{"item_id", itemId},
               {"code", textField(row, "item_code")},
               {"name_en", textField(row, "name_en")},
               {"name_ar", textField(row, "name_ar")},
               {"category", orDash(trimmedField(row, "category"))},
               {"source", orDash(trimmedField(row, "source_type"))},
               {"short", balance <= 0},
               {"last_movement", orDash(formatSaudi(textField(row, "last_movement_date")))}};
  // With 12 pieces to a pack and a balance of 24, on hand reads 2 and the pack label, with "= 24"
  // and "of 12" in the base unit beneath. The base unit comes from the master item, and from the
  // row when the item has none.
  if (packed) {
    const std::string unit = textField(*item, "unit").empty() ? rowUnit : textField(*item, "unit");
    const std::string label = packLabel(*item).value_or("");
    view["on_hand"] = formatQty(baseToPacks(*item, balance)) + " " + label;
    view["on_hand_base"] = "= " + formatQty(balance) + " " + unit;
    view["unit"] = label;
    view["unit_base"] = "of " + formatQty(piecesPerPack(*item)) + " " + unit;
  } else {
    view["on_hand"] = formatQty(balance);
    view["unit"] = orDash(rowUnit);
  }
  if (!itemId.empty())
    view["ledger_href"] = "/reports?report=item_ledger&itemId=" + urlEncode(itemId) +
                          "&branchId=" + urlEncode(branchId);
  return view;
}

std::string stockFiltersQuery(const StockFilters& f) {
  std::string q;
  // Empty values are left out, so branch b1 with the search milk gives "branch=b1&q=milk". The
  // separator is added from the second pair on.
  auto add = [&](const char* k, const std::string& v) {
    if (v.empty()) return;
    q += (q.empty() ? "" : "&") + std::string(k) + "=" + urlEncode(v);
  };
  add("branch", f.branch);
  add("q", f.q);
  add("source", isOffered(f.source) ? f.source : std::string());
  return q;
}

json stockListView(const StockPageData& data, const StockFilters& f, const json& user) {
  json rows = json::array();
  for (const auto& row : data.page.rows)
    rows.push_back(stockRowView(row, data.items, data.branchId));
  // The plain ledger link of stockRowView is replaced by the one itemLedgerLink builds for this
  // user.
  for (auto& row : rows) {
    row.erase("ledger_href");
    addTo(row, itemLedgerLink(user, textField(row, "item_id"), data.branchId));
  }

  json sources =
      json::array({{{"value", ""}, {"label", "All sources"}, {"selected", !isOffered(f.source)}}});
  for (const char* s : kSources)
    sources.push_back({{"value", s}, {"label", s}, {"selected", f.source == s}});

  // The links carry the branch really shown, not the one requested, so the next page stays on the
  // same branch when the request named none or one out of reach.
  StockFilters shown = f;
  shown.branch = data.branchId;
  // A scoped user with one branch has nothing to choose and gets no selector; a user without a
  // scope gets it even for a single branch.
  const bool selector =
      !data.selectable.empty() && (!isBranchScoped(user) || data.selectable.size() > 1);
  // This must come before the rows are moved into the view below, since `has_rows` reads them.
  json view = {
      {"q", f.q},
      {"source_options", sources},
      {"show_branches", selector},
      {"has_rows", !rows.empty()},
      {"query", stockFiltersQuery(shown)},
      {"pager", pager("/stock", stockFiltersQuery(shown), f.page, kStockPageSize, data.page.total,
                      "#stock-list")["pager"]},
  };
  view["rows"] = std::move(rows);  // an initializer list would copy every row
  if (selector)
    view.update(branchPicker(user, data.selectable,
                             {.name = "branch", .id = "stock-branch", .selected = data.branchId}));
  view.update(emptyState("No stock records",
                         "Once orders are received or opening balances set, stock appears here.",
                         "bi-boxes"));
  return view;
}

}  // namespace harvella::web
