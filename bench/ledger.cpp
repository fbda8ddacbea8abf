// Ledger benchmark: stock movements written as receipts of 40 lines, one
// transaction each, through the real operation (stock::applyStockMovements:
// item reads, balance rows changed in place, ledger rows), into a ledger
// that already holds millions of rows; beside it, in the same run, the raw
// engine: one INSERT per transaction with random and with time-ordered ids,
// and 40 INSERTs per transaction. Then manual sales entries of 200 lines
// (workflow::recordManualSale: balances locked and checked, the counter, the
// sale, its movements) beside a raw insert of the same 200 rows in one
// transaction, each timed per call. Ends with `harvella verify` over the whole
// ledger, timed, which must find every balance equal to its ledger.
//
//   harvella_bench ledger [--engine sqlite|postgresql] [--url URL] [--rows N]
//                         [--dir DIR] [--keep] [--reuse] [--receipts N] [--rounds N]
//                         [--seed S] [--sales N]
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "api/clock_stamp.h"
#include "api/db.h"
#include "api/dialect.h"
#include "api/form_keys.h"
#include "api/records.h"
#include "api/schema.h"
#include "api/sqlite_tuning.h"
#include "base/clock.h"
#include "generator.h"
#include "ledger_load.h"
#include "services/report_daily_totals.h"
#include "services/stock_posting.h"
#include "services/stock_verify.h"
#include "workflow/sales_actions.h"

namespace harvella::bench {

namespace {

using namespace std::chrono_literals;

// Defaults describe a run without arguments. url is read for PostgreSQL alone and dir for SQLite
// alone; parse checks the combination before anything is opened.
struct LedgerOptions {
  std::string engine = "sqlite";
  std::string url;
  int64_t rows = 5'000'000;
  std::string dir;
  // Spares the temporary directory. A directory named with --dir is left in place with or without
  // it, because the cleanup looks at tempDir alone.
  bool keep = false;
  bool reuse = false;
  int receipts = 500;  // per round
  int rounds = 3;
  uint64_t seed = 42;
  bool receiptsOnly = false;  // profiling: no raw inserts, no verify
  int sales = 30;             // 200-line manual sales per round (0: none)
};

// Ends the process, so callers need no error path of their own: status 0 when called without an
// error, as for --help, and 2 otherwise. It is called while parsing, before a database or a
// temporary directory exists.
[[noreturn]] void usage(const std::string& error = {}) {
  if (!error.empty()) std::cerr << "harvella_bench ledger: " << error << "\n\n";
  std::cerr
      << "usage: harvella_bench ledger [--engine sqlite|postgresql] [--url URL] [--rows N]\n"
         "                             [--dir DIR] [--keep] [--reuse] [--receipts N]\n"
         "                             [--rounds N] [--seed S] [--receipts-only] [--sales N]\n"
         "  --rows      ledger rows loaded before measuring (default 5000000)\n"
         "  --receipts  40-line receipts per round (default 500)\n"
         "  --rounds    measuring rounds, each operation once per round (default 3)\n"
         "  --receipts-only  only the receipts: no raw inserts, no sale and no verify (profiling, "
         "writers of bench/two_processes_pg.sh)\n"
         "  --sales     200-line manual sales entries per round (default 30; 0: none)\n"
         "  --dir, --keep, --reuse, --url, --seed: as for the table benchmark\n";
  std::exit(error.empty() ? 0 : 2);
}

// Reads from argv[2] on, since argv[1] is the word "ledger" by which main chose this bench. Later
// arguments win over earlier ones of the same name.
LedgerOptions parse(int argc, char** argv) {
  LedgerOptions o;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the argument after the option and moves i onto it, so that the loop does not read the
    // value as an option. With "--rows 1000", i goes from "--rows" to "1000" here and past it in
    // the loop's own step.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage(a + " needs a value");
      return argv[++i];
    };
    try {
      if (a == "--engine")
        o.engine = value();
      else if (a == "--url")
        o.url = value();
      else if (a == "--rows")
        o.rows = std::stoll(value());
      else if (a == "--dir")
        o.dir = value();
      else if (a == "--receipts")
        o.receipts = std::stoi(value());
      else if (a == "--rounds")
        o.rounds = std::stoi(value());
      else if (a == "--seed")
        o.seed = std::stoull(value());
      else if (a == "--keep")
        o.keep = true;
      else if (a == "--reuse")
        o.reuse = true;
      else if (a == "--receipts-only")
        o.receiptsOnly = true;
      else if (a == "--sales")
        o.sales = std::stoi(value());
      else if (a == "--help" || a == "-h")
        usage();
      else
        usage("unknown argument " + a);
    } catch (const std::logic_error&) {
      // std::stoi and its relatives throw invalid_argument for text without a number and
      // out_of_range for one too large; both derive from logic_error, so one handler serves every
      // numeric option.
      usage("bad value for " + a);
    }
  }
  // The short name is rewritten before the checks, as the code below compares the engine with the
  // long names.
  if (o.engine == "postgres") o.engine = "postgresql";
  if (o.engine != "sqlite" && o.engine != "postgresql") usage("unknown engine " + o.engine);
  if (o.engine == "postgresql" && o.url.empty()) usage("--engine postgresql needs --url");
  // At least one round of one receipt, so that the medians at the end have a sample to work on.
  if (o.receipts < 1 || o.rounds < 1) usage("--receipts and --rounds must be positive");
  return o;
}

