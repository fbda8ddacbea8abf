// A branch's on-hand stock as a picker offers it: each stock row above 0
// with its master item's pack data (the rows are read by
// services/on_hand_stock). Pure.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "lib/items/pack_units.h"

namespace harvella::web {

// The picker's rows (JSON array) for the rows with `current_stock` above 0:
// item_id, item_code, name_en, name_ar, unit, available, last_movement
// (Saudi date or ""), and for packed items is_packed, pieces_per_pack,
// pack_unit and pack_label (both the pack's name).
nlohmann::json onHandPickerRows(const std::vector<nlohmann::json>& rows, const ItemsById& masters);

}  // namespace harvella::web
