/*
 * Turns the item ledger report's request parameters into filters, and its figures into columns,
 * rows, KPI cards and labels. readItemLedgerFilters and itemLedgerQuery convert between parameters
 * and filters, and ledgerBranches narrows the chosen branches to the permitted ones. Rows are
 * plain arrays matched to their columns by position alone, so a change to a column list needs the
 * same change in its row function.
 */
#include "lib/reports/item_ledger.h"

#include <algorithm>
#include <set>

#include "base/saudi_time.h"
#include "base/text.h"
#include "lib/reports/report_shaping.h"

namespace harvella::reports {

using nlohmann::json;

namespace {

// Trims before comparing, so " a" and "a" count as one. Blank values are dropped, and the first
// occurrence sets the order.
void addUnique(std::vector<std::string>& to, const std::string& v) {
  const std::string t = trim(v);
  if (!t.empty() && std::find(to.begin(), to.end(), t) == to.end()) to.push_back(t);
}

}  // namespace

// Merges the list parameters with their single-value forms. An itemId is added to the item list,
// while a branchId replaces the branch list.
ItemLedgerFilters readItemLedgerFilters(const ParamGetter& get,
                                        const std::vector<std::string>& itemIds,
                                        const std::vector<std::string>& branchIds, TimePoint now) {
  ItemLedgerFilters f;
  f.window = readReportFilters(get, now);
  for (const auto& id : itemIds) addUnique(f.itemIds, id);
  addUnique(f.itemIds, get("itemId"));
  for (const auto& id : branchIds) addUnique(f.branchIds, id);
  // With branchIds A and B and a branchId of C, only C remains.
  if (const std::string b = trim(get("branchId")); !b.empty()) f.branchIds = {b};
  // The shared bar's single branch counts as the chosen one.
  if (f.branchIds.empty() && f.window.branch != kAll) f.branchIds = {f.window.branch};
  // The branch choice now lives in branchIds alone, so the window must not hold a second one that
  // could disagree with it.
  f.window.branch = kAll;
  f.category = trim(get("category"));
  // A subcategory counts only within a category; without one it is dropped.
  f.subcategory = f.category.empty() ? "" : trim(get("subcategory"));
  // The category is kept in f.category, and itemLedgerQuery adds it from there.
  f.window.category.clear();
  const std::string source = trim(get(param::kSourceType));
  f.sourceType = source.empty() || source == "All" ? std::string(kAll) : source;
  f.itemSearch = trim(get("itemSearch"));
  const std::string view = trim(get("view"));
  // An unknown view leaves the field at its default.
  for (const auto& v : LEDGER_VIEWS)
    if (v.key == view) f.view = view;
  return f;
}

// Writes the filters back as a query string, repeating the name for lists: two items give
// itemIds=a&itemIds=b. Empty values, a source type of kAll and the "ledger" view are left out,
// which keeps links short.
std::string itemLedgerQuery(const ItemLedgerFilters& f) {
  std::string q = filterQuery(f.window);
  auto add = [&](const char* name, const std::string& v) {
    if (v.empty()) return;
    q += (q.empty() ? "" : "&") + std::string(name) + "=" + percentEncode(v);
  };
  for (const auto& id : f.itemIds) add("itemIds", id);
  for (const auto& id : f.branchIds) add("branchIds", id);
  add("category", f.category);
  add("subcategory", f.subcategory);
  if (f.sourceType != kAll) add("sourceType", f.sourceType);
  add("itemSearch", f.itemSearch);
  if (f.view != "ledger") add("view", f.view);
  return q;
}

// Here nullopt means no restriction, while an empty list means no branch at all; callers must not
// treat the two alike. Allowed A and B with chosen A and C gives A; with only C chosen the result
// is empty, not nullopt.
std::optional<std::vector<std::string>> ledgerBranches(
    const std::vector<std::string>& chosen,
    const std::optional<std::vector<std::string>>& allowed) {
  if (!allowed) {
    if (chosen.empty()) return std::nullopt;
    return chosen;
  }
  if (chosen.empty()) return *allowed;
  std::vector<std::string> out;
  for (const auto& b : chosen)
    if (std::find(allowed->begin(), allowed->end(), b) != allowed->end()) out.push_back(b);
  return out;
}

// Adds up the figures for a totals line. The item itself stays unset, and the closing balance is
// not summed but read through closing() on the result.
ItemSummary sumSummaries(const std::vector<ItemSummary>& items) {
  ItemSummary t;
  for (const auto& s : items) {
    t.opening += s.opening;
    t.total_in += s.total_in;
    t.total_out += s.total_out;
    t.total_sold += s.total_sold;
    t.total_waste += s.total_waste;
    t.total_transfer_in += s.total_transfer_in;
    t.total_transfer_out += s.total_transfer_out;
    t.total_adjustments += s.total_adjustments;
    // An empty date sorts before any other, so items without movements do not hide the latest
    // date.
    t.last_movement_date = std::max(t.last_movement_date, s.last_movement_date);
  }
  return t;
}

// An unknown key gives the first view, so the reference is valid as long as LEDGER_VIEWS has an
// entry.
const LedgerView& ledgerView(std::string_view key) {
  for (const auto& v : LEDGER_VIEWS)
    if (v.key == key) return v;
  return LEDGER_VIEWS[0];
}

// The order must match ledgerRow, which fills these twelve columns by position.
std::vector<ReportColumn> ledgerColumns() {
  using C = CellType;
  return {{"movement_date", "Date / Time", C::DateTime},
          {"reference_number", "Reference"},
          {"movement", "Movement"},
          {"branch", "Branch"},
          {"item_code", "Item Code"},
          {"name_en", "Item"},
          {"quantity_in", "In", C::Number},
          {"quantity_out", "Out", C::Number},
          {"balance_after", "Balance", C::Number},
          {"performed_by", "Performed By"},
          {"role", "Role"},
          {"notes", "Notes"}};
}

// Pairs with summaryRow when comparison is false; both have fourteen entries.
std::vector<ReportColumn> summaryColumns() {
  using C = CellType;
  return {{"item_code", "Code"},
          {"name_en", "Item"},
          {"name_ar", "Arabic"},
          {"unit", "Unit"},
          {"source_type", "Source"},
          {"opening", "Opening", C::Number},
          {"total_in", "Total In", C::Number},
          {"total_out", "Total Out", C::Number},
          {"total_sold", "Sold", C::Number},
          {"total_waste", "Waste", C::Number},
          {"total_transfer_in", "Transfer In", C::Number},
          {"total_transfer_out", "Transfer Out", C::Number},
          {"total_adjustments", "Adjustments", C::Number},
          {"closing", "Closing", C::Number}};
}

// Pairs with summaryRow when comparison is true. These eight columns leave out the Arabic name,
// unit, source, transfers and adjustments.
std::vector<ReportColumn> comparisonColumns() {
  using C = CellType;
  return {{"item_code", "Code"},
          {"name_en", "Item"},
          {"opening", "Opening", C::Number},
          {"total_in", "Total In", C::Number},
          {"total_out", "Total Out", C::Number},
          {"total_sold", "Sold", C::Number},
          {"total_waste", "Waste", C::Number},
          {"closing", "Closing", C::Number}};
}

json summaryRow(const ItemSummary& s, bool comparison) {
  // Missing text becomes null, so a cell without a value differs from one holding text.
  auto text = [&](const char* k) {
    const std::string v = textField(s.item, k);
    return v.empty() ? json(nullptr) : json(v);
  };
  // json::array forces an array; a bare braced list can be read as an object when its elements are
  // pairs that start with a string.
  if (comparison)
    return json::array({text("item_code"), text("name_en"), s.opening, s.total_in, s.total_out,
                        s.total_sold, s.total_waste, s.closing()});
  return json::array({text("item_code"), text("name_en"), text("name_ar"), text("unit"),
                      text("source_type"), s.opening, s.total_in, s.total_out, s.total_sold,
                      s.total_waste, s.total_transfer_in, s.total_transfer_out, s.total_adjustments,
                      s.closing()});
}

// Builds one movement line. The names of the branch and the actor are passed in, as the row may
// not carry them.
json ledgerRow(const json& row, const std::string& branchName, const std::string& actorName,
               const std::string& actorRole) {
  auto text = [&](const char* k) {
    const std::string v = textField(row, k);
    return v.empty() ? json(nullptr) : json(v);
  };
  // A missing or non-numeric value becomes null rather than 0, so a real zero can still be told
  // from no figure.
  auto number = [&](const char* k) {
    const auto it = row.find(k);
    return it != row.end() && it->is_number() ? json(it->get<double>()) : json(nullptr);
  };
  // The row's own branch name wins; branchName is the fallback, and null is used when both are
  // empty.
  const std::string branch = textField(row, "branch_name");
  return json::array(
      {text("movement_date"), text("reference_number"), formatMovementWithCounterparty(row),
       branch.empty() ? (branchName.empty() ? json(nullptr) : json(branchName)) : json(branch),
       text("item_code"), text("name_en"), number("quantity_in"), number("quantity_out"),
       number("balance_after"), actorName.empty() ? json(nullptr) : json(actorName),
       actorRole.empty() ? json(nullptr) : json(actorRole), text("notes")});
}

// Expects figures that are already summed, since nothing is added up here. The transfer amounts
// appear only as captions under the in and out totals.
std::vector<Kpi> itemLedgerKpis(const ItemSummary& t, size_t itemCount) {
  return {{"Opening Balance", kpiNumber(t.opening), ""},
          {"Total In", kpiNumber(t.total_in), kpiNumber(t.total_transfer_in) + " via transfers"},
          {"Total Out", kpiNumber(t.total_out), kpiNumber(t.total_transfer_out) + " via transfers"},
          {"Closing Balance", kpiNumber(t.closing()),
           t.last_movement_date.empty() ? "No movements"
                                        : "Last move: " + formatSaudiDate(t.last_movement_date)},
          {"Total Sold", kpiNumber(t.total_sold), ""},
          {"Total Waste", kpiNumber(t.total_waste), ""},
          {"Net Adjustments", kpiNumber(t.total_adjustments), ""},
          {"Items Tracked", kpiNumber(static_cast<double>(itemCount)), ""}};
}

// Labels the active filters. A date range with one end open shows "…" on that side, and with
// neither end set it gets no chip.
std::vector<std::string> itemLedgerChips(const ItemLedgerFilters& f,
                                         const std::vector<std::string>& branchNames) {
  std::vector<std::string> chips;
  const auto& w = f.window;
  if (!w.dateFrom.empty() || !w.dateTo.empty())
    chips.push_back((w.dateFrom.empty() ? "…" : w.dateFrom) + " → " +
                    (w.dateTo.empty() ? "…" : w.dateTo));
  // An empty list is read as no branch chosen, so the caller has to pass a name for each chosen
  // branch.
  if (branchNames.empty())
    chips.push_back("All allowed branches");
  else if (branchNames.size() == 1)
    chips.push_back("Branch: " + branchNames.front());
  else
    chips.push_back(std::to_string(branchNames.size()) + " branches");
  if (!f.category.empty()) chips.push_back("Category: " + f.category);
  if (f.sourceType != kAll) chips.push_back("Source: " + f.sourceType);
  if (w.movementType != kAll) chips.push_back("Movement: " + w.movementType);
  if (!w.reference.empty()) chips.push_back("Ref: " + w.reference);
  if (!w.user.empty()) chips.push_back("User: " + w.user);
  return chips;
}

// With nothing chosen, a scoped user with 3 branches gets "3 assigned branches" and others "All
// branches". One chosen branch shows its name, with the code in brackets if it has one; more show
// only their number.
std::string itemLedgerScope(bool scopedUser, size_t allowedCount, const std::vector<json>& chosen) {
  if (chosen.empty())
    return scopedUser ? std::to_string(allowedCount) + " assigned branches" : "All branches";
  if (chosen.size() == 1) {
    const std::string code = textField(chosen.front(), "code");
    return textField(chosen.front(), "name") + (code.empty() ? "" : " (" + code + ")");
  }
  return std::to_string(chosen.size()) + " branches";
}

}  // namespace harvella::reports
