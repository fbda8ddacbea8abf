// Notification benchmark: a chain's notification history (one million rows by
// default, most of them for other branches and roles) and the notification
// center of one branch manager: the bell's 30-second count, its panel, the
// page; and the fan-out of one event to 200 people in one write.
//
//   harvella_bench notifications [--rows N] [--reps N] [--seed S] [--url postgresql://…]
//
// Figures are medians: in-process (the reads each request makes, in its read
// transaction) and over HTTP on a loopback port with a signed-in session, each
// also as a ratio to /healthz measured in the same run.
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <thread>

#include "api/clock_stamp.h"
#include "api/dialect.h"
#include "api/records.h"
#include "generator.h"
#include "lib/notify/notify.h"
#include "lib/notify/notify_inbox.h"
#include "scratch.h"
#include "server/app.h"
#include "server/routes.h"
#include "server/web_session.h"
#include "services/notifier.h"
#include "services/notify_inbox.h"

namespace harvella::bench {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Takes its samples by value, so the sort leaves the caller's vector alone. With an even count it
// returns the upper of the two middle values: {1, 2, 3, 4} gives index 2, which is 3. No samples
// gives 0.
double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// CPU time of the calling thread: on a machine shared with builds, wall time
// also counts the waits for a core.
double threadCpuMicros() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  // Whole seconds and nanoseconds both become microseconds: 2 s and 500000 ns give 2000500.
  return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

struct Timing {
  double wall = 0;  // median wall time, microseconds
  double cpu = 0;   // median CPU time of this thread, microseconds
};

// Calls f untimed first, so cold caches and first-use setup stay out of the figures: reps / 20
// calls but at least 3, so 200 reps warm up with 10 and 20 reps with 3. Whatever f writes is
// therefore written by the warm-up calls too.
template <class F>
Timing timed(int reps, F&& f) {
  for (int i = 0; i < std::max(3, reps / 20); ++i) f();
  std::vector<double> wall, cpu;
  for (int i = 0; i < reps; ++i) {
    // The CPU clock is read outside the wall clock, so the CPU figure also carries the small cost
    // of the two clock reads and of storing the wall sample.
    const double c0 = threadCpuMicros();
    const auto start = SteadyClock::now();
    f();
    wall.push_back(std::chrono::duration<double, std::micro>(SteadyClock::now() - start).count());
    cpu.push_back(threadCpuMicros() - c0);
  }
  // The two medians are taken separately and may come from different repetitions.
  return {median(wall), median(cpu)};
}

constexpr int kBranches = 16;

// These three helpers are the one source of ids and addresses. The generated rows and the user
// accounts must agree on them exactly, or the benchmarked manager would match none of the history.
std::string branchId(int b) { return "branch-" + std::to_string(b); }
std::string manager(int b) { return "bm" + std::to_string(b) + "@bench.test"; }
std::string staff(int b, int k) {
  return "bs" + std::to_string(b) + "-" + std::to_string(k) + "@bench.test";
}

// "YYYY-MM-DDTHH:MM:SS.uuuuuuZ" for microseconds since the epoch.
std::string stamp(int64_t us) { return api::stampOfMicros(us); }

// One generated event: who it reaches. About six rows an event: the branch
// team, sometimes its area manager or a driver, and a branch, fulfilment,
// quality or operations role besides the two administrators' rows.
NotifyParams generateEvent(Rng& rng, int64_t n) {
  // Repeated entries are weights: half of the events are orders, and each other category gets one
  // in six. The priorities below work the same way, with normal and high at two in six.
  static const char* kCategories[] = {"order", "order", "order", "transfer", "waste", "exception"};
  static const char* kPriorities[] = {"low", "normal", "normal", "high", "high", "urgent"};
  static const Roles kRoleSets[] = {{},
                                    {"branch_manager"},
                                    {"store_manager"},
                                    {"store_manager", "store_staff"},
                                    {"ck_manager"},
                                    {"quality"},
                                    {"operations_manager"}};
  // The sequence of random draws fixes the history for a given seed. Adding, removing or
  // reordering a draw changes this event and those after it, so results stop being comparable with
  // earlier runs of the same seed.
  const int b = static_cast<int>(rng.below(kBranches));
  NotifyParams p;
  p.category = kCategories[rng.below(6)];
  p.priority = kPriorities[rng.below(6)];
  p.event_type = p.category + "_event";
  p.title = "Event " + std::to_string(n);
  p.message = "REF-" + std::to_string(n) + " at branch " + std::to_string(b);
  p.link = "/orders/" + std::to_string(n);
  p.branch_id = branchId(b);
  // Four events in five address the branch team, and half of those also an area manager. Integer
  // division puts four branches under one area manager: branches 4 to 7 share am1.
  if (rng.chance(0.8)) {
    p.emails = {manager(b), staff(b, 0), staff(b, 1)};
    if (rng.chance(0.5)) p.emails.push_back("am" + std::to_string(b / 4) + "@bench.test");
  }
  // Drawn independently of the team, so a driver can be the sole address, and about 16 events in
  // 100 (0.2 × 0.8) name no address at all and rely on their roles.
  if (rng.chance(0.2)) p.emails.push_back("driver" + std::to_string(rng.below(8)) + "@bench.test");
  p.roles = kRoleSets[rng.below(std::size(kRoleSets))];
  return p;
}

struct Loaded {
  int64_t rows = 0;
  // Covers the write transaction only; generating the rows beforehand is not counted.
  double seconds = 0;
};

// The history, oldest first over two years, in one write transaction of
// multi-row inserts. The bench manager's own rows are read except the
// newest `unreadOwn`; their role rows are read up to the last hundredth of
// the history (a "mark all read" then).
Loaded loadHistory(api::Db& db, int64_t total, uint64_t seed, int unreadOwn) {
  // Events and row ids draw from separate streams of the same seed (7 here, 8 below), so a change
  // in how ids are drawn cannot shift the events.
  Rng rng(mixSeed(seed, 7));
  // Generate first: which rows exist and when.
  std::vector<NotificationRow> rows;
  // The spare 16 leave room for the last event, which may push the count past the total before the
  // trim below.
  rows.reserve(static_cast<size_t>(total) + 16);
  for (int64_t n = 0; static_cast<int64_t>(rows.size()) < total; ++n)
    for (auto& r : buildRows(generateEvent(rng, n))) rows.push_back(std::move(r));
  // Cuts off the surplus rows of the last event, so the table gets exactly the requested number.
  rows.resize(static_cast<size_t>(total));
  int own = 0;
  std::vector<bool> read(rows.size(), false);
  // Walks from newest to oldest, counting the bench manager's own rows. With unreadOwn at 150, the
  // first 150 met stay unread and the 151st and older become read. Other people's rows keep false.
  // Testing i before decrementing it lets the unsigned index reach 0 without wrapping.
  for (size_t i = rows.size(); i-- > 0;)
    if (rows[i].recipient_email == manager(0)) read[i] = ++own > unreadOwn;
  const int64_t start = std::chrono::duration_cast<std::chrono::microseconds>(
                            (now() - std::chrono::hours(24 * 730)).time_since_epoch())
                            .count();
  // Even spacing over 730 days: a million rows lie 63.072 s apart, and the newest falls one step
  // before now. The LL suffix keeps the product in 64 bits, and the max avoids dividing by zero.
  const int64_t step = 730LL * 24 * 3600 * 1000000 / std::max<int64_t>(total, 1);

  const auto t0 = SteadyClock::now();
  db.storage().writeWithin(
      [&](api::Tx& tx) {
        // Placeholders in the column order of the INSERT below: id, created_at, updated_at, doc.
        // The doc placeholder depends on the engine, so it is asked for inside the transaction.
        const std::string tuple = "(?, ?, ?, " + api::dialect::docParam(tx.engine()) + ")";
        // Four parameters a row make 2000 a statement. Database engines cap the parameters of one
        // statement, so check that before raising this.
        constexpr size_t kChunk = 500;
        Rng ids(mixSeed(seed, 8));
        for (size_t at = 0; at < rows.size(); at += kChunk) {
          const size_t end = std::min(rows.size(), at + kChunk);
          std::string sql = "INSERT INTO notifications (id, created_at, updated_at, doc) VALUES ";
          api::Params params;
          params.reserve((end - at) * 4);
          for (size_t i = at; i < end; ++i) {
            nlohmann::json doc = notificationPayload(rows[i]);
            if (read[i]) doc["read"] = true;
            // The time comes from the row's position, so created_at order equals index order,
            // which the read flags and the cursor below both depend on.
            const std::string when = stamp(start + static_cast<int64_t>(i) * step);
            if (i > at) sql += ", ";
            sql += tuple;
            // Must follow the placeholder order. The ids come from the seeded stream, so the same
            // seed and row count give the same ids.
            params.insert(params.end(), {ids.uuid(), when, when, doc.dump()});
          }
          tx.execute(sql, params);
          // Reports about every 100,000 rows. A final short chunk can report as well: a load of
          // 300 rows gives 0 % 200 and prints once.
          if ((end / kChunk) % 200 == 0)
            std::fprintf(stderr, "  loaded %zu / %zu rows\n", end, rows.size());
        }
        // For a million rows this is index 990,000, leaving the newest 10,000 after the cursor.
        // Below 100 rows the subtraction removes nothing, and the cursor lies past the last row.
        const int64_t readBefore = total - total / 100;
        // The cursor uses the same time formula as the rows, so it equals the created_at of the
        // row at that index when there is one.
        tx.execute("INSERT INTO notification_cursors (reader_email, read_before) VALUES (?, ?)",
                   {manager(0), stamp(start + readBefore * step)});
      },
      std::chrono::minutes(60));
  Loaded l;
  l.rows = static_cast<int64_t>(rows.size());
  l.seconds = std::chrono::duration<double>(SteadyClock::now() - t0).count();
  return l;
}

}  // namespace

