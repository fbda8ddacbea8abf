// harvella_bench: loads a large table through the data layer and times the
// record operations the screens use most, against either storage engine.
//
//   harvella_bench [--engine sqlite|postgresql] [--url URL] [--rows N] [--dir DIR]
//                  [--table stock_ledger|orders] [--seed S] [--scale F] [--only TEXT] [--keep]
//                  [--reuse]
//   harvella_bench routes [--items N] [--reps N]   (page requests, see routes.cpp)
//   harvella_bench orders-submit [--orders N] [--reps N] [--items N]   (order_submit.cpp)
//   harvella_bench notifications [--rows N] [--reps N] [--seed S] [--url URL]
//                                (notifications.cpp)
//   harvella_bench ledger [--rows N] ...            (stock movements, see ledger.cpp)
//   harvella_bench sales [--rows N] [--reps N]      (the sales list, see sales.cpp)
//   harvella_bench documents [--reps N]             (PDFs, CSV, workbooks: documents.cpp)
//   harvella_bench reset [--rows N] [--orders M]    (the system reset, see system_reset.cpp)
//   harvella_bench pos [--ledger N] [--attributions N] ...   (POS carts, see pos.cpp)
//
// Every figure is also given as a multiple of a baseline measured in the same
// run (one "SELECT 1" through the same transaction interface), so that runs on
// a busy, shared machine stay comparable.
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "api/db.h"
#include "api/dialect.h"
#include "api/filter.h"
#include "api/records.h"
#include "api/schema.h"
#include "api/storage.h"
#include "generator.h"

namespace hb = harvella::bench;
namespace api = harvella::api;
using Json = nlohmann::json;
using SteadyClock = std::chrono::steady_clock;

namespace {

// Options of the table benchmark. The benches chosen by a word such as "ledger" receive the raw
// arguments and do not pass through this struct.
struct Options {
  std::string engine = "sqlite";
  std::string url;
  int64_t rows = 1'000'000;
  std::string dir;
  std::string table = "stock_ledger";
  uint64_t seed = 42;
  double scale = 1.0;  // multiplies every repetition count
  bool keep = false;
  bool reuse = false;
  std::string only;  // measure only the operations whose name contains this
};

// Does not return: exit status 0 without an error, as for --help, and 2 with one. The error goes
// above the help text, both to stderr.
[[noreturn]] void usage(const std::string& error = {}) {
  if (!error.empty()) std::cerr << "harvella_bench: " << error << "\n\n";
  std::cerr
      << "usage: harvella_bench [--engine sqlite|postgresql] [--url URL] [--rows N] [--dir DIR]\n"
         "                      [--table stock_ledger|orders] [--seed S] [--scale F]\n"
         "                      [--only TEXT] [--keep] [--reuse]\n"
         "\n"
         "  --engine   storage engine (default sqlite)\n"
         "  --url      PostgreSQL URL, e.g. postgresql://postgres@127.0.0.1:55432/harvella_bench;\n"
         "             the database must not hold rows in the benchmarked table yet\n"
         "  --rows     rows loaded into the benchmarked table (default 1000000)\n"
         "  --dir      SQLite: directory of the database file bench.sqlite (default: a new\n"
         "             temporary directory, removed afterwards unless --keep)\n"
         "  --table    stock_ledger (default; orders come along as the receipts' records) or\n"
         "             orders\n"
         "  --seed     generator seed (default 42)\n"
         "  --scale    multiplies every repetition count (default 1; e.g. 0.1 while developing)\n"
         "  --only     measure only the operations whose name contains this text (profiling)\n"
         "  --keep     keep the temporary SQLite directory\n"
         "  --reuse    measure the data an earlier run left in --dir or --url, without loading\n";
  std::exit(error.empty() ? 0 : 2);
}

// Starts at argv[1], because the table benchmark has no word of its own in front of its options.
// Values are converted here and checked together after the loop, so the order of the options does
// not matter.
Options parseArgs(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Returns the following argument and steps over it; an option at the very end of the line has
    // none and ends in usage.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage(a + " needs a value");
      return argv[++i];
    };
    try {
      if (a == "--engine") {
        o.engine = value();
      } else if (a == "--url") {
        o.url = value();
      } else if (a == "--rows") {
        o.rows = std::stoll(value());
      } else if (a == "--dir") {
        o.dir = value();
      } else if (a == "--table") {
        o.table = value();
      } else if (a == "--seed") {
        o.seed = std::stoull(value());
      } else if (a == "--scale") {
        o.scale = std::stod(value());
      } else if (a == "--only") {
        o.only = value();
      } else if (a == "--reuse") {
        o.reuse = true;
      } else if (a == "--keep") {
        o.keep = true;
      } else if (a == "--help" || a == "-h") {
        usage();
      } else {
        usage("unknown argument " + a);
      }
    } catch (const std::logic_error&) {
      // The number conversions report bad text and values out of range with exceptions derived
      // from logic_error. Other exceptions pass through.
      usage("bad value for " + a);
    }
  }
  if (o.engine == "postgres") o.engine = "postgresql";
  if (o.engine != "sqlite" && o.engine != "postgresql") usage("unknown engine " + o.engine);
  if (o.engine == "postgresql" && o.url.empty()) usage("--engine postgresql needs --url");
  if (o.table != "stock_ledger" && o.table != "orders") usage("unknown table " + o.table);
  // orderCases picks pairs of neighbouring days from the whole days loaded and needs at least two.
  // At the 32 orders a day its label names, 1,000 rows make 31 whole days.
  if (o.rows < 1000) usage("--rows must be at least 1000");
  // Written as a negation so that a NaN, which std::stod accepts, is refused along with zero and
  // negative numbers.
  if (!(o.scale > 0)) usage("--scale must be positive");
  return o;
}

