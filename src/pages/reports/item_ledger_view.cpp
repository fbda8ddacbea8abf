/*
 * Shapes an item ledger result into the JSON its page draws: the filter form, the view tabs and
 * the report itself. Filter state travels in the links, each built by itemLedgerHref from a copy
 * of the current filters with one thing changed. The report part is replaced by the filter chips
 * alone while the result still needs a selection.
 */
#include "pages/reports/item_ledger_view.h"

#include <algorithm>

#include "base/saudi_time.h"
#include "base/text.h"
#include "components/common/components.h"
#include "components/reports/report_views.h"
#include "lib/reports/report_catalog.h"

namespace harvella::web {

using nlohmann::json;
namespace rp = harvella::reports;

// The query is joined with "&" because the base already has a "?" parameter. An empty query adds
// nothing, so no stray "&" is left at the end.
std::string itemLedgerHref(const rp::ItemLedgerFilters& f) {
  const std::string q = rp::itemLedgerQuery(f);
  return "/reports?report=item_ledger" + (q.empty() ? "" : "&" + q);
}

namespace {

// Each value doubles as its own label. An empty `selected` marks the leading "all" entry, and a
// value that is not in the list marks no entry.
json choices(const std::string& allLabel, const std::vector<std::string>& values,
             const std::string& selected) {
  json out = json::array({{{"value", ""}, {"label", allLabel}, {"selected", selected.empty()}}});
  for (const auto& v : values)
    out.push_back({{"value", v}, {"label", v}, {"selected", v == selected}});
  return out;
}

std::string itemLabel(const json& item) {
  return textField(item, "item_code") + " — " + textField(item, "name_en");
}

}  // namespace

json itemLedgerView(const rp::ItemLedgerResult& r, const std::string& cursor) {
  const rp::ItemLedgerFilters& f = r.filters;
  json presets = json::array();
  for (const auto& p : DATE_PRESETS)
    presets.push_back({{"key", p.key},
                       {"label", p.label},
                       {"id", "ledger-preset-" + std::string(p.key)},
                       {"checked", f.window.preset == p.key}});
  // Items: the chosen ones first, then the others on offer.
  json items = json::array();
  // These rows come from the result's selected items, so a chosen item stays visible and checked
  // even when the offered list does not include it.
  for (const auto& it : r.selectedItems)
    items.push_back({{"id", textField(it, "id")},
                     {"label", itemLabel(it)},
                     {"sub", textField(it, "category") + " · " + textField(it, "unit")},
                     {"checked", true}});
  for (const auto& it : r.offeredItems) {
    const std::string id = textField(it, "id");
    // An item already chosen would otherwise appear twice, once checked and once unchecked, under
    // the same id.
    if (std::find(f.itemIds.begin(), f.itemIds.end(), id) != f.itemIds.end()) continue;
    items.push_back({{"id", id},
                     {"label", itemLabel(it)},
                     {"sub", textField(it, "category") + " · " + textField(it, "unit")},
                     {"checked", false}});
  }
  // None chosen gives the prompt, one gives its code and name, and three give "3 items selected".
  const std::string itemsLabel = r.selectedItems.empty() ? "Select items…"
                                 : r.selectedItems.size() == 1
                                     ? itemLabel(r.selectedItems.front())
                                     : std::to_string(r.selectedItems.size()) + " items selected";
  json branches = json::array();
  for (const auto& b : r.branches) {
    // Only an explicit boolean false hides a branch. One whose `active` is missing, null or of
    // another type is still offered.
    if (b.contains("active") && b["active"].is_boolean() && !b["active"].get<bool>()) continue;
    const std::string id = textField(b, "id");
    branches.push_back(
        {{"id", id},
         {"label", textField(b, "name")},
         {"checked", std::find(f.branchIds.begin(), f.branchIds.end(), id) != f.branchIds.end()}});
  }
  const std::string branchesLabel = r.chosenBranches.empty() ? "All my branches"
                                    : r.chosenBranches.size() == 1
                                        ? textField(r.chosenBranches.front(), "name")
                                        : std::to_string(r.chosenBranches.size()) + " branches";
  // Copied into strings because choices takes a vector of them. The "all" filter value is turned
  // into an empty string when it is passed on below, since that is what choices marks as the "all"
  // entry.
  std::vector<std::string> movements, sources;
  for (auto m : rp::LEDGER_MOVEMENT_TYPES) movements.emplace_back(m);
  for (auto s : rp::SOURCE_TYPES) sources.emplace_back(s);
  // Clearing the items works on a copy, so the link keeps the dates, branches, search text and
  // other filters.
  rp::ItemLedgerFilters noItems = f;
  noItems.itemIds.clear();
  json tabs = json::array();
  for (const auto& v : rp::LEDGER_VIEWS) {
    // A fresh copy for each tab, so a link differs from the current filters in its view and
    // nothing else.
    rp::ItemLedgerFilters other = f;
    other.view = std::string(v.key);
    tabs.push_back(
        {{"label", v.label}, {"href", itemLedgerHref(other)}, {"active", f.view == v.key}});
  }
  // Holds the filters but not the cursor, which reportPaging receives separately to build on this
  // link.
  const std::string here = itemLedgerHref(f);
  json view = {
      {"presets", presets},
      {"from", f.window.dateFrom},
      {"to", f.window.dateTo},
      {"reset_href", "/reports?report=item_ledger"},
      {"items_label", itemsLabel},
      {"item_search", f.itemSearch},
      {"items", items},
      {"no_items", items.empty()},
      {"clear_items_href", itemLedgerHref(noItems)},
      {"branches_label", branchesLabel},
      {"branches", branches},
      {"categories", choices("All categories", r.categories, f.category)},
      {"subcategories", choices("All subcategories", r.subcategories, f.subcategory)},
      {"movements", choices("All movements", movements,
                            f.window.movementType == rp::kAll ? "" : f.window.movementType)},
      {"sources", choices("All sources", sources, f.sourceType == rp::kAll ? "" : f.sourceType)},
      {"reference", f.window.reference},
      {"user", f.window.user},
      {"view", f.view},
      {"tabs", tabs},
      {"here", here},
      {"needs_selection", r.needsSelection},
  };
  const rp::ReportResult& t = r.table;
  // Rows of the "ledger" view are counted as movements, and those of any other view as items.
  json result = {
      {"title", t.title},
      {"count_line", rp::kpiNumber(static_cast<double>(t.total)) +
                         (f.view == "ledger" ? " movements · " : " items · ") + t.description},
      {"scope", t.scope}};
  addTo(result, filterChipsView(t.filterSummary));
  addTo(result, kpiTiles(t.kpis));
  addTo(result, trendChart(t.trendLabel, t.trendBucket, t.trend));
  addTo(result, reportTable(t.columns, t.rows));
  addTo(result, reportPaging(here, cursor, t));
  // Exactly one of `result` and `chips_only` is non-null. Both keys are set every time, so the
  // template can test either for null.
  view["result"] = r.needsSelection ? json(nullptr) : result;
  view["chips_only"] = r.needsSelection ? json(filterChipsView(t.filterSummary)) : json(nullptr);
  return {{"ledger", view}};
}

}  // namespace harvella::web
