// The branch tools on both engines: a template applied in one transaction
// (a bad rule reported by code and nothing written, a failing write leaving
// nothing half-applied), the pricing health scan over a catalog past the old
// read caps, its cache keyed by the catalog version, and the matrix's marks.
#include <gmock/gmock.h>

#include "api/dialect.h"
#include "api/records.h"
#include "base/errors.h"
#include "fixtures.h"
#include "services/branch_menu_reads.h"
#include "services/branch_templates.h"
#include "services/pricing_health.h"
#include "services/pricing_store.h"

namespace harvella::testing {
namespace {

using api::Records;
namespace cat = ::harvella::catalog;

// Exercises branch templates, the pricing health scan, the price matrix and the branch menu
// against a real database, once per engine. Each test seeds branches and SKUs through the
// fixture's helpers, sets prices in transactions, then checks both the returned result and what
// the tables hold. Expected counts are exact, so a test depends on starting without leftover rows
// in the tables it counts. Every body begins by asking ready() and returns without touching the
// database when the answer is no.
class BranchToolsTest : public EngineTest {
 protected:
  // Rows straight into a table, 500 to a statement, in one transaction.
  void bulk(const std::string& table, int64_t n,
            const std::function<std::pair<std::string, Json>(int64_t)>& row) {
    db().storage().write([&](api::Tx& tx) {
      // Only the doc column's placeholder depends on the engine, so the tuple is built inside the
      // transaction, where tx.engine() is at hand. The three plain marks before it are the id and
      // the two timestamps.
      const std::string tuple = "(?, ?, ?, " + api::dialect::docParam(tx.engine()) + ")";
      for (int64_t at = 0; at < n; at += 500) {
        // The last batch may be short: 1,200 rows go out as 0-499, 500-999 and 1000-1199. With n
        // at 0 the loop never runs and no statement is sent.
        const int64_t end = std::min(n, at + 500);
        std::string sql = "INSERT INTO " + table + " (id, created_at, updated_at, doc) VALUES ";
        api::Params params;
        for (int64_t i = at; i < end; ++i) {
          auto [id, doc] = row(i);
          char when[64];
          // The row number becomes the microseconds, so row 42 is stamped 00.000042 and timestamps
          // sort as text in row order. Six digits keep that true up to row 999,999.
          std::snprintf(when, sizeof when, "2026-01-01T00:00:00.%06lldZ",
                        static_cast<long long>(i));
          // The comma test compares with the batch start, not with 0: row 500 opens a new
          // statement and must not begin with a comma.
          sql += (i > at ? ", " : "") + tuple;
          // The values must follow the column order of the INSERT. The same stamp serves
          // created_at and updated_at, and a full batch binds 2,000 parameters.
          params.insert(params.end(), {id, when, when, doc.dump()});
        }
        tx.execute(sql, params);
      }
    });
  }
  // The 0 stands for no limit; the tests compare this size with counts such as 2,000, which a
  // capped list would cut short.
  size_t rows(const std::string& table) { return db().table(table).list("-created_at", 0).size(); }
  std::string branch(const std::string& name, Json extra = Json::object()) {
    // The code is the first three letters, "Air" for "Airport", so branches of one test should
    // differ there. The extra fields are merged last and therefore win over these defaults, as
    // "Mall Branch" does over "Branch".
    Json b = {{"name", name}, {"code", name.substr(0, 3)}, {"branch_type", "Branch"}};
    b.update(extra);
    return db().table("branches").create(b)["id"];
  }
  std::string sku(const std::string& code) {
    return db().table("sales_sku").create({{"sales_sku_code", code}, {"name_en", code}})["id"];
  }
  // An empty branch id writes the SKU's default price for the channel; a real id writes an
  // override for that branch alone.
  void price(const std::string& skuId, const std::string& channel, const std::string& b, double p) {
    db().transact("price", [&](Records& r) { return cat::setPrice(r, skuId, channel, b, p); });
  }
  // The rules are stored through the table without going through a template service, so even a
  // negative price reaches applyTemplate and is judged there.
  std::string templateOf(Json rules) {
    return db().table("branch_templates").create({{"name", "Airport set"}, {"rules", rules}})["id"];
  }
  // The whole template is applied inside one transact call, so an exception thrown halfway takes
  // the earlier rules' writes with it.
  cat::TemplateApplyResult apply(const std::string& t, const std::string& b,
                                 bool overwrite = true) {
    return db().transact("apply",
                         [&](Records& r) { return cat::applyTemplate(r, t, b, overwrite); });
  }
};

TEST_P(BranchToolsTest, ABadRuleIsReportedByCodeAndNothingIsWritten) {
  if (!ready()) return;
  const std::string airport = branch("Airport");
  bulk("sales_sku", 2000, [](int64_t i) {
    return std::make_pair("sku-" + std::to_string(i),
                          Json{{"sales_sku_code", "S" + std::to_string(i)}, {"name_en", "Sku"}});
  });
  Json rules = Json::array();
  // Each SKU gets exactly one rule, the channel alternating by odd and even, so no rule replaces
  // another's row. Prices run from 10 to 16, and every fifth rule, starting with 0, also hides its
  // SKU.
  for (int i = 0; i < 2000; ++i)
    rules.push_back({{"sales_sku_code", "S" + std::to_string(i)},
                     {"channel_type", i % 2 ? "Branch" : "Delivery"},
                     {"price", 10 + i % 7},
                     {"is_available", i % 5 != 0}});
  rules[1234]["price"] = -3;
  // A bad price comes back in the result's errors and not as an exception. The zero counts below
  // therefore show that the 1,999 valid rules were held back as well.
  const auto bad = apply(templateOf(rules), airport);
  ASSERT_EQ(bad.errors.size(), 1u);
  EXPECT_EQ(bad.errors[0].code, "S1234");
  EXPECT_EQ(bad.errors[0].message, "Price must be a non-negative number");
  EXPECT_EQ(rows("channel_prices"), 0u);
  EXPECT_EQ(rows("channel_availability"), 0u);

  rules[1234]["price"] = 12;
  // A rule whose SKU code does not exist is skipped and counted, not reported as an error, so the
  // other 2,000 rules still go through.
  rules.push_back({{"sales_sku_code", "NOPE"}, {"channel_type", "Branch"}, {"price", 5}});
  const auto good = apply(templateOf(rules), airport);
  EXPECT_TRUE(good.errors.empty());
  EXPECT_EQ(good.applied, 2000);
  EXPECT_EQ(good.skipped, 1);
  EXPECT_EQ(rows("channel_prices"), 2000u);
  // Only hides leave a row here: the rules 0, 5, 10 up to 1995 carry is_available false, which
  // makes 400. A rule that says true adds none.
  EXPECT_EQ(rows("channel_availability"), 400u);
  EXPECT_EQ(good.branchName, "Airport");
}

TEST_P(BranchToolsTest, AFailingWriteLeavesNothingHalfApplied) {
  if (!ready()) return;
  const std::string airport = branch("Airport");
  sku("LATTE");
  // A SKU whose stored name no price row may copy (past the text limit).
  bulk("sales_sku", 1, [](int64_t) {
    return std::make_pair("long",
                          Json{{"sales_sku_code", "LONG"}, {"name_en", std::string(300, 'x')}});
  });
  // The two LATTE rules stand before the failing LONG one, so a price and a hide may already be
  // written when the error comes. Both tables must still be empty afterwards.
  const std::string t = templateOf(Json::array(
      {{{"sales_sku_code", "LATTE"}, {"channel_type", "Branch"}, {"price", 18}},
       {{"sales_sku_code", "LATTE"}, {"channel_type", "Delivery"}, {"is_available", false}},
       {{"sales_sku_code", "LONG"}, {"channel_type", "Branch"}, {"price", 9}}}));
  EXPECT_THROW(apply(t, airport), UserError);
  EXPECT_EQ(rows("channel_prices"), 0u);
  EXPECT_EQ(rows("channel_availability"), 0u);
}

TEST_P(BranchToolsTest, OverwriteOffLeavesTheBranchsOwnRows) {
  if (!ready()) return;
  const std::string airport = branch("Airport");
  const std::string latte = sku("LATTE");
  price(latte, "Branch", airport, 20);
  const std::string t = templateOf(
      Json::array({{{"sales_sku_code", "LATTE"}, {"channel_type", "Branch"}, {"price", 18}}}));
  // With overwrite off the rule still counts as applied, though the branch keeps its own price of
  // 20 and not the template's 18.
  EXPECT_EQ(apply(t, airport, false).applied, 1);
  auto kept = db().transact(
      "read", [&](Records& r) { return cat::inForcePrice(r, latte, "Branch", airport); });
  EXPECT_EQ((*kept)["price"], 20);
  apply(t, airport, true);
  kept = db().transact("read",
                       [&](Records& r) { return cat::inForcePrice(r, latte, "Branch", airport); });
  EXPECT_EQ((*kept)["price"], 18);
  // Overwriting replaces the branch's price in place; two rows here would mean that the old 20 was
  // left beside the new 18.
  EXPECT_EQ(rows("channel_prices"), 1u);
}

TEST_P(BranchToolsTest, SavingABranchAsATemplateTakesItsOverridesAndHides) {
  if (!ready()) return;
  const std::string mall =
      branch("Mall", {{"branch_type", "Mall Branch"}, {"supports_delivery", true}});
  const std::string latte = sku("LATTE"), mocha = sku("MOCHA");
  // The default of 15 and the override of 18 share a SKU and a channel, so a template that picked
  // up defaults would show a third rule.
  price(latte, "Branch", "", 15);
  price(latte, "Branch", mall, 18);
  // MOCHA has no price anywhere. Its hide alone must be enough to earn it a rule.
  db().transact(
      "hide", [&](Records& r) { return cat::setAvailability(r, mocha, "Delivery", mall, false); });
  const Json t = db().transact(
      "save", [&](Records& r) { return cat::saveBranchAsTemplate(r, mall, "Mall set", ""); });
  EXPECT_EQ(t["source_branch_name"], "Mall");
  EXPECT_EQ(t["applies_to_branch_type"], "Mall Branch");
  EXPECT_EQ(t["default_supports_delivery"], true);
  ASSERT_EQ(t["rules"].size(), 2u);  // the override and the hide, not the default
  EXPECT_EQ(t["rules"][0]["sales_sku_code"], "LATTE");
  EXPECT_EQ(t["rules"][0]["price"], 18);
  EXPECT_EQ(t["rules"][1]["sales_sku_code"], "MOCHA");
  EXPECT_EQ(t["rules"][1]["is_available"], false);
}

TEST_P(BranchToolsTest, HealthReadsEveryRowPastTheOldCaps) {
  if (!ready()) return;
  const bool pg = GetParam() == Engine::Postgres;
  // Both sizes leave more SKU and branch pairs than the 20,000 overrides below: 1,500 x 30 is
  // 45,000 and 5,000 x 100 is 500,000.
  const int64_t skus = pg ? 1500 : 5000, branches = pg ? 30 : 100;
  bulk("branches", branches, [](int64_t i) {
    return std::make_pair(
        "b-" + std::to_string(i),
        Json{{"name", "Branch " + std::to_string(i)}, {"branch_type", "Branch"}, {"active", true}});
  });
  bulk("sales_sku", skus, [](int64_t i) {
    return std::make_pair(
        "sku-" + std::to_string(i),
        Json{{"sales_sku_code", "S" + std::to_string(i)}, {"name_en", "Sku"}, {"active", true}});
  });
  // 20,000 overrides first (older), the POS defaults of every SKU after them:
  // a read of the newest 10,000 or 20,000 prices would miss defaults.
  bulk("channel_prices", 20000, [&](int64_t i) {
    // Every override lands on its own SKU and branch. With 5,000 SKUs, row 6,000 is sku-1000 at
    // b-1, since 6000 / 5000 is 1; with 1,500 SKUs the last row, 19,999, is sku-499 at b-13. The
    // division runs before the remainder.
    return std::make_pair("o-" + std::to_string(i),
                          Json{{"sales_sku_id", "sku-" + std::to_string(i % skus)},
                               {"channel_type", "Delivery"},
                               {"branch_id", "b-" + std::to_string(i / skus % branches)},
                               {"price", 12},
                               {"active", true}});
  });
  // These rows carry no branch_id, which is what makes them defaults.
  bulk("channel_prices", skus, [](int64_t i) {
    return std::make_pair("d-" + std::to_string(i),
                          Json{{"sales_sku_id", "sku-" + std::to_string(i)},
                               {"channel_type", "Branch"},
                               {"price", 15},
                               {"active", true}});
  });
  const auto issues = db().readOnly("scan", [](Records& r) { return cat::scanPricingHealth(r); });
  const auto health = cat::summarise(issues);
  // A default the scan failed to read would be counted here as missing. The lookup by at() throws
  // on an absent key, so the summary has to list a check even when it found nothing.
  EXPECT_EQ(health.summary.at("missing_default"), 0);
  EXPECT_EQ(health.summary.at("inactive_sku_with_price"), 0);
}

TEST_P(BranchToolsTest, HealthIsScannedAgainOnlyWhenTheCatalogChanged) {
  if (!ready()) return;
  branch("Town");
  const std::string latte = sku("LATTE");
  cat::PricingHealthCache cache;
  // LATTE has no price yet, which is the one missing default of the first scan.
  auto first = cache.get(db());
  EXPECT_EQ(first->health.summary.at("missing_default"), 1);
  auto again = cache.get(db());
  EXPECT_EQ(cache.scans(), 1);
  // Comparing the pointers shows that the second call hands out the very same result, not an equal
  // one built again.
  EXPECT_EQ(again.get(), first.get());
  // Nothing tells the cache about this write; it has to notice by itself that the catalog has
  // moved on.
  price(latte, "Branch", "", 15);
  auto after = cache.get(db());
  EXPECT_EQ(cache.scans(), 2);
  EXPECT_EQ(after->health.total, 0);
}

TEST_P(BranchToolsTest, HealthChecksOnASmallCatalog) {
  if (!ready()) return;
  const std::string a = branch("Alpha", {{"supports_delivery", true}});
  const std::string b = branch("Beta", {{"supports_delivery", true}});
  // Gamma sells at no POS, yet MIXED and DEAD both get a POS price there, which yields the two
  // price_set_but_channel_off issues.
  const std::string c = branch("Gamma", {{"supports_delivery", true}, {"pos_enabled", false}});
  const std::string mixed = sku("MIXED"), dead = sku("DEAD"), del = sku("DEL");
  price(mixed, "Branch", a, 15);
  price(mixed, "Branch", b, 15);
  price(mixed, "Branch", c, 18);
  price(dead, "Branch", "", 10);
  // All three branches override DEAD at 11, so its default of 10 is in force nowhere.
  for (const auto& x : {a, b, c}) price(dead, "Branch", x, 11);
  price(del, "Branch", "", 9);
  // DEL is priced for delivery at Alpha and Beta but not at Gamma, which is the one gap reported.
  // MIXED and DEAD have no delivery price at any branch and are not counted.
  price(del, "Delivery", a, 12);
  price(del, "Delivery", b, 12);
  // The scan is called directly and not through PricingHealthCache, so each call reads the rows as
  // they are then.
  auto scan = [&] {
    return cat::summarise(
        db().readOnly("scan", [](Records& r) { return cat::scanPricingHealth(r); }));
  };
  auto h = scan();
  EXPECT_EQ(h.summary.at("inconsistent_branch_price"), 1);
  EXPECT_EQ(h.summary.at("default_overridden_everywhere"), 1);
  EXPECT_EQ(h.summary.at("delivery_active_no_price"), 1);
  EXPECT_EQ(h.summary.at("price_set_but_channel_off"), 2);  // MIXED and DEAD at Gamma
  for (const auto& i : h.issues)
    if (i.type == "inconsistent_branch_price") {
      // The message lists distinct prices, not one per branch: 15, 15 and 18 become "15 / 18".
      EXPECT_EQ(i.message,
                "POS price differs across 3 branches (15 / 18 SAR). Confirm this is intentional.");
    }
  // A hide settles the gap as well as a price would: a channel switched off for the SKU at Gamma
  // needs no price there.
  db().transact("hide",
                [&](Records& r) { return cat::setAvailability(r, del, "Delivery", c, false); });
  EXPECT_EQ(scan().summary.at("delivery_active_no_price"), 0);
}

TEST_P(BranchToolsTest, TheMatrixMarksInconsistentMissingAndOverriddenRows) {
  if (!ready()) return;
  const std::string a = branch("Alpha"), b = branch("Beta"), c = branch("Gamma");
  const std::string mixed = sku("MIXED"), partial = sku("PARTIAL"), plain = sku("PLAIN");
  price(mixed, "Branch", a, 15);
  price(mixed, "Branch", b, 15);
  price(mixed, "Branch", c, 18);
  // PARTIAL has the same price at two of three branches and no default, so Gamma is left without
  // one. That makes it missing but not inconsistent; MIXED, priced at all three, is the reverse.
  price(partial, "Branch", a, 10);
  price(partial, "Branch", b, 10);
  price(plain, "Branch", "", 9);
  const auto m = db().readOnly("matrix", [](Records& r) { return cat::readMatrix(r, {}); });
  ASSERT_EQ(m.rows.size(), 3u);
  ASSERT_EQ(m.branches.size(), 3u);
  std::map<std::string, const cat::MatrixRow*> by;
  // The map points into m.rows, so m must stay alive and unchanged while it is used. Looking up a
  // code that is not there would give a null pointer.
  for (const auto& r : m.rows) by[r.code] = &r;
  EXPECT_TRUE(by["MIXED"]->inconsistent);
  EXPECT_FALSE(by["MIXED"]->missing);
  EXPECT_TRUE(by["MIXED"]->overrides);
  EXPECT_TRUE(by["PARTIAL"]->missing);
  EXPECT_FALSE(by["PARTIAL"]->inconsistent);
  EXPECT_FALSE(by["PLAIN"]->inconsistent || by["PLAIN"]->missing || by["PLAIN"]->overrides);
  // Cells stand in the order of the branches, so index 2 is Gamma, the only one priced at 18.
  EXPECT_EQ(*by["MIXED"]->cells[2].first.price.price, 18);
  const auto only = db().readOnly("matrix", [](Records& r) {
    cat::MatrixQuery q;
    q.highlight = "inconsistent";
    return cat::readMatrix(r, q);
  });
  // The total counts the rows left after the highlight, 1 and not the 3 of the unfiltered matrix.
  ASSERT_EQ(only.total, 1);
  EXPECT_EQ(only.rows[0].code, "MIXED");
}

TEST_P(BranchToolsTest, TheBranchMenuResolvesCountsAndFilters) {
  if (!ready()) return;
  const std::string town = branch("Town");
  const std::string latte = sku("LATTE"), mocha = sku("MOCHA"), tea = sku("TEA");
  price(latte, "Branch", "", 15);
  price(latte, "Branch", town, 18);
  price(mocha, "Branch", "", 12);
  price(mocha, "Delivery", "", 14);  // Delivery is off at Town
  db().transact("hide",
                [&](Records& r) { return cat::setAvailability(r, mocha, "Branch", town, false); });
  auto read = [&](const std::string& status) {
    return db().readOnly("menu", [&](Records& r) {
      // Town is the only branch this test creates, so the first one is the right one.
      const auto b = cat::readOperatingBranches(r).front();
      cat::BranchMenuQuery q;
      q.status = status;
      return cat::readBranchMenu(r, b, q);
    });
  };
  const auto all = read("all");
  EXPECT_EQ(all.counts.total, 3);
  // LATTE is counted twice, as sellable and as an override. Sellable, hidden and unpriced add up
  // to the total, 1 + 1 + 1 for LATTE, MOCHA and TEA; overrides come on top of that.
  EXPECT_EQ(all.counts.pos.sellable, 1);
  EXPECT_EQ(all.counts.pos.hidden, 1);
  EXPECT_EQ(all.counts.pos.overrides, 1);
  EXPECT_EQ(all.counts.pos.unpriced, 1);
  // MOCHA is hidden on the POS only. Its delivery price of 14 stands, so it would sell as soon as
  // Town turned delivery on.
  EXPECT_EQ(all.counts.delivery.readyWhenOn, 1);
  EXPECT_EQ(read("missing").shown, 1);
  EXPECT_EQ(read("hidden").rows.at(0).code, "MOCHA");
  EXPECT_EQ(read("override").rows.at(0).pos.price, 18);
  EXPECT_EQ(read("ready_delivery_off").rows.at(0).code, "MOCHA");
  (void)tea;
}

// Each test above runs twice, and GetParam() tells a body which engine it is on.
INSTANTIATE_TEST_SUITE_P(Engines, BranchToolsTest,
                         ::testing::Values(Engine::Sqlite, Engine::Postgres), engineParamName);

}  // namespace
}  // namespace harvella::testing
