// The item ledger in SQL: the chosen items' movements at the branches in the
// person's scope. The opening balance of each item and branch is the stored
// balance of its last movement before the window (one indexed lookup per
// branch); the totals are sums over the whole filtered window; the ledger
// view reads one page by keyset on the movement date.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "lib/reports/item_ledger.h"
#include "lib/reports/report_result.h"

namespace harvella::api {
class Records;
}

namespace harvella::reports {

struct ItemLedgerResult {
  ItemLedgerFilters filters;             // as applied: out-of-scope branches dropped
  std::vector<nlohmann::json> branches;  // the branches the picker offers
  std::vector<nlohmann::json> chosenBranches;
  std::vector<nlohmann::json> offeredItems;  // the item picker's options (at most 200)
  std::vector<nlohmann::json> selectedItems;
  std::vector<std::string> categories, subcategories;
  std::vector<ItemSummary> perItem;
  ItemSummary summary;
  ReportResult table;  // the chosen view's columns, rows, tiles, chips, paging, trend
  bool needsSelection = false;
};

inline constexpr int64_t kItemPickerLimit = 200;

ItemLedgerResult runItemLedger(api::Records& r, const nlohmann::json& user,
                               const ItemLedgerFilters& filters, const std::string& cursor,
                               int64_t pageSize = 50);

}  // namespace harvella::reports
