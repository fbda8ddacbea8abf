// Dashboard benchmark: a chain of 100 branches with its order, transfer and
// waste history and its stock rows, and "/" as the people who land on it
// fetch it: an administrator, an area manager of ten branches and a branch
// user.
//
//   harvella_bench dashboards [--rows N] [--reps N] [--seed S] [--url postgresql://…]
//
// --rows is the number of orders (default 200,000); transfers and waste
// reports are a quarter of it each, exception requests a fortieth, stock rows
// half (100 branches × items). Figures are medians over HTTP on a loopback
// port as a browser asks (`Accept-Encoding: br, gzip`, kept-alive
// connections: one, then 16 at once), each beside /healthz in the same run;
// then the engine's plans of the dashboards' main reads.
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "api/clock_stamp.h"
#include "api/db.h"
#include "api/dialect.h"
#include "api/records.h"
#include "base/clock.h"
#include "base/saudi_time.h"
#include "generator.h"
#include "http_fetch.h"
#include "scratch.h"
#include "server/app.h"
#include "server/routes.h"
#include "server/web_session.h"
#include "services/dashboard_reads.h"

namespace harvella::bench {

namespace {

// Branch indexes are taken modulo this number. The order load pairs two order types with it to get
// its 200 orders a day, so a change here also has to reach the `orders / 200` in that span.
constexpr int kBranches = 100;

// Where a record of the history stands: mostly finished, some rejected, about
// one in ten on its way (spread over the statuses given).
std::string statusOf(Rng& rng, const std::vector<std::string>& flowing, const std::string& done,
                     const std::string& rejected) {
  // One draw is tested against running limits, so the shares are 85% done, 5% rejected and 10% in
  // flight: 0.87 gives `rejected`, while 0.93 goes on to a second, even draw among `flowing`. That
  // list must not be empty, because below(0) gives 0 and there would be no element to index.
  const double u = rng.unit();
  if (u < 0.85) return done;
  if (u < 0.90) return rejected;
  return flowing[rng.below(flowing.size())];
}

// Writes generated records straight into a table with multi-row INSERTs. The same `rng` serves the
// callers' `make` functions and the row ids here, so the data of a seed depends on the order of
// the load calls and of the draws inside each `make`.
struct Loader {
  api::Db& db;
  Rng rng;
  TimePoint end;  // the newest record's time