double seconds(SteadyClock::duration d) { return std::chrono::duration<double>(d).count(); }

// CPU time of the calling thread, in microseconds. On a machine shared with
// builds, wall time includes waiting for a core; CPU time does not.
double threadCpuUs() {
  // Counts the calling thread alone. Work done by other threads or by a PostgreSQL server appears
  // in the wall time of a call but not here.
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

// User and system CPU time of the whole process, in seconds.
double processCpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  auto s = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return s(ru.ru_utime) + s(ru.ru_stime);
}

// --- timing ----------------------------------------------------------------

struct Result {
  // Also the key by which main finds a result again for the targets, so it must be the same string
  // that was passed to measure.
  std::string name;
  // Calls actually timed, which may be fewer than asked for when the time budget ran out.
  size_t reps = 0;
  // Average of what the operation returned per call, such as the number of records a filter found.
  double rowsPerOp = 0;
  double medianUs = 0;
  double p95Us = 0;
  double cpuMedianUs = 0;  // this thread's CPU time per call
  // From the wall time of the whole loop, so it includes the reading of the clocks between calls.
  double opsPerSec = 0;
  double opsPerCpuSec = 0;  // calls per second of this thread's CPU time
};

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const double pos = p * static_cast<double>(v.size() - 1);
  const auto lo = static_cast<size_t>(std::floor(pos));
  const auto hi = std::min(lo + 1, v.size() - 1);
  return v[lo] + (v[hi] - v[lo]) * (pos - static_cast<double>(lo));
}

// Runs op(i) `reps` times (after a short warm-up), timing each call, and
// stops early once `budget` seconds are spent (at least 20 calls).
template <class Op>
Result timeOp(const std::string& name, size_t reps, double budget, Op&& op) {
  // A fiftieth of the repetitions, but no fewer than 3 and no more than 100: 20,000 repetitions
  // warm up with 100 calls, 2,000 with 40 and 20 with 3.
  const size_t warm = std::min<size_t>(std::max<size_t>(reps / 50, 3), 100);
  int64_t rows = 0;
  for (size_t i = 0; i < warm; ++i) op(i);
  std::vector<double> us, cpu;
  us.reserve(reps);
  cpu.reserve(reps);
  const auto start = SteadyClock::now();
  for (size_t i = 0; i < reps; ++i) {
    // The CPU clock is read outside the two wall clock readings, so its own cost does not enter
    // the wall time of the call.
    const double c0 = threadCpuUs();
    const auto t0 = SteadyClock::now();
    // The index goes on after the warm-up calls, so the timed calls do not repeat their inputs.
    // The create measurement relies on this to get a different record each time.
    rows += op(warm + i);
    const auto t1 = SteadyClock::now();
    cpu.push_back(threadCpuUs() - c0);
    us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    // Checked after the sample is stored and from i = 20 on, so even a very slow operation has 21
    // samples for its median and p95, unless fewer repetitions were asked for.
    if (i >= 20 && seconds(t1 - start) > budget) break;
  }
  const double total = seconds(SteadyClock::now() - start);
  Result r;
  r.name = name;
  r.reps = us.size();
  // Divides by the number of samples, so reps must be at least 1; scaled gives no fewer than 20.
  r.rowsPerOp = static_cast<double>(rows) / static_cast<double>(us.size());
  r.medianUs = percentile(us, 0.5);
  r.p95Us = percentile(us, 0.95);
  r.cpuMedianUs = percentile(cpu, 0.5);
  double cpuTotal = 0;
  for (double c : cpu) cpuTotal += c;
  r.opsPerCpuSec = cpuTotal > 0 ? static_cast<double>(cpu.size()) * 1e6 / cpuTotal : 0;
  r.opsPerSec = static_cast<double>(us.size()) / total;
  std::cerr << "  " << name << ": " << r.reps << " reps, median " << r.medianUs << " µs\n";
  return r;
}

