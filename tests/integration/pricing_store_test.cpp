// Prices and availability on both engines: one in-force price per key however
// many tabs add it, availability upserts, and the summary counts read in SQL
// agreeing with the rows.
#include "services/pricing_store.h"

#include <gmock/gmock.h>

#include "base/errors.h"
#include "fixtures.h"
#include "services/catalog_version.h"
#include "services/pricing_reads.h"

namespace harvella::testing {
namespace {

using api::Records;
namespace cat = ::harvella::catalog;

// Works on the store functions directly, each call in its own transaction, with a single SKU and
// branches chosen so that some count as selling points and others do not.
class PricingStoreTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    if (!ready()) return;
    // Mall, Town and Airport are the branches that can sell, and Mall alone has delivery. The
    // kitchen and the closed branch are there to be left out of the counts, so their ids are not
    // kept.
    auto branches = db().table("branches");
    mall = branches.create({{"name", "Mall"},
                            {"code", "MAL"},
                            {"branch_type", "Mall"},
                            {"supports_delivery", true}})["id"];
    town = branches.create({{"name", "Town"}, {"code", "TWN"}, {"branch_type", "Town"}})["id"];
    airport =
        branches.create({{"name", "Airport"}, {"code", "AIR"}, {"branch_type", "Airport"}})["id"];
    branches.create({{"name", "Kitchen"}, {"code", "CK"}, {"branch_type", "Central Kitchen"}});
    branches.create(
        {{"name", "Shut"}, {"code", "OLD"}, {"branch_type", "Town"}, {"active", false}});
    latte =
        db().table("sales_sku").create({{"sales_sku_code", "LATTE"}, {"name_en", "Latte"}})["id"];
  }
  // Passes no row id, so each call is an add; whether it inserts or updates is for savePrice to
  // decide from the key, and the result's created flag tells which.
  cat::PriceWrite add(const std::string& channel, const std::string& branch,
                      const std::string& price) {
    return db().transact("price.save", [&](Records& r) {
      return cat::savePrice(
          r, {.skuId = latte, .channel = channel, .branchId = branch, .price = price});
    });
  }
  void hide(const std::string& channel, const std::string& branch) {
    db().transact("avail", [&](Records& r) {
      return cat::setAvailability(r, latte, channel, branch, false);
    });
  }
  // The read returns a map by SKU id. at() throws if the SKU has no entry, so a SKU without prices
  // must still get a summary.
  cat::SkuPricingSummary summary() {
    return db().transact(
        "read", [&](Records& r) { return cat::readPricingSummaries(r, {latte}).at(latte); });
  }
  size_t rows(const std::string& table) { return db().table(table).list("-created_at", 0).size(); }
  std::string mall, town, airport, latte;
};

TEST_P(PricingStoreTest, AnAddOnATakenKeyUpdatesThatRow) {
  if (!ready()) return;
  EXPECT_TRUE(add("Branch", "", "15").created);
  // The price is rounded before it comes back in the row: 16.499 gives 16.5.
  const auto second = add("Branch", "", "16.499");
  EXPECT_FALSE(second.created);
  EXPECT_EQ(second.row["price"], 16.5);
  EXPECT_EQ(rows("channel_prices"), 1u);
  // A default and an override are different keys, as are the two channels.
  add("Branch", airport, "18");
  add("Delivery", "", "17");
  // Three keys are now taken: the Branch default, Branch at the airport, and the Delivery default.
  EXPECT_EQ(rows("channel_prices"), 3u);
}

TEST_P(PricingStoreTest, TwoTabsAddingTheSamePriceLeaveOneRow) {
  if (!ready()) return;
  // Six threads send prices from 18 to 23 for one key. Which of them remains depends on their
  // order, so only the number of rows is checked.
  onThreads(6, [&](int i) { add("Branch", airport, std::to_string(18 + i)); });
  EXPECT_EQ(rows("channel_prices"), 1u);
}

TEST_P(PricingStoreTest, RefusalsWriteNothing) {
  if (!ready()) return;
  struct Case {
    std::string channel, branch, price, message;
  };
  // "nan" needs its own case: common number parsers accept it, and NaN < 0 is false, so a check
  // for negative values alone would let it pass. "Airport" is a branch type here and not a
  // channel.
  const std::vector<Case> cases = {
      {"Branch", "", "-1", "Price must be a non-negative number"},
      {"Branch", "", "abc", "Price must be a non-negative number"},
      {"Branch", "", "nan", "Price must be a non-negative number"},
      {"Airport", "", "5", "Choose a channel: Branch or Delivery"},
      {"Branch", "no-such-branch", "5", "This branch does not exist or is inactive"},
  };
  for (const auto& c : cases)
    EXPECT_THAT([&] { add(c.channel, c.branch, c.price); },
                ::testing::ThrowsMessage<UserError>(::testing::HasSubstr(c.message)))
        << c.channel << " " << c.price;
  EXPECT_EQ(rows("channel_prices"), 0u);
  // Zero is a valid price and marks the lower bound.
  EXPECT_EQ(add("Branch", "", "0").row["price"], 0);
}

