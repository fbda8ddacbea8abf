// Sales list benchmark: a chain's sales history (one million rows by
// default: carts of a few lines, now and then a branch's day entry of about
// fifty) and the first page of /sales as the people who open it fetch it.
//
//   harvella_bench sales [--rows N] [--reps N] [--seed S] [--url postgresql://…]
//
// Figures are medians over HTTP on a loopback port, as a browser asks
// (`Accept-Encoding: br, gzip`, kept-alive connections: one, then 16 at
// once), each beside /healthz measured in the same run, and the in-process
// read of the page (its rows and capped count in one read transaction).
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <thread>

#include "api/clock_stamp.h"
#include "api/db.h"
#include "api/dialect.h"
#include "base/clock.h"
#include "generator.h"
#include "http_fetch.h"
#include "scratch.h"
#include "server/app.h"
#include "server/routes.h"
#include "server/web_session.h"
#include "services/sales_list.h"

namespace harvella::bench {

namespace {

// The history, oldest first, in write transactions of multi-row inserts.
double loadSales(api::Db& db, const Generator& gen, int64_t total) {
  const auto t0 = Steady::now();
  // A row binds four parameters, so 250 rows make 1,000 per statement. Databases cap that number,
  // so check the limit before raising kChunk. A full transaction holds 200 such statements. The
  // figure 250 is also written out in the load line that runSalesBench prints, and the two must
  // change together.
  constexpr int64_t kChunk = 250, kPerTx = 50'000;
  // The ids have their own random stream derived from the run's seed, so the same seed gives the
  // same ids.
  Rng ids(mixSeed(gen.seed(), 11));
  for (int64_t from = 0; from < total; from += kPerTx) {
    db.storage().writeWithin(
        [&](api::Tx& tx) {
          const std::string tuple = "(?, ?, ?, " + api::dialect::docParam(tx.engine()) + ")";
          // Cuts the last transaction short: 120,000 rows go in as 50,000, 50,000 and 20,000. The
          // inner loop trims its last INSERT in the same way.
          const int64_t to = std::min(total, from + kPerTx);
          for (int64_t at = from; at < to; at += kChunk) {
            const int64_t end = std::min(to, at + kChunk);
            std::string sql = "INSERT INTO sales (id, created_at, updated_at, doc) VALUES ";
            api::Params params;
            for (int64_t i = at; i < end; ++i) {
              Json doc = gen.sale(static_cast<uint64_t>(i));
              // The time has to be read before the next line erases it from the document. It is
              // stored in the created_at and updated_at columns instead, in the stamp format of
              // the api layer.
              const TimePoint t = parseUtc(doc["created_at"].get<std::string>());
              doc.erase("created_at");
              const std::string when = api::stampOfMicros(
                  std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch())
                      .count());
              if (i > at) sql += ", ";
              sql += tuple;
              // The order must follow the column list of the INSERT: id, created_at, updated_at,
              // doc. The one stamp serves for both times.
              params.insert(params.end(), {ids.uuid(), when, when, doc.dump()});
            }
            tx.execute(sql, params);
          }
        },
        std::chrono::minutes(30));
    // Progress goes to stderr, which keeps stdout for the results.
    std::fprintf(stderr, "  loaded %lld / %lld rows\n",
                 static_cast<long long>(std::min(total, from + kPerTx)),
                 static_cast<long long>(total));
  }
  // The time covers generating and serialising the documents as well as inserting them, so the
  // printed rows per second is not pure database speed.
  return std::chrono::duration<double>(Steady::now() - t0).count();
}

}  // namespace

