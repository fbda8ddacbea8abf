// Sales catalog benchmark: a catalog of 5,000 SKUs over 2,000 stock items with
// 3,000 recipes and a million sale attributions, and the reads of its screens:
// the SKU list's first page and a search, the stock item picker's search with
// its link counts, and the delete check of one SKU.
//
//   harvella_bench catalog [--skus N] [--items N] [--recipes N] [--sales N] [--reps N]
//                          [--clients N] [--url postgresql://…]
//
// Figures are medians: in process (the reads of one request in its read
// transaction, beside a get by id in the same run) and over HTTP as a browser
// fetches the pages (Accept-Encoding, kept-alive connections from several
// clients at once, beside /healthz in the same run).
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <mutex>
#include <thread>

#include "api/dialect.h"
#include "generator.h"
#include "scratch.h"
#include "server/app.h"
#include "server/routes.h"
#include "server/web_session.h"
#include "services/catalog_reads.h"
#include "services/catalog_store.h"
#include "table_load.h"

namespace harvella::bench {

namespace {

using SteadyClock = std::chrono::steady_clock;
using nlohmann::json;

// The loaders index this with % 16, so its length is fixed at sixteen. The searches for "latte"
// and "mocha" below depend on those words staying in the list.
const char* kWords[] = {"Latte", "Mocha",     "Espresso", "Milk",    "Cup",    "Syrup",
                        "Beans", "Croissant", "Vanilla",  "Caramel", "Cookie", "Water",
                        "Lid",   "Sugar",     "Tea",      "Cake"};

}  // namespace

// Fills four tables, times the read functions directly, then starts a server on the same App and
// times the pages. Each half divides its figures by a baseline of its own, one SKU read by id in
// process and /healthz over HTTP, so ratios from the two tables cannot be compared with each
// other. Returns 1 if an exception ends the run, otherwise 0.
int runCatalogBench(int argc, char** argv) {
  int64_t skus = 5000, items = 2000, recipes = 3000, sales = 1'000'000;
  int reps = 200;
  int clients = 8;
  std::string url;
  for (int i = 1; i + 1 < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--skus")
      skus = std::stoll(argv[++i]);
    else if (a == "--items")
      items = std::stoll(argv[++i]);
    else if (a == "--recipes")
      recipes = std::stoll(argv[++i]);
    else if (a == "--sales")
      sales = std::stoll(argv[++i]);
    else if (a == "--reps")
      reps = std::stoi(argv[++i]);
    else if (a == "--url")
      url = argv[++i];
    else if (a == "--clients")
      clients = std::stoi(argv[++i]);
  }
  // Stays in scope beyond the try block, so App is already gone when the directory is cleaned up.
  const ScratchDir dir("catalog");
  int status = 0;
  try {
    App app(benchSettings(dir, url));
    api::Db& db = app.db();
    std::printf(
        "harvella_bench catalog: engine %s, %lld SKUs, %lld items, %lld recipes, %lld sale "
        "attributions\n",
        std::string(db.storage().engineName()).c_str(), static_cast<long long>(skus),
        static_cast<long long>(items), static_cast<long long>(recipes),
        static_cast<long long>(sales));
    // The fixed seed gives every run the same links and sales. The loaders below share this
    // generator, so changing their order, or the number of draws in one of them, changes the data
    // of those that follow.
    Rng rng(42);
    const auto t0 = SteadyClock::now();
    // Two words and the index form a name: item 33 is "Mocha Espresso 33", from 33 % 16 = 1 and 33
    // / 16 = 2, with category "Cup" from 33 / 7 = 4. The three pack fields share the test i % 4 ==
    // 0 so that they agree with one another.
    load(db, "items", items, [&](int64_t i) {
      const std::string name =
          std::string(kWords[i % 16]) + " " + kWords[(i / 16) % 16] + " " + std::to_string(i);
      return std::make_pair("item-" + std::to_string(i),
                            json{{"item_code", "IT-" + std::to_string(10000 + i)},
                                 {"name_en", name},
                                 {"category", kWords[(i / 7) % 16]},
                                 {"source_type", i % 3 == 0   ? "Central Kitchen"
                                                 : i % 3 == 1 ? "Store"
                                                              : "Both"},
                                 {"unit", "Pcs"},
                                 {"active", i % 50 != 0},
                                 {"is_packed", i % 4 == 0},
                                 {"pack_unit", i % 4 == 0 ? "Box" : ""},
                                 {"pieces_per_pack", i % 4 == 0 ? 12 : 0}});
    });
    load(db, "sales_sku", skus, [&](int64_t i) {
      const bool recipe = i < recipes + 500;  // a few recipe-based SKUs wait for their BOM
      // Drawn for every SKU, even when a recipe-based one leaves it unused. This keeps the random
      // sequence, and so the sales loaded later, independent of --recipes.
      const std::string item = "item-" + std::to_string(rng.below(static_cast<uint64_t>(items)));
      json doc = {{"sales_sku_code", "POS-" + std::to_string(100000 + i)},
                  {"name_en", std::string(kWords[i % 16]) + " " + kWords[(i / 16) % 16] + " " +
                                  std::to_string(i)},
                  {"category", kWords[(i / 5) % 16]},
                  {"sales_unit", "Cup"},
                  {"sku_type", recipe ? "recipe_based" : "simple_direct"},
                  {"is_recipe_based", recipe},
                  {"active", i % 40 != 0}};
      // Only direct SKUs name a stock item. With the defaults these are sku-3500 to sku-4999,
      // which gives the picker 1,500 links to count over 2,000 items.
      if (!recipe) {
        doc["linked_item_id"] = item;
        doc["deduction_qty_in_base_unit"] = 1;
      }
      return std::make_pair("sku-" + std::to_string(i), doc);
    });
    // Recipe i belongs to SKU i, so there should be no more recipes than SKUs. By default sku-0 to
    // sku-2999 have one, and sku-3000 to sku-3499 are recipe-based without one.
    load(db, "recipes", recipes, [&](int64_t i) {
      return std::make_pair(
          "recipe-" + std::to_string(i),
          json{{"sales_sku_id", "sku-" + std::to_string(i)},
               {"yield_quantity", 1},
               {"active", true},
               {"components", json::array({{{"item_id", "item-1"}, {"quantity", 1}}})}});
    });
    // Three consecutive rows share a sale, so rows 3, 4 and 5 belong to sale-1. The SKU number
    // starts at 1000, which leaves lower SKUs without sales; the second delete check below needs
    // that. Over 4,000 SKUs a million rows come to about 250 each.
    load(db, "sale_attributions", sales, [&](int64_t i) {
      return std::make_pair(
          "sa-" + std::to_string(i),
          json{{"sale_id", "sale-" + std::to_string(i / 3)},
               {"component_sales_sku_id", "sku-" + std::to_string(rng.below(4000) + 1000)},
               {"quantity", 1}});
    });
    // Has to follow the last loader, since statistics taken earlier would describe tables that
    // were still partly empty.
    db.storage().writeWithin([](api::Tx& tx) { tx.execute("ANALYZE"); }, std::chrono::minutes(10));
    std::printf("load: %.1f s\n", std::chrono::duration<double>(SteadyClock::now() - t0).count());

    // --- in process ----------------------------------------------------------------------
    auto inProcess = [&](const std::function<void(api::Records&)>& op) {
      return medianMicros(reps, [&] { db.readOnly("bench", [&](api::Records& r) { op(r); }); });
    };
    // The cheapest read of the run and the divisor for the whole table. sku-4321 exists only when
    // more than 4,321 SKUs are loaded.
    const double base = inProcess([](api::Records& r) { (void)r.get("sales_sku", "sku-4321"); });
    std::printf("\nin process (median of %d; baseline: one SKU by id, %.0f us)\n", reps, base);
    std::printf("%-52s %12s %8s\n", "operation", "median us", "ratio");
    auto row = [&](const char* name, double us) {
      std::printf("%-52s %12.0f %8.1f\n", name, us, us / base);
    };
    row("SKU list, first page (count + 50 rows)",
        inProcess([](api::Records& r) { (void)r.page("sales_sku", catalog::skuListQuery({})); }));
    // Combines a word and a number the way the generated names do, for instance "Mocha Lid 1217".
    row("SKU list, search \"mocha 12\"", inProcess([](api::Records& r) {
          (void)r.page("sales_sku", catalog::skuListQuery({.q = "mocha 12"}));
        }));
    // By default 3,500 SKUs have this type, so the third page is a full one. Fields not named in
    // the braces keep the defaults of the query type.
    row("SKU list, type recipe_based, page 3", inProcess([](api::Records& r) {
          (void)r.page("sales_sku", catalog::skuListQuery({.type = "recipe_based", .page = 3}));
        }));
    // The search word appears in generated item names, so link counts are worked out for real
    // candidates. The SKU name is passed along as input for the "suggested" chip.
    row("picker, search \"latte\" with link counts", inProcess([](api::Records& r) {
          (void)catalog::readPickerCandidates(
              r, {.q = "latte", .chip = "suggested", .skuName = "Hot Latte"});
        }));
    row("picker, suggested (empty search) with link counts", inProcess([](api::Records& r) {
          (void)catalog::readPickerCandidates(
              r, {.chip = "suggested", .skuName = "Vanilla Latte", .skuCategory = "Milk"});
        }));
    row("recipes page, counters",
        inProcess([](api::Records& r) { (void)catalog::readRecipeCounters(r); }));
    row("recipes page, first page of SKUs",
        inProcess([](api::Records& r) { (void)catalog::readRecipeSkus(r, "", 1); }));
    // sku-2500 lies in the range that sales are drawn from and also has a recipe, so there are
    // dependencies of both kinds to find.
    row("delete check, SKU with sales",
        inProcess([](api::Records& r) { (void)catalog::skuDependencies(r, "sku-2500"); }));
    // sku-600 is below 1000 and therefore has no sales, but as it is below 3000 it has a recipe.
    // The check must go through the attributions without finding a match.
    row("delete check, SKU without sales (has a recipe)",
        inProcess([](api::Records& r) { (void)catalog::skuDependencies(r, "sku-600"); }));

    // --- over HTTP --------------------------------------------------------------------------
    auto account = app.auth().createUser("admin@bench.test", "benchpass1", "admin", "Admin");
    (void)account;
    const std::string token =
        app.auth().signInWithPassword("admin@bench.test", "benchpass1").accessToken;
    RunningServer server(app);
    const int port = server.bind("127.0.0.1", 0);
    // The server starts only after the in-process table is finished, so its threads do not compete
    // with those measurements. The short sleep gives it time to begin serving before the first
    // request.
    std::thread serving([&] { server.serve(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const httplib::Headers headers = {{"Cookie", std::string(web::kSessionCookie) + "=" + token},
                                      {"Accept-Encoding", "br, gzip"},
                                      {"HX-Request", "true"},
                                      {"HX-Target", "skus-list"}};
    const int kClients = clients;
    // Uses the same number of connections and repetitions for /healthz and for the pages, which is
    // what makes the ratio meaningful. The result is a pair of median and HTTP status.
    auto fetch = [&](const std::string& path, const httplib::Headers& h) {
      return fetchMedian(port, path, h, kClients, reps);
    };
    const double health = fetch("/healthz", {{"Accept-Encoding", "br, gzip"}}).first;
    std::printf(
        "\nover HTTP (%d kept-alive connections at once, Accept-Encoding br/gzip; /healthz %.0f "
        "us)\n",
        kClients, health);
    std::printf("%-52s %8s %12s %8s\n", "request", "status", "median us", "ratio");
    // The third value is the id of the page element an htmx request would replace. The first two
    // rows share a path and differ only in this, so they compare the whole document with the list
    // piece alone.
    for (const auto& [label, path, target] :
         std::vector<std::tuple<std::string, std::string, std::string>>{
             {"SKU list page (whole document)", "/master/sales-skus", ""},
             {"SKU list piece, first page", "/master/sales-skus", "skus-list"},
             {"SKU list piece, search", "/master/sales-skus?q=mocha%2012", "skus-list"},
             {"picker, search with link counts",
              "/master/sales-skus/picker?pq=latte&name_en=Hot%20Latte", "sku-picker"},
             {"delete dialog (dependency check)", "/master/sales-skus/sku-2500/delete",
              "hv-modal-slot"},
             {"recipes page", "/master/recipes", ""},
         }) {
      // Built afresh for each row. emplace adds to a multimap and does not replace, so reused
      // headers would carry the target of one row into the next.
      httplib::Headers h = {{"Cookie", std::string(web::kSessionCookie) + "=" + token},
                            {"Accept-Encoding", "br, gzip"}};
      if (!target.empty()) {
        h.emplace("HX-Request", "true");
        h.emplace("HX-Target", target);
      }
      // The status is printed with the time so that a quick error or redirect is not mistaken for
      // a fast page.
      const auto [us, st] = fetch(path, h);
      std::printf("%-52s %8d %12.0f %8.1f\n", label.c_str(), st, us, us / health);
    }
    (void)headers;
    // Makes serve return, without which the join below would wait forever.
    server.stop();
    serving.join();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "catalog bench failed: %s\n", e.what());
    status = 1;
  }
  return status;
}

}  // namespace harvella::bench
