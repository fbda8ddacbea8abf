// A branch's on-hand stock as the pickers offer it: the one read every
// picker that draws from a branch's stock uses (transfers, their review,
// waste reports), so that they all offer the same rows.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "lib/items/pack_units.h"

namespace harvella::api {
class Records;
}

namespace harvella {

// At most this many stock rows are offered (the branch's newest movements).
inline constexpr int kOnHandStockLimit = 2000;

// The branch's `branch_stock` rows with something on hand (above 0, in
// SQL), newest movement first, at most kOnHandStockLimit, and the master
// items they name, in the caller's transaction. Nothing for a blank branch.
struct OnHandStock {
  std::vector<nlohmann::json> rows;
  ItemsById masters;
};
OnHandStock loadOnHandStock(api::Records& r, const std::string& branchId);

}  // namespace harvella