int runSalesBench(int argc, char** argv) {
  // The names bind by position to the fields of TableBenchArgs, so reordering that struct would
  // change what they mean here.
  const auto [rows, reps, seed, url] = tableBenchArgs(argc, argv);
  const ScratchDir dir("sales");
  int status = 0;
  try {
    App app(benchSettings(dir, url));
    api::Db& db = app.db();
    const Generator gen(seed);
    std::printf("harvella_bench sales: engine %s, %lld rows, seed %llu\n",
                std::string(db.storage().engineName()).c_str(), static_cast<long long>(rows),
                static_cast<unsigned long long>(seed));
    db.table("branches").bulkCreate(gen.branches());

    struct Person {
      std::string label;
      Json user;
      std::string token;
    };
    std::vector<Person> people;
    // The branches are assigned before me() is called, so the user document kept here is read
    // after the assignment. That document drives the in-process reads, while the token drives the
    // HTTP requests of the same person.
    auto person = [&](const std::string& label, const std::string& email, const std::string& role,
                      const Json& branches) {
      auto a = app.auth().createUser(email, "benchpass1", role, email);
      db.table("users").update(a.id, {{"assigned_branch_ids", branches}});
      const std::string token = app.auth().signInWithPassword(email, "benchpass1").accessToken;
      people.push_back({label, app.auth().me(token), token});
    };
    // These two ids serve twice: as the managers' assignments and as the parameters of the query
    // plans at the end.
    const Json b0 = gen.branches()[0]["id"], b1 = gen.branches()[1]["id"];
    person("branch manager, 1 branch", "bm@bench.test", "branch_manager", Json::array({b0}));
    person("area manager, 2 branches", "am@bench.test", "area_manager", Json::array({b0, b1}));
    person("administrator, all", "admin@bench.test", "admin", Json::array());

    std::cerr << "loading " << rows << " sales\n";
    const double loadS = loadSales(db, gen, rows);
    std::printf("load: %lld rows in %.1f s (%.0f rows/s, 250 rows per INSERT)\n",
                static_cast<long long>(rows), loadS, static_cast<double>(rows) / loadS);
    // Done after the load and before any timing, since both the measured reads and the plans
    // printed at the end depend on the planner's statistics.
    db.storage().writeWithin([](api::Tx& tx) { tx.execute("ANALYZE"); }, std::chrono::minutes(10));

    std::printf(
        "\nin process: the page's rows and capped count, one read transaction (median of "
        "%d)\n",
        reps);
    std::printf("%-28s %10s %10s %8s\n", "who", "median us", "p95 us", "total");
    for (const auto& p : people) {
      std::vector<double> t;
      int64_t total = 0;
      for (int i = 0; i < reps; ++i) {
        const auto start = Steady::now();
        // The sample includes opening the read transaction. The total of the last repetition is
        // the one printed; nothing is written between repetitions.
        total = db.readOnly("bench", [&](api::Records& r) {
                    return readSalesPage(r, p.user, 1);
                  }).total;
        t.push_back(micros(Steady::now() - start));
      }
      std::printf("%-28s %10.0f %10.0f %8lld\n", p.label.c_str(), median(t), percentile95(t),
                  static_cast<long long>(total));
    }

    RunningServer server(app);
    // The system picks a free port, and it must be known before the requests are built.
    const int port = server.bind("127.0.0.1", 0);
    std::thread t([&] { server.serve(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const httplib::Headers browser = {{"Accept-Encoding", "br, gzip"}};
    for (int conns : {1, 16}) {
      // With the default 300 repetitions, one connection makes 300 requests. For 16 connections,
      // 300 / 16 gives 18, which the minimum raises to 20, or 320 requests in all.
      const int perConn = std::max(20, reps / conns);
      // The baseline is taken again for each connection count, so a page under 16 connections is
      // compared with /healthz under the same load.
      const Latency base = fetch(port, "/healthz", browser, conns, perConn);
      std::printf(
          "\nover HTTP, %d kept-alive connection(s), Accept-Encoding: br, gzip (%d requests each; "
          "/healthz p50 %.0f us, p95 %.0f us)\n",
          conns, perConn, base.p50, base.p95);
      std::printf("%-28s %6s %8s %6s %10s %10s %8s\n", "GET /sales", "status", "bytes", "enc",
                  "p50 us", "p95 us", "p50 ratio");
      for (const auto& p : people) {
        // A copy, so that each person's cookie is added to clean browser headers and not to those
        // of the person before.
        httplib::Headers h = browser;
        h.emplace("Cookie", sessionCookie(p.token));
        const Latency l = fetch(port, "/sales", h, conns, perConn);
        std::printf("%-28s %6d %8zu %6s %10.0f %10.0f %8.1f\n", p.label.c_str(), l.status, l.bytes,
                    l.encoding.c_str(), l.p50, l.p95, l.p50 / base.p50);
      }
    }
    // Ends serve() on the other thread; without it the join would wait forever.
    server.stop();
    t.join();

    // EXPLAIN QUERY PLAN is SQLite syntax, so the plans are skipped on PostgreSQL.
    if (db.storage().engine() == api::Engine::Sqlite) {
      std::printf("\nquery plans:\n");
      db.readOnly("bench", [&](api::Records& r) {
        for (const auto& [name, sql] : std::vector<std::pair<std::string, std::string>>{
                 {"one branch, newest first",
                  "SELECT id FROM sales WHERE json_extract(doc,'$.branch_id') IN (?) ORDER BY "
                  "created_at DESC LIMIT 50"},
                 {"two branches in one query (the list reads each branch apart instead)",
                  "SELECT id FROM sales WHERE json_extract(doc,'$.branch_id') IN (?, ?) ORDER BY "
                  "created_at DESC LIMIT 50"}}) {
          std::printf("  %s\n", name.c_str());
          api::Params params = {b0.get<std::string>()};
          // The label decides how many values are bound: a name starting with "two" belongs to the
          // statement with two placeholders. Renaming a label can therefore break the binding.
          if (name.starts_with("two")) params.push_back(b1.get<std::string>());
          // Column 3 of SQLite's plan rows is the readable detail text, after the id, parent and
          // unused columns.
          for (const auto& row : r.tx().query("EXPLAIN QUERY PLAN " + sql, params))
            std::printf("      %s\n", api::text(row, 3).c_str());
        }
      });
    }
  } catch (const std::exception& e) {
    // A failure is reported on stderr and turned into a return value of 1; figures already printed
    // stay on stdout.
    std::cerr << "harvella_bench sales: " << e.what() << "\n";
    status = 1;
  }
  return status;
}

}  // namespace harvella::bench
