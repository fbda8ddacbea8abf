/*
 * Checks a stock movement and derives what posting it needs: the signed balance change, the ledger
 * row as JSON and the order in which balance rows are locked. Nothing here keeps state or touches
 * the database. ledgerEntry does not repeat the tests of checkMovement, so a caller has to run
 * that first. The sign of a quantity is dropped throughout and the direction decides instead.
 */
#include "lib/stock/stock.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace harvella::stock {

using nlohmann::json;

const MovementTypeInfo* movementType(std::string_view type) {
  for (const auto& t : MOVEMENT_TYPES)
    if (t.type == type) return &t;
  return nullptr;
}

void checkMovement(const StockMovement& m) {
  if (m.branch_id.empty()) throw std::invalid_argument("stock movement without a branch");
  if (m.item_id.empty()) throw std::invalid_argument("stock movement without an item");
  // The lookup comes before the direction test, which reads through the returned pointer.
  const MovementTypeInfo* t = movementType(m.movement_type);
  if (!t) throw std::invalid_argument("unknown movement type \"" + m.movement_type + "\"");
  if (t->direction != m.direction)
    throw std::invalid_argument("movement type \"" + m.movement_type + "\" moves stock " +
                                (t->direction == Direction::In ? "in" : "out"));
  if (!std::isfinite(m.quantity))
    throw std::invalid_argument("stock movement quantity is not a number");
}

bool saneStockValue(double v) { return std::isfinite(v) && std::fabs(v) <= MAX_STOCK_VALUE; }

double movementDelta(double quantity, Direction d) {
  return d == Direction::In ? std::fabs(quantity) : -std::fabs(quantity);
}

json storedQuantity(double v) {
  // Below 1e15 a double holds each whole number exactly and the cast fits int64_t. So 12.0 is
  // stored as 12 and 0.5 stays a double; NaN and infinity fail the test and are not cast.
  if (v == std::floor(v) && std::fabs(v) < 1e15) return json(static_cast<int64_t>(v));
  return json(v);
}

json ledgerEntry(const StockMovement& m, const ItemSnapshot& item, const std::string& branchName,
                 double balanceAfter, const std::string& movementDate) {
  const double q = std::fabs(m.quantity);
  json row = {{"branch_id", m.branch_id},
              {"branch_name", branchName},
              {"item_id", m.item_id},
              {"item_code", item.value("item_code", json(nullptr))},
              {"name_en", item.value("name_en", json(nullptr))},
              {"unit", item.value("unit", json(nullptr))},
              {"movement_type", m.movement_type},
              {"quantity_in", storedQuantity(m.direction == Direction::In ? q : 0)},
              {"quantity_out", storedQuantity(m.direction == Direction::Out ? q : 0)},
              {"balance_after", storedQuantity(balanceAfter)},
              {"reference_type", m.reference_type},
              {"reference_id", m.reference_id},
              {"reference_number", m.reference_number},
              {"movement_date", movementDate},
              {"created_by_email", m.user_email}};
  if (!m.notes.empty()) row["notes"] = m.notes;
  return row;
}

std::vector<StockKey> lockOrder(const std::vector<StockMovement>& movements) {
  std::vector<StockKey> keys;
  keys.reserve(movements.size());
  for (const auto& m : movements) keys.push_back({m.branch_id, m.item_id});
  // Sorting has to come first, since std::unique drops only equal neighbours: (B,x), (A,x), (B,x)
  // becomes (A,x), (B,x). One shared order keeps two transactions from each holding a row the
  // other waits for.
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

}  // namespace harvella::stock
