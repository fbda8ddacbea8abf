// Per-day totals of the two tables reports read over long windows, kept in
// the transaction that writes the rows they sum:
//
//   stock_ledger_daily_totals  per Riyadh day of the movement, branch, item
//                              and movement type: movements, quantity in,
//                              quantity out (written by the stock posting)
//   sales_daily_totals         per sale day (`period_start`) and branch:
//                              entries and quantity sold
//
// `harvella rebuild-totals` rebuilds both from the raw rows;
// `harvella verify` checks they equal them.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "lib/stock/stock.h"

namespace harvella::api {
class Db;
class Records;
class Tx;
}  // namespace harvella::api

namespace harvella::reports {

// Adds the movements of one posting (all stamped `movementDateUtc`) to the
// ledger's daily totals, inside the posting's transaction.
void addLedgerDailyTotals(api::Tx& tx, const std::string& movementDateUtc,
                          const std::vector<stock::StockMovement>& movements);

// Adds a stored sale (its day, branch and the quantities of its lines) to
// the sales daily totals. Call it in the transaction that inserts the sale,
// with the row as inserted: every writer of `sales` does.
void addSaleDailyTotals(api::Records& r, const nlohmann::json& sale);

// Whether the totals are written (on unless a benchmark turns them off to
// measure what they cost; reports over long windows are then wrong).
void setDailyTotalsWriting(bool on);
bool dailyTotalsWriting();

struct TotalsRebuild {
  int64_t ledgerKeys = 0;
  int64_t salesKeys = 0;
};
// Replaces both tables with totals summed from the raw rows, in one write
// transaction.
TotalsRebuild rebuildDailyTotals(api::Db& db);

struct TotalsCheck {
  int64_t ledgerKeys = 0;  // keys of the raw rows
  int64_t salesKeys = 0;
  std::vector<std::string> differences;  // at most 50 named
  int64_t differing = 0;
  bool clean() const { return differing == 0; }
};
TotalsCheck checkDailyTotals(api::Db& db);
// Prints the check; 0 when clean, 1 otherwise.
int printTotalsCheck(const TotalsCheck& check, std::ostream& out);

}  // namespace harvella::reports
