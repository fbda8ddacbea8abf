// Route benchmark: the real server on a loopback port, pages requested with a
// signed-in session. Figures are medians of repeated requests, reported also
// as ratios to /healthz measured in the same run (the HTTP round trip).
//   harvella_bench routes [--items 5000] [--reps 200]
#include "server/routes.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <thread>

#include "server/app.h"
#include "server/web_session.h"

namespace harvella::bench {

namespace {

// Returns the middle of the sorted times; with an even count it is the upper of the two middle
// values, so 200 requests give element 100. status carries only the last request's result back to
// the caller. reps must be at least 1, because the result is read from the sorted list by index.
double medianMicros(httplib::Client& cli, const std::string& path, const httplib::Headers& h,
                    int reps, int& status) {
  std::vector<double> t;
  for (int i = 0; i < reps; ++i) {
    auto start = std::chrono::steady_clock::now();
    auto res = cli.Get(path, h);
    auto end = std::chrono::steady_clock::now();
    // A request that got no response at all is recorded as status 0, and its time still counts
    // towards the median.
    status = res ? res->status : 0;
    t.push_back(std::chrono::duration<double, std::micro>(end - start).count());
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

}  // namespace

int runRouteBench(int argc, char** argv) {
  int items = 5000, reps = 200, audit = 200000;
  // Options are read as name and value pairs starting at argv[2]. The i + 1 bound drops a last
  // name that has no value, and a pair with an unknown name is passed over. std::stoi throws when
  // a value does not start with a number.
  for (int i = 2; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--items") items = std::stoi(argv[i + 1]);
    if (a == "--reps") reps = std::stoi(argv[i + 1]);
    if (a == "--audit") audit = std::stoi(argv[i + 1]);
  }
  // The process id keeps two runs at the same time out of each other's data; the removal below
  // clears what an earlier process with the same id may have left.
  auto dir = std::filesystem::temp_directory_path() /
             ("harvella-route-bench-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  Settings s;
  s.dataDir = dir;
  s.fastHashing = true;
  s.readEnvironment();
  App app(s);
  app.auth().createUser("bench@example.com", "benchpass1", "super_admin", "Bench Admin");
  auto session = app.auth().signInWithPassword("bench@example.com", "benchpass1");
  // One branch so the dashboard does not send the administrator to setup.
  app.db().table("branches").create({{"name", "Bench Branch"}, {"code", "BB01"}});

  RunningServer server(app);
  // Port 0 lets the system pick a free port, and bind returns the one it picked, which the client
  // needs.
  const int port = server.bind("127.0.0.1", 0);
  std::thread t([&] { server.serve(); });
  // Gives the serving thread time to enter its loop before the first request, so that start-up is
  // not measured.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  httplib::Client cli("127.0.0.1", port);
  // One connection is reused for the requests, so its set-up does not weigh on each figure.
  cli.set_keep_alive(true);
  cli.set_tcp_nodelay(true);
  httplib::Headers h = {{"Cookie", std::string(web::kSessionCookie) + "=" + session.accessToken}};

  const std::vector<std::string> pages = {
      "/login", "/", "/master/items", "/master/branches", "/master/users", "/audit", "/stock"};
  // As a browser asks: with Accept-Encoding, so the answer is compressed.
  httplib::Headers hz = h;
  hz.emplace("Accept-Encoding", "br, gzip");
  const std::vector<std::string> extra = {"/master/items?q=item+42", "/master/items?page=40",
                                          "/audit?page=100", "/audit?q=update"};
  // Called once per stage as the database grows. Each call measures /healthz again, so a page's
  // ratio compares it with the round trip of the same stage: 900 us against a base of 300 us
  // prints 3.0.
  auto runAll = [&](const char* label) {
    int st = 0;
    const double base = medianMicros(cli, "/healthz", {}, reps, st);
    std::printf("\n%s (median of %d requests; ratio to /healthz %.0f us)\n", label, reps, base);
    std::printf("%-26s %8s %10s %8s %12s\n", "page", "status", "median us", "ratio", "br/gzip us");
    std::vector<std::string> all = pages;
    all.insert(all.end(), extra.begin(), extra.end());
    for (const auto& p : all) {
      const double m = medianMicros(cli, p, h, reps, st);
      int stz = 0;
      const double mz = medianMicros(cli, p, hz, reps, stz);
      std::printf("%-26s %8d %10.0f %8.1f %12.0f\n", p.c_str(), st, m, m / base, mz);
    }
  };
  runAll("empty database");

  std::vector<nlohmann::json> rows;
  for (int i = 0; i < items; ++i)
    rows.push_back({{"item_code", "BN-" + std::to_string(100000 + i)},
                    {"name_en", "Bench item " + std::to_string(i)},
                    {"category", i % 2 ? "General" : "Beverage"},
                    {"source_type", i % 3 ? "Store" : "Central Kitchen"},
                    {"unit", "Pcs"},
                    {"active", true}});
  app.db().table("items").bulkCreate(rows);
  runAll((std::to_string(items) + " items").c_str());

  // The audit log of a busy chain: newest first, one page at a time.
  for (int done = 0; done < audit;) {
    // Rows go in by batches of up to 5000, which bounds the memory held at once; done runs on
    // across batches, so 200000 entries take 40 of them.
    std::vector<nlohmann::json> entries;
    for (int i = 0; i < 5000 && done < audit; ++i, ++done) {
      char at[32];
      // The fields come from remainders of done: 13 gives month 2, day 14, time 13:13. Days stop
      // at 28, so the date exists in every month. Insertion order is not time order, since entry
      // 12 falls back to month 1.
      std::snprintf(at, sizeof at, "2026-%02d-%02dT%02d:%02d:00Z", 1 + done % 12, 1 + done % 28,
                    done % 24, done % 60);
      entries.push_back({{"user_email", "user" + std::to_string(done % 300) + "@bench.test"},
                         {"module", done % 2 ? "Orders" : "Users"},
                         {"action", "update"},
                         {"reference_number", "REF-" + std::to_string(done)},
                         {"branch_id", "b" + std::to_string(done % 100)},
                         {"action_at", at}});
    }
    app.db().table("audit_log").bulkCreate(entries);
  }
  runAll((std::to_string(items) + " items, " + std::to_string(audit) + " audit entries").c_str());

  // stop() must come before join(), which waits for serve() to return.
  server.stop();
  t.join();
  std::filesystem::remove_all(dir);
  return 0;
}

}  // namespace harvella::bench
