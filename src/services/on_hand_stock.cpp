/*
 * Reads a branch's stocked rows first, then the item masters they name in one second query rather
 * than one per row.
 */
#include "services/on_hand_stock.h"

#include "api/records.h"
#include "base/text.h"

namespace harvella {

using nlohmann::json;

OnHandStock loadOnHandStock(api::Records& r, const std::string& branchId) {
  OnHandStock out;
  if (branchId.empty()) return out;
  out.rows =
      r.select("branch_stock", {.where = {{"branch_id", branchId}, {"current_stock", {{"$gt", 0}}}},
                                .sort = "-last_movement_date",
                                .limit = kOnHandStockLimit});
  json ids = json::array();
  for (const auto& row : out.rows)
    if (!textField(row, "item_id").empty()) ids.push_back(textField(row, "item_id"));
  // Without ids the item query is skipped and `masters` stays empty; rows lacking an `item_id` are
  // still returned.
  if (!ids.empty()) {
    json items = json::array();
    for (auto& item : r.select("items", {.where = {{"id", {{"$in", ids}}}}, .limit = 0}))
      items.push_back(std::move(item));
    out.masters = itemsById(items);
  }
  return out;
}

}  // namespace harvella
