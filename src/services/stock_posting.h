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
//     r.transition("orders", id, {{field::orders::status, stored[field::orders::status]}}, patch);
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

#include <cstdint>
#include <string>
#include <vector>

#include "lib/stock/stock.h"

namespace harvella::api {
class Records;
}

namespace harvella::stock {

// Applies one movement inside the caller's transaction and returns the new
// balance. Throws NotFoundError when the item or the branch does not exist,
// std::invalid_argument for a movement that breaks the rules of
// checkMovement, UserError for a quantity or a resulting balance beyond
// ±MAX_STOCK_VALUE (or not finite), and the data layer's error on a storage
// failure; the caller's transaction then rolls back with nothing written.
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

// A UUID (version 7) whose text sorts by creation time: 48 bits of Unix
// milliseconds, a 12-bit sequence within the millisecond, 62 random bits.
// Ledger rows take these ids, so that new rows land at the end of the
// primary key's index instead of at random places in it.
std::string timeOrderedId(int64_t unixMillis, uint16_t sequence, const unsigned char random[8]);
// The next such id: strictly increasing within this process.
std::string newTimeOrderedId();

}  // namespace harvella::stock
