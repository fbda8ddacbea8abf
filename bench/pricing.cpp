// Price book benchmark: 5,000 SKUs over 100 branches with 20,000 prices and
// 50,000 availability rows, and the reads of the pricing page (its key
// figures, chips, order and paging over every SKU) and of the selling setup
// of one SKU.
//
//   harvella_bench pricing [--skus N] [--branches N] [--prices N] [--availability N]
//                          [--reps N] [--clients N] [--url postgresql://…]
//
// Figures are medians: in process (the reads of one request in its read
// transaction, beside a get by id and beside grouping every price row as the
// page would without the coverage the database keeps) and over HTTP as a
// browser fetches the pages (Accept-Encoding, kept-alive connections from
// several clients at once, beside /healthz in the same run).
#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <set>
#include <thread>

#include "api/records.h"
#include "generator.h"
#include "scratch.h"
#include "server/app.h"
#include "server/routes.h"
#include "server/web_session.h"
#include "services/pricing_page_reads.h"
#include "services/selling_setup.h"
#include "table_load.h"

namespace harvella::bench {

namespace {

using nlohmann::json;

// These words are combined by SKU number into names and categories. SKU 13 is "Mocha Mocha 13",
// because 13 % 12 and 13 / 12 both give index 1. "Mocha" falls in the name of 23 of every 144
// consecutive SKUs, which is what gives the "mocha" search its matches.
const char* kWords[] = {"Latte", "Mocha", "Espresso", "Karak",  "Tea",     "Cake",
                        "Syrup", "Water", "Vanilla",  "Cookie", "Caramel", "Juice"};

// The reads further down ask for sku-4321, sku-3777 and sku-1234 by literal id, so this form must
// stay in step with them. A --skus of 4321 or less leaves at least one of those reads without a
// row.
std::string skuId(int64_t i) { return "sku-" + std::to_string(i); }
std::string branchId(int64_t i) { return "branch-" + std::to_string(i); }

}  // namespace

// Loads the tables, times the reads in process, then times the pages over HTTP against the same
// App. Returns 0, or 1 when a standard exception ends the run inside the try block.
int runPricingBench(int argc, char** argv) {
  int64_t skus = 5000, branches = 100, prices = 20000, availability = 50000;
  int reps = 200, clients = 8;
  std::string url;
  // The bound i + 1 < argc guarantees that an option has a value after it, so an option given last
  // is ignored. Unknown words are passed over one at a time.
  for (int i = 1; i + 1 < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--skus")
      skus = std::stoll(argv[++i]);
    else if (a == "--branches")
      branches = std::stoll(argv[++i]);
    else if (a == "--prices")
      prices = std::stoll(argv[++i]);
    else if (a == "--availability")
      availability = std::stoll(argv[++i]);
    else if (a == "--reps")
      reps = std::stoi(argv[++i]);
    else if (a == "--clients")
      clients = std::stoi(argv[++i]);
    else if (a == "--url")
      url = argv[++i];
  }
  // Declared outside the try block so that the App inside it is destroyed first, also when an
  // exception ends the run. The directory is then removed with no App still over it.
  const ScratchDir dir("pricing");
  int status = 0;
  try {
    App app(benchSettings(dir, url));
    api::Db& db = app.db();
    std::printf(
        "harvella_bench pricing: engine %s, %lld SKUs, %lld branches, %lld prices, %lld "
        "availability rows\n",
        std::string(db.storage().engineName()).c_str(), static_cast<long long>(skus),
        static_cast<long long>(branches), static_cast<long long>(prices),
        static_cast<long long>(availability));
    // The seed is fixed, so the drawn prices and availability rows do not change between runs with
    // the same options.
    Rng rng(7);
    const auto t0 = std::chrono::steady_clock::now();
    // The first two branches are kitchens, tested before the "Mall" rule because 0 % 10 would
    // match that too. With 100 branches, numbers 24, 49, 74 and 99 are inactive.
    load(db, "branches", branches, [&](int64_t i) {
      return std::make_pair(branchId(i), json{{"name", "Branch " + std::to_string(1000 + i)},
                                              {"code", "B" + std::to_string(1000 + i)},
                                              {"branch_type", i < 2         ? "Central Kitchen"
                                                              : i % 10 == 0 ? "Mall"
                                                                            : "Town"},
                                              {"active", i % 25 != 24},
                                              {"supports_delivery", i % 3 == 0}});
    });
    load(db, "sales_sku", skus, [&](int64_t i) {
      return std::make_pair(
          skuId(i), json{{"sales_sku_code", "POS-" + std::to_string(100000 + i)},
                         {"name_en", std::string(kWords[i % 12]) + " " + kWords[(i / 12) % 12] +
                                         " " + std::to_string(i)},
                         {"name_ar", "منتج " + std::to_string(i)},
                         {"category", kWords[(i / 7) % 12]},
                         {"sku_type", i % 9 == 0 ? "recipe_based" : "simple_direct"},
                         {"sales_unit", "Cup"},
                         {"active", i % 50 != 0}});
    });
    // Defaults for most SKUs (two for nine in ten of them, one for some), then overrides at
    // distinct branches until the total is reached.
    std::vector<std::tuple<int64_t, std::string, int64_t>> keys;  // SKU, channel, branch (-1)
    // SKUs ending in 9 get no default price, and those with i % 7 == 3 get no Delivery default.
    // With 5,000 SKUs that makes 4,500 Branch and 3,857 Delivery defaults, leaving 11,643 of the
    // 20,000 prices for overrides. The total is checked once per SKU, so the last SKU can take it
    // one past the target; the load below therefore counts keys, not prices.
    for (int64_t i = 0; i < skus && static_cast<int64_t>(keys.size()) < prices; ++i) {
      if (i % 10 == 9) continue;
      keys.emplace_back(i, "Branch", -1);
      if (i % 7 != 3) keys.emplace_back(i, "Delivery", -1);
    }
    // Seeded with the defaults so that one set covers all the keys. Overrides cannot clash with a
    // default, whose branch is -1, but they can clash with each other.
    std::set<std::tuple<int64_t, std::string, int64_t>> taken(keys.begin(), keys.end());
    while (static_cast<int64_t>(keys.size()) < prices) {
      // Branches are drawn from 2 upwards, which keeps overrides off the two kitchens and needs
      // more than two branches. The SKU is drawn from the whole range, so one without a default
      // can still have an override.
      auto k =
          std::make_tuple(static_cast<int64_t>(rng.below(static_cast<uint64_t>(skus))),
                          std::string(rng.below(2) ? "Branch" : "Delivery"),
                          static_cast<int64_t>(2 + rng.below(static_cast<uint64_t>(branches - 2))));
      // A repeated key is dropped and drawn again, so the loop ends only if enough distinct keys
      // exist. The default sizes offer 5,000 x 2 x 98 = 980,000 for overrides.
      if (taken.insert(k).second) keys.push_back(k);
    }
    // A branch of -1 becomes a null branch_id, which marks the default price. The cast to double
    // comes before the division, so prices climb in steps of 0.05 from 10.00 to 29.95 (i % 400 =
    // 399) and then start again. Every 97th row, starting with row 0, is inactive.
    load(db, "channel_prices", static_cast<int64_t>(keys.size()), [&](int64_t i) {
      const auto& [s, ch, b] = keys[static_cast<size_t>(i)];
      return std::make_pair(
          "price-" + std::to_string(i),
          json{{"sales_sku_id", skuId(s)},
               {"sales_sku_code", "POS-" + std::to_string(100000 + s)},
               {"sales_sku_name", "SKU " + std::to_string(s)},
               {"sku_type", "simple_direct"},
               {"channel_type", ch},
               {"branch_id", b < 0 ? json(nullptr) : json(branchId(b))},
               {"branch_name", b < 0 ? json(nullptr) : json("Branch " + std::to_string(1000 + b))},
               {"price", 10 + static_cast<double>(i % 400) / 20},
               {"currency", "SAR"},
               {"active", i % 97 != 0}});
    });
    // The set discards repeated draws, so its size is the number of distinct rows so far. As with
    // the overrides, the requested count must not exceed the distinct combinations of SKU, channel
    // and non-kitchen branch.
    std::set<std::tuple<int64_t, int, int64_t>> hidden;
    while (static_cast<int64_t>(hidden.size()) < availability)
      hidden.emplace(static_cast<int64_t>(rng.below(static_cast<uint64_t>(skus))),
                     static_cast<int>(rng.below(2)),
                     static_cast<int64_t>(2 + rng.below(static_cast<uint64_t>(branches - 2))));
    // Copied to a vector because the loader asks for rows by index, which a set cannot give
    // directly. The copy keeps the set's order, so rows are numbered by SKU, then channel, then
    // branch.
    std::vector<std::tuple<int64_t, int, int64_t>> hides(hidden.begin(), hidden.end());
    load(db, "channel_availability", availability, [&](int64_t i) {
      const auto& [s, ch, b] = hides[static_cast<size_t>(i)];
      return std::make_pair("avail-" + std::to_string(i),
                            json{{"sales_sku_id", skuId(s)},
                                 {"sales_sku_code", "POS-" + std::to_string(100000 + s)},
                                 {"channel_type", ch ? "Delivery" : "Branch"},
                                 {"branch_id", branchId(b)},
                                 {"branch_name", "Branch " + std::to_string(1000 + b)},
                                 {"is_available", false},
                                 {"notes", ""}});
    });
    // Refreshes the planner's statistics after the bulk load, so the timed queries are planned for
    // the tables as they now stand.
    db.storage().writeWithin([](api::Tx& tx) { tx.execute("ANALYZE"); }, std::chrono::minutes(10));
    std::printf("load: %.1f s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());

    // --- in process ----------------------------------------------------------------------
    auto inProcess = [&](const std::function<void(api::Records&)>& op) {
      // The read transaction is opened inside the timed function, so its cost is part of each
      // sample, for the baseline as well.
      return medianMicros(reps, [&] { db.readOnly("bench", [&](api::Records& r) { op(r); }); });
    };
    // This median is the divisor of the ratio column below, so a ratio of 10.0 means ten times the
    // cost of fetching one SKU by id.
    const double base = inProcess([](api::Records& r) { (void)r.get("sales_sku", "sku-4321"); });
    std::printf("\nin process (median of %d; baseline: one SKU by id, %.0f us)\n", reps, base);
    std::printf("%-56s %12s %8s\n", "operation", "median us", "ratio");
    auto row = [&](const char* name, double us) {
      std::printf("%-56s %12.0f %8.1f\n", name, us, us / base);
    };
    // The query is captured by value because the returned function outlives the parameter q.
    auto page = [&](catalog::PricingPageQuery q) {
      return [q](api::Records& r) { (void)catalog::readPricingPage(r, q); };
    };
    row("pricing page, first page (figures, count, 50 rows, prices)", inProcess(page({})));
    row("pricing page, Partial chip on Delivery",
        inProcess(page({.channel = "Delivery", .status = "partial"})));
    row("pricing page, search \"mocha\"", inProcess(page({.q = "mocha"})));
    row("pricing page, page 40", inProcess(page({.page = 40})));
    row("pricing page, focus of one SKU", inProcess(page({.focus = "sku-3777"})));
    // For comparison, this counts prices and default prices per SKU straight from the price rows,
    // leaving out inactive ones. A null branch_id has to read as empty text here, or the defaults
    // would not be counted. The dialect helpers write the field access for the engine in use.
    row("without the kept coverage: grouping every price row", inProcess([](api::Records& r) {
          const api::Engine e = r.tx().engine();
          (void)r.tx().query("SELECT " + api::dialect::fieldTextOf(e, "", "sales_sku_id") +
                             ", COUNT(*), SUM(CASE WHEN " +
                             api::dialect::textOrEmpty(e, "", "branch_id") +
                             " = '' THEN 1 ELSE 0 END) FROM channel_prices WHERE " +
                             api::dialect::boolIsNot(e, "", "active", false) + " GROUP BY 1");
        }));
    // Both the read and the building of the matrix from it are inside the timing.
    row("selling setup of one SKU (100 branches)", inProcess([](api::Records& r) {
          (void)catalog::matrixOf(catalog::readSellingSetup(r, "sku-1234"));
        }));

    // --- over HTTP --------------------------------------------------------------------------
    app.auth().createUser("admin@bench.test", "benchpass1", "admin", "Admin");
    // Signing in happens once, before the HTTP timings; the page requests below all reuse this
    // token in their cookie.
    const std::string token =
        app.auth().signInWithPassword("admin@bench.test", "benchpass1").accessToken;
    RunningServer server(app);
    // Port 0 lets the system choose a free port. Binding comes before the serving thread starts,
    // so the real number is known to the requests below.
    const int port = server.bind("127.0.0.1", 0);
    std::thread serving([&] { server.serve(); });
    // Gives the new thread time to begin serving before the first request is sent.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Measured with the same clients, repetitions and encodings as the pages, so the ratios
    // compare like with like.
    const double health =
        fetchMedian(port, "/healthz", {{"Accept-Encoding", "br, gzip"}}, clients, reps).first;
    std::printf(
        "\nover HTTP (%d kept-alive connections at once, Accept-Encoding br/gzip; /healthz %.0f "
        "us)\n",
        clients, health);
    std::printf("%-56s %8s %12s %8s\n", "request", "status", "median us", "ratio");
    for (const auto& [label, path, target] :
         std::vector<std::tuple<std::string, std::string, std::string>>{
             {"pricing page (whole document)", "/master/pricing", ""},
             {"pricing list, first page", "/master/pricing", "pricing-list"},
             {"pricing list, Partial chip on Delivery",
              "/master/pricing?channel=Delivery&status=partial", "pricing-list"},
             {"pricing list, search \"mocha\"", "/master/pricing?q=mocha", "pricing-list"},
             {"pricing list, page 40", "/master/pricing?page=40", "pricing-list"},
             {"pricing page, focus of one SKU", "/master/pricing?focus=sku-3777", ""},
             {"selling setup tab of one SKU", "/master/pricing/setup/sku-1234",
              "sku-selling-setup"},
         }) {
      // Built afresh for each request, so the HX headers of one fragment do not carry over to a
      // whole-document request.
      httplib::Headers h = {{"Cookie", std::string(web::kSessionCookie) + "=" + token},
                            {"Accept-Encoding", "br, gzip"}};
      // A target makes the request look like one sent by htmx for that element; an empty target
      // asks for the page as a plain navigation would.
      if (!target.empty()) {
        h.emplace("HX-Request", "true");
        h.emplace("HX-Target", target);
      }
      const auto [us, st] = fetchMedian(port, path, h, clients, reps);
      std::printf("%-56s %8d %12.0f %8.1f\n", label.c_str(), st, us, us / health);
    }
    // The stop has to come before the join, since the thread is still inside serve() until then.
    server.stop();
    serving.join();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pricing bench failed: %s\n", e.what());
    status = 1;
  }
  return status;
}

}  // namespace harvella::bench
