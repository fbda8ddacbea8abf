/*
 * Writes a generated ledger history straight into the storage and prepares the database and the
 * clock for movements posted after it. loadLedger notes the closing balance of each branch and
 * item in a map while it writes, and writeBalances turns that map into branch_stock rows, so it
 * must follow the load and come before new movements are posted. dateAfterLedger reads the newest
 * date back from the ledger itself and therefore also works on a history loaded by an earlier run.
 * The time and number helpers serve the load's own report as well as the callers'.
 */
#include "ledger_load.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "api/clock_stamp.h"
#include "api/dialect.h"
#include "api/records.h"
#include "services/stock_posting.h"

namespace harvella::bench {

using namespace std::chrono_literals;

double seconds(SteadyClock::duration d) { return std::chrono::duration<double>(d).count(); }

// User and system time of all threads of this process; a database server running as its own
// process is not in it.
double processCpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  auto s = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return s(ru.ru_utime) + s(ru.ru_stime);
}

// Rounds first, then puts a comma wherever the number of digits still to come is a multiple of
// three: in 12345 that is before the 3, giving 12,345.
std::string grouped(double v) {
  const std::string digits = std::to_string(std::llabs(std::llround(v)));
  std::string out = v < 0 ? "-" : "";
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

void loadLedger(api::Db& db, LedgerStream& stream, int64_t total, std::map<Key, LastRow>& last) {
  // At four values a row a full statement binds 1,000 parameters, and a full transaction holds 200
  // statements.
  constexpr size_t kPerStatement = 250, kPerTx = 50'000;
  api::Storage& s = db.storage();
  const std::string tuple = "(?, ?, ?, " + api::dialect::docParam(s.engine()) + ")";
  double genSeconds = 0, loadSeconds = 0;
  const double cpu0 = processCpuSeconds();
  double genCpu = 0;
  for (int64_t done = 0; done < total;) {
    const size_t n = static_cast<size_t>(std::min<int64_t>(kPerTx, total - done));
    const auto g0 = SteadyClock::now();
    const double c0 = processCpuSeconds();
    std::vector<Json> rows;
    stream.next(n, rows);
    (void)stream.takeOrders();  // the orders themselves are not loaded here
    std::vector<api::Params> statements;
    for (size_t start = 0; start < rows.size(); start += kPerStatement) {
      api::Params params;
      for (size_t i = start; i < std::min(rows.size(), start + kPerStatement); ++i) {
        const Json& row = rows[i];
        // Later rows overwrite earlier ones, so the stream must deliver the movements of a branch
        // and item in their order; what remains after the load is the closing balance.
        LastRow& l = last[{row["branch_id"], row["item_id"]}];
        l.balance = row["balance_after"];
        l.movementDate = row["movement_date"];
        const std::string stamp = api::stampNow();
        params.insert(params.end(), {stock::newTimeOrderedId(), stamp, stamp, row.dump()});
      }
      statements.push_back(std::move(params));
    }
    // Ids, stamps and JSON text are ready by now and count as generating; the timer below covers
    // the database work.
    genSeconds += seconds(SteadyClock::now() - g0);
    genCpu += processCpuSeconds() - c0;
    const auto t0 = SteadyClock::now();
    s.writeWithin(
        [&](api::Tx& tx) {
          for (const auto& params : statements) {
            std::string sql = "INSERT INTO stock_ledger (id, created_at, updated_at, doc) VALUES ";
            // The number of tuples follows from the parameters, as the last statement may be
            // shorter: 100 values make 25 tuples.
            for (size_t i = 0; i < params.size() / 4; ++i) sql += (i ? ", " : "") + tuple;
            tx.execute(sql, params);
          }
        },
        60min);
    loadSeconds += seconds(SteadyClock::now() - t0);
    done += static_cast<int64_t>(n);
    if (done % 500'000 == 0 || done == total)
      std::fprintf(stderr, "  loaded %s / %s rows (%.0f s)\n", grouped(done).c_str(),
                   grouped(total).c_str(), loadSeconds);
  }
  std::printf(
      "load: %s ledger rows in %.1f s (%s rows/s, %zu rows a transaction; %.1f s CPU), generating "
      "them took another %.1f s\n",
      grouped(total).c_str(), loadSeconds, grouped(total / loadSeconds).c_str(), kPerTx,
      processCpuSeconds() - cpu0 - genCpu, genSeconds);
}

void writeBalances(api::Db& db, const Generator& gen, const std::map<Key, LastRow>& last) {
  std::map<std::string, Json> branches, items;
  for (const auto& b : gen.branches()) branches[b["id"]] = b;
  for (const auto& it : gen.items()) items[it["id"]] = it;
  std::vector<Json> rows;
  for (const auto& [key, l] : last) {
    const Json& it = items.at(key.second);
    // name_ar, source_type and category may be missing from an item and become null; the other
    // fields are expected to be there. An id unknown to the generator makes at() throw.
    rows.push_back({{"branch_id", key.first},
                    {"branch_name", branches.at(key.first)["name"]},
                    {"item_id", key.second},
                    {"item_code", it["item_code"]},
                    {"name_en", it["name_en"]},
                    {"name_ar", it.value("name_ar", Json())},
                    {"unit", it["unit"]},
                    {"source_type", it.value("source_type", Json())},
                    {"category", it.value("category", Json())},
                    {"current_stock", l.balance},
                    {"last_movement_date", l.movementDate}});
  }
  db.transact(
      "bench.balances", [&](api::Records& r) { r.insertMany("branch_stock", rows); }, 30min);
}

void dateAfterLedger(api::Db& db) {
  std::string newest;
  db.readOnly("bench.newest", [&](api::Records& r) {
    auto rows = r.select("stock_ledger", {.sort = "-movement_date", .limit = 1});
    if (!rows.empty()) newest = rows[0].value("movement_date", "");
  });
  // An empty ledger gives the epoch, and the maximum with zero then leaves the clock unshifted, as
  // it does for a history that ended more than a day ago.
  const auto ahead = newest.empty() ? TimePoint() : parseUtc(newest) + 24h;
  const auto by = std::max<std::chrono::system_clock::duration>(
      std::chrono::system_clock::duration::zero(), ahead - std::chrono::system_clock::now());
  setClock(std::make_shared<ShiftedClock>(by));
}

}  // namespace harvella::bench
