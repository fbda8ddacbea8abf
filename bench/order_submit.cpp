// Order submission benchmark: an orders table with a long history (200,000
// orders by default, from the generator), then
//   * a store order of 40 lines placed through the submission itself (the
//     unit of work with its reads, the reference counter, the insert and the
//     audit entry: the server's own time, no HTTP), and the same order posted
//     to the running server the way the page posts it;
//   * the new-order page with the whole catalog (the chain's 130 items, then
//     a catalog of --items items, the largest the page reads).
// Each figure is a median (and p95) of single calls; HTTP figures are also
// given as ratios to /healthz measured in the same run.
//
//   harvella_bench orders-submit [--orders 200000] [--reps 200] [--items 2000]
//
// SQLite in a temporary directory, removed afterwards.
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <thread>

#include "api/db.h"
#include "api/records.h"
#include "base/clock.h"
#include "generator.h"
#include "lib/items/pack_units.h"
#include "lib/orders/order_gate.h"
#include "server/app.h"
#include "server/routes.h"
#include "server/web_session.h"
#include "workflow/order_create.h"

namespace harvella::bench {

namespace {

using Steady = std::chrono::steady_clock;

struct Figures {
  double p50 = 0, p95 = 0;
};

Figures figures(std::vector<double> t) {
  std::sort(t.begin(), t.end());
  return {t[t.size() / 2], t[std::min(t.size() - 1, t.size() * 95 / 100)]};
}

double micros(Steady::time_point a, Steady::time_point b) {
  return std::chrono::duration<double, std::micro>(b - a).count();
}

// Every branch orders on every day, so that each call can take a new day.
void openEveryDay(api::Db& db) {
  db.transact("bench.branches", [&](api::Records& r) {
    for (auto& b : r.select("branches", {.limit = 0}))
      r.update("branches", b["id"], {{"allowed_store_order_days", {0, 1, 2, 3, 4, 5, 6}}});
  });
}

}  // namespace

int runOrderSubmitBench(int argc, char** argv) {
  int64_t orders = 200'000;
  int reps = 200, items = 2000;
  bool keep = false;
  for (int i = 2; i < argc; ++i)
    if (std::string(argv[i]) == "--keep") keep = true;
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--orders") orders = std::stoll(argv[i + 1]);
    if (a == "--reps") reps = std::stoi(argv[i + 1]);
    if (a == "--items") items = std::stoi(argv[i + 1]);
  }
  const auto dir = std::filesystem::temp_directory_path() /
                   ("harvella-order-bench-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  Settings s;
  s.dataDir = dir;
  s.fastHashing = true;
  App app(s);
  api::Db& db = app.db();

  // The history.
  Generator gen(42);
  db.transact("bench.master", [&](api::Records& r) {
    for (const auto& b : gen.branches()) r.insert("branches", b, b["id"]);
    for (const auto& it : gen.items()) r.insert("items", it, it["id"]);
  });
  openEveryDay(db);
  const auto load0 = Steady::now();
  for (int64_t done = 0; done < orders;) {
    std::vector<nlohmann::json> rows;
    const int64_t n = std::min<int64_t>(5000, orders - done);
    for (int64_t i = 0; i < n; ++i) rows.push_back(gen.order(static_cast<uint64_t>(done + i)));
    db.transact("bench.load", [&](api::Records& r) { r.insertMany("orders", std::move(rows)); });
    done += n;
  }
  std::printf("loaded %lld orders in %.1f s\n", static_cast<long long>(orders),
              micros(load0, Steady::now()) / 1e6);

  // Forty store items for the order, packed ones in whole packs.
  std::vector<PostedLine> lines;
  for (size_t idx : gen.itemsOfSource("Store")) {
    const auto& item = gen.items()[idx];
    const bool packed = isPacked(item);
    lines.push_back({item["id"].get<std::string>(), packed ? "2" : "3", packed});
    if (lines.size() == 40) break;
  }
  if (lines.size() < 40) {
    std::cerr << "the generator has fewer than 40 store items\n";
    return 1;
  }
  const auto& branches = gen.branches();
  // Each call orders for a branch on a day after the history, at 11:30.
  const TimePoint firstDay = historyStart() +
                             std::chrono::days(orders / Generator::kOrderSlotsPerDay + 2) +
                             std::chrono::hours(11) + std::chrono::minutes(30);
  int64_t slot = 0;
  auto nextSlot = [&]() {
    const int64_t b = slot % static_cast<int64_t>(branches.size());
    const TimePoint at = firstDay + std::chrono::days(slot / static_cast<int64_t>(branches.size()));
    ++slot;
    setClock(std::make_shared<FixedClock>(at));
    return branches[static_cast<size_t>(b)]["id"].get<std::string>();
  };

  app.auth().createUser("bench@example.com", "benchpass1", "super_admin", "Bench Admin");
  auto session = app.auth().signInWithPassword("bench@example.com", "benchpass1");
  const nlohmann::json admin = {
      {"id", session.account.id}, {"email", "bench@example.com"}, {"app_role", "super_admin"}};

  // 1. The submission itself.
  std::vector<double> service;
  for (int i = 0; i < reps + 10; ++i) {
    const workflow::OrderSubmission in{.branchId = nextSlot(), .lines = lines, .notes = ""};
    const auto t0 = Steady::now();
    auto done = workflow::submitOrder({.db = db, .user = admin}, STORE_ORDER_KIND, in);
    const auto t1 = Steady::now();
    if (i >= 10) service.push_back(micros(t0, t1));
  }

  // 2. Over HTTP, as the page posts it.
  RunningServer server(app);
  const int port = server.bind("127.0.0.1", 0);
  std::thread serving([&] { server.serve(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  httplib::Client cli("127.0.0.1", port);
  cli.set_keep_alive(true);
  cli.set_tcp_nodelay(true);
  // A session opened at the bench clock's present: the days of the run lie
  // years after the real one, where a session opened now has long expired.
  httplib::Headers h, post;
  auto signIn = [&] {
    const auto s = app.auth().signInWithPassword("bench@example.com", "benchpass1");
    const std::string csrf = web::signedCsrfToken(s.accessToken, app.auth().signingKey());
    std::string cookies = web::kSessionCookie;
    cookies += "=" + s.accessToken + "; ";
    cookies += web::csrfCookieName(false);
    cookies += "=" + csrf;
    h = {{"Cookie", cookies}};
    post = {{"Cookie", cookies}, {"X-CSRF-Token", csrf}, {"HX-Request", "true"}};
  };
  auto timedGet = [&](const std::string& path, int n, int& status) {
    std::vector<double> t;
    for (int i = 0; i < n; ++i) {
      const auto t0 = Steady::now();
      auto res = cli.Get(path, h);
      t.push_back(micros(t0, Steady::now()));
      status = res ? res->status : 0;
    }
    return figures(t);
  };
  int st = 0;
  const Figures health = timedGet("/healthz", reps, st);
  signIn();

  std::vector<double> http;
  size_t bodyBytes = 0;
  int postStatus = 0;
  for (int i = 0; i < reps + 10; ++i) {
    std::string body = "branch_id=" + nextSlot();
    for (const auto& l : lines)
      body += "&item_id=" + l.itemId + "&qty=" + l.qty + "&in_packs=" + (l.inPacks ? "1" : "0");
    bodyBytes = body.size();
    const auto t0 = Steady::now();
    auto res = cli.Post("/store-orders/new", post, body, "application/x-www-form-urlencoded");
    const auto t1 = Steady::now();
    postStatus = res ? res->status : 0;
    if (!res || res->get_header_value("HX-Redirect").rfind("/orders/", 0) != 0) {
      std::cerr << "submission failed: " << postStatus << " "
                << (res ? res->get_header_value("HX-Trigger") : std::string()) << "\n";
      return 1;
    }
    if (i >= 10) http.push_back(micros(t0, t1));
  }

  // 3. The new-order page with the whole catalog.
  // The day after the last one ordered for: every branch may order again.
  setClock(std::make_shared<FixedClock>(
      firstDay + std::chrono::days(slot / static_cast<int64_t>(branches.size()) + 1)));
  signIn();
  const std::string page = "/store-orders/new?branch_id=" + branches[0]["id"].get<std::string>();
  const Figures chainPage = timedGet(page, reps, st);
  const int chainStatus = st;
  if (auto res = cli.Get(page, h); !res || res->body.find("Submit Order") == std::string::npos) {
    std::cerr << "the new-order page did not show the picker\n";
    return 1;
  }
  std::vector<nlohmann::json> extra;
  for (int i = static_cast<int>(gen.items().size()); i < items; ++i)
    extra.push_back({{"item_code", "BN-" + std::to_string(100000 + i)},
                     {"name_en", "Bench item " + std::to_string(i)},
                     {"category", i % 2 ? "General" : "Beverage"},
                     {"source_type", "Store"},
                     {"unit", "Pcs"},
                     {"active", true}});
  if (!extra.empty()) db.table("items").bulkCreate(extra);
  const Figures bigPage = timedGet(page, reps, st);

  // 4. The order page of one of the orders just placed (40 lines), with a
  // timeline of 15 entries and two revisions, as a browser fetches it.
  const std::string orderId = [&] {
    auto rows = db.table("orders").filter({{"branch_id", branches[0]["id"]}}, "-created_date", 1);
    return rows.empty() ? std::string() : rows[0]["id"].get<std::string>();
  }();
  db.transact("bench.timeline", [&](api::Records& r) {
    auto order = r.getForUpdate("orders", orderId);
    nlohmann::json timeline = nlohmann::json::array();
    const char* steps[] = {"Pending Area Manager Review", "Pending Store Manager Review",
                           "Approved by Store Manager", "Driver Assigned", "Preparing"};
    for (int i = 0; i < 15; ++i)
      timeline.push_back({{"status", steps[i % 5]},
                          {"at", "2026-04-26T0" + std::to_string(i % 10) + ":00:00.000Z"},
                          {"by_email", "bench@example.com"},
                          {"notes", "step " + std::to_string(i)}});
    for (int i = 0; i < 2; ++i) {
      auto rev = r.insert("revision_diffs", {{"entity_id", orderId},
                                             {"workflow", "order"},
                                             {"stage", "area_manager_review"},
                                             {"decision", "approved_with_changes"},
                                             {"summary_text", "1 reduced"},
                                             {"line_diffs", nlohmann::json::array()}});
      timeline[static_cast<size_t>(i)]["revision_diff_id"] = rev["id"];
    }
    r.update("orders", orderId, {{"status_timeline", timeline}, {"status", "Preparing"}});
  });
  h.emplace("Accept-Encoding", "br, gzip");
  const std::string orderPage = "/orders/" + orderId;
  if (auto res = cli.Get(orderPage, h); !res || res->status != 200) {
    std::cerr << "the order page did not answer 200\n";
    return 1;
  }
  const Figures detailPage = timedGet(orderPage, reps, st);
  const Figures listPage = timedGet("/store-orders", reps, st);
  const int listStatus = st;
  const Figures filteredList = timedGet(
      "/store-orders?status=Preparing&branch=" + branches[1]["id"].get<std::string>(), reps, st);

  std::printf(
      "\norders in the table: %lld (+ %lld placed by this run); median and p95 of %d calls\n",
      static_cast<long long>(orders), static_cast<long long>(slot), reps);
  std::printf("%-52s %10s %10s %8s\n", "operation", "p50 us", "p95 us", "x health");
  std::printf("%-52s %10.0f %10.0f %8s\n", "GET /healthz (the HTTP round trip)", health.p50,
              health.p95, "1.0");
  const Figures sv = figures(service), hp = figures(http);
  std::printf("%-52s %10.0f %10.0f %8.1f\n", "submit 40 lines: submitOrder + audit (no HTTP)",
              sv.p50, sv.p95, sv.p50 / health.p50);
  std::printf(
      "%-52s %10.0f %10.0f %8.1f\n",
      ("POST /store-orders/new, 40 lines (" + std::to_string(bodyBytes) + " B form)").c_str(),
      hp.p50, hp.p95, hp.p50 / health.p50);
  std::printf("%-52s %10.0f %10.0f %8.1f   status %d\n",
              ("GET new-order page, " + std::to_string(gen.items().size()) + " items").c_str(),
              chainPage.p50, chainPage.p95, chainPage.p50 / health.p50, chainStatus);
  std::printf("%-52s %10.0f %10.0f %8.1f   status %d\n",
              ("GET new-order page, " + std::to_string(items) + " items").c_str(), bigPage.p50,
              bigPage.p95, bigPage.p50 / health.p50, st);
  std::printf("%-52s %10.0f %10.0f %8.1f   status %d\n",
              "GET order page, 40 lines, 15 events (br, gzip)", detailPage.p50, detailPage.p95,
              detailPage.p50 / health.p50, st);
  std::printf("%-52s %10.0f %10.0f %8.1f   status %d\n", "GET /store-orders, first page (br, gzip)",
              listPage.p50, listPage.p95, listPage.p50 / health.p50, listStatus);
  std::printf("%-52s %10.0f %10.0f %8.1f   status %d\n",
              "GET /store-orders, one status and branch (br, gzip)", filteredList.p50,
              filteredList.p95, filteredList.p50 / health.p50, st);
  std::printf(
      "targets: submission p50 <= 5000 us, new-order page p50 <= 10000 us, order page and "
      "lists p50 <= 5000 us\n");

  setClock(nullptr);
  server.stop();
  serving.join();
  if (keep)
    std::printf("kept %s\n", dir.c_str());
  else
    std::filesystem::remove_all(dir);
  return 0;
}

}  // namespace harvella::bench
