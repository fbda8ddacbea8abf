// The Current Stock list as data: the branches a user may pick, the SQL
// query of the filters, and one page of balance rows with their pack display.
#pragma once
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "api/record_types.h"
#include "api/records.h"
#include "lib/items/pack_units.h"

namespace harvella::web {

struct StockFilters {
  std::string branch{};  // the chosen branch id ("" = the first the user may see)
  std::string q{};       // free text: code, English or Arabic name
  std::string source{};  // "" = all sources, "Store", "Central Kitchen"
  int64_t page = 1;
};

inline constexpr int64_t kStockPageSize = 50;

// The branches query of the user's scope: every branch, or only the assigned
// ones for a branch-scoped user; newest first, as the branch list is ordered.
api::ListQuery stockBranchesQuery(const nlohmann::json& user);

// The branches the selector offers: active and visible to the user, in the
// order given.
std::vector<nlohmann::json> selectableBranches(const nlohmann::json& user,
                                               const std::vector<nlohmann::json>& branches);

// The branch shown: the requested one when it is selectable, else the first
// selectable one; "" when there is none.
std::string chosenBranch(const std::vector<nlohmann::json>& selectable, const std::string& wanted);

// One page of the chosen branch's balance rows, newest movement first: the
// source filter (exact), the search (the trimmed text in the English name or
// the code without regard to case, or the text as typed in the Arabic name).
api::ListQuery stockQuery(const std::string& branchId, const StockFilters& f);

// What the page reads, in one snapshot.
struct StockPageData {
  std::vector<nlohmann::json> selectable;  // branches the user may pick
  std::string branchId;                    // the branch shown
  api::Page page;                          // its rows matching the filters
  ItemsById items;                         // current master items of the rows shown
};

// One table row: code, names, category, source, on hand (red at or below 0;
// packs with the base quantity beneath for an item packed now), unit, last
// movement in Saudi time, and the item-ledger link.
nlohmann::json stockRowView(const nlohmann::json& row, const ItemsById& items,
                            const std::string& branchId);

// The page's view model: filters, the branch selector (for users who are
// not branch-scoped, or scoped to more than one branch), rows, empty state
// and pager.
nlohmann::json stockListView(const StockPageData& data, const StockFilters& f,
                             const nlohmann::json& user);

// The query string of the filters (for the pager and refreshes), without the page.
std::string stockFiltersQuery(const StockFilters& f);

}  // namespace harvella::web
