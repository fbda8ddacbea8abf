// System reset benchmark: a SQLite database (or PostgreSQL at --url) with N
// ledger rows, M orders and their balances, loaded in SQL, then one reset
// through the real operation (resetOperationalData: every operational table
// counted and emptied in one transaction). Beside it, in the same run, the
// baseline: one read of every stored document of the same tables, so the
// figure reads as a multiple of reading the data once.
//
//   harvella_bench reset [--rows N] [--orders M] [--url URL]
#include "services/system_reset.h"

#include <chrono>
#include <cstdio>
#include <string>

#include "api/db.h"
#include "api/records.h"
#include "scratch.h"

namespace harvella::bench {

namespace {

using Clock = std::chrono::steady_clock;
double since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// Rows made by the database itself in batches, shaped as the server writes them.
void load(api::Db& db, const std::string& table, int64_t rows, const std::string& docSql) {
  const bool pg = db.storage().engine() == api::Engine::Postgres;
  constexpr int64_t kBatch = 250'000;
  for (int64_t from = 0; from < rows; from += kBatch) {
    const int64_t n = std::min(kBatch, rows - from);
    const std::string series = pg ? "SELECT g AS x FROM generate_series(" +
                                        std::to_string(from + 1) + ", " + std::to_string(from + n) +
                                        ") g"
                                  : "WITH RECURSIVE c(x) AS (SELECT " + std::to_string(from + 1) +
                                        " UNION ALL SELECT x + 1 FROM c WHERE x < " +
                                        std::to_string(from + n) + ") SELECT x FROM c";
    db.storage().writeWithin(
        [&](api::Tx& tx) {
          tx.execute("INSERT INTO " + table + " (id, created_at, updated_at, doc) SELECT '" +
                     table + "-' || x, '2026-04-01T00:00:00.000Z', '2026-04-01T00:00:00.000Z', " +
                     docSql + " FROM (" + series + ") s");
        },
        std::chrono::minutes(30));
  }
}

}  // namespace

int runResetBench(int argc, char** argv) {
  int64_t ledgerRows = 5'000'000, orders = 1'000'000;
  std::string url;
  for (int i = 2; i + 1 < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--rows")
      ledgerRows = std::stoll(argv[++i]);
    else if (a == "--orders")
      orders = std::stoll(argv[++i]);
    else if (a == "--url")
      url = argv[++i];
  }
  ScratchDir dir("reset");
  App app(benchSettings(dir, url));
  auto& db = app.db();
  const bool pg = db.storage().engine() == api::Engine::Postgres;
  const std::string obj = pg ? "json_build_object" : "json_object";
  const std::string cast = pg ? "::jsonb" : "";
  const auto t0 = Clock::now();
  load(db, "stock_ledger", ledgerRows,
       obj +
           "('branch_id', 'b-' || (x % 16), 'item_id', 'i-' || (x % 130), 'item_code', 'ST-' || (x "
           "% 130), "
           "'movement_type', 'Order Receipt', 'quantity', 5, 'balance_after', x, 'movement_date', "
           "'2026-04-01T00:00:00.000Z', 'reference_type', 'order', 'reference_id', 'orders-' || (x "
           "% " +
           std::to_string(std::max<int64_t>(orders, 1)) + "), 'branch_name', 'Olaya Boulevard')" +
           cast);
  load(
      db, "orders", orders,
      obj +
          "('reference_number', 'STO-REQ-20260401-' || x, 'status', 'Closed', 'branch_id', 'b-' || "
          "(x % 16), 'order_type', 'Store Order', 'lines', " +
          (pg ? std::string(
                    "json_build_array(json_build_object('item_id', 'i-1', 'received_qty', 5))")
              : std::string("json_array(json_object('item_id', 'i-1', 'received_qty', 5))")) +
          ")" + cast);
  load(db, "branch_stock", 16 * 130,
       obj + "('branch_id', 'b-' || (x % 16), 'item_id', 'i-' || x, 'current_stock', 5)" + cast);
  std::printf("engine %s: loaded %lld ledger rows, %lld orders, 2080 balances in %.1f s\n",
              std::string(db.storage().engineName()).c_str(), static_cast<long long>(ledgerRows),
              static_cast<long long>(orders), since(t0));

  // Baseline: one read of every stored document of the same tables.
  const auto b0 = Clock::now();
  int64_t counted = 0;
  db.readOnly("bench.count", [&](api::Records& r) {
    for (const auto& t : clearedTables())
      counted += api::integer(
          r.tx().query("SELECT COUNT(*), SUM(length(" +
                       std::string(t.table == std::string_view("notification_reads") ||
                                           t.table == std::string_view("notification_cursors") ||
                                           t.table == std::string_view("form_keys")
                                       ? "'x'"
                                   : pg ? "doc::text"
                                        : "doc") +
                       ")) FROM " + std::string(t.table))[0],
          0);
  });
  const double baseline = since(b0);

  const auto r0 = Clock::now();
  const auto outcome = resetOperationalData(db, "bench@harvella.test", std::chrono::minutes(10));
  const double reset = since(r0);
  std::printf("baseline: reading the %lld rows of the cleared tables once: %.3f s\n",
              static_cast<long long>(counted), baseline);
  std::printf("reset: %lld records cleared in one transaction: %.3f s (%.1f× the baseline)\n",
              static_cast<long long>(outcome.totalCleared), reset, reset / baseline);
  return outcome.totalCleared == counted ? 0 : 1;
}

}  // namespace harvella::bench