// Runs in a fixed order: accounts, history, statistics, in-process reads, HTTP, fan-out, query
// plans. The fan-out comes after the read timings because it adds notifications, which would
// otherwise change the table being measured. An exception inside the try ends the run with status
// 1.
int runNotificationBench(int argc, char** argv) {
  const auto [rows, reps, seed, url] = tableBenchArgs(argc, argv);
  // Declared before the App, so the directory outlives it and is still there while the App shuts
  // down.
  const ScratchDir dir("notify");
  int status = 0;
  try {
    App app(benchSettings(dir, url));
    api::Db& db = app.db();
    std::printf("harvella_bench notifications: engine %s, %lld rows, seed %llu\n",
                std::string(db.storage().engineName()).c_str(), static_cast<long long>(rows),
                static_cast<unsigned long long>(seed));

    // The people: the benchmarked branch manager of branch 0, an
    // administrator and a store manager for comparison, and the directory.
    auto userOf = [&](const std::string& email, const std::string& role,
                      const nlohmann::json& branches) {
      // The account is created through the auth service because it must sign in. The returned
      // token serves both the in-process user lookup and the HTTP session cookie.
      auto a = app.auth().createUser(email, "benchpass1", role, email);
      db.table("users").update(a.id, {{"assigned_branch_ids", branches}});
      return app.auth().signInWithPassword(email, "benchpass1").accessToken;
    };
    const std::string bmToken = userOf(manager(0), "branch_manager", {branchId(0)});
    const std::string adminToken = userOf("admin@bench.test", "admin", nlohmann::json::array());
    const std::string smToken = userOf("sm@bench.test", "store_manager", nlohmann::json::array());
    std::vector<nlohmann::json> directory;
    // Starts at 1 because branch 0's manager already has an account. These entries are plain user
    // records without a password, since nobody signs in with them.
    for (int b = 1; b < kBranches; ++b)
      directory.push_back({{"email", manager(b)},
                           {"app_role", "branch_manager"},
                           {"assigned_branch_ids", {branchId(b)}}});
    db.table("users").bulkCreate(directory);

    std::cerr << "loading " << rows << " notification rows in one transaction\n";
    // The manager keeps 150 unread rows of their own, more than the limit of 100 that the bell
    // operation passes below.
    const Loaded loaded = loadHistory(db, rows, seed, 150);
    std::printf("load: %lld rows in %.1f s (%.0f rows/s, one transaction, 500 rows per INSERT)\n",
                static_cast<long long>(loaded.rows), loaded.seconds,
                static_cast<double>(loaded.rows) / loaded.seconds);
    // Refreshes the planner's statistics after the bulk load, so the timed queries are planned for
    // the table at its full size.
    db.storage().writeWithin([](api::Tx& tx) { tx.execute("ANALYZE"); }, std::chrono::minutes(10));

    const auto me = app.auth().me(bmToken);
    const InboxReader reader = inboxReader(me);
    int64_t visible = 0, unread = 0;
    // Both counts are made in one read transaction, so they describe the same state of the table.
    db.readOnly("bench", [&](api::Records& r) {
      visible = inboxCount(r, reader, InboxTab::All);
      unread = unreadCount(r, reader);
    });
    std::printf("branch manager of branch 0: %lld of the rows are theirs, %lld unread\n",
                static_cast<long long>(visible), static_cast<long long>(unread));

    // --- in process: the reads each request makes --------------------------------
    std::printf("\nin process (median of %d; the reads of one request in its read transaction)\n",
                reps);
    std::printf("%-44s %12s %10s\n", "operation", "median us", "cpu us");
    auto inProcess = [&](const char* name, const nlohmann::json& user,
                         const std::function<void(api::Records&, const InboxReader&)>& op) {
      // The reader is built once, outside the timed call, so the figures cover opening the read
      // transaction and the reads themselves.
      const InboxReader who = inboxReader(user);
      const Timing t =
          timed(reps, [&] { db.readOnly("bench", [&](api::Records& r) { op(r, who); }); });
      std::printf("%-44s %12.0f %10.0f\n", name, t.wall, t.cpu);
      return t.wall;
    };
    const auto bell = [](api::Records& r, const InboxReader& who) { (void)bellState(r, who, 100); };
    // The panel reads the eight newest rows and an unread count limited to 1000.
    const auto panel = [](api::Records& r, const InboxReader& who) {
      (void)inboxRows(r, who, InboxTab::All, 8);
      (void)unreadCount(r, who, 1000);
    };
    // The page reads 50 rows and asks for both tab counts in one call, each with a limit of 1000.
    const auto page = [](api::Records& r, const InboxReader& who) {
      (void)inboxRows(r, who, InboxTab::All, 50);
      (void)inboxCounts(r, who, {{InboxTab::Unread, 1000}, {InboxTab::All, 1000}});
    };
    const auto admin = app.auth().me(adminToken);
    const auto sm = app.auth().me(smToken);
    // This figure and the page's are kept for the targets table near the end; the other operations
    // are only printed.
    const double bellUs = inProcess("bell count (branch manager)", me, bell);
    inProcess("bell panel (branch manager)", me, panel);
    const double pageUs = inProcess("page, All tab (branch manager)", me, page);
    inProcess("bell count (administrator)", admin, bell);
    inProcess("page, All tab (administrator)", admin, page);
    inProcess("bell count (store manager)", sm, bell);
    inProcess("page, All tab (store manager)", sm, page);

    // --- over HTTP --------------------------------------------------------------------
    RunningServer server(app);
    // Port 0 lets the system choose a free port, and bind returns the one chosen. Binding comes
    // before the thread starts, so the client below has a port to connect to.
    const int port = server.bind("127.0.0.1", 0);
    // Serving occupies its thread until stop is called, so it gets one of its own.
    std::thread t([&] { server.serve(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    httplib::Client cli("127.0.0.1", port);
    // One kept-alive connection serves all the requests, so the timings leave out a TCP handshake
    // for each.
    cli.set_keep_alive(true);
    // Turns off Nagle's algorithm, which can hold back small packets and add waits unrelated to
    // the server's work.
    cli.set_tcp_nodelay(true);
    auto cookie = [](const std::string& token) {
      return httplib::Headers{{"Cookie", std::string(web::kSessionCookie) + "=" + token}};
    };
    auto get = [&](const std::string& path, const httplib::Headers& h) {
      int st = 0;
      // Only wall time is kept: the server works on other threads, so this thread's CPU time would
      // miss it. The status is that of the last repetition, or 0 when no response came.
      const double us = timed(reps, [&] {
                          auto res = cli.Get(path, h);
                          st = res ? res->status : 0;
                        }).wall;
      return std::make_pair(us, st);
    };
    // Measured first because later rows are divided by it: a 1500 us page against a 300 us health
    // check prints 5.0.
    const double base = get("/healthz", {}).first;
    std::printf(
        "\nover HTTP (median of %d requests, one kept-alive connection; /healthz %.0f us)\n", reps,
        base);
    std::printf("%-44s %8s %12s %8s\n", "request", "status", "median us", "ratio");
    double bellHttp = 0, pageHttp = 0;
    for (const auto& [label, path, token] :
         std::vector<std::tuple<std::string, std::string, std::string>>{
             {"bell (branch manager)", "/notifications/bell", bmToken},
             {"panel (branch manager)", "/notifications/panel", bmToken},
             {"page (branch manager)", "/notifications", bmToken},
             {"page, Unread tab (branch manager)", "/notifications?tab=unread", bmToken},
             {"page, Waste tab (branch manager)", "/notifications?tab=waste", bmToken},
             {"bell (administrator)", "/notifications/bell", adminToken},
             {"page (administrator)", "/notifications", adminToken},
             {"bell (store manager)", "/notifications/bell", smToken},
             {"page (store manager)", "/notifications", smToken},
         }) {
      const auto [us, st] = get(path, cookie(token));
      std::printf("%-44s %8d %12.0f %8.1f\n", label.c_str(), st, us, us / base);
      // Matched by label text, so renaming either label in the list above leaves its HTTP figure
      // in the targets at 0.
      if (label == "bell (branch manager)") bellHttp = us;
      if (label == "page (branch manager)") pageHttp = us;
    }
    // Stop must come before join: serve returns only after it, and join would otherwise wait
    // forever.
    server.stop();
    t.join();

    // --- fan-out -------------------------------------------------------------------------
    Emails people;
    for (int i = 0; i < 200; ++i) people.push_back("fan" + std::to_string(i) + "@bench.test");
    // A fifth of the repetitions but at least 20, as each one writes 202 rows: 200 reps give 40
    // events.
    const int fanReps = std::max(20, reps / 5);
    const Timing fan = timed(fanReps, [&] {
      notifierFor(db).notifyUsers({.emails = people,
                                   .title = "Fan-out",
                                   .message = "200 people",
                                   .category = "order",
                                   .event_type = "order_delivered",
                                   .priority = "urgent",
                                   .link = "/orders/x",
                                   .branch_id = branchId(3)});
    });
    // The event count includes the warm-up calls, which write as well: 40 timed events plus 3 make
    // 43. This repeats the warm-up formula in timed, so the two must change together.
    std::printf(
        "\nfan-out of one event to 200 people (202 rows, one write transaction): median "
        "%.0f us, CPU %.0f us (%d events)\n",
        fan.wall, fan.cpu, fanReps + std::max(3, fanReps / 20));

    // The limits are printed for comparison only; exceeding one does not change the exit status.
    std::printf("\ntargets (branch manager, median):\n");
    std::printf("  bell count   in process %6.0f us, over HTTP %6.0f us  (<= 2000 us)\n", bellUs,
                bellHttp);
    std::printf("  page         in process %6.0f us, over HTTP %6.0f us  (<= 5000 us)\n", pageUs,
                pageHttp);

    // How the engine runs the bell's statements.
    std::printf("\nquery plans (branch manager):\n");
    // EXPLAIN QUERY PLAN is SQLite syntax, so on another engine only the heading is printed.
    if (db.storage().engine() == api::Engine::Sqlite) {
      db.readOnly("bench", [&](api::Records& r) {
        // The statements are spelled out here, so a change to the inbox queries must be repeated
        // by hand for the plans to stay representative. SQLite's json_extract returns JSON false
        // as 0, hence the comparison with 0.
        const std::string unreadDirect =
            "SELECT 1 FROM notifications WHERE json_extract(doc,'$.recipient_email') = ? AND "
            "json_extract(doc,'$.read') = 0";
        const std::string listDirect =
            "SELECT id FROM notifications WHERE json_extract(doc,'$.recipient_email') = ? ORDER BY "
            "created_at DESC LIMIT 50";
        // Asks for an empty recipient_email, so a row that names both a role and a person is left
        // to the direct queries.
        const std::string roleBranch =
            "SELECT id FROM notifications WHERE json_extract(doc,'$.recipient_role') = ? AND "
            "json_extract(doc,'$.recipient_email') = '' AND json_extract(doc,'$.branch_id') = ? "
            "ORDER BY created_at DESC LIMIT 50";
        for (const auto& [name, sql, params] :
             std::vector<std::tuple<std::string, std::string, api::Params>>{
                 {"unread direct rows", unreadDirect, {manager(0)}},
                 {"direct rows, newest first", listDirect, {manager(0)}},
                 {"role rows of a branch, newest first",
                  roleBranch,
                  {"branch_manager", branchId(0)}}}) {
          std::printf("  %s\n", name.c_str());
          // Column 3 of SQLite's plan output is the readable detail text, after the id, the parent
          // and an unused column.
          for (const auto& row : r.tx().query("EXPLAIN QUERY PLAN " + sql, params))
            std::printf("      %s\n", api::text(row, 3).c_str());
        }
      });
    }
  } catch (const std::exception& e) {
    std::cerr << "harvella_bench notifications: " << e.what() << "\n";
    status = 1;
  }
  return status;
}

}  // namespace harvella::bench
