// A branch's on-hand stock as a picker offers it: the branch's stock rows
// above 0, newest movement first, each with its master item's pack data.
// Used wherever stock is drawn from a branch (transfers and their review).
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "lib/items/pack_units.h"

namespace harvella::api {
class Records;
}

namespace harvella::web {

// The branch's `branch_stock` rows, newest movement first (at most 500),
// and the master items they name, in the caller's transaction.
struct OnHandStock {
  std::vector<nlohmann::json> rows;
  ItemsById masters;
};
OnHandStock loadOnHandStock(api::Records& r, const std::string& branchId);

// The picker's rows (JSON array) for the rows with `current_stock` above 0:
// item_id, item_code, name_en, name_ar, unit, available, last_movement
// (Saudi date or ""), and for packed items is_packed, pieces_per_pack,
// pack_unit and pack_label (both the pack's name).
nlohmann::json onHandPickerRows(const std::vector<nlohmann::json>& rows, const ItemsById& masters);

}  // namespace harvella::web