  // `n` records of the table built by `make(i, at)`, oldest first, the i-th
  // `span` × i / n before `end`, 250 rows per INSERT.
  template <class F>
  void load(const std::string& table, int64_t n, std::chrono::hours span, F&& make) {
    // A row binds four values, so a full chunk binds 1,000 parameters in one statement, and 80
    // such statements share a full transaction.
    constexpr int64_t kChunk = 250, kPerTx = 20'000;
    for (int64_t from = 0; from < n; from += kPerTx) {
      db.storage().writeWithin(
          [&](api::Tx& tx) {
            const std::string tuple = "(?, ?, ?, " + api::dialect::docParam(tx.engine()) + ")";
            const int64_t to = std::min(n, from + kPerTx);
            for (int64_t at = from; at < to; at += kChunk) {
              const int64_t last = std::min(to, at + kChunk);
              std::string sql =
                  "INSERT INTO " + table + " (id, created_at, updated_at, doc) VALUES ";
              api::Params params;
              for (int64_t i = at; i < last; ++i) {
                // `span` counts hours and the integer division drops the rest, so neighbours share
                // a stamp. For 200,000 orders over 24,024 hours the first lies the whole span
                // back, the ninth from last gives 24,024 × 9 / 200,000 = 1 hour, and the last
                // eight fall on `end` itself. Multiplying before dividing matters: span / n first
                // would come to 0.
                const TimePoint created = end - span * (n - i) / n;
                Json doc = make(i, created);
                const std::string c = toIsoUtc(created);
                // A record with a timeline counts as last touched at its latest entry; one
                // without, such as a stock row, keeps its creation time. The query plans below
                // that filter on `updated_at` work on this value.
                std::string updated = c;
                if (auto it = doc.find("status_timeline"); it != doc.end() && !it->empty())
                  updated = it->back().value("at", c);
                sql += (i > at ? ", " : "") + tuple;
                params.insert(params.end(), {rng.uuid(), c, updated, doc.dump()});
              }
              tx.execute(sql, params);
            }
          },
          std::chrono::minutes(30));
      std::fprintf(stderr, "  %s: %lld / %lld\n", table.c_str(),
                   static_cast<long long>(std::min(n, from + kPerTx)), static_cast<long long>(n));
    }
  }
};

// Two steps: the review that opens at creation, then `status` 10 minutes to 30 hours later.
// Loader::load copies the time of the last step into `updated_at`, so the order of the two entries
// matters.
Json timeline(const std::string& status, TimePoint created, Rng& rng) {
  const TimePoint at = created + std::chrono::minutes(rng.between(10, 60 * 30));
  return Json::array({{{"status", "Pending Area Manager Review"}, {"at", toIsoUtc(created)}},
                      {{"status", status}, {"at", toIsoUtc(at)}}});
}

}  // namespace

// Works in stages: branches, history, ANALYZE, accounts, the reads in process, the pages over
// HTTP, and last the query plans. The timings need the loaded rows and the accounts, so the stages
// can't be swapped freely. An exception that reaches the handler is printed and becomes the return
// value 1.
int runDashboardBench(int argc, char** argv) {
  auto args = tableBenchArgs(argc, argv);
  if (args.rows == 1'000'000) args.rows = 200'000;  // the shared default is the ledger's
  const int64_t orders = args.rows;
  // Declared outside the try block so that it outlives the App, whose settings are made from it.
  const ScratchDir dir("dashboards");
  int status = 0;
  try {
    App app(benchSettings(dir, args.url));
    api::Db& db = app.db();
    const Generator gen(args.seed);
    std::printf(
        "harvella_bench dashboards: engine %s, %lld orders, %lld transfers, %lld waste, "
        "%lld stock rows, %d branches\n",
        std::string(db.storage().engineName()).c_str(), static_cast<long long>(orders),
        static_cast<long long>(orders / 4), static_cast<long long>(orders / 4),
        static_cast<long long>(orders / 2), kBranches);
    std::vector<Json> branches;
    for (int b = 0; b < kBranches; ++b) {
      // The generator may hold fewer than 100 branches, so its records are reused in turn and
      // given names and codes of their own: with 20 of them, Branch 23 would start from record 3.
      // The id is dropped because the reused records would repeat it.
      Json doc = gen.branches()[static_cast<size_t>(b) % gen.branches().size()];
      doc.erase("id");
      doc["name"] = "Branch " + std::to_string(b);
      doc["code"] = "B" + std::to_string(b);
      doc["allowed_store_order_days"] = Json::array({0, 2, 4});
      branches.push_back(doc);
    }
    // The stored records replace the drafts because idOf and nameOf below read from them, the new
    // ids included.
    branches = db.table("branches").bulkCreate(branches);
    auto idOf = [&](int64_t b) { return branches[static_cast<size_t>(b % kBranches)]["id"]; };
    auto nameOf = [&](int64_t b) { return branches[static_cast<size_t>(b % kBranches)]["name"]; };

    const auto t0 = std::chrono::steady_clock::now();
    // Stream 77 keeps these draws apart from the generator's own streams for the same seed. The
    // newest time is the present, so dates move from run to run while the random draws repeat.
    Loader l{db, Rng(mixSeed(args.seed, 77)), now()};
    const std::vector<std::string> orderFlow = {"Pending Area Manager Review",
                                                "Pending Store Manager Review",
                                                "Approved by Store Manager",
                                                "Driver Assigned",
                                                "Preparing",
                                                "Ready for Pickup",
                                                "Picked Up by Driver",
                                                "Out for Delivery",
                                                "Delivered to Branch"};
    // Each branch orders once a day of each type: 200 orders a day.
    l.load("orders", orders, std::chrono::hours(24) * (orders / 200 + 1),
           [&](int64_t i, TimePoint c) {
             // The generated order supplies its lines, order type and other fields. Those set
             // below replace the generator's, whose branch ids are not the stored ones and whose
             // dates lie in its own calendar.
             Json o = gen.order(static_cast<uint64_t>(i));
             // Orders come in pairs, one of each type, for the same branch: 0 and 1 go to branch
             // 0, 2 and 3 to branch 1, and 200 starts again at branch 0.
             const int64_t b = (i / 2) % kBranches;
             o["branch_id"] = idOf(b);
             o["branch_name"] = nameOf(b);
             o["requested_date"] = saudiDateISO(c) + "-" + std::to_string(i);  // one slot each
             // The status is drawn once and kept, since the document field and the last timeline
             // entry have to agree.
             const std::string s =
                 statusOf(l.rng, orderFlow, "Closed",
                          i % 2 ? "Rejected by Area Manager" : "Rejected by Store Manager");
             o["status"] = s;
             o["status_timeline"] = timeline(s, c, l.rng);
             return o;
           });
    const std::vector<std::string> transferFlow = {"Pending Area Manager Review",
                                                   "Pending Delivery Method",
                                                   "Driver Assigned",
                                                   "Preparing",
                                                   "Ready for Pickup",
                                                   "In Transit"};
    l.load("transfers", orders / 4, std::chrono::hours(24 * 500), [&](int64_t i, TimePoint c) {
      // The second draw becomes a distance of 1 to 99 from the first branch, wrapped round the
      // chain, so a transfer can't return to its sender: from 98 with a draw of 5 the distance is
      // 6 and the target 104 % 100 = 4.
      const int64_t from = l.rng.below(kBranches),
                    to = (from + 1 + l.rng.below(kBranches - 1)) % kBranches;
      const std::string s = statusOf(l.rng, transferFlow, "Closed", "Rejected by Area Manager");
      return Json{{"reference_number", "TRF-" + std::to_string(i)},
                  {"flow_version", "v2"},
                  {"from_branch_id", idOf(from)},
                  {"from_branch_name", nameOf(from)},
                  {"to_branch_id", idOf(to)},
                  {"to_branch_name", nameOf(to)},
                  {"status", s},
                  {"issued_at", toIsoUtc(c)},
                  {"lines", Json::array({{{"item_id", "x"}, {"qty", 2}}})},
                  {"status_timeline", timeline(s, c, l.rng)}};
    });
    const std::vector<std::string> wasteFlow = {"Pending Area Manager Review",
                                                "Approved by Area Manager", "Driver Assigned",
                                                "Picked Up by Driver"};
    l.load("waste", orders / 4, std::chrono::hours(24 * 500), [&](int64_t i, TimePoint c) {
      const int64_t b = l.rng.below(kBranches);
      const std::string s = statusOf(l.rng, wasteFlow, "Closed", "Rejected by Quality");
      return Json{{"reference_number", "WST-" + std::to_string(i)},
                  {"branch_id", idOf(b)},
                  {"branch_name", nameOf(b)},
                  {"status", s},
                  {"submitted_at", toIsoUtc(c)},
                  {"waste_date", saudiDateISO(c)},
                  {"lines", Json::array({{{"item_id", "x"}, {"qty", 1}}})},
                  {"status_timeline", timeline(s, c, l.rng)}};
    });
    l.load("exception_requests", orders / 40, std::chrono::hours(24 * 500),
           [&](int64_t i, TimePoint c) {
             const int64_t b = l.rng.below(kBranches);
             return Json{{"reference_number", "EXC-" + std::to_string(i)},
                         {"branch_id", idOf(b)},
                         {"branch_name", nameOf(b)},
                         {"order_type", "Store Order"},
                         {"requested_for_date", saudiDateISO(c)},
                         {"status", l.rng.chance(0.05) ? "Submitted" : "Used"}};
           });
    l.load("branch_stock", orders / 2, std::chrono::hours(24 * 30), [&](int64_t i, TimePoint c) {
      // Branch and item are the remainder and quotient of the row number, so a pair occurs once:
      // row 12,345 is branch 45 with item-123. At the default size each branch gets 1,000 items.
      const int64_t b = i % kBranches;
      // About 3% of the rows are low, from 0.5 to 4.5 in half steps; the others hold 6 to 205.
      // Nothing lies between 4.5 and 6, so the limit of 5 in the low-stock plan below tells the
      // two groups apart.
      const double stock = l.rng.chance(0.03) ? 0.5 + l.rng.below(9) * 0.5 : 6 + l.rng.below(200);
      return Json{{"branch_id", idOf(b)},
                  {"branch_name", nameOf(b)},
                  {"item_id", "item-" + std::to_string(i / kBranches)},
                  {"name_en", "Item " + std::to_string(i / kBranches)},
                  {"unit", "Pcs"},
                  {"current_stock", stock},
                  {"last_movement_date", toIsoUtc(c)}};
    });
    std::printf("load: %.1f s (the ledger is not loaded: no dashboard reads it)\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    // The planner's statistics are gathered once the rows are in and before the first timing;
    // without them the engine might choose its plans from default guesses about the tables.
    db.storage().writeWithin([](api::Tx& tx) { tx.execute("ANALYZE"); }, std::chrono::minutes(10));

    struct Person {
      std::string label;
      std::string token;
    };
    std::vector<Person> people;
    // Creates an account, gives it its branches, then signs in with the password. The token it
    // gets goes out later as the session cookie.
    auto person = [&](const std::string& label, const std::string& email, const std::string& role,
                      const Json& assigned) {
      auto a = app.auth().createUser(email, "benchpass1", role, email);
      db.table("users").update(a.id, {{"assigned_branch_ids", assigned}});
      people.push_back({label, app.auth().signInWithPassword(email, "benchpass1").accessToken});
    };
    Json ten = Json::array();
    for (int b = 0; b < 10; ++b) ten.push_back(idOf(b));
    person("administrator, all", "admin@bench.test", "admin", Json::array());
    person("operations manager", "ops@bench.test", "operations_manager", Json::array());
    person("area manager, 10 branches", "am@bench.test", "area_manager", ten);
    person("branch user, 1 branch", "bu@bench.test", "branch_staff", Json::array({idOf(0)}));

    // The reads one by one, for the whole chain and for the area manager.
    {
      std::vector<std::string> tenIds;
      for (const auto& id : ten) tenIds.push_back(id);
      // A scope with no branch list stands for the whole chain; `!scope.branches` below tests for
      // that.
      const std::vector<std::pair<std::string, dashboard::Scope>> scopes = {
          {"chain", {}}, {"10 branches", {.branches = tenIds}}};
      std::printf("\nin process, one read transaction each (median of %d, us)\n", args.reps);
      for (const auto& [label, scope] : scopes) {
        // A run opens its own read transaction, so the time includes that as well as the read
        // itself. The results are thrown away.
        auto time = [&](const char* what, auto&& fn) {
          std::vector<double> t;
          for (int i = 0; i < std::max(5, args.reps / 3); ++i) {
            const auto start = std::chrono::steady_clock::now();
            db.readOnly("bench", [&](api::Records& r) {
              fn(r);
              return 0;
            });
            t.push_back(micros(std::chrono::steady_clock::now() - start));
          }
          std::printf("  %-12s %-34s %10.0f\n", label.c_str(), what, median(t));
        };
        for (const char* fam : {"orders", "transfers", "waste", "exceptions"})
          time((std::string("pipeline ") + fam).c_str(),
               [&](api::Records& r) { dashboard::readPipeline(r, fam, scope, now()); });
        time("finished today, orders",
             [&](api::Records& r) { dashboard::finishedToday(r, "orders", scope, now()); });
        time("count Preparing orders", [&](api::Records& r) {
          dashboard::countWhere(r, "orders", scope, {{"status", "Preparing"}});
        });
        time("recent receipts 5", [&](api::Records& r) {
          dashboard::newest(r, "orders", scope, dashboard::statusIn({"Received", "Closed"}), 5);
        });
        time("orders in review, newest 8", [&](api::Records& r) {
          dashboard::newest(
              r, "orders", scope,
              dashboard::statusIn({"Submitted", "Pending Area Manager Review",
                                   "Approved by Area Manager", "Pending Store Manager Review",
                                   "Received by Store Team"}),
              8);
        });
        if (!scope.branches)
          time("open variances", [&](api::Records& r) {
            dashboard::countWhere(r, "orders", scope,
                                  {{"has_variance", true},
                                   {"$or", Json::array({{{"variance_acknowledged_at", nullptr}},
                                                        {{"variance_acknowledged_at", ""}}})}});
          });
        time("newest orders 8",
             [&](api::Records& r) { dashboard::newest(r, "orders", scope, {}, 8); });
        time("newest transfers 8",
             [&](api::Records& r) { dashboard::newest(r, "transfers", scope, {}, 8); });
        time("low stock", [&](api::Records& r) { dashboard::readLowStock(r, scope); });
        time("in-flight orders (active request)",
             [&](api::Records& r) { dashboard::inFlight(r, "orders", scope); });
        // These two reads take no scope, so they are timed for the chain and not repeated for the
        // area manager.
        if (!scope.branches) {
          time("aging waste", [&](api::Records& r) {
            int64_t n = 0;
            dashboard::readAgingWaste(r, now(), 12, &n);
          });
          time("repeated waste", [&](api::Records& r) {
            dashboard::readRepeatedWaste(r, now() - std::chrono::hours(168), 3, 8);
          });
        }
      }
    }

    RunningServer server(app);
    const int port = server.bind("127.0.0.1", 0);
    // serve() holds its thread until stop() is called, so it runs beside the client code. The
    // short sleep after it gives the thread time to start answering.
    std::thread t([&] { server.serve(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const httplib::Headers browser = {{"Accept-Encoding", "br, gzip"}};
    for (int conns : {1, 16}) {
      // Requests are shared out among the connections with a floor of 20 each: 100 repetitions
      // over 16 connections would be 6, so 20 are sent on each, 320 in all.
      const int perConn = std::max(20, args.reps / conns);
      // The baseline is taken again for each connection count, so a page is compared with /healthz
      // under the same load.
      const Latency base = fetch(port, "/healthz", browser, conns, perConn);
      std::printf(
          "\nover HTTP, %d kept-alive connection(s), Accept-Encoding: br, gzip (%d requests each; "
          "/healthz p50 %.0f us, p95 %.0f us)\n",
          conns, perConn, base.p50, base.p95);
      std::printf("%-28s %6s %8s %6s %10s %10s %8s\n", "GET /", "status", "bytes", "enc", "p50 us",
                  "p95 us", "p50 ratio");
      for (const auto& p : people) {
        httplib::Headers h = browser;
        h.emplace("Cookie", std::string(web::kSessionCookie) + "=" + p.token);
        const Latency lat = fetch(port, "/", h, conns, perConn);
        std::printf("%-28s %6d %8zu %6s %10.0f %10.0f %8.1f\n", p.label.c_str(), lat.status,
                    lat.bytes, lat.encoding.c_str(), lat.p50, lat.p95, lat.p50 / base.p50);
      }
    }
    // stop() has to come before join(), which would otherwise wait on a server that is still
    // running.
    server.stop();
    t.join();

    const auto e = db.storage().engine();
    // Template for reading a document field, with one %s for fld to fill: "status" becomes
    // json_extract(doc,'$.status') on SQLite and (doc->'status') on PostgreSQL.
    const std::string f = e == api::Engine::Sqlite ? "json_extract(doc,'$.%s')" : "(doc->'%s')";
    auto fld = [&](const char* name) {
      char buf[96];
      std::snprintf(buf, sizeof buf, f.c_str(), name);
      return std::string(buf);
    };
    const std::string b0 = idOf(0).get<std::string>();
    // Literals must have the type that fld yields: json_extract gives a plain SQL value, while ->
    // gives jsonb, so there the text is wrapped as a JSON string, '"Preparing"'::jsonb. `v` is
    // inserted as it stands and must contain no quotes.
    auto lit = [&](const std::string& v) {
      return e == api::Engine::Sqlite ? "'" + v + "'" : "'\"" + v + "\"'::jsonb";
    };
    const std::string inFlight = lit("Preparing") + "," + lit("Delivered to Branch");
    // The statements are spelled out here, so a change to the dashboard reads has to be carried
    // over by hand. The repeated-waste one uses ->> on PostgreSQL because COALESCE with '' needs
    // text there; an empty string is not valid jsonb.
    const std::vector<std::pair<std::string, std::string>> plans = {
        {"stage counts, one branch", "SELECT " + fld("status") + ", COUNT(*) FROM orders WHERE " +
                                         fld("status") + " IN (" + inFlight + ") AND " +
                                         fld("branch_id") + " IN (" + lit(b0) + ") GROUP BY 1"},
        {"stage count of one status, whole chain",
         "SELECT COUNT(*), MIN(updated_at), SUM(CASE WHEN updated_at <= '" +
             toIsoUtc(now() - std::chrono::hours(12)) + "' THEN 1 ELSE 0 END) FROM orders WHERE " +
             fld("status") + " = " + lit("Preparing")},
        {"stage entries written within a day, whole chain",
         "SELECT id FROM orders WHERE " + fld("status") + " IN (" + inFlight +
             ") AND updated_at > '" + toIsoUtc(now() - std::chrono::hours(24)) + "'"},
        {"stage counts, whole chain", "SELECT " + fld("status") + ", COUNT(*) FROM orders WHERE " +
                                          fld("status") + " IN (" + inFlight + ") GROUP BY 1"},
        {"closed today, whole chain", "SELECT id FROM orders WHERE " + fld("status") + " IN (" +
                                          lit("Closed") + ") AND updated_at >= '" +
                                          toIsoUtc(now() - std::chrono::hours(12)) + "'"},
        {"transfers of a branch in flight",
         "SELECT id FROM transfers WHERE " + fld("status") + " IN (" + lit("In Transit") +
             ") AND (" + fld("from_branch_id") + " IN (" + lit(b0) + ") OR " + fld("to_branch_id") +
             " IN (" + lit(b0) + "))"},
        {"recent orders of a branch", "SELECT id FROM orders WHERE " + fld("branch_id") + " = " +
                                          lit(b0) + " ORDER BY created_at DESC LIMIT 6"},
        {"low stock, whole chain",
         "SELECT COUNT(*) FROM branch_stock WHERE " + fld("current_stock") +
             (e == api::Engine::Sqlite
                  ? " > 0 AND " + fld("current_stock") + " <= 5"
                  : " > '0'::jsonb AND " + fld("current_stock") + " <= '5'::jsonb")},
        {"repeated waste, last week",
         "SELECT COALESCE(" +
             (e == api::Engine::Sqlite ? fld("branch_id") : std::string("(doc->>'branch_id')")) +
             ", ''), COUNT(*) FROM waste WHERE " + fld("submitted_at") +
             " >= " + lit(toIsoUtc(now() - std::chrono::hours(168))) + " GROUP BY 1"},
    };
    std::printf("\nquery plans:\n");
    db.readOnly("bench", [&](api::Records& r) {
      for (const auto& [name, sql] : plans) {
        std::printf("  %s\n", name.c_str());
        // EXPLAIN reports a plan without running the SELECT. SQLite puts the readable text in the
        // fourth column of its rows, hence index 3 below; PostgreSQL returns one text column,
        // index 0.
        const std::string explain = e == api::Engine::Sqlite ? "EXPLAIN QUERY PLAN " : "EXPLAIN ";
        for (const auto& row : r.tx().query(explain + sql))
          std::printf("      %s\n", api::text(row, e == api::Engine::Sqlite ? 3 : 0).c_str());
      }
    });
  } catch (const std::exception& ex) {
    std::cerr << "harvella_bench dashboards: " << ex.what() << "\n";
    status = 1;
  }
  return status;
}

}  // namespace harvella::bench
