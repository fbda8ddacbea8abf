// The item ledger: one or more items' movements across the branches a person
// may see, with the balance before the window (opening), the totals by kind
// of movement inside it and the balance at its end (closing). The rows and
// totals are read in SQL; this holds the filters, the shaping of the
// summaries, the columns of the three views, the tiles and chips. Pure.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/reports/report_filters.h"
#include "lib/reports/report_result.h"

namespace harvella::reports {

// In the order the filter offers them.
inline constexpr std::string_view LEDGER_MOVEMENT_TYPES[] = {
    "Opening Balance",     "Order Receipt",      "Sales",
    "Transfer Out",        "Transfer In",        "Waste Approved",
    "Adjustment Increase", "Adjustment Decrease"};

struct LedgerView {
  std::string_view key;
  std::string_view label;
};
inline constexpr LedgerView LEDGER_VIEWS[] = {
    {"ledger", "Ledger View"},
    {"summary", "Summary View"},
    {"comparison", "Multi-item Comparison"},
};

struct ItemLedgerFilters {
  ReportFilters window;  // preset, dates, movement type, reference, user
  std::vector<std::string> itemIds;
  std::vector<std::string> branchIds;  // none: every branch the person may see
  std::string category;
  std::string subcategory;
  std::string sourceType = "__all__";
  std::string itemSearch;  // narrows the item picker only
  std::string view = "ledger";
};

// Reads the item ledger's own parameters (itemIds, branchIds, the deep
// link's itemId/branchId, category, subcategory, view) on top of the
// shared filters. Ids keep their first occurrence.
ItemLedgerFilters readItemLedgerFilters(const ParamGetter& get,
                                        const std::vector<std::string>& itemIds,
                                        const std::vector<std::string>& branchIds, TimePoint now);
std::string itemLedgerQuery(const ItemLedgerFilters& f);

// The branches the ledger covers: the chosen ones within the person's scope
// (`allowed`, nullopt for all), else all allowed ones; nullopt means every
// branch.
std::optional<std::vector<std::string>> ledgerBranches(
    const std::vector<std::string>& chosen, const std::optional<std::vector<std::string>>& allowed);

// One item's figures. `opening` is summed over the branches; the totals
// cover the rows the movement, reference and user filters keep.
struct ItemSummary {
  nlohmann::json item;  // item_id, item_code, name_en, name_ar, unit, source_type
  double opening = 0;
  double total_in = 0, total_out = 0, total_sold = 0, total_waste = 0;
  double total_transfer_in = 0, total_transfer_out = 0, total_adjustments = 0;
  std::string last_movement_date;
  double closing() const { return opening + total_in - total_out; }
};
ItemSummary sumSummaries(const std::vector<ItemSummary>& items);

const LedgerView& ledgerView(std::string_view key);
std::vector<ReportColumn> ledgerColumns();
std::vector<ReportColumn> summaryColumns();
std::vector<ReportColumn> comparisonColumns();
// One row of the summary or comparison view.
nlohmann::json summaryRow(const ItemSummary& s, bool comparison);
// One row of the ledger view: a ledger row (with its counterparty when it is
// a transfer), the actor's name and role.
nlohmann::json ledgerRow(const nlohmann::json& row, const std::string& branchName,
                         const std::string& actorName, const std::string& actorRole);

// The two rows of tiles: opening, in, out, closing; sold, waste, net
// adjustments, items tracked.
std::vector<Kpi> itemLedgerKpis(const ItemSummary& total, size_t itemCount);

// The chips on screen: the date range, the branch chip ("All allowed
// branches", "Branch: {name}", "{n} branches"), then category, source,
// movement, reference and user when set.
std::vector<std::string> itemLedgerChips(const ItemLedgerFilters& f,
                                         const std::vector<std::string>& branchNames);
// The scope line of a document: "All branches" or "{n} assigned branches"
// without a chosen branch, "{name} ({code})" for one, "{n} branches".
std::string itemLedgerScope(bool scopedUser, size_t allowedCount,
                            const std::vector<nlohmann::json>& chosenBranches);

}  // namespace harvella::reports
