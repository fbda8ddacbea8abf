// Loading a ledger history for the benches that write into one: generated
// rows in raw multi-row INSERTs, the balance rows it ends with, and a clock
// that dates new movements after it.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <utility>

#include "api/db.h"
#include "base/clock.h"
#include "generator.h"

namespace harvella::bench {

using SteadyClock = std::chrono::steady_clock;

double seconds(SteadyClock::duration d);
double processCpuSeconds();
// A whole number with thousands separators ("1,234,567").
std::string grouped(double v);

// "Now" a fixed distance after the system clock: the generated history runs
// years ahead of today, and the measured movements must come after it.
class ShiftedClock : public Clock {
 public:
  explicit ShiftedClock(std::chrono::system_clock::duration by) : by_(by) {}
  TimePoint now() const override { return std::chrono::system_clock::now() + by_; }

 private:
  std::chrono::system_clock::duration by_;
};

// The latest ledger row of each branch and item while loading: the balance
// rows are written from it at the end.
struct LastRow {
  Json balance;
  std::string movementDate;
};
using Key = std::pair<std::string, std::string>;

// Rows go in with raw multi-row INSERTs (250 rows a statement, 50,000 a
// transaction), with time-ordered ids, as stock::applyStockMovements writes
// them; the generator's time is left out of the figure.
void loadLedger(api::Db& db, LedgerStream& stream, int64_t total, std::map<Key, LastRow>& last);

// The balance rows the loaded ledger ends with.
void writeBalances(api::Db& db, const Generator& gen, const std::map<Key, LastRow>& last);

// Moves "now" a day past the newest movement of the loaded history.
void dateAfterLedger(api::Db& db);

}  // namespace harvella::bench
