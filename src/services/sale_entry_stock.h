// What the manual sales entry offers for one branch: the active items it
// holds stock of, the older combos, and the balances both are checked
// against on the screen (the submission checks them again, locked).
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace harvella::api {
class Records;
}

namespace harvella {

// At most this many items are listed, and this many combos read.
inline constexpr int kSaleEntryItemLimit = 500;
inline constexpr int kSaleEntryComboLimit = 500;

struct SaleEntryStock {
  // Active items with more than 0 on hand in the branch, by English name.
  std::vector<nlohmann::json> items;
  // Active combos, newest first.
  std::vector<nlohmann::json> combos;
  // The branch's positive balances by item id (a missing item holds 0).
  std::map<std::string, double> onHand;
};

// Reads in the caller's transaction; the stock and activity conditions are
// in the query before its limit. Nothing for a blank branch.
SaleEntryStock loadSaleEntryStock(api::Records& r, const std::string& branchId);

// The rows of `table` whose `active` is not false (a missing flag counts as
// active), as a filter.
nlohmann::json activeRows();

}  // namespace harvella
