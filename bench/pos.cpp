// POS cart benchmark: carts of 5 lines (a combo of 3 components with 2 paid
// modifiers, a recipe drink, three direct SKUs) recorded through
// workflow::recordSaleWithAttribution into a ledger and an attribution table
// that already hold millions of rows, over a catalog of 5,000 SKUs and
// 10,000 prices; beside it, in the same run, the raw insert of the same rows
// (the sale, its attributions, its ledger rows) in one transaction. Then the
// same carts from 8 clients at once, each checked to be recorded exactly once
// (a repeat of every key writes nothing), `harvella verify` over the whole
// ledger, and the POS page as a browser fetches it beside /healthz.
//
//   harvella_bench pos [--ledger N] [--attributions N] [--carts N] [--clients N]
//                      [--parallel N] [--reps N] [--seed S] [--url postgresql://…]
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iostream>
#include <thread>

#include "api/clock_stamp.h"
#include "api/db.h"
#include "api/dialect.h"
#include "api/form_keys.h"
#include "api/records.h"
#include "generator.h"
#include "http_fetch.h"
#include "ledger_load.h"
#include "scratch.h"
#include "server/app.h"
#include "server/routes.h"
#include "services/stock_posting.h"
#include "services/stock_verify.h"
#include "workflow/pos_sale.h"

