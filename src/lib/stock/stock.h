// Stock movements as plain values: the movement types, a movement, the
// ledger row it appends and the order balance rows are locked in. The
// posting itself (ledger row + balance change in the caller's transaction)
// is services/stock_posting.h.
#pragma once
#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace harvella::stock {

enum class Direction { In, Out };

// The movement types this operation writes, each with the one direction it
// moves stock in.
struct MovementTypeInfo {
  std::string_view type;
  Direction direction;
};
inline constexpr std::array<MovementTypeInfo, 7> MOVEMENT_TYPES = {{
    {"Order Receipt", Direction::In},
    {"Transfer Out", Direction::Out},
    {"Transfer In", Direction::In},
    {"Waste Approved", Direction::Out},
    {"Adjustment Increase", Direction::In},
    {"Adjustment Decrease", Direction::Out},
    {"Sales", Direction::Out},
}};

// The movement type's entry, nullptr for any other text.
const MovementTypeInfo* movementType(std::string_view type);

// One movement, with the inputs its caller knows. The item is named by id
// and read from the database; the branch likewise (its current name is used
// when `branch_name` is empty).
struct StockMovement {
  std::string branch_id;
  std::string branch_name;
  std::string item_id;
  std::string movement_type;  // one of MOVEMENT_TYPES
  double quantity = 0;        // base units; the sign is ignored, `direction` decides
  Direction direction = Direction::In;
  std::string reference_type;
  std::string reference_id;
  std::string reference_number;
  std::string user_email;
  std::string notes;  // empty: no notes
};

// What one movement wrote.
struct AppliedMovement {
  std::string ledger_id;
  double balance_after = 0;
};

// ---- pure parts ----

// Refuses what would corrupt the ledger: no branch or item id, a movement
// type outside MOVEMENT_TYPES, a direction the type does not move in, a
// quantity that is not a finite number. Throws std::invalid_argument (a
// caller's mistake, not the user's).
void checkMovement(const StockMovement& m);

// The largest quantity or balance (base units) a movement, a balance or a
// ledger row may hold; anything beyond, or not finite, is corrupt.
inline constexpr double MAX_STOCK_VALUE = 1e12;
bool saneStockValue(double v);

// The change of the balance: +|quantity| for In, −|quantity| for Out.
double movementDelta(double quantity, Direction d);

// A number as it is stored: whole values as JSON integers, others as doubles.
nlohmann::json storedQuantity(double v);

// The item fields a movement copies: `item_code`, `name_en`, `name_ar`,
// `unit`, `source_type`, `category` (null when the item has none).
using ItemSnapshot = nlohmann::json;

// The ledger row of a movement: the item's current unit (never a line's),
// quantity_in / quantity_out from the direction, balance_after,
// movement_date, created_by_email and notes (left out when empty).
nlohmann::json ledgerEntry(const StockMovement& m, const ItemSnapshot& item,
                           const std::string& branchName, double balanceAfter,
                           const std::string& movementDate);

// A branch and item: the key of a balance row.
struct StockKey {
  std::string branch_id;
  std::string item_id;
  auto operator<=>(const StockKey&) const = default;
};

// The distinct keys of the movements, sorted: the order every transaction
// creates and locks balance rows in.
std::vector<StockKey> lockOrder(const std::vector<StockMovement>& movements);

}  // namespace harvella::stock
