// Modifiers, combos and the SKU directory over a chain-sized catalog: 5,000
// SKUs, 500 modifier groups with 5,000 options, 20,000 attachments, 300
// combos and 100 branches with prices, and the pages of the three screens
// fetched as a browser does (Accept-Encoding, kept-alive connections from
// several clients at once, beside /healthz in the same run), and a combo save
// in process (beside a get by id).
//
//   harvella_bench catalog-layers [--skus N] [--reps N] [--clients N] [--url postgresql://…]
#include <httplib.h>

#include <cstdio>
#include <thread>

#include "api/records.h"
#include "base/text.h"
#include "scratch.h"
#include "server/app.h"
#include "server/routes.h"
#include "server/web_session.h"
#include "services/combo_store.h"
#include "services/modifier_store.h"
#include "services/pricing_reads.h"
#include "services/sku_directory_reads.h"
#include "table_load.h"

namespace harvella::bench {

// Bulk-loads the plain tables, then builds the combos through the store's own save on top of those
// rows. After that it times a combo save and the read functions in process, and last the three
// screens over HTTP. The order matters: combos need their SKU rows, and the saves are finished
// before the directory reads because a catalog write would disturb the index they measure.
int runCatalogLayersBench(int argc, char** argv) {
  // Only the SKU count can be set from the command line. The 300 combos are part of that count,
  // not added to it.
  int64_t skus = 5000, groups = 500, options = 5000, assignments = 20000, combos = 300,
          branches = 100;
  int reps = 200, clients = 8;
  std::string url;
  for (int i = 1; i + 1 < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--skus")
      skus = std::stoll(argv[++i]);
    else if (a == "--reps")
      reps = std::stoi(argv[++i]);
    else if (a == "--clients")
      clients = std::stoi(argv[++i]);
    else if (a == "--url")
      url = argv[++i];
  }
  const ScratchDir dir("catalog-layers");
  try {
    App app(benchSettings(dir, url));
    api::Db& db = app.db();
    std::printf(
        "harvella_bench catalog-layers: engine %s, %lld SKUs, %lld groups, %lld options, "
        "%lld attachments, %lld combos, %lld branches\n",
        std::string(db.storage().engineName()).c_str(), (long long)skus, (long long)groups,
        (long long)options, (long long)assignments, (long long)combos, (long long)branches);
    // Ten names, matched by the % 10 in the loaders. SKUs ending in 9 are the paid add-ons, so all
    // of those are called "Cappuccino".
    const char* names[] = {"Latte",  "Iced Mocha", "Croissant",   "Green Tea", "Water",
                           "Cookie", "Cheesecake", "Beans 250 g", "Gift Box",  "Cappuccino"};
    const auto t0 = SteadyClock::now();
    load(db, "branches", branches, [&](int64_t i) {
      return std::make_pair("br-" + std::to_string(i), json{{"name", "Branch " + std::to_string(i)},
                                                            {"code", "B" + std::to_string(i)},
                                                            {"branch_type", "Town"},
                                                            {"supports_delivery", i % 3 == 0}});
    });
    // The fixed 2,000 is repeated as i % 2000 where SKUs link to items, and the two have to change
    // together.
    load(db, "items", 2000, [&](int64_t i) {
      return std::make_pair(
          "item-" + std::to_string(i),
          json{{"item_code", "IT-" + std::to_string(10000 + i)},
               {"name_en", std::string(names[i % 10]) + " stock " + std::to_string(i)},
               {"unit", "Pcs"},
               {"active", true}});
    });
    // SKUs below this index are ordinary ones or add-ons and the rest are combos: with the
    // defaults, sku-0 to sku-4699 and sku-4700 to sku-4999. Prices, attachments and option links
    // are spread over the first range only.
    const int64_t plain = skus - combos;
    load(db, "sales_sku", skus, [&](int64_t i) {
      const bool combo = i >= plain;
      // Every tenth plain SKU, sku-9, sku-19 and so on, is a paid add-on. The option loader
      // computes these same indexes, so the pattern must stay the same in both places.
      const bool addon = !combo && i % 10 == 9;
      json doc = {{"sales_sku_code", (combo ? "POS-CMB-" : "POS-") + std::to_string(100000 + i)},
                  {"name_en", std::string(names[i % 10]) + " " + std::to_string(i)},
                  {"category", names[(i / 7) % 10]},
                  {"sales_unit", combo ? "Combo" : "Cup"},
                  {"sku_type", combo   ? "combo_bundle"
                               : addon ? "modifier_paid"
                                       : "simple_direct"},
                  {"active", i % 40 != 20}};
      // A combo has no stock item of its own. Its contents are written further down by saveCombo.
      if (!combo) {
        doc["linked_item_id"] = "item-" + std::to_string(i % 2000);
        doc["deduction_qty_in_base_unit"] = 1;
      }
      if (i % 3 == 0) doc["odoo_product_id"] = 1000 + i;
      return std::make_pair("sku-" + std::to_string(i), doc);
    });
    // Two rows per plain SKU, the even one for Branch and the odd one for Delivery, at the same
    // price. Row 9 is the Delivery price of sku-4, 10 + 4 % 7 = 14.
    load(db, "channel_prices", plain * 2, [&](int64_t i) {
      const int64_t s = i / 2;
      return std::make_pair("price-" + std::to_string(i),
                            json{{"sales_sku_id", "sku-" + std::to_string(s)},
                                 {"channel_type", i % 2 ? "Delivery" : "Branch"},
                                 {"price", 10 + s % 7},
                                 {"active", true}});
    });
    load(db, "modifier_groups", groups, [&](int64_t i) {
      return std::make_pair(
          "grp-" + std::to_string(i),
          json{{"group_code", "MOD-" + std::to_string(i)},
               {"name_en", std::string("Group ") + names[i % 10] + " " + std::to_string(i)},
               {"selection_type", i % 2 ? "multi" : "single"},
               {"default_min_selections", 0},
               {"default_max_selections", 1},
               {"category", names[i % 10]},
               {"active", true},
               {"display_order", i}});
    });
    // Option i goes to group i % groups, which gives ten options to each of the 500 groups, in
    // display order 0 to 9. The group id and the group code are derived from the same number and
    // must keep agreeing.
    load(db, "modifier_options", options, [&](int64_t i) {
      const bool paid = i % 4 == 0;
      // Always lands on an add-on SKU below the combos: option 473 gives 473 % 470 * 10 + 9 =
      // sku-39, and the highest possible is sku-4699. At least ten plain SKUs are needed, or the
      // divisor becomes zero.
      const int64_t addonSku = (i % (plain / 10)) * 10 + 9;
      return std::make_pair(
          "opt-" + std::to_string(i),
          json{{"modifier_group_id", "grp-" + std::to_string(i % groups)},
               {"modifier_group_code", "MOD-" + std::to_string(i % groups)},
               {"option_code", "OPT-" + std::to_string(i)},
               {"name_en", "Option " + std::to_string(i)},
               {"option_type", paid ? "paid_addon" : "free_choice"},
               {"linked_sales_sku_id", paid && i % 8 ? "sku-" + std::to_string(addonSku) : ""},
               {"active", true},
               {"display_order", i / groups}});
    });
    // Each pass over the plain SKUs attaches one more group, and the pass number is the display
    // order. sku-3 gets grp-3 from row 3 and grp-300 from row 4703, as (97 + 4703) % 500 = 300.
    // With the defaults the first 1,200 SKUs have five groups and the others four, all different
    // for a given SKU.
    load(db, "modifier_assignments", assignments, [&](int64_t i) {
      return std::make_pair(
          "asg-" + std::to_string(i),
          json{{"parent_type", "sales_sku"},
               {"parent_id", "sku-" + std::to_string(i % plain)},
               {"modifier_group_id", "grp-" + std::to_string((i / plain * 97 + i) % groups)},
               {"required", false},
               {"display_order", i / plain},
               {"active", true}});
    });
    // Combos go through the builder's save, definitions and membership rows alike.
    for (int64_t i = 0; i < combos; ++i)
      db.transact("combo", [&](api::Records& r) {
        // Combo i takes four consecutive SKU numbers and uses the last three. Combo 7 contains
        // sku-29 and offers sku-30 or sku-31. The highest number is 1199, well inside the plain
        // range at the default size.
        catalog::ComboForm f;
        f.name_en = "Combo " + std::to_string(i);
        f.components = {{"sku-" + std::to_string(i * 4 + 1), "1", ""}};
        f.groups = {
            {.group_id = "drink",
             .name_en = "Pick a drink",
             .min = "1",
             .max = "1",
             .allowed = {"sku-" + std::to_string(i * 4 + 2), "sku-" + std::to_string(i * 4 + 3)}}};
        // Saves onto the SKU row loaded above instead of creating another one. The row is read
        // first so that its code goes back unchanged; it has to exist, as the result is
        // dereferenced without a test.
        const std::string id = "sku-" + std::to_string(plain + i);
        auto s = r.get("sales_sku", id);
        f.sales_sku_code = textField(*s, "sales_sku_code");
        return catalog::saveCombo(r, f, id, "");
      });
    // Runs after the combo saves so that the statistics also cover the rows those wrote.
    db.storage().writeWithin([](api::Tx& tx) { tx.execute("ANALYZE"); }, std::chrono::minutes(10));
    std::printf("load: %.1f s\n", std::chrono::duration<double>(SteadyClock::now() - t0).count());

    // --- a combo save, in process ----------------------------------------------------------
    const double base = medianMicros(reps, [&] {
      db.readOnly("get", [&](api::Records& r) { return r.get("sales_sku", "sku-4321"); });
    });
    int n = 0;
    // Saves the same combo again and again, with a new name each time and a quantity that goes 2,
    // 3, 1. No save repeats the content of the one before, so each has something to write.
    const double save = medianMicros(reps, [&] {
      db.transact("combo", [&](api::Records& r) {
        catalog::ComboForm f;
        f.name_en = "Combo 7 v" + std::to_string(++n);
        // Must rebuild the code the loader gave this SKU: 100000 + 4700 + 7 makes POS-CMB-104707
        // at the default size.
        f.sales_sku_code = "POS-CMB-" + std::to_string(100000 + plain + 7);
        f.components = {{"sku-21", std::to_string(1 + n % 3), ""}};
        f.groups = {{.group_id = "drink",
                     .name_en = "Pick a drink",
                     .min = "1",
                     .max = "1",
                     .allowed = {"sku-22", "sku-23"},
                     .default_sku_id = "sku-22"}};
        return catalog::saveCombo(r, f, "sku-" + std::to_string(plain + 7), "");
      });
    });
    std::printf("\nin process (median of %d; baseline: one SKU by id, %.0f us)\n", reps, base);
    std::printf("%-52s %12.0f %8.1f\n", "combo save (SKU, definition, members)", save, save / base);
    // Runs a quarter of the repetitions, 50 by default, so --reps should be at least 4. The ratio
    // uses the get by id measured above.
    auto inProcess = [&](const char* name, const std::function<void(api::Records&)>& op) {
      const double us =
          medianMicros(reps / 4, [&] { db.readOnly("bench", [&](api::Records& r) { op(r); }); });
      std::printf("%-52s %12.0f %8.1f\n", name, us, us / base);
    };
    // No catalog write happens from here on, so after the first call has built the index the
    // others can reuse it. The median therefore shows the kept index and not the build.
    inProcess("directory index (kept between catalog writes)",
              [](api::Records& r) { (void)catalog::readDirectoryIndex(r); });
    // Includes fetching the index, so the cost of the query itself is what this row adds to the
    // previous one.
    inProcess("directory query over the index", [](api::Records& r) {
      (void)catalog::queryDirectory(catalog::readDirectoryIndex(r),
                                    {.q = "latte", .states = {"needs_attn"}});
    });
    // The ids run from sku-0 to sku-329 in steps of seven. All are plain SKUs, so each has a
    // Branch and a Delivery price to summarise.
    inProcess("pricing summaries of one page (48 SKUs)", [](api::Records& r) {
      std::vector<std::string> ids;
      for (int i = 0; i < 48; ++i) ids.push_back("sku-" + std::to_string(i * 7));
      (void)catalog::readPricingSummaries(r, ids);
    });
    inProcess("combos page reads", [](api::Records& r) { (void)catalog::readComboPage(r, "", 1); });
    inProcess("older combos to convert",
              [](api::Records& r) { (void)catalog::legacyCombosToMigrate(r); });
    // These fifty groups hold 500 options in the loaded data, ten each.
    inProcess("group option counts (50 groups)", [](api::Records& r) {
      std::vector<std::string> ids;
      for (int i = 0; i < 50; ++i) ids.push_back("grp-" + std::to_string(i));
      (void)catalog::readGroupOptionCounts(r, ids);
    });
    // Attachments average 40 per group, so around 2,000 of them stand behind the fifty groups.
    inProcess("group usage (50 groups)", [](api::Records& r) {
      std::vector<std::string> ids;
      for (int i = 0; i < 50; ++i) ids.push_back("grp-" + std::to_string(i));
      (void)catalog::readGroupUsage(r, ids);
    });

    // --- over HTTP --------------------------------------------------------------------------
    (void)app.auth().createUser("admin@bench.test", "benchpass1", "admin", "Admin");
    const std::string token =
        app.auth().signInWithPassword("admin@bench.test", "benchpass1").accessToken;
    RunningServer server(app);
    const int port = server.bind("127.0.0.1", 0);
    std::thread serving([&] { server.serve(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Taken with the same connections and repetitions as the pages below, and without a session
    // cookie.
    const double health =
        fetchMedian(port, "/healthz", {{"Accept-Encoding", "br, gzip"}}, clients, reps).first;
    std::printf(
        "\nover HTTP (%d kept-alive connections at once, Accept-Encoding br/gzip; /healthz %.0f "
        "us)\n",
        clients, health);
    std::printf("%-52s %8s %12s %8s\n", "request", "status", "median us", "ratio");
    // A row with an empty target is fetched as a full page load, the others as htmx requests for
    // one element. In the family row the state parameter appears twice in order to pass two
    // values.
    for (const auto& [label, path, target] :
         std::vector<std::tuple<std::string, std::string, std::string>>{
             {"directory (whole document)", "/master/sales-skus", ""},
             {"directory piece, first page", "/master/sales-skus", "skus-list"},
             {"directory piece, family + two states",
              "/master/sales-skus?family=espresso&state=needs_attn&state=has_modifiers",
              "skus-list"},
             {"directory piece, search, compact", "/master/sales-skus?q=latte%201&view=compact",
              "skus-list"},
             {"directory piece, recently updated, page 20",
              "/master/sales-skus?sort=recent&page=20", "skus-list"},
             {"modifiers (whole document)", "/master/modifiers", ""},
             {"modifiers piece, search", "/master/modifiers?q=latte", "modifiers-list"},
             {"combos (whole document)", "/master/combos", ""},
             {"combos piece, search", "/master/combos?q=combo%201", "combos-list"},
         }) {
      // Starts from the cookie and encoding alone on every pass, so htmx headers never leak from a
      // piece into a whole-document row.
      httplib::Headers h = {{"Cookie", std::string(web::kSessionCookie) + "=" + token},
                            {"Accept-Encoding", "br, gzip"}};
      if (!target.empty()) {
        h.emplace("HX-Request", "true");
        h.emplace("HX-Target", target);
      }
      const auto [us, st] = fetchMedian(port, path, h, clients, reps);
      std::printf("%-52s %8d %12.0f %8.1f\n", label.c_str(), st, us, us / health);
    }
    // Has to precede the join, and both must be done before the block ends and App is destroyed.
    server.stop();
    serving.join();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "catalog-layers bench failed: %s\n", e.what());
    return 1;
  }
  return 0;
}

}  // namespace harvella::bench