// A row in channel_availability means hidden and no row means shown. Showing therefore deletes the
// row, and hiding the same key several times at once must leave just one.
TEST_P(PricingStoreTest, AvailabilityKeepsOneRowAndShowingDeletesIt) {
  if (!ready()) return;
  onThreads(4, [&](int) { hide("Branch", town); });
  EXPECT_EQ(rows("channel_availability"), 1u);
  db().transact("show",
                [&](Records& r) { return cat::setAvailability(r, latte, "Branch", town, true); });
  EXPECT_EQ(rows("channel_availability"), 0u);
}

TEST_P(PricingStoreTest, TheSummaryCountsAgreeWithTheRows) {
  if (!ready()) return;
  // Three POS branches (the kitchen and the closed branch are not candidates),
  // one with delivery.
  auto s = summary();
  // With no price at all, the three selling branches are all missing one. Only Mall supports
  // delivery, so that channel counts one branch.
  EXPECT_EQ(s.branch.status, "missing");
  EXPECT_EQ(s.branch.missing, 3);
  EXPECT_EQ(s.posBranchCount, 3);
  EXPECT_EQ(s.deliveryBranchCount, 1);
  EXPECT_FALSE(s.hasAnyPrice);

  // The override makes the airport sellable; Mall and Town have nothing to fall back on and stay
  // missing.
  add("Branch", airport, "18");  // an override without a default
  s = summary();
  EXPECT_EQ(s.branch.status, "partial");
  EXPECT_EQ(s.branch.sellable, 1);
  EXPECT_EQ(s.branch.missing, 2);

  // The default now covers Mall and Town, but Town is hidden. That leaves Mall at 15 and the
  // airport at 18 as sellable, and the status stays partial because of the hidden branch.
  add("Branch", "", "15");
  hide("Branch", town);
  s = summary();
  EXPECT_EQ(s.branch.status, "partial");
  EXPECT_EQ(s.branch.sellable, 2);
  EXPECT_EQ(s.branch.hidden, 1);
  EXPECT_EQ(s.branch.defaultPrice, 15);
  EXPECT_EQ(s.totalActivePrices, 2);
  EXPECT_EQ(s.overrideCount, 1);
  // With Town already hidden, no selling branch is left. The prices still exist, yet the status
  // reports the hiding.
  hide("Branch", mall);
  hide("Branch", airport);
  EXPECT_EQ(summary().branch.status, "hidden_everywhere");

  // The mall is the only delivery branch; turning delivery off leaves none.
  db().table("branches").update(mall, {{"supports_delivery", false}});
  EXPECT_EQ(summary().delivery.status, "n_a");
}

TEST_P(PricingStoreTest, ThePriceResolvedAtABranch) {
  if (!ready()) return;
  add("Branch", "", "15");
  add("Branch", airport, "18");
  auto at = [&](const std::string& branch) {
    return db().transact(
        "read", [&](Records& r) { return cat::readResolvedPrices(r, "Branch", branch, nullptr); });
  };
  // At the airport both rows apply and the override wins over the default; Town has no row of its
  // own and takes the default of 15.
  EXPECT_EQ(at(airport).at(latte).price, 18);
  EXPECT_EQ(at(airport).at(latte).source, "override");
  EXPECT_EQ(at(town).at(latte).price, 15);
  // Only Branch prices exist, and they do not carry over to Delivery. The SKU is left out of the
  // result and does not appear with a price of zero.
  EXPECT_TRUE(db().transact("read",
                            [&](Records& r) {
                              return cat::readResolvedPrices(r, "Delivery", town, nullptr);
                            })
                  .empty());
}

TEST_P(PricingStoreTest, EveryWriteRaisesTheCatalogVersion) {
  if (!ready()) return;
  auto version = [&] {
    return db().transact("v", [&](Records& r) { return cat::catalogVersion(r); });
  };
  // Versions are compared with each other and not with fixed numbers, so the test does not depend
  // on what the setup has already raised.
  const auto before = version();
  add("Branch", "", "15");
  EXPECT_GT(version(), before);
  const auto afterAdd = version();
  EXPECT_THAT([&] { add("Branch", "", "-3"); }, ::testing::Throws<UserError>());
  EXPECT_EQ(version(), afterAdd) << "a refused write changed nothing";
  // Availability counts as a catalog change too, although no price row is touched.
  hide("Delivery", "");
  EXPECT_GT(version(), afterAdd);
}

HARVELLA_BOTH_ENGINES(PricingStoreTest);

}  // namespace
}  // namespace harvella::testing
