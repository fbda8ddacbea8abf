/*
 * Reduces stock rows to the ones a picker can offer, in the order they came, and joins each to its
 * master item by id. The pack keys are added for packed items only, so a reader must expect them
 * to be absent.
 */
#include "components/stock/on_hand_stock.h"

#include "base/saudi_time.h"
#include "base/text.h"

namespace harvella::web {

using nlohmann::json;

json onHandPickerRows(const std::vector<json>& rows, const ItemsById& masters) {
  json out = json::array();
  for (const auto& row : rows) {
    const double available = numberOr0(fieldOf(row, "current_stock"));
    // Written as a negation so that NaN is dropped too, along with 0 and negative stock.
    if (!(available > 0)) continue;
    const std::string id = textField(row, "item_id");
    const std::string moved = textField(row, "last_movement_date");
    json r = {{"item_id", id},
              {"item_code", textField(row, "item_code")},
              {"name_en", textField(row, "name_en")},
              {"name_ar", textField(row, "name_ar")},
              {"unit", textField(row, "unit")},
              {"available", available},
              {"last_movement", moved.empty() ? std::string() : formatSaudiDate(moved)},
              {"last_movement_at", moved}};
    auto m = masters.find(id);
    // An item without a master is still offered, just without pack data. "Box" stands in when the
    // master has no pack label.
    if (m != masters.end() && isPacked(m->second)) {
      r["is_packed"] = true;
      r["pieces_per_pack"] = piecesPerPack(m->second);
      r["pack_unit"] = packLabel(m->second).value_or("Box");
      r["pack_label"] = packLabel(m->second).value_or("Box");
    }
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace harvella::web
