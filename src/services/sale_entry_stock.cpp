#include "services/sale_entry_stock.h"

#include "api/records.h"
#include "base/text.h"

namespace harvella {

using nlohmann::json;

json activeRows() {
  return {
      {"$or", json::array({{{"active", {{"$ne", false}}}}, {{"active", {{"$exists", false}}}}})}};
}

SaleEntryStock loadSaleEntryStock(api::Records& r, const std::string& branchId) {
  SaleEntryStock out;
  if (branchId.empty()) return out;
  // One row per item of the branch, so the whole set of positive balances is
  // as long as the catalog at most.
  json ids = json::array();
  for (const auto& row : r.select(
           "branch_stock",
           {.where = {{"branch_id", branchId}, {"current_stock", {{"$gt", 0}}}}, .limit = 0})) {
    const std::string id = textField(row, "item_id");
    const json v = row.value("current_stock", json(0));
    if (id.empty() || !v.is_number()) continue;
    out.onHand[id] = v.get<double>();
    ids.push_back(id);
  }
  if (!ids.empty())
    out.items = r.select(
        "items", {.where = {{"$and", json::array({{{"id", {{"$in", ids}}}}, activeRows()})}},
                  .sort = "name_en",
                  .limit = kSaleEntryItemLimit,
                  .sortIgnoringCase = true});
  out.combos = r.select(
      "combos", {.where = activeRows(), .sort = "-created_at", .limit = kSaleEntryComboLimit});
  return out;
}

}  // namespace harvella
