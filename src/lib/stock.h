// Stock movements: the one operation that changes a branch's stock. Each
// movement appends a row to the stock ledger (`stock_ledger`, never updated)
// and changes the branch's balance of the item (`branch_stock`, one row per
// branch and item) in the same transaction, so that the ledger row's
// `balance_after` is always the balance the stock row holds after it.
//
// Order receipts, transfers, approved waste, adjustments and sales call
// `applyStockMovement(s)` inside their own unit of work (`Db::transact`), so
// the movements and the caller's status change commit or roll back together:
//
//   db.transact("orders.receive(" + id + ")", [&](api::Records& r) {
//     ...
//     r.transition("orders", id, {{"status", stored["status"]}}, patch);
//     stock::applyStockMovements(r, movements);  // ledger rows + balances, same tx
//   });
//
// Balances change in place (`UPDATE … RETURNING` on the unique branch + item
// key), so concurrent movements of one branch and item serialise and none is
// lost. The master item (code, names, unit, source, category) is read from
// the database inside the transaction, never from a cached list.
//
// Both tables are written with statements of this module (one per balance,
// one for all ledger rows of a call) and announce no change events: nothing
// subscribes to them, and on PostgreSQL each event would cost two more
// statements per ledger row.
#pragma once
#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace harvella::api {
class Records;
}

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

// Applies one movement inside the caller's transaction and returns the new
// balance. Throws NotFoundError when the item or the branch does not exist,
// std::invalid_argument for a movement that breaks the rules of
// checkMovement, and the data layer's error on a storage failure; the caller's
// transaction then rolls back with nothing written.
double applyStockMovement(api::Records& r, const StockMovement& m);

// Several movements in one go (the lines of a receipt, both legs of a
// transfer): items and branches are read once, the balance rows are locked in
// one fixed order (so two transactions moving the same items cannot
// deadlock), then the movements are applied in the order given — several
// movements of one branch and item follow each other. Returns one entry per
// movement, in the order given. Prefer this to calling applyStockMovement in
// a loop whenever a transaction moves more than one item.
std::vector<AppliedMovement> applyStockMovements(api::Records& r,
                                                 const std::vector<StockMovement>& movements);

// ---- pure parts ----

// Refuses what would corrupt the ledger: no branch or item id, a movement
// type outside MOVEMENT_TYPES, a direction the type does not move in, a
// quantity that is not a finite number. Throws std::invalid_argument (a
// caller's mistake, not the user's).
void checkMovement(const StockMovement& m);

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

// A UUID (version 7) whose text sorts by creation time: 48 bits of Unix
// milliseconds, a 12-bit sequence within the millisecond, 62 random bits.
// Ledger rows take these ids, so that new rows land at the end of the
// primary key's index instead of at random places in it.
std::string timeOrderedId(int64_t unixMillis, uint16_t sequence, const unsigned char random[8]);
// The next such id: strictly increasing within this process.
std::string newTimeOrderedId();

}  // namespace harvella::stock