// --- measuring ----------------------------------------------------------------------

struct Rate {
  double perSecond = 0;     // rows or movements per wall second
  double perCpuSecond = 0;  // per second of this process's CPU time
};

// Runs op once and divides the units by the wall time and by this process's CPU time. 2,000 rows
// in 0.5 s of wall time and 0.25 s of CPU give 4,000 and 8,000 a second. With PostgreSQL the
// server's own CPU time is not in the second figure, since getrusage counts this process.
template <class Op>
Rate timed(int64_t units, Op&& op) {
  const double c0 = processCpuSeconds();
  const auto t0 = SteadyClock::now();
  op();
  const double wall = seconds(SteadyClock::now() - t0);
  const double cpu = processCpuSeconds() - c0;
  // A very short op may show no CPU time at all; the rate is then given as 0 instead of a division
  // by zero.
  return {static_cast<double>(units) / wall, cpu > 0 ? static_cast<double>(units) / cpu : 0};
}

// Raw rows for the engine's baseline: generated ledger rows with nothing
// moved (0 in, 0 out) and a movement date long before the history, so that
// they change neither a sum nor a last balance and verify stays meaningful.
std::vector<std::string> rawDocs(LedgerStream& stream, size_t n) {
  std::vector<Json> rows;
  stream.next(n, rows);
  (void)stream.takeOrders();
  std::vector<std::string> docs;
  for (auto& r : rows) {
    // These three fields are replaced and the rest of the generated row stays, so the documents
    // keep a realistic size and set of fields.
    r["quantity_in"] = 0;
    r["quantity_out"] = 0;
    r["movement_date"] = "2000-01-01T00:00:00.000Z";
    // Serialized here, outside the timed part: the raw figures measure the engine's insert and not
    // the building of JSON text.
    docs.push_back(r.dump());
  }
  return docs;
}

// INSERTs of `docs`, `perTx` a transaction, ids from `newIdFn`.
template <class NewId>
void rawInserts(api::Storage& s, const std::vector<std::string>& docs, size_t perTx,
                NewId&& newIdFn) {
  // The placeholder for the document depends on the engine, so it comes from the dialect; the
  // other three columns are bound as plain values.
  const std::string sql =
      "INSERT INTO stock_ledger (id, created_at, updated_at, doc) VALUES (?, ?, ?, " +
      api::dialect::docParam(s.engine()) + ")";
  // One transaction for each step of perTx rows, the last one possibly shorter: 90 documents at 40
  // a transaction go in as 40, 40 and 10. Empty docs open no transaction.
  for (size_t start = 0; start < docs.size(); start += perTx) {
    s.write([&](api::Tx& tx) {
      for (size_t i = start; i < std::min(docs.size(), start + perTx); ++i) {
        // Taken once per row and bound twice, so created_at and updated_at are equal. The stamp
        // and the id are made inside the transaction and are therefore part of the measured time.
        const std::string stamp = api::stampNow();
        tx.execute(sql, {newIdFn(), stamp, stamp, docs[i]});
      }
    });
  }
}