// The baseline: the simplest statement's round trip through Tx::query,
// inside one read transaction. Called between the measured operations; the
// samples of every round are pooled.
void baselineRound(api::Storage& s, size_t reps, std::vector<double>& pool) {
  // The transaction is opened once around all queries, so BEGIN and COMMIT are not in the samples.
  // The first ten queries of a round are run but not recorded, as a warm-up.
  s.read([&](api::Tx& tx) {
    for (size_t i = 0; i < reps + 10; ++i) {
      const auto t0 = SteadyClock::now();
      tx.query("SELECT 1");
      const auto t1 = SteadyClock::now();
      if (i >= 10) pool.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
  });
}

// --- query plans -----------------------------------------------------------

// The statement Records::select runs for a filter (kept in step with
// src/api/records.cpp), explained by the engine.
std::vector<std::string> explain(api::Storage& s, const std::string& table, const Json& where,
                                 const std::string& sort, int64_t limit) {
  std::vector<std::string> out;
  s.read([&](api::Tx& tx) {
    const api::Engine e = tx.engine();
    api::Params params;
    std::string sql = "SELECT id, created_at, updated_at, " + api::dialect::docSelect(e) +
                      " FROM " + table + " WHERE " + api::compileWhere(e, table, where, params) +
                      " ORDER BY " + api::compileSort(e, table, sort) + " LIMIT ?";
    // compileWhere has already added the filter's values to params. The limit must come after
    // them, because its placeholder is the last one in the statement.
    params.push_back(limit);
    const bool sqlite = e == api::Engine::Sqlite;
    // SQLite's EXPLAIN QUERY PLAN returns the readable text in its fourth column, after three
    // numbers; PostgreSQL's EXPLAIN returns a single column of text.
    for (const auto& row : tx.query((sqlite ? "EXPLAIN QUERY PLAN " : "EXPLAIN ") + sql, params))
      out.push_back(api::text(row, sqlite ? 3 : 0));
  });
  return out;
}

// --- loading ---------------------------------------------------------------

struct Loaded {
  // The get measurement picks from these at random, and their number is taken as the size of the
  // table.
  std::vector<std::string> ids;  // of the benchmarked table
  double seconds = 0;
  double cpuSeconds = 0;       // of the whole process
  double generateSeconds = 0;  // generating the rows (not part of the figures above)
  // Rows written to another table during the same load. Their cost is inside the load time
  // although they are not in the row count, so the report names them.
  int64_t supportingRows = 0;
};

// An empty object as filter matches every row.
int64_t countRows(api::Db& db, const std::string& table) {
  int64_t n = 0;
  db.readOnly("bench.count", [&](api::Records& r) { n = r.count(table, Json::object()); });
  return n;
}

// Inserted under the generator's own ids, because the generated ledger rows and orders name their
// branches and items by them.
void loadMasterData(api::Db& db, const hb::Generator& gen) {
  db.transact("bench.master", [&](api::Records& r) {
    for (const auto& b : gen.branches()) r.insert("branches", b, b["id"]);
    for (const auto& it : gen.items()) r.insert("items", it, it["id"]);
  });
}

// Rows per transaction. It sets the load rate that is printed, so figures are comparable only
// between runs with the same value.
constexpr size_t kBatch = 5000;

void progress(int64_t done, int64_t total, SteadyClock::time_point start) {
  // With batches of 5,000 a full step of 100,000 comes at every twentieth batch; the second
  // condition reports an end that falls between steps.
  if (done % 100'000 != 0 && done != total) return;
  std::fprintf(stderr, "  loaded %lld / %lld rows (%.1f s)\n", static_cast<long long>(done),
               static_cast<long long>(total), seconds(SteadyClock::now() - start));
}

// Loads in batches of kBatch rows, one transaction each. The time spent
// generating the rows is measured apart and left out of the load figures.
template <class Generate, class Write>
Loaded loadBatches(int64_t total, Generate&& generate, Write&& write) {
  // generate(done, n) returns the next batch, and write(batch, l) stores it and appends the new
  // ids to l. The batch is passed as an lvalue, so write may move the rows out of it; it is not
  // used again.
  Loaded l;
  l.ids.reserve(static_cast<size_t>(total));
  const double cpu0 = processCpuSeconds();
  const auto start = SteadyClock::now();
  double genWall = 0, genCpu = 0;
  for (int64_t done = 0; done < total;) {
    // The last batch takes what is left: 12,000 rows go in as 5,000, 5,000 and 2,000.
    const size_t n = static_cast<size_t>(std::min<int64_t>(kBatch, total - done));
    const auto g0 = SteadyClock::now();
    const double c0 = processCpuSeconds();
    auto batch = generate(done, n);
    genWall += seconds(SteadyClock::now() - g0);
    genCpu += processCpuSeconds() - c0;
    write(batch, l);
    done += static_cast<int64_t>(n);
    progress(done, total, start);
  }
  // start covers the whole loop, so the generating time summed along the way is taken off again,
  // for wall and CPU time alike.
  l.seconds = seconds(SteadyClock::now() - start) - genWall;
  l.cpuSeconds = processCpuSeconds() - cpu0 - genCpu;
  l.generateSeconds = genWall;
  return l;
}

// The ledger rows of one batch together with the orders the stream made for them.
struct LedgerBatch {
  std::vector<Json> rows;
  std::vector<Json> orders;
};

Loaded loadLedger(api::Db& db, hb::LedgerStream& stream, int64_t total) {
  return loadBatches(
      total,
      [&](int64_t, size_t n) {
        LedgerBatch b;
        stream.next(n, b.rows);
        // Taken after next for the same batch, so the orders go into the transaction that also
        // writes the ledger rows made along with them.
        b.orders = stream.takeOrders();
        return b;
      },
      [&](LedgerBatch& b, Loaded& l) {
        db.transact("bench.load", [&](api::Records& r) {
          // Orders keep the id they were generated with, since the receipt rows carry it as their
          // reference.
          for (const auto& o : b.orders) r.insert("orders", o, o["id"]);
          // The ledger rows' ids are read from the records insertMany hands back, which is why
          // they are collected after the insert and not from the generated rows.
          for (auto& rec : r.insertMany("stock_ledger", std::move(b.rows)))
            l.ids.push_back(rec["id"].get<std::string>());
        });
        l.supportingRows += static_cast<int64_t>(b.orders.size());
      });
}

Loaded loadOrders(api::Db& db, const hb::Generator& gen, int64_t total) {
  return loadBatches(
      total,
      [&](int64_t done, size_t n) {
        std::vector<Json> rows;
        rows.reserve(n);
        // The position in the whole load is the order's number, so the result does not depend on
        // the batch size. The create measurement goes on from the number after the last one
        // loaded.
        for (size_t i = 0; i < n; ++i) rows.push_back(gen.order(static_cast<uint64_t>(done) + i));
        return rows;
      },
      [&](std::vector<Json>& rows, Loaded& l) {
        db.transact("bench.load", [&](api::Records& r) {
          for (auto& rec : r.insertMany("orders", std::move(rows)))
            l.ids.push_back(rec["id"].get<std::string>());
        });
      });
}

// A database an earlier run loaded (--reuse): the ids and the references to
// measure with are read back from it.
Loaded readBack(api::Db& db, const std::string& table, std::vector<hb::LedgerReference>& sales,
                std::vector<hb::LedgerReference>& receipts) {
  Loaded l;
  db.readOnly("bench.reuse", [&](api::Records& r) {
    api::Tx& tx = r.tx();
    for (const auto& row : tx.query("SELECT id FROM " + table)) l.ids.push_back(api::text(row, 0));
    // The references serve the ledger's filters; for orders the ids are enough.
    if (table != "stock_ledger") return;
    const std::string ref = api::dialect::fieldText(tx.engine(), "reference_id");
    const std::string type = api::dialect::fieldText(tx.engine(), "reference_type");
    // Groups the rows by reference and type, so each sale or order receipt comes back once with
    // the number of its ledger rows. GROUP BY 1, 2 refers to the two selected expressions by
    // position.
    for (const auto& row :
         tx.query("SELECT " + ref + ", " + type + ", COUNT(*) FROM stock_ledger GROUP BY 1, 2")) {
      hb::LedgerReference lr{api::text(row, 0), "", static_cast<int>(api::integer(row, 2))};
      // References of other types, such as adjustments, are dropped, as the filters below ask for
      // sales and order receipts.
      if (api::text(row, 1) == "Sale") sales.push_back(std::move(lr));
      if (api::text(row, 1) == "Order") receipts.push_back(std::move(lr));
    }
  });
  return l;
}

// --- the workload ----------------------------------------------------------

// One measured filter: a label and a cycle of filter objects.
struct FilterCase {
  std::string name;
  // The calls go round this list, so that successive calls ask for different rows and do not time
  // one repeated query.
  std::vector<Json> wheres;
  std::string sort;
  int64_t limit;
  bool isTarget = false;  // the 50-row indexed filter of the targets
};

// The list a user of two branches sees: both branches, newest first.
FilterCase branchScopedCase(const std::vector<Json>& branches, hb::Rng& rng) {
  FilterCase scoped{"filter branch_id $in (2 branches), -created_date", {}, "-created_date", 50};
  // 256 pairs drawn beforehand, so that picking them costs nothing while the filter is being
  // timed.
  for (int i = 0; i < 256; ++i) {
    auto two = rng.sample(branches.size(), 2);
    scoped.wheres.push_back(
        {{"branch_id", {{"$in", {branches[two[0]]["id"], branches[two[1]]["id"]}}}}});
  }
  return scoped;
}

// Each case carries its own sort and limit, and the last two list the whole table. Names end up in
// the result table, where --only matches them.
std::vector<FilterCase> ledgerCases(const hb::Generator& gen,
                                    const std::vector<hb::LedgerReference>& sales,
                                    const std::vector<hb::LedgerReference>& receipts,
                                    hb::Rng& rng) {
  std::vector<FilterCase> cases;
  const auto& branches = gen.branches();
  const auto& items = gen.items();

  // The trailing true marks the one case that is held against the 500 µs target. A list should
  // have one such case, since main remembers the last it meets.
  FilterCase eq{"filter reference_id = (one sale, ~50 rows)", {}, "-created_date", 50, true};
  for (int i = 0; i < 256 && !sales.empty(); ++i)
    eq.wheres.push_back({{"reference_id", sales[rng.below(sales.size())].id}});
  cases.push_back(std::move(eq));

  FilterCase in{"filter reference_id $in (5 order receipts)", {}, "-created_date", 50};
  for (int i = 0; i < 256 && !receipts.empty(); ++i) {
    Json ids = Json::array();
    // Five independent draws, so a filter can name the same receipt twice when few were loaded.
    for (int k = 0; k < 5; ++k) ids.push_back(receipts[rng.below(receipts.size())].id);
    in.wheres.push_back({{"reference_id", {{"$in", ids}}}});
  }
  cases.push_back(std::move(in));

  // Branch and item are drawn separately from the generator's lists, not from the ledger, so a
  // pair may have few movements or none.
  FilterCase item{"filter branch_id = + item_id = (item ledger)", {}, "-movement_date", 50};
  for (int i = 0; i < 256; ++i)
    item.wheres.push_back({{"branch_id", branches[rng.below(branches.size())]["id"]},
                           {"item_id", items[rng.below(items.size())]["id"]}});
  cases.push_back(std::move(item));

  cases.push_back(branchScopedCase(branches, rng));

  cases.push_back({"list -created_date", {Json::object()}, "-created_date", 50});
  cases.push_back({"list -movement_date (indexed field)", {Json::object()}, "-movement_date", 50});
  return cases;
}

std::vector<FilterCase> orderCases(const hb::Generator& gen, int64_t total, hb::Rng& rng) {
  std::vector<FilterCase> cases;
  const auto& branches = gen.branches();
  // Whole days only: the division drops a started last day, so each day drawn below has its full
  // number of orders.
  const uint64_t days = static_cast<uint64_t>(total) / hb::Generator::kOrderSlotsPerDay;

  FilterCase eq{"filter requested_date = (one day, 32 rows)", {}, "-created_date", 50, true};
  for (int i = 0; i < 256; ++i)
    eq.wheres.push_back(
        {{"requested_date",
          hb::Generator::orderDate(rng.below(days) * hb::Generator::kOrderSlotsPerDay)}});
  cases.push_back(std::move(eq));

  FilterCase in{"filter requested_date $in (2 days)", {}, "-created_date", 50};
  for (int i = 0; i < 256; ++i) {
    // Draws from one day fewer, so that the following day, the second value of the filter, is
    // loaded too.
    const uint64_t d = rng.below(days - 1);
    in.wheres.push_back(
        {{"requested_date",
          {{"$in",
            {hb::Generator::orderDate(d * hb::Generator::kOrderSlotsPerDay),
             hb::Generator::orderDate((d + 1) * hb::Generator::kOrderSlotsPerDay)}}}}});
  }
  cases.push_back(std::move(in));

  // A single filter, which every call repeats: there is just this one pair of statuses to ask for.
  FilterCase pending{"filter status $in (2 pending reviews)", {}, "-created_date", 50};
  pending.wheres.push_back(
      {{"status", {{"$in", {"Pending Area Manager Review", "Pending Store Manager Review"}}}}});
  cases.push_back(std::move(pending));

  cases.push_back(branchScopedCase(branches, rng));

  cases.push_back({"list -created_date", {Json::object()}, "-created_date", 50});
  cases.push_back(
      {"list -requested_date (indexed field)", {Json::object()}, "-requested_date", 50});
  return cases;
}

// Rounds to the given number of decimals. snprintf keeps within the buffer and would cut a longer
// text off.
std::string fmt(double v, int precision = 1) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", precision, v);
  return buf;
}

// Works on the rounded absolute value and sets the sign first, so that a comma cannot end up right
// after the minus: -123456 becomes -123,456.
std::string grouped(double v) {
  const std::string digits = std::to_string(std::llabs(std::llround(v)));
  std::string out = v < 0 ? "-" : "";
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// baselineUs is the median over all baseline rounds. The last column divides each median by it, so
// 50 µs against a baseline of 5 µs shows 10; without a baseline it shows a dash.
void printTable(const std::vector<Result>& results, double baselineUs) {
  std::printf("\n%-60s %6s %5s %10s %10s %10s %9s %9s\n", "operation", "reps", "rows", "median µs",
              "p95 µs", "cpu µs", "ops/s", "× base");
  std::printf("%s\n", std::string(126, '-').c_str());
  for (const auto& r : results) {
    std::printf("%-60s %6zu %5s %10s %10s %10s %9s %9s\n", r.name.c_str(), r.reps,
                fmt(r.rowsPerOp, 1).c_str(), fmt(r.medianUs, 1).c_str(), fmt(r.p95Us, 1).c_str(),
                fmt(r.cpuMedianUs, 1).c_str(), grouped(r.opsPerSec).c_str(),
                baselineUs > 0 ? fmt(r.medianUs / baselineUs, 0).c_str() : "-");
  }
  std::printf(
      "(median, p95: wall time per call; cpu: median CPU time of the calling thread; "
      "ops/s: calls per wall second; × base: median / baseline median)\n");
}

size_t scaled(const Options& o, size_t n) {
  // The floor keeps percentiles meaningful at small scales: 2,000 repetitions at 0.1 are 200, at
  // 0.001 they are 20 and not 2.
  return std::max<size_t>(20, static_cast<size_t>(static_cast<double>(n) * o.scale));
}

}  // namespace

namespace harvella::bench {
// These benches are defined outside this file and declared here by hand, so each signature must
// match its definition exactly or the link fails. All take the full argument list, their own name
// included.
int runRouteBench(int argc, char** argv);
int runOrderSubmitBench(int argc, char** argv);
int runNotificationBench(int argc, char** argv);
int runLedgerBench(int argc, char** argv);
int runSalesBench(int argc, char** argv);
int runCatalogBench(int argc, char** argv);
int runDocumentsBench(int argc, char** argv);
int runResetBench(int argc, char** argv);
int runDashboardBench(int argc, char** argv);
int runPricingBench(int argc, char** argv);
int runPosBench(int argc, char** argv);
int runBranchToolsBench(int argc, char** argv);
int runCatalogLayersBench(int argc, char** argv);
}  // namespace harvella::bench

// First looks for the name of another bench and hands the whole command line to it; otherwise runs
// the table benchmark: open, load or read back, measure, report, explain. Names are compared as
// whole words, so "catalog" and "catalog-layers" do not get in each other's way.
int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "routes")
    return harvella::bench::runRouteBench(argc, argv);
  if (argc > 1 && std::string(argv[1]) == "orders-submit")
    return harvella::bench::runOrderSubmitBench(argc, argv);
  if (argc > 1 && std::string(argv[1]) == "catalog-layers")
    return harvella::bench::runCatalogLayersBench(argc, argv);
  if (argc > 1 && std::string(argv[1]) == "catalog")
    return harvella::bench::runCatalogBench(argc, argv);
  if (argc > 1 && std::string(argv[1]) == "pricing")
    return harvella::bench::runPricingBench(argc, argv);
  if (argc > 1 && std::string(argv[1]) == "branch-tools")
    return harvella::bench::runBranchToolsBench(argc, argv);
  if (argc > 1 && std::string(argv[1]) == "ledger")
    return harvella::bench::runLedgerBench(argc, argv);
  if (argc > 1 && std::string(argv[1]) == "sales")
    return harvella::bench::runSalesBench(argc, argv);
  if (argc > 1 && std::string(argv[1]) == "documents")
    return harvella::bench::runDocumentsBench(argc, argv);
  if (argc > 1 && std::string(argv[1]) == "reset")
    return harvella::bench::runResetBench(argc, argv);
  if (argc > 1 && std::string(argv[1]) == "pos") return harvella::bench::runPosBench(argc, argv);
  // Also after the options bench/run_pg.sh puts first.
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "notifications")
      return harvella::bench::runNotificationBench(argc, argv);
    else if (std::string(argv[i]) == "dashboards")
      return harvella::bench::runDashboardBench(argc, argv);
  // Reached only when no bench name was found above; parseArgs would refuse such a word as an
  // unknown argument.
  const Options opt = parseArgs(argc, argv);
  // Kept outside the try block so that a failed run removes its temporary directory as well. It
  // stays empty when --dir is given.
  std::filesystem::path tempDir;
  int status = 0;
  try {
    std::unique_ptr<api::Storage> storage;
    std::string where;
    if (opt.engine == "sqlite") {
      std::filesystem::path dir = opt.dir;
      if (dir.empty()) {
        std::string tmpl = (std::filesystem::temp_directory_path() / "harvella-bench-XXXXXX");
        // mkdtemp fills in the name inside tmpl itself, so tmpl is usable as the path right after
        // the call and not before.
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("cannot create a temporary directory");
        dir = tempDir = tmpl;
      }
      const auto file = dir / "bench.sqlite";
      storage = api::openSqlite(file.string());
      where = file.string();
    } else {
      storage = api::openPostgres(opt.url);
      where = opt.url;
    }
    api::migrate(*storage);
    // Loading batches are far larger than any request's writes; keep the
    // timeouts from cutting them short on a slow or profiled run.
    storage->setTimeouts({std::chrono::minutes(30), std::chrono::minutes(30)});
    // Takes over the storage and leaves the pointer empty, so the migration and the timeouts above
    // have to come first.
    api::Db db(std::move(storage));
    // As the server does: on PostgreSQL every write also publishes its change
    // event for the other server processes.
    db.bus().attach(db.storage());
    api::Storage& s = db.storage();

    // --reuse with an empty table falls through to a normal load, so the same command line works
    // for the first run and for later ones.
    const bool reuse = opt.reuse && countRows(db, opt.table) > 0;
    // branches is checked as well as the measured table: loading inserts the branches for either
    // table, and a database loaded for the other one already holds them.
    if (!reuse && (countRows(db, opt.table) != 0 || countRows(db, "branches") != 0))
      throw std::runtime_error("the database already holds data (" + where +
                               "); use an empty database, another --dir, or --reuse");

    hb::Generator gen(opt.seed);
    hb::LedgerStream stream(gen);
    // The random picks of the measurements have a sequence of their own, derived from the seed and
    // separate from the one behind the generated data.
    hb::Rng pick(hb::mixSeed(opt.seed, 99));

    std::printf("harvella_bench: engine %s, table %s, seed %llu\n",
                std::string(s.engineName()).c_str(), opt.table.c_str(),
                static_cast<unsigned long long>(opt.seed));
    std::printf("database: %s\n", where.c_str());
    std::fflush(stdout);

    Loaded loaded;
    std::vector<hb::LedgerReference> sales, receipts;
    if (reuse) {
      loaded = readBack(db, opt.table, sales, receipts);
      std::printf("reusing %s rows loaded earlier\n",
                  grouped(static_cast<double>(loaded.ids.size())).c_str());
    } else {
      loadMasterData(db, gen);
      std::cerr << "loading " << opt.rows << " rows into " << opt.table << " in batches of "
                << kBatch << "\n";
      loaded = opt.table == "stock_ledger" ? loadLedger(db, stream, opt.rows)
                                           : loadOrders(db, gen, opt.rows);
      // Filled while ledger rows are generated. A load of orders does not draw from the stream,
      // and its cases do not use these lists.
      sales = stream.sales();
      receipts = stream.orderReceipts();
      std::printf("load: %s rows in %.1f s (%s rows/s, one transaction per %zu rows; %.1f s CPU)",
                  grouped(static_cast<double>(opt.rows)).c_str(), loaded.seconds,
                  grouped(static_cast<double>(opt.rows) / loaded.seconds).c_str(), kBatch,
                  loaded.cpuSeconds);
      std::printf(", generating them took another %.1f s", loaded.generateSeconds);
      if (loaded.supportingRows > 0)
        std::printf(", plus %s orders referenced by the receipts",
                    grouped(static_cast<double>(loaded.supportingRows)).c_str());
      std::printf("\n");
      if (s.engine() == api::Engine::Postgres) {
        // What autovacuum does after a bulk load; without statistics for the
        // expression indexes the planner guesses their selectivity.
        s.writeWithin([](api::Tx& tx) { tx.execute("ANALYZE"); }, std::chrono::minutes(10));
        std::printf("statistics: ANALYZE after the load\n");
      }
    }
    // Counted from the ids and not taken from --rows, because a reused database may hold a
    // different number.
    const auto rows = static_cast<int64_t>(loaded.ids.size());
    if (opt.engine == "sqlite") {
      std::uintmax_t bytes = 0;
      for (const auto& f :
           std::filesystem::directory_iterator(std::filesystem::path(where).parent_path()))
        if (f.is_regular_file()) bytes += f.file_size();
      std::printf("database files: %.0f MB\n", static_cast<double>(bytes) / 1e6);
    }
    std::fflush(stdout);

    auto cases = opt.table == "stock_ledger" ? ledgerCases(gen, sales, receipts, pick)
                                             : orderCases(gen, rows, pick);

    std::cerr << "measuring\n";
    // Seconds per operation: 20 at scale 1, 2 at scale 0.1, and never less than 1, since the scale
    // counts as at least 0.05 here.
    const double budget = 20.0 * std::max(opt.scale, 0.05);
    // Baseline samples of all rounds. The median is taken over the whole run, so a busy spell
    // during one operation does not set it alone.
    std::vector<double> base;
    const size_t baseReps = scaled(opt, 5000);
    std::vector<Result> results;
    const std::string table = opt.table;
    auto entity = db.table(table);
    // Runs one measured operation (unless --only leaves it out), with a
    // baseline round before it.
    auto measure = [&](const std::string& name, size_t reps, double limit, auto&& op) {
      // Plain search for a part of the name, upper and lower case distinct. Operations left out
      // have no entry in results, which the target lines below allow for.
      if (!opt.only.empty() && name.find(opt.only) == std::string::npos) return;
      baselineRound(s, baseReps, base);
      results.push_back(timeOp(name, reps, limit, op));
    };

    // Unlike the baseline, each call opens and ends its own transaction, so the difference between
    // the two is what a transaction costs. It returns 0 because no record is fetched.
    measure("read transaction (BEGIN; SELECT 1; COMMIT)", scaled(opt, 20000), budget, [&](size_t) {
      s.read([](api::Tx& tx) { tx.query("SELECT 1"); });
      return 0;
    });

    const auto& ids = loaded.ids;
    const std::string getName = "get by id (random existing id)";
    measure(getName, scaled(opt, 20000), budget, [&](size_t) {
      auto row = entity.get(ids[pick.below(ids.size())]);
      // The ids come from the load or from the table itself, so a miss means that the data is not
      // what was loaded; the run stops instead of timing lookups of nothing.
      if (!row) throw std::runtime_error("get: a loaded id is missing");
      return 1;
    });

    std::string filter50Name;
    for (const auto& c : cases) {
      // The limit is part of the name. The full string is kept for the target case, as find
      // compares whole names.
      const std::string name = c.name + ", limit " + std::to_string(c.limit);
      if (c.isTarget) filter50Name = name;
      measure(name, scaled(opt, 2000), budget, [&](size_t i) {
        const Json& w = c.wheres[i % c.wheres.size()];
        return static_cast<int>(entity.filter(w, c.sort, c.limit).size());
      });
    }

    // Measured last because it adds rows: the gets and filters before it run on the table at the
    // size that was loaded.
    const std::string createName = "create (one record, own transaction)";
    // The records are generated before the timing starts. The 100 extra ones cover the longest
    // warm-up of timeOp, so the index stays below the size of the list and no record is created
    // twice.
    const size_t createReps = scaled(opt, 5000);
    std::vector<Json> fresh;
    if (opt.table == "stock_ledger") {
      stream.next(createReps + 100, fresh);
    } else {
      // Goes on with the order numbers after the loaded ones, so that the new orders are not
      // copies of existing ones.
      for (size_t i = 0; i < createReps + 100; ++i)
        fresh.push_back(gen.order(static_cast<uint64_t>(rows) + i));
    }
    // Three times the usual budget, since each call is a committed write of its own and there are
    // many of them.
    measure(createName, createReps, budget * 3, [&](size_t i) {
      entity.create(fresh[i % fresh.size()]);
      return 1;
    });
    // A closing round, so that the last operation also has baseline samples on both sides.
    baselineRound(s, baseReps, base);

    const double baseMedian = percentile(base, 0.5);
    std::printf(
        "\nbaseline: SELECT 1 through Tx::query, median %.2f µs, p95 %.2f µs (%zu samples)\n",
        baseMedian, percentile(base, 0.95), base.size());
    printTable(results, baseMedian);

    // Targets (SQLite): get and the 50-row indexed filter ≤ 0.5 ms median,
    // ≥ 10,000 single-record transactional creates per second.
    auto find = [&](const std::string& name) -> const Result* {
      for (const auto& r : results)
        if (r.name == name) return &r;
      return nullptr;
    };
    auto verdict = [](bool ok) { return ok ? "met" : "MISSED"; };
    std::printf("\ntargets%s:\n",
                opt.engine == "sqlite" ? "" : " (set for SQLite; shown for comparison)");
    // find gives null for an operation that --only left out, and its target line is then skipped
    // instead of being shown as missed.
    if (const Result* r = find(getName))
      std::printf("  get by id               median %8.1f µs ≤ 500 µs: %-6s (cpu %.1f µs)\n",
                  r->medianUs, verdict(r->medianUs <= 500), r->cpuMedianUs);
    if (const Result* r = find(filter50Name))
      std::printf("  50-row indexed filter   median %8.1f µs ≤ 500 µs: %-6s (cpu %.1f µs)\n",
                  r->medianUs, verdict(r->medianUs <= 500), r->cpuMedianUs);
    if (const Result* r = find(createName))
      std::printf(
          "  single-record creates   %8s /s ≥ 10,000 /s: %-6s (median %.1f µs, cpu %.1f µs; "
          "%s per CPU second)\n",
          grouped(r->opsPerSec).c_str(), verdict(r->opsPerSec >= 10000), r->medianUs,
          r->cpuMedianUs, grouped(r->opsPerCpuSec).c_str());

    std::printf("\nquery plans:\n");
    for (const auto& c : cases) {
      std::printf("  %s\n", c.name.c_str());
      // Explains the first filter of each case as an example. The plans are read after the
      // creates, and no time is taken for them.
      for (const auto& line : explain(s, table, c.wheres.front(), c.sort, c.limit))
        std::printf("      %s\n", line.c_str());
    }
  } catch (const std::exception& e) {
    std::cerr << "harvella_bench: " << e.what() << "\n";
    // A missed target does not come here: it is printed as MISSED and the exit status stays 0.
    // Status 1 means that the run broke off.
    status = 1;
  }
  // The database was closed when the try block ended. Deletion errors go into ec and are not
  // reported, so they cannot hide the outcome of the run.
  if (!tempDir.empty() && !opt.keep) {
    std::error_code ec;
    std::filesystem::remove_all(tempDir, ec);
  } else if (!tempDir.empty()) {
    std::printf("kept %s\n", tempDir.c_str());
  }
  return status;
}
