#include "components/stock/on_hand_stock.h"

#include "api/records.h"
#include "base/saudi_time.h"
#include "base/text.h"

namespace harvella::web {

using nlohmann::json;

OnHandStock loadOnHandStock(api::Records& r, const std::string& branchId) {
  OnHandStock out;
  if (branchId.empty()) return out;
  out.rows =
      r.select("branch_stock",
               {.where = {{"branch_id", branchId}}, .sort = "-last_movement_date", .limit = 500});
  json ids = json::array();
  for (const auto& row : out.rows)
    if (!textField(row, "item_id").empty()) ids.push_back(textField(row, "item_id"));
  if (!ids.empty()) {
    json items = json::array();
    for (auto& item : r.select("items", {.where = {{"id", {{"$in", ids}}}}, .limit = 0}))
      items.push_back(std::move(item));
    out.masters = itemsById(items);
  }
  return out;
}

json onHandPickerRows(const std::vector<json>& rows, const ItemsById& masters) {
  json out = json::array();
  for (const auto& row : rows) {
    const double available = numberOr0(fieldOf(row, "current_stock"));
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