struct Receipt {
  std::vector<stock::StockMovement> lines;
};

// Receipts of 40 different items at one branch each, as a branch receipt of
// an order writes them.
std::vector<Receipt> makeReceipts(const Generator& gen, Rng& rng, int n) {
  std::vector<Receipt> out;
  const auto& branches = gen.branches();
  const auto& items = gen.items();
  for (int k = 0; k < n; ++k) {
    const Json& b = branches[rng.below(branches.size())];
    // One order id for all 40 lines of a receipt, as they share one reference; the next receipt
    // draws a new one.
    const std::string orderId = rng.uuid();
    Receipt r;
    for (size_t i : rng.sample(items.size(), 40)) {
      stock::StockMovement m;
      m.branch_id = b["id"];
      m.branch_name = b["name"];
      m.item_id = items[i]["id"];
      m.movement_type = "Order Receipt";
      m.direction = stock::Direction::In;
      // Quantities are quarters: a draw of 1 gives 0.25 and a draw of 400 gives 100. Quarters are
      // exact in binary floating point, so adding them into a balance leaves no rounding
      // difference for verify to stumble over.
      m.quantity = static_cast<double>(rng.between(1, 400)) / 4.0;
      m.reference_type = "Order";
      m.reference_id = orderId;
      // Counts from 100 within one call, so separate calls repeat the numbers. Receipts are told
      // apart by reference_id, not by this text.
      m.reference_number = "STO-REQ-20360101-" + std::to_string(100 + k);
      m.user_email = "branch.manager@harvella.sa";
      m.notes = "Store Order receipt";
      r.lines.push_back(std::move(m));
    }
    out.push_back(std::move(r));
  }
  return out;
}

// Used for the items stocked, the lines of the sale and the rows of the raw insert beside it; the
// comparison holds only while all three use the same number.
constexpr size_t kSaleLines = 200;

// Enough items for a 200-line sale (the chain's list has fewer), each
// stocked at `branch` far beyond what the rounds sell.
std::vector<std::string> saleItems(api::Db& db, const Generator& gen, const Json& branch) {
  std::vector<std::string> ids;
  for (const auto& it : gen.items()) ids.push_back(it["id"]);
  db.transact("bench.sale-items", [&](api::Records& r) {
    // i starts at the number of items there are and each pass appends one id, so i is also the
    // index of the id being added. With 150 generated items it runs from 150 to 199; with 200 or
    // more the loop does nothing.
    for (size_t i = ids.size(); i < kSaleLines; ++i) {
      // A reused database has them from an earlier run.
      const std::string code = "BENCH-SALE-" + std::to_string(i);
      auto found = r.select("items", {.where = {{"item_code", code}}, .limit = 1});
      ids.push_back(found.empty()
                        ? r.insert("items", {{"item_code", code},
                                             {"name_en", "Bench item " + std::to_string(i)},
                                             {"unit", "Pcs"},
                                             {"active", true}})["id"]
                        : found[0]["id"]);
    }
    // Items and stock are written in the same transaction. Each item gets 1,000,000 units, while
    // the default 3 rounds of 30 sales at 1.5 each take 135, so the sales do not run short. A
    // later run on the same database adds the amount again.
    std::vector<stock::StockMovement> fill;
    for (size_t i = 0; i < kSaleLines; ++i)
      fill.push_back({.branch_id = branch["id"],
                      .branch_name = branch["name"],
                      .item_id = ids[i],
                      .movement_type = "Adjustment Increase",
                      .quantity = 1e6,
                      .direction = stock::Direction::In,
                      .reference_type = "Adjustment",
                      .reference_id = "bench",
                      .reference_number = "ADJ-BENCH",
                      .user_email = "bench@harvella.sa",
                      .notes = {}});
    stock::applyStockMovements(r, fill);
  });
  // Cuts the list when the generator has more items than the sale has lines; the ids that remain
  // are the ones stocked above.
  ids.resize(kSaleLines);
  return ids;
}

