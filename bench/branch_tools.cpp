// Branch tools benchmark: 5,000 SKUs, 100 branches, 20,000 prices and 50,000
// availability rows, and the pages of the branch tools as a browser fetches
// them (Accept-Encoding, kept-alive connections from several clients at
// once), each beside /healthz in the same run: the branch menu, the matrix,
// pricing health after a catalog change and cached; and a 2,000-rule
// template applied in one transaction.
//
//   harvella_bench branch-tools [--skus N] [--branches N] [--reps N] [--clients N]
//                               [--url postgresql://…]
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>

#include "api/dialect.h"
#include "api/records.h"
#include "scratch.h"
#include "server/app.h"
#include "server/routes.h"
#include "server/web_session.h"
#include "services/branch_templates.h"
#include "services/pricing_store.h"

namespace harvella::bench {

namespace {

using SteadyClock = std::chrono::steady_clock;
using nlohmann::json;

// Loaders pick an entry with i % 6, so that divisor has to follow the length of this array. SKU 7,
// for example, gets "Tea".
const char* kCategories[] = {"Coffee", "Tea", "Bakery", "Cold Drinks", "Retail", "Desserts"};

}  // namespace

// Works in three stages that build on each other: bulk load and ANALYZE, template applies called
// directly on the database, then pages fetched from a server running in this same process. The
// later stages rely on row ids the loaders generate, such as b-4, b-50 and sku-7, so a change to
// the id scheme or the default sizes has to be carried through to them. Returns 0, or 1 when an
// exception ends the run.
int runBranchToolsBench(int argc, char** argv) {
  int64_t skus = 5000, branches = 100;
  int reps = 100, clients = 8;
  std::string url;
  // The bound i + 1 < argc means a flag is looked at only when a value follows it. A flag in last
  // place is ignored, and so are unknown arguments.
  for (int i = 1; i + 1 < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--skus")
      skus = std::stoll(argv[++i]);
    else if (a == "--branches")
      branches = std::stoll(argv[++i]);
    else if (a == "--reps")
      reps = std::stoi(argv[++i]);
    else if (a == "--clients")
      clients = std::stoi(argv[++i]);
    else if (a == "--url")
      url = argv[++i];
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // lines as they come, also into a pipe
  // Declared outside the try block so that it outlives App, whose settings are built from it: App
  // is destroyed when the block ends, the directory only when the function returns.
  const ScratchDir dir("branch-tools");
  int status = 0;
  try {
    App app(benchSettings(dir, url));
    api::Db& db = app.db();
    const auto t0 = SteadyClock::now();
    // The type tests run in order, so multiples of ten win over multiples of three: b-30 is an
    // airport branch, b-33 a mall branch and b-31 a plain one.
    loadDocs(db, "branches", branches, [&](int64_t i) {
      return std::make_pair("b-" + std::to_string(i),
                            json{{"name", "Branch " + std::to_string(1000 + i)},
                                 {"code", "B" + std::to_string(i)},
                                 {"branch_type", i % 10 == 0 ? "Airport Branch"
                                                 : i % 3     ? "Branch"
                                                             : "Mall Branch"},
                                 {"active", true},
                                 {"pos_enabled", i % 17 != 0},
                                 {"supports_delivery", i % 2 == 0}});
    });
    // The code is 100000 plus the index, and the template rules below build their codes with the
    // same formula to hit these rows. Every fiftieth SKU is inactive.
    loadDocs(db, "sales_sku", skus, [&](int64_t i) {
      return std::make_pair("sku-" + std::to_string(i),
                            json{{"sales_sku_code", "POS-" + std::to_string(100000 + i)},
                                 {"name_en", "Item " + std::to_string(i)},
                                 {"category", kCategories[i % 6]},
                                 {"sku_type", "simple_direct"},
                                 {"active", i % 50 != 0}});
    });
    // 20,000 prices: POS and Delivery defaults of every SKU, 10,000 overrides.
    loadDocs(db, "channel_prices", 20000, [&](int64_t i) {
      json doc = {{"price", 10 + i % 13}, {"currency", "SAR"}, {"active", true}};
      // With 5,000 SKUs, rows 0 to 4999 are the Branch defaults and 5000 to 9999 the Delivery
      // defaults, one per SKU and channel. Row 5003 is therefore the Delivery default of sku-3.
      if (i < 2 * skus && i < 10000) {
        doc["sales_sku_id"] = "sku-" + std::to_string(i % skus);
        doc["channel_type"] = i < skus ? "Branch" : "Delivery";
        doc["branch_id"] = nullptr;
      } else {
        // k counts the overrides from zero. Each full pass over the SKUs moves on by seven
        // branches and k % 7 spreads rows within the seven: k = 5003 gives sku-3, channel Branch,
        // and 1 * 7 % 100 + 5 = b-12. At the default sizes the overrides cover b-0 to b-13.
        const int64_t k = i - 10000;
        doc["sales_sku_id"] = "sku-" + std::to_string(k % skus);
        doc["channel_type"] = k % 3 ? "Branch" : "Delivery";
        doc["branch_id"] = "b-" + std::to_string(k / skus * 7 % branches + k % 7);
      }
      return std::make_pair("p-" + std::to_string(i), doc);
    });
    // Passes over the SKUs alternate between the channels, and each pair of passes moves to the
    // next ten branches. Row 25003 is in pass 5, so it is Delivery for sku-3 at 5 / 2 * 10 + 3 =
    // b-23. At the default sizes no SKU, channel and branch combination repeats, and the rows end
    // at b-49.
    loadDocs(db, "channel_availability", 50000, [&](int64_t i) {
      return std::make_pair("a-" + std::to_string(i),
                            json{{"sales_sku_id", "sku-" + std::to_string(i % skus)},
                                 {"channel_type", i / skus % 2 ? "Delivery" : "Branch"},
                                 {"branch_id", "b-" + std::to_string(i / skus / 2 * 10 + i % 10)},
                                 {"is_available", false}});
    });
    // Gathers planner statistics after the bulk load, so that the queries timed below are planned
    // for the full tables. It is allowed ten minutes, since it runs over everything just loaded.
    db.storage().writeWithin([](api::Tx& tx) { tx.execute("ANALYZE"); }, std::chrono::minutes(10));
    std::printf(
        "harvella_bench branch-tools: engine %s, %lld SKUs, %lld branches, 20000 prices, "
        "50000 availability rows; load %.1f s\n",
        std::string(db.storage().engineName()).c_str(), static_cast<long long>(skus),
        static_cast<long long>(branches),
        std::chrono::duration<double>(SteadyClock::now() - t0).count());

    // A 2,000-rule template, applied in one transaction.
    json rules = json::array();
    // Covers POS-100000 to POS-101999, so at least 2,000 SKUs must be loaded for every code to
    // exist. Every fourth rule switches its SKU off, and as those indexes are even, they are all
    // Delivery rules.
    for (int i = 0; i < 2000; ++i)
      rules.push_back({{"sales_sku_code", "POS-" + std::to_string(100000 + i)},
                       {"channel_type", i % 2 ? "Branch" : "Delivery"},
                       {"price", 12.5},
                       {"is_available", i % 4 != 0}});
    const std::string templateId =
        db.table("branch_templates").create({{"name", "Bench"}, {"rules", rules}})["id"];
    std::vector<double> applies;
    // Uses b-50 to b-54, which at the default sizes have neither price overrides nor availability
    // rows from the loaders. Each apply therefore starts on a branch without rows of its own.
    for (int i = 0; i < 5; ++i) {
      const auto start = SteadyClock::now();
      db.transact("apply", [&](api::Records& r) {
        return catalog::applyTemplate(r, templateId, "b-" + std::to_string(50 + i), true);
      });
      applies.push_back(
          std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count());
    }
    // b-50 received its rows in the first round of the loop above, so this run meets existing
    // ones. It is a single sample, not a median.
    const auto startAgain = SteadyClock::now();
    db.transact("apply", [&](api::Records& r) {
      return catalog::applyTemplate(r, templateId, "b-50", true);
    });
    const double again =
        std::chrono::duration<double, std::milli>(SteadyClock::now() - startAgain).count();
    std::printf(
        "\n2,000-rule template apply, one transaction: median %.0f ms onto a fresh branch "
        "(5 branches), %.0f ms again onto one that has them (updates)\n",
        medianOfRuns(applies), again);

    app.auth().createUser("admin@bench.test", "benchpass1", "admin", "Admin");
    const std::string token =
        app.auth().signInWithPassword("admin@bench.test", "benchpass1").accessToken;
    RunningServer server(app);
    // Port 0 lets the system choose a free port, which bind returns. Binding comes before the
    // thread starts so that the port is known to the clients.
    const int port = server.bind("127.0.0.1", 0);
    std::thread serving([&] { server.serve(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const httplib::Headers signedIn = {{"Cookie", std::string(web::kSessionCookie) + "=" + token},
                                       {"Accept-Encoding", "br, gzip"}};
    // Each of `clients` kept-alive connections sends its share; `before`
    // runs ahead of every request, untimed.
    auto fetch = [&](const std::string& path, const httplib::Headers& h, int n, int conns,
                     const std::function<void()>& before) {
      std::vector<double> all;
      // Serialises the `before` callbacks and the merging of the samples across the connection
      // threads.
      std::mutex m;
      int statusSeen = 0;
      size_t bytes = 0;
      std::vector<std::thread> threads;
      for (int c = 0; c < conns; ++c)
        threads.emplace_back([&] {
          httplib::Client cli("127.0.0.1", port);
          cli.set_keep_alive(true);
          cli.set_tcp_nodelay(true);
          // Bodies stay compressed, so the byte count is the size sent over the wire and no
          // decoding time enters the figure.
          cli.set_decompress(false);
          cli.set_read_timeout(60);
          std::vector<double> mine;
          // The first two requests of each connection are warm-up and their times are dropped.
          // With 100 reps on 8 connections each thread sends 12 + 2 requests, giving 96 samples;
          // at least three per connection are kept however small n is.
          for (int i = 0; i < std::max(3, n / conns) + 2; ++i) {
            if (before) {
              std::lock_guard<std::mutex> lock(m);
              before();
            }
            const auto start = SteadyClock::now();
            auto res = cli.Get(path, h);
            const double us =
                std::chrono::duration<double, std::micro>(SteadyClock::now() - start).count();
            if (i >= 2) mine.push_back(us);
            if (res) {
              statusSeen = res->status;
              bytes = res->body.size();
            }
          }
          // Samples are collected per thread and merged once at the end, so the timed loop does
          // not wait on the lock to store them.
          std::lock_guard<std::mutex> lock(m);
          all.insert(all.end(), mine.begin(), mine.end());
        });
      for (auto& t : threads) t.join();
      // The median is taken over the pooled samples of all connections, not over one median per
      // connection.
      return std::make_tuple(medianOfRuns(all), statusSeen, bytes);
    };
    const double health =
        std::get<0>(fetch("/healthz", {{"Accept-Encoding", "br, gzip"}}, reps, clients, nullptr));
    std::printf(
        "\nover HTTP (Accept-Encoding br/gzip, kept-alive connections; /healthz %.0f us "
        "median at %d connections)\n",
        health, clients);
    std::printf("%-58s %6s %8s %11s %7s %8s\n", "request", "status", "bytes", "median us", "target",
                "×healthz");
    // The target is printed beside the result and not enforced. Leaving n at 0 means the global
    // repetition count.
    auto report = [&](const char* label, const std::string& path, int conns, double targetMs,
                      const std::function<void()>& before = nullptr, int n = 0) {
      const auto [us, st, bytes] = fetch(path, signedIn, n ? n : reps, conns, before);
      std::printf("%-58s %6d %8zu %11.0f %5.0fms %8.1f\n", label, st, bytes, us, targetMs,
                  us / health);
    };
    // b-4 is a branch with plenty to merge: at the default sizes it has 714 price overrides and
    // 500 SKUs switched off in each channel.
    report("branch menu, first page (whole document)", "/master/branch-menu?branch=b-4", clients,
           10);
    report("branch menu, search \"item 12\"", "/master/branch-menu?branch=b-4&q=item%2012", clients,
           10);
    report("branch menu, status Has override", "/master/branch-menu?branch=b-4&status=override",
           clients, 10);
    report("cross-branch matrix, first page (20 SKUs x 100 branches)",
           "/master/cross-branch-matrix", clients, 15);
    report("cross-branch matrix, Inconsistent prices",
           "/master/cross-branch-matrix?highlight=inconsistent", clients, 15);
    report("pricing health, cached", "/master/pricing-health", clients, 5);
    // Prices cycle through 11, 12, 13, 14 and 10, so each write differs from the one before and
    // from the loaded price of 17. A single connection keeps other requests from coming between a
    // write and the page timed after it.
    int bumps = 0;
    report(
        "pricing health after a price write (rescan), 1 connection", "/master/pricing-health", 1,
        200,
        [&] {
          db.transact("price", [&](api::Records& r) {
            return catalog::setPrice(r, "sku-7", "Branch", "", 10 + (++bumps % 5));
          });
        },
        std::max(10, reps / 5));
    // stop has to come before join, because the thread ends only when serve returns. Both happen
    // while App, which the server uses, is still alive.
    server.stop();
    serving.join();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "branch-tools bench failed: %s\n", e.what());
    status = 1;
  }
  return status;
}

}  // namespace harvella::bench