namespace harvella::bench {

namespace {

using namespace std::chrono_literals;

// Defaults give the full-size run. carts counts the single-client rounds, while parallel is the
// total shared out among the clients, so 2000 carts over 8 clients average 250 each. reps is the
// number of page requests, divided over the connections later on.
struct PosOptions {
  int64_t ledger = 1'000'000;
  int64_t attributions = 2'000'000;
  int carts = 300;      // timed one after another
  int clients = 8;      // concurrent clients
  int parallel = 2000;  // carts over all clients
  int reps = 300;
  uint64_t seed = 42;
  std::string url;
};

// Reads flag and value pairs starting after the program name and the benchmark name. A recognised
// flag consumes its value through ++i; an unknown argument is skipped by itself, so the next one
// is still examined as a flag. A flag in last place has no value and is ignored, because the loop
// needs i + 1 to exist.
PosOptions parsePosArgs(int argc, char** argv) {
  PosOptions o;
  for (int i = 2; i + 1 < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--ledger")
      o.ledger = std::stoll(argv[++i]);
    else if (a == "--attributions")
      o.attributions = std::stoll(argv[++i]);
    else if (a == "--carts")
      o.carts = std::stoi(argv[++i]);
    else if (a == "--clients")
      o.clients = std::stoi(argv[++i]);
    else if (a == "--parallel")
      o.parallel = std::stoi(argv[++i]);
    else if (a == "--reps")
      o.reps = std::stoi(argv[++i]);
    else if (a == "--seed")
      o.seed = std::stoull(argv[++i]);
    else if (a == "--url")
      o.url = argv[++i];
  }
  return o;
}

// Raw rows in multi-row INSERTs (250 a statement, 50,000 a transaction).
void rawInsert(api::Db& db, const std::string& table, int64_t total,
               const std::function<Json(int64_t)>& doc) {
  api::Storage& s = db.storage();
  // One placeholder group per row; the form of the document placeholder depends on the engine, so
  // the same statement text works on either.
  const std::string tuple = "(?, ?, ?, " + api::dialect::docParam(s.engine()) + ")";
  // A total of 120,000 makes three transactions: 0 to 50,000, 50,000 to 100,000, and the remaining
  // 20,000. A full transaction holds 200 statements.
  for (int64_t from = 0; from < total; from += 50'000) {
    const int64_t to = std::min(total, from + 50'000);
    s.writeWithin(
        [&](api::Tx& tx) {
          for (int64_t at = from; at < to; at += 250) {
            // The last statement may be shorter than 250 rows, which is why its text is rebuilt
            // for each batch and not prepared once.
            const int64_t end = std::min(to, at + 250);
            std::string sql = "INSERT INTO " + table + " (id, created_at, updated_at, doc) VALUES ";
            api::Params params;
            for (int64_t i = at; i < end; ++i) {
              const std::string stamp = api::stampNow();
              sql += (i > at ? ", " : "") + tuple;
              // The order has to match the column list: id, created_at, updated_at, doc. Both
              // times take the same stamp, as for a row that was never changed. A full statement
              // binds 1,000 values.
              params.insert(params.end(), {stock::newTimeOrderedId(), stamp, stamp, doc(i).dump()});
            }
            tx.execute(sql, params);
          }
        },
        60min);
  }
}

// The catalog: `skus` SKUs (direct ones on the generator's items, every
// tenth recipe-based), a Branch default for each and an override at the
// first branch for each (2 × skus prices); and the bench's own combo, its
// components and modifiers. Returns the cart every client rings up.
struct Catalog {
  // Ids, not documents: shotOpt and syrupOpt belong to modifier_options, the others to sales_sku.
  // A cart refers to its modifiers by option id and to its products by SKU id.
  std::string combo, latte, tea, cookie, recipe, water, juice, shotOpt, syrupOpt;
};

// Needs at least 6 SKUs, since made[0] to made[5] are picked by position, and at least 8 generator
// items, since the extra shot deducts items[7]. The SKUs go in first, in their own transaction,
// because prices, recipes and the combo refer to their ids.
Catalog loadCatalog(api::Db& db, const Generator& gen, int skus) {
  const auto& items = gen.items();
  std::vector<Json> rows;
  for (int i = 0; i < skus; ++i) {
    // With 5,000 SKUs this gives 500 recipes and 4,500 direct SKUs. Index 0 is a recipe and 1 to 5
    // are direct, which the choice of cart products below relies on.
    const bool recipe = i % 10 == 0;
    Json row = {{"sales_sku_code", "POS-BENCH-" + std::to_string(i)},
                {"name_en", "Bench product " + std::to_string(i)},
                {"sku_type", recipe ? "recipe_based" : "simple_direct"},
                {"sales_unit", "Cup"},
                {"active", true}};
    // A recipe SKU gets no linked item here; its deductions come from the recipe row built further
    // down. Direct SKUs wrap around the item list, so several SKUs can draw on one item.
    if (!recipe) {
      row["linked_item_id"] = items[static_cast<size_t>(i) % items.size()]["id"];
      row["deduction_qty_in_base_unit"] = 1;
    }
    rows.push_back(std::move(row));
  }
  std::vector<Json> made;
  db.transact(
      "bench.skus", [&](api::Records& r) { made = r.insertMany("sales_sku", rows); }, 10min);
  const std::string branch = gen.branches()[0]["id"];
  std::vector<Json> prices, recipes;
  // The index i is used as the SKU's position in rows, so made has to come back in insertion
  // order. Otherwise the prices would no longer match the ones written into the cart.
  for (size_t i = 0; i < made.size(); ++i) {
    const Json& s = made[i];
    // The default applies to no particular branch (branch_id null) and is one lower than the
    // override below. SKU 20, for example, costs 10 + 3 = 13 by default and 14 at the first
    // branch.
    prices.push_back({{"sales_sku_id", s["id"]},
                      {"channel_type", "Branch"},
                      {"branch_id", nullptr},
                      {"price", 10 + static_cast<double>(i % 17)},
                      {"active", true}});
    prices.push_back({{"sales_sku_id", s["id"]},
                      {"channel_type", "Branch"},
                      {"branch_id", branch},
                      {"price", 11 + static_cast<double>(i % 17)},
                      {"active", true}});
    // Three neighbouring items, wrapping at the end of the list, so a recipe sale deducts from
    // several items where a direct SKU deducts from one.
    if (s["sku_type"] == "recipe_based")
      recipes.push_back({{"sales_sku_id", s["id"]},
                         {"yield_quantity", 1},
                         {"active", true},
                         {"components",
                          {{{"item_id", items[i % items.size()]["id"]}, {"quantity", 18}},
                           {{"item_id", items[(i + 1) % items.size()]["id"]}, {"quantity", 200}},
                           {{"item_id", items[(i + 2) % items.size()]["id"]}, {"quantity", 1}}}}});
  }
  // Positions 1 to 5 are direct SKUs and position 0 is the recipe, whatever the field names
  // suggest. The three empty ids are filled inside the transaction below, through the capture by
  // reference.
  Catalog c{.combo = "",
            .latte = made[1]["id"],
            .tea = made[2]["id"],
            .cookie = made[3]["id"],
            .recipe = made[0]["id"],
            .water = made[4]["id"],
            .juice = made[5]["id"],
            .shotOpt = "",
            .syrupOpt = ""};
  db.transact(
      "bench.catalog",
      [&](api::Records& r) {
        r.insertMany("channel_prices", prices);
        r.insertMany("recipes", recipes);
        const Json shot = r.insert("sales_sku", {{"sales_sku_code", "POS-BENCH-SHOT"},
                                                 {"name_en", "Extra shot"},
                                                 {"sku_type", "modifier_paid"},
                                                 {"linked_item_id", items[7]["id"]},
                                                 {"deduction_qty_in_base_unit", 18}});
        const Json combo = r.insert("sales_sku", {{"sales_sku_code", "POS-BENCH-CMB"},
                                                  {"name_en", "Bench combo"},
                                                  {"sku_type", "combo_bundle"},
                                                  {"sales_unit", "Combo"}});
        c.combo = combo["id"];
        // These two prices carry no branch_id, unlike the rows above. The cart has to state the
        // same amounts: 25 for the combo and 3 for a modifier.
        for (const auto& [sku, p] : {std::pair{shot["id"], 3.0}, std::pair{combo["id"], 25.0}})
          r.insert(
              "channel_prices",
              {{"sales_sku_id", sku}, {"channel_type", "Branch"}, {"price", p}, {"active", true}});
        // One combo expands to three components: the two fixed ones and exactly one drink, since
        // the minimum and maximum selections are both 1. The cart's choice must be one of the two
        // allowed ids.
        r.insert("combo_definitions", {{"sales_sku_id", c.combo},
                                       {"fixed_components",
                                        {{{"component_sales_sku_id", c.cookie}, {"quantity", 1}},
                                         {{"component_sales_sku_id", c.water}, {"quantity", 1}}}},
                                       {"configurable_groups",
                                        {{{"group_id", "drink"},
                                          {"name_en", "Pick a drink"},
                                          {"min_selections", 1},
                                          {"max_selections", 1},
                                          {"allowed_sales_sku_ids", {c.latte, c.tea}}}}}});
        // The maximum of 2 leaves room for both options below, which the cart picks together.
        const Json group = r.insert("modifier_groups", {{"group_code", "MOD-BENCH"},
                                                        {"name_en", "Extras"},
                                                        {"default_max_selections", 2},
                                                        {"active", true}});
        c.shotOpt = r.insert("modifier_options", {{"modifier_group_id", group["id"]},
                                                  {"option_code", "SHOT"},
                                                  {"name_en", "Extra shot"},
                                                  {"option_type", "paid_addon"},
                                                  {"linked_sales_sku_id", shot["id"]},
                                                  {"active", true}})["id"];
        // Linked to the same SKU as the first option, so both share its price of 3 and its
        // deduction of 18 from items[7].
        c.syrupOpt = r.insert("modifier_options", {{"modifier_group_id", group["id"]},
                                                   {"option_code", "SYRUP"},
                                                   {"name_en", "Vanilla"},
                                                   {"option_type", "paid_addon"},
                                                   {"linked_sales_sku_id", shot["id"]},
                                                   {"active", true},
                                                   {"display_order", 1}})["id"];
        // Ties the group to the combo SKU; the cart's chosen_modifiers are options of this group.
        r.insert("modifier_assignments", {{"parent_type", "sales_sku"},
                                          {"parent_id", c.combo},
                                          {"modifier_group_id", group["id"]},
                                          {"display_order", 0},
                                          {"active", true}});
      },
      10min);
  return c;
}

// 5 lines: the combo (2 fixed, 1 choice) with 2 modifiers, the recipe drink
// and three direct SKUs, priced at the first branch.
sales::PostedCart aCart(const Catalog& c, const std::string& branch) {
  auto line = [](const std::string& sku, double price, int qty) {
    return Json{{"parent_sku_id", sku}, {"parent_price", price}, {"quantity", qty}};
  };
  Json combo = line(c.combo, 25, 2);
  // Keyed by the group_id from the combo definition, with a list of chosen SKU ids as the value.
  // Tea is one of the two drinks that group allows.
  combo["chosen_groups"] = {{"drink", {c.tea}}};
  combo["chosen_modifiers"] = {{{"option_id", c.shotOpt}, {"price", 3}},
                               {{"option_id", c.syrupOpt}, {"price", 3}}};
  // Overrides at the first branch: 11 + i % 17.
  return sales::postedCartFromJson({{"branch_id", branch},
                                    {"channel_type", "Branch"},
                                    {"period_start", "2027-01-03"},
                                    {"lines",
                                     {combo, line(c.recipe, 11, 1), line(c.latte, 12, 1),
                                      line(c.water, 15, 3), line(c.juice, 16, 1)}}});
}

}  // namespace

// Runs its phases in a fixed order on one database: load, probe cart, timed carts, concurrent
// carts, verification, page requests. Later phases build on rows the earlier ones wrote. Returns
// 0, or 1 when the verification finds differences or an exception ends the run.
int runPosBench(int argc, char** argv) {
  const PosOptions opt = parsePosArgs(argc, argv);
  // Declared outside the try block so that it outlives the App, which is destroyed at the end of
  // that block.
  const ScratchDir dir("pos");
  int status = 0;
  try {
    App app(benchSettings(dir, opt.url));
    api::Db& db = app.db();
    const Generator gen(opt.seed);
    std::printf("harvella_bench pos: engine %s, %s ledger rows, %s attributions, seed %llu\n",
                std::string(db.storage().engineName()).c_str(), grouped(opt.ledger).c_str(),
                grouped(opt.attributions).c_str(), static_cast<unsigned long long>(opt.seed));
    db.transact("bench.master", [&](api::Records& r) {
      for (const auto& b : gen.branches()) r.insert("branches", b, b["id"]);
      for (const auto& it : gen.items()) r.insert("items", it, it["id"]);
    });
    LedgerStream stream(gen);
    // Filled by loadLedger and then read by writeBalances, so the balances are derived from the
    // rows just loaded; the two calls cannot change places.
    std::map<Key, LastRow> last;
    loadLedger(db, stream, opt.ledger, last);
    writeBalances(db, gen, last);
    const auto a0 = SteadyClock::now();
    const std::string branch = gen.branches()[0]["id"];
    // Four rows share a sale id: rows 0 to 3 belong to s0, rows 4 to 7 to s1. The default
    // 2,000,000 rows therefore cover 500,000 sale ids, with 400 rows for each of the 5,000
    // components. They are background volume only; no rows are added to sales here.
    rawInsert(db, "sale_attributions", opt.attributions, [&](int64_t i) {
      return Json{{"sale_id", "s" + std::to_string(i / 4)},
                  {"branch_id", branch},
                  {"sold_at", "2026-06-01T10:00:00+03:00"},
                  {"parent_sales_sku_id", "p"},
                  {"component_sales_sku_id", "c" + std::to_string(i % 5000)},
                  {"attribution_source", "direct"},
                  {"quantity", 1},
                  {"unit_revenue", 12},
                  {"revenue", 12},
                  {"stock_deducted_qty", 1}};
    });
    std::printf("load: %s attributions in %.1f s\n", grouped(opt.attributions).c_str(),
                seconds(SteadyClock::now() - a0));
    const Catalog catalog = loadCatalog(db, gen, 5000);
    // Refreshes the planner's statistics after the bulk loads, so that the timed queries are
    // planned for the table sizes they meet. Run earlier, it would describe nearly empty tables.
    db.storage().writeWithin([](api::Tx& tx) { tx.execute("ANALYZE"); }, 30min);
    dateAfterLedger(db);

    auto cashier = app.auth().createUser("cashier@bench.test", "benchpass1", "admin", "Cashier");
    const std::string token =
        app.auth().signInWithPassword("cashier@bench.test", "benchpass1").accessToken;
    const Json user = app.auth().me(token);
    // One constant cart serves all the calls, including the concurrent ones; what tells two sales
    // apart is the key passed to ring.
    const sales::PostedCart cart = aCart(catalog, branch);
    // The key identifies the submission: a new key records a sale, and the same key again is
    // expected to come back with repeated set.
    auto ring = [&](const std::string& key) {
      return workflow::recordSaleWithAttribution({db, user, key}, cart);
    };
    // One real sale ahead of the timing. It shows how many rows a cart produces, and its stored
    // rows become the template for the raw insert.
    const auto probe = ring(api::newFormKey());
    const size_t rowsPerCart = probe.answer["attribution_count"].get<size_t>();
    const auto ledgerPerCart = db.readOnly("bench.probe", [&](api::Records& r) {
      return r.count("stock_ledger", Json{{"reference_id", probe.sale["id"]}});
    });
    std::printf("a cart: 5 lines, %zu attributions, %lld ledger rows, %.2f SAR\n", rowsPerCart,
                static_cast<long long>(ledgerPerCart), probe.answer["total_revenue"].get<double>());

    // One after another, beside the raw insert of the same rows.
    std::vector<double> carts, raw;
    const Json saleDoc = probe.sale;
    std::vector<Json> attributionDocs, ledgerDocs;
    db.readOnly("bench.rows", [&](api::Records& r) {
      attributionDocs = r.select("sale_attributions", {.where = {{"sale_id", probe.sale["id"]}}});
      ledgerDocs = r.select("stock_ledger", {.where = {{"reference_id", probe.sale["id"]}}});
    });
    // Copies that move nothing and sort before the history: verify stays meaningful.
    for (auto* docs : {&attributionDocs, &ledgerDocs})
      for (auto& d : *docs)
        for (const char* f : {"id", "created_at", "updated_at", "created_date", "updated_date"})
          d.erase(f);
    // With both quantities at zero the copies add nothing to any sum of movements, although the
    // same rows are inserted again in every raw round, 300 times by default.
    for (auto& d : ledgerDocs) {
      d["quantity_in"] = 0;
      d["quantity_out"] = 0;
      d["movement_date"] = "2000-01-01T00:00:00.000Z";
    }
    // The cart and its raw counterpart alternate within one round, so both are measured against
    // tables of nearly the same size and in the same state of the machine.
    for (int i = 0; i < opt.carts; ++i) {
      // Made before the clock starts, so the key's cost stays out of the figure.
      const std::string key = api::newFormKey();
      auto t0 = SteadyClock::now();
      ring(key);
      carts.push_back(seconds(SteadyClock::now() - t0) * 1e3);
      t0 = SteadyClock::now();
      db.transact("bench.raw", [&](api::Records& r) {
        // A fresh copy without the id, since inserting the probe sale under its own id again would
        // clash with the stored one.
        Json s = saleDoc;
        s.erase("id");
        r.insert("sales", s);
        r.insertMany("sale_attributions", attributionDocs);
        r.insertMany("stock_ledger", ledgerDocs);
      });
      raw.push_back(seconds(SteadyClock::now() - t0) * 1e3);
    }
    std::printf(
        "\none client, %d carts: median %.2f ms, p95 %.2f ms; raw insert of the same rows (the "
        "sale, its attributions, its ledger rows) in one transaction: median %.2f ms (%.1f×)\n",
        opt.carts, median(carts), percentile95(carts), median(raw), median(carts) / median(raw));

    // Concurrent clients; then every key again, which must write nothing.
    std::vector<std::string> keys(static_cast<size_t>(opt.parallel));
    for (auto& k : keys) k = api::newFormKey();
    // Counted only now, because the run has already added sales of its own: with the defaults 1
    // probe, 300 carts and 300 raw copies, 601 in total.
    const int64_t salesBefore = db.readOnly(
        "bench.count", [&](api::Records& r) { return r.count("sales", Json::object()); });
    // Shared position in keys. Each next++ hands an index to one thread only, so no key is sent
    // twice within a pass, and faster clients simply take more carts.
    std::atomic<size_t> next{0};
    auto run = [&](std::atomic<int>& repeats) {
      std::vector<std::thread> threads;
      // The previous pass leaves the counter past the end: with 2000 keys and 8 clients it stops
      // at 2008. Without the reset the second pass would send nothing.
      next = 0;
      for (int c = 0; c < opt.clients; ++c)
        threads.emplace_back([&] {
          for (size_t i; (i = next++) < keys.size();)
            if (ring(keys[i]).repeated) ++repeats;
        });
      for (auto& t : threads) t.join();
    };
    std::atomic<int> firstRepeats{0}, secondRepeats{0};
    const auto p0 = SteadyClock::now();
    run(firstRepeats);
    const double wall = seconds(SteadyClock::now() - p0);
    // Left out of wall, so the carts per second describe new sales and not repeats.
    run(secondRepeats);
    // Counted after both passes, so a repeat that wrote a row would show up here as 2001 in place
    // of 2000.
    const int64_t recorded = db.readOnly("bench.count", [&](api::Records& r) {
      return r.count("sales", Json::object());
    }) - salesBefore;
    std::printf(
        "%d clients, %d carts: %.0f carts/s (%.0f attributions/s); recorded %lld sales, "
        "repeats of every key: %d of %d answered as repeats\n",
        opt.clients, opt.parallel, opt.parallel / wall,
        static_cast<double>(opt.parallel * rowsPerCart) / wall, static_cast<long long>(recorded),
        secondRepeats.load(), opt.parallel);
    // Three conditions together: the right number of new sales, no new key mistaken for a repeat,
    // and every second sending recognised as one. A failure jumps to the catch below and skips the
    // verification and the page.
    if (recorded != opt.parallel || firstRepeats != 0 || secondRepeats != opt.parallel)
      throw std::runtime_error("a cart was not recorded exactly once");

    const auto v0 = SteadyClock::now();
    const auto report = stock::verifyStock(db);
    std::printf("verify: %s in %.1f s\n", report.clean() ? "clean" : "DIFFERENCES",
                seconds(SteadyClock::now() - v0));
    // Differences set the exit status but do not stop the run, so the page figures are still
    // printed.
    if (!report.clean()) status = 1;

    RunningServer server(app);
    // Port 0 lets the system choose a free port, and the one returned is used for the requests.
    const int port = server.bind("127.0.0.1", 0);
    // serve gets a thread of its own so that this one can act as the client; the short sleep gives
    // it time to start.
    std::thread t([&] { server.serve(); });
    std::this_thread::sleep_for(200ms);
    httplib::Headers browser = {{"Accept-Encoding", "br, gzip"}};
    // The session cookie goes only to the page; /healthz is fetched without it, while both accept
    // the same encodings.
    httplib::Headers signedIn = browser;
    signedIn.emplace("Cookie", sessionCookie(token));
    const std::string page = "/sales/new-pos?branch_id=" + branch;
    for (int conns : {1, 16}) {
      // At least 20 requests per connection: with 300 reps, one connection makes 300, while 16
      // would get 18 each and are raised to 20, 320 in total.
      const int perConn = std::max(20, opt.reps / conns);
      // The baseline is taken again at the same number of connections, so the printed ratio
      // compares equal load.
      const Latency base = fetch(port, "/healthz", browser, conns, perConn);
      const Latency l = fetch(port, page, signedIn, conns, perConn);
      std::printf(
          "POS page (5,000 SKUs), %2d kept-alive connection(s): status %d, %zu bytes %s, p50 %.2f "
          "ms, p95 %.2f ms; /healthz p50 %.3f ms (%.0f×)\n",
          conns, l.status, l.bytes, l.encoding.c_str(), l.p50 / 1e3, l.p95 / 1e3, base.p50 / 1e3,
          l.p50 / base.p50);
    }
    // Stopping comes first, since join waits for serve to return. The thread must be joined before
    // it goes out of scope, or its destructor would terminate the program.
    server.stop();
    t.join();
    (void)cashier;
  } catch (const std::exception& e) {
    std::cerr << "harvella_bench pos: " << e.what() << "\n";
    status = 1;
  }
  return status;
}

}  // namespace harvella::bench