// Per-call milliseconds of `n` calls of op.
template <class Op>
std::vector<double> perCallMs(int n, Op&& op) {
  // Each call is one sample. op receives the index of the call, so that it can take its own share
  // of data prepared beforehand.
  std::vector<double> out;
  for (int i = 0; i < n; ++i) {
    const auto t0 = SteadyClock::now();
    op(i);
    out.push_back(seconds(SteadyClock::now() - t0) * 1e3);
  }
  return out;
}

// Takes a copy because it sorts. For an even count it gives the upper of the two middle values: 4,
// 1, 3, 2 sort to 1, 2, 3, 4 and give 3. An empty list gives 0.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

// Opens and fills the database, moves the clock past the history, measures, and verifies last,
// when every write is done. The result is the process's exit status: 1 after an exception,
// otherwise what the verify report returns, or 0 when verify is left out.
int runLedgerBench(int argc, char** argv) {
  const LedgerOptions opt = parse(argc, argv);
  // Declared outside the try block so that the cleanup at the end also runs after a failure. The
  // storage lives inside the block and is destroyed before the directory is removed.
  std::filesystem::path tempDir;
  int status = 0;
  try {
    std::unique_ptr<api::Storage> storage;
    std::string where;
    if (opt.engine == "sqlite") {
      std::filesystem::path dir = opt.dir;
      if (dir.empty()) {
        std::string tmpl = std::filesystem::temp_directory_path() / "harvella-ledger-XXXXXX";
        // mkdtemp writes the real name over the six X in tmpl's own buffer, so tmpl is the created
        // directory from here on. tempDir is set after that and stays empty for --dir, which is
        // how the cleanup knows what it may delete.
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("cannot create a temporary directory");
        dir = tempDir = tmpl;
      }
      std::filesystem::create_directories(dir);
      where = (dir / "bench.sqlite").string();
      storage = api::openSqlite(where);
    } else {
      storage = api::openPostgres(opt.url);
      where = opt.url;
    }
    api::migrate(*storage);
    // The pointer is empty after this move, so the schema is migrated before it and the code below
    // reaches the storage through s, which is valid as long as db is.
    api::Db db(std::move(storage));
    db.bus().attach(db.storage());  // as the server does
    api::Storage& s = db.storage();

    Generator gen(opt.seed);
    LedgerStream stream(gen);
    // Receipts draw from a random sequence of their own, derived from the run's seed, so the same
    // seed and options ask for the same branches, items and quantities.
    Rng rng(mixSeed(opt.seed, 7));
    std::printf("harvella_bench ledger: engine %s, seed %llu\ndatabase: %s\n",
                std::string(s.engineName()).c_str(), static_cast<unsigned long long>(opt.seed),
                where.c_str());
    if (s.engine() == api::Engine::Sqlite) {
      // Read from the environment for the printed line. The shift by 20 turns bytes into MB of
      // 1,048,576 bytes: 67,108,864 prints as 64.
      const auto t = api::sqliteTuningFrom(std::getenv);
      std::printf("connections: %lld MB page cache, %lld MB mapped, checkpoint at %lld MB of log\n",
                  static_cast<long long>(t.cacheBytes >> 20),
                  static_cast<long long>(t.mmapBytes >> 20),
                  static_cast<long long>(t.checkpointBytes >> 20));
    }
    // Progress goes to stderr while stdout may be buffered in a pipe; the flush puts the heading
    // out before the long load.
    std::fflush(stdout);

    int64_t existing = 0;
    db.readOnly("bench.count",
                [&](api::Records& r) { existing = r.count("stock_ledger", Json::object()); });
    // --reuse on an empty ledger still loads it. Without --reuse a ledger with rows is refused,
    // because a second history would be laid over the first.
    if (!opt.reuse || existing == 0) {
      if (existing != 0)
        throw std::runtime_error(
            "the database already holds ledger rows; use --reuse or another --dir");
      // Branches and items keep the generator's own ids, since the generated ledger rows refer to
      // them by those ids.
      db.transact("bench.master", [&](api::Records& r) {
        for (const auto& b : gen.branches()) r.insert("branches", b, b["id"]);
        for (const auto& it : gen.items()) r.insert("items", it, it["id"]);
      });
      // Filled by loadLedger with the closing row of each branch and item and then read by
      // writeBalances, so the two calls must stay in this order.
      std::map<Key, LastRow> last;
      loadLedger(db, stream, opt.rows, last);
      writeBalances(db, gen, last);
      if (s.engine() == api::Engine::Postgres) {
        // PostgreSQL's planner needs statistics after a bulk load; gathering them now keeps its
        // choice of plans from changing in the middle of a measurement. The long limit is for
        // large tables.
        s.writeWithin([](api::Tx& tx) { tx.execute("ANALYZE"); }, 30min);
        std::printf("statistics: ANALYZE after the load\n");
      }
    } else {
      std::printf("reusing %s ledger rows loaded earlier\n", grouped(existing).c_str());
    }
    if (opt.engine == "sqlite") {
      std::uintmax_t bytes = 0;
      // Sums every regular file in the database's directory, so a log file beside the database
      // counts too, as does anything else kept in a directory given with --dir.
      for (const auto& f :
           std::filesystem::directory_iterator(std::filesystem::path(where).parent_path()))
        if (f.is_regular_file()) bytes += f.file_size();
      std::printf("database files: %.0f MB\n", static_cast<double>(bytes) / 1e6);
    }

    // "Now" moves past the newest movement of the history.
    dateAfterLedger(db);
    std::printf("movements are dated from %s on\n", toIsoUtc(now()).c_str());

    constexpr size_t kSingle = 2000;
    // The raw engine on the ledger table as it was before this module: with
    // the index on item_id that the schema has since dropped, random ids.
    Rate before{0, 0};
    if (!opt.receiptsOnly) {
      const std::string itemIndex = "CREATE INDEX ix_bench_ledger_item_id ON stock_ledger (" +
                                    api::dialect::fieldValue(s.engine(), "item_id") + ")";
      const auto i0 = SteadyClock::now();
      // Building an index over millions of rows takes far longer than a usual write, hence the
      // limit of an hour. Its time is printed apart and is not in the insert rate.
      s.writeWithin([&](api::Tx& tx) { tx.execute(itemIndex); }, 60min);
      std::printf("index on item_id put back for the first figure (%.0f s)\n",
                  seconds(SteadyClock::now() - i0));
      const auto docs = rawDocs(stream, kSingle);
      before = timed(kSingle, [&] { rawInserts(s, docs, 1, [] { return api::newId(); }); });
      // Must be dropped before the rounds start, or every insert measured there would also
      // maintain this index.
      s.writeWithin([&](api::Tx& tx) { tx.execute("DROP INDEX ix_bench_ledger_item_id"); }, 60min);
      std::printf(
          "raw INSERT into the ledger as it was (six indexes), 1 row a transaction, random "
          "UUID id: %s rows/s, %s per CPU second\n",
          grouped(before.perSecond).c_str(), grouped(before.perCpuSecond).c_str());
    }
    const auto receipts = opt.receipts;
    std::printf("\n%-64s %12s %12s %12s\n", "operation (rows or movements)", "per second",
                "per CPU s", "× raw");
    std::printf("%s\n", std::string(104, '-').c_str());
    // One rate per round in each list; the summary takes their medians, so a single disturbed
    // round has little weight.
    std::vector<double> rawRandom, rawOrdered, raw40, moves, withoutTotals;
    for (int round = 1; round <= opt.rounds; ++round) {
      // Zero rows with --receipts-only, which makes the three lists of raw documents below empty.
      const size_t single = opt.receiptsOnly ? 0 : kSingle;
      const auto docsA = rawDocs(stream, single), docsB = rawDocs(stream, single),
                 docsC = rawDocs(stream, single ? static_cast<size_t>(receipts) * 40 : 0);
      const auto batches = makeReceipts(gen, rng, receipts);
      // With --receipts-only nothing measures a; the 1 keeps it usable as the divisor of the last
      // column.
      Rate a{1, 1}, b, c;
      if (!opt.receiptsOnly) {
        a = timed(kSingle, [&] { rawInserts(s, docsA, 1, [] { return api::newId(); }); });
        b = timed(kSingle,
                  [&] { rawInserts(s, docsB, 1, [] { return stock::newTimeOrderedId(); }); });
        // As many rows in as many transactions as the receipts have, 20,000 rows in 500 by
        // default, so this line and the receipts differ in the work done per row.
        c = timed(static_cast<int64_t>(docsC.size()),
                  [&] { rawInserts(s, docsC, 40, [] { return stock::newTimeOrderedId(); }); });
      }
      // The same receipts with and without the daily totals, alternating
      // which goes first from round to round.
      const auto plain = makeReceipts(gen, rng, receipts);
      // Posts each receipt in its own transaction with the daily totals switched on or off. The
      // switch outlives the call, so it is set back to on before returning; the sales further down
      // are measured with the totals written.
      auto post = [&](const auto& list, bool totals) {
        reports::setDailyTotalsWriting(totals);
        const Rate x = timed(static_cast<int64_t>(receipts) * 40, [&] {
          for (const auto& r : list)
            db.transact("bench.receipt",
                        [&](api::Records& rec) { stock::applyStockMovements(rec, r.lines); });
        });
        reports::setDailyTotalsWriting(true);
        return x;
      };
      Rate d, e;
      // Whichever posting goes second meets a larger ledger and warmer caches. Odd rounds post
      // with the totals first and even rounds without, so that neither gains from its place.
      if (round % 2) {
        d = post(batches, true);
        e = post(plain, false);
      } else {
        e = post(plain, false);
        d = post(batches, true);
      }
      auto line = [&](const std::string& name, const Rate& x) {
        std::printf("%-64s %12s %12s %12.2f\n", name.c_str(), grouped(x.perSecond).c_str(),
                    grouped(x.perCpuSecond).c_str(), x.perSecond / a.perSecond);
      };
      std::printf("round %d (× raw: against the first line of the round)\n", round);
      line("  raw INSERT, 1 row a transaction, random UUID id", a);
      line("  raw INSERT, 1 row a transaction, time-ordered id", b);
      line("  raw INSERT, 40 rows a transaction, time-ordered id", c);
      line("  applyStockMovements, receipts of 40 lines, 1 transaction each", d);
      line("  the same without the daily totals", e);
      // The cost is the inverse of the rate, so the rate without totals stands on top: 12,000 a
      // second without and 10,000 with them means a receipt costs 1.20 times as much.
      std::printf("  %-62s %12.2f\n", "cost of a receipt with the daily totals, × without",
                  e.perSecond / d.perSecond);
      std::fflush(stdout);
      rawRandom.push_back(a.perSecond);
      rawOrdered.push_back(b.perSecond);
      raw40.push_back(c.perSecond);
      moves.push_back(d.perSecond);
      withoutTotals.push_back(e.perSecond);
    }
    std::printf(
        "medians over %d rounds: raw random-id %s rows/s, raw time-ordered %s rows/s, raw "
        "40-row transactions %s rows/s; receipts %s movements/s = %.1f × the raw "
        "random-id insert, %.2f × the raw 40-row insert",
        opt.rounds, grouped(median(rawRandom)).c_str(), grouped(median(rawOrdered)).c_str(),
        grouped(median(raw40)).c_str(), grouped(median(moves)).c_str(),
        median(moves) / median(rawRandom), median(moves) / median(raw40));
    // before stays at zero when the old index was not measured, and this part of the sentence is
    // then left out.
    if (before.perSecond > 0)
      std::printf(", %.1f × the raw insert into the ledger as it was",
                  median(moves) / before.perSecond);
    std::printf("\n");
    std::printf("target: >= 10,000 movements/s: %s\n", median(moves) >= 10000 ? "met" : "MISSED");
    const double totalsCost = median(withoutTotals) / median(moves);
    std::printf(
        "daily totals: a 40-line receipt costs %.2f × its cost without them (medians "
        "%s / %s movements/s); target <= 1.3 ×: %s\n",
        totalsCost, grouped(median(moves)).c_str(), grouped(median(withoutTotals)).c_str(),
        totalsCost <= 1.3 ? "met" : "MISSED");

    // Runs after the receipts because it adds items and stock of its own, which must not change
    // what the receipts are measured on.
    if (opt.sales > 0 && !opt.receiptsOnly) {
      const Json& branch = gen.branches().front();
      const auto ids = saleItems(db, gen, branch);
      const Json admin = {{"email", "bench@harvella.sa"}, {"app_role", "admin"}};
      sales::PostedSale entry{.entry_mode = "Daily",
                              .period_start = "2036-01-01",
                              .period_end = "2036-01-01",
                              .items = {},
                              .combos = {},
                              .notes = ""};
      for (const auto& id : ids) entry.items.emplace_back(id, "1.5");
      std::vector<double> saleMs, rawMs;
      std::printf("\n%-64s %12s %12s\n", "200-line manual sale, per call", "median ms", "p95 ms");
      for (int round = 1; round <= opt.rounds; ++round) {
        const auto docs = rawDocs(stream, kSaleLines * static_cast<size_t>(opt.sales));
        auto raw = perCallMs(opt.sales, [&](int i) {
          // Call i takes its own 200 documents: for i = 2, those from 400 up to but not including
          // 600. docs holds exactly enough for all the calls of the round.
          const std::vector<std::string> one(docs.begin() + i * kSaleLines,
                                             docs.begin() + (i + 1) * kSaleLines);
          rawInserts(s, one, kSaleLines, [] { return stock::newTimeOrderedId(); });
        });
        auto sale = perCallMs(opt.sales, [&](int) {
          workflow::recordManualSale({db, admin, api::newFormKey()}, branch["id"], entry);
        });
        // The value at 95 percent of the sorted list, without interpolation: 30 samples give index
        // 28, the second largest.
        auto p95 = [](std::vector<double> v) {
          std::sort(v.begin(), v.end());
          return v.empty() ? 0 : v[std::min(v.size() - 1, v.size() * 95 / 100)];
        };
        std::printf("round %d\n", round);
        std::printf("  %-62s %12.2f %12.2f\n", "raw INSERT of the same 200 rows, 1 transaction",
                    median(raw), p95(raw));
        std::printf("  %-62s %12.2f %12.2f\n", "recordManualSale (200 items)", median(sale),
                    p95(sale));
        // Samples of all rounds are pooled, so the closing medians cover single calls, 90 of each
        // kind by default, and are not medians of the rounds' medians.
        rawMs.insert(rawMs.end(), raw.begin(), raw.end());
        saleMs.insert(saleMs.end(), sale.begin(), sale.end());
      }
      std::printf("medians: sale %.2f ms, raw 200-row insert %.2f ms: the sale = %.2f × raw\n",
                  median(saleMs), median(rawMs), median(saleMs) / median(rawMs));
      std::printf("target: 200-line sale <= 20 ms median: %s\n",
                  median(saleMs) <= 20 ? "met" : "MISSED");
    }

    if (!opt.receiptsOnly) {
      const auto v0 = SteadyClock::now();
      const auto report = stock::verifyStock(db);
      const double verifySeconds = seconds(SteadyClock::now() - v0);
      std::printf("\nverify: %.1f s over the whole ledger\n", verifySeconds);
      // The report's result becomes the exit status, so a script that runs the bench learns from
      // it how the check ended.
      status = stock::printVerifyReport(report, std::cout);
    }
  } catch (const std::exception& e) {
    std::cerr << "harvella_bench ledger: " << e.what() << "\n";
    status = 1;
  }
  // Takes out the shifted clock set by dateAfterLedger. Placed after the try block so that it also
  // happens when the run failed.
  setClock(nullptr);
  // Only a directory created by this run is removed. The error code keeps a failed deletion from
  // throwing, and the status stays that of the bench.
  if (!tempDir.empty() && !opt.keep) {
    std::error_code ec;
    std::filesystem::remove_all(tempDir, ec);
  } else if (!tempDir.empty()) {
    std::printf("kept %s\n", tempDir.c_str());
  }
  return status;
}

}  // namespace harvella::bench
