// The selling setup's writes on both engines: each one transaction decided
// on the rows as stored — the defaults, the cells, the bulk tools, and the
// copy from another SKU, which leaves exactly the source's rows or, when it
// fails, the target as it was.
#include "services/selling_setup.h"

#include <gmock/gmock.h>

#include <set>

#include "base/errors.h"
#include "failing_storage.h"
#include "fixtures.h"
#include "services/pricing_store.h"

namespace harvella::testing {
namespace {

using api::Records;
namespace cat = ::harvella::catalog;

// Fixture for the selling setup. Tests write through tx(), then read the result back separately
// with keys() or matrix(), so they check the committed rows and not just what a call returned.
class SellingSetupTest : public EngineTest {
 protected:
  // A failed base setup leaves ready() false. The early return then leaves the ids below empty, so
  // each test repeats the check before using them.
  void SetUp() override {
    EngineTest::SetUp();
    if (!ready()) return;
    auto branches = db().table("branches");
    mall = branches.create({{"name", "Mall"}, {"code", "MAL"}, {"branch_type", "Mall"}})["id"];
    town = branches.create({{"name", "Town"}, {"code", "TWN"}, {"branch_type", "Town"}})["id"];
    airport =
        branches.create({{"name", "Airport"}, {"code", "AIR"}, {"branch_type", "Airport"}})["id"];
    // The one branch that does not sell: a price cell for it is refused, and hiding a SKU on all
    // branches writes no row for it.
    kitchen = branches.create(
        {{"name", "Kitchen"}, {"code", "CK"}, {"branch_type", "Central Kitchen"}})["id"];
    // Both SKUs start without price or availability rows, so keys() is empty until a test writes
    // something.
    latte = sku("LATTE", "Latte");
    mocha = sku("MOCHA", "Mocha");
  }
  std::string sku(const std::string& code, const std::string& name) {
    return db().table("sales_sku").create({{"sales_sku_code", code}, {"name_en", name}})["id"];
  }
  // Runs fn in one transaction and hands back its result. An exception thrown by fn reaches the
  // caller, which the EXPECT_THROW checks rely on.
  template <class F>
  auto tx(F&& fn) {
    return db().transact("setup", [&](Records& r) { return fn(r); });
  }
  cat::SkuBranchMatrix matrix(const std::string& id) {
    return db().readOnly("m",
                         [&](Records& r) { return cat::matrixOf(cat::readSellingSetup(r, id)); });
  }
  // The rows of a SKU as keys: "P Branch <branch name or -> 12" / "A Delivery Town 0".
  std::multiset<std::string> keys(const std::string& id) {
    // A multiset keeps duplicates, so a second row for the same cell would fail a comparison
    // instead of merging with the first. Prices go through std::to_string, which prints six
    // decimals: 15 becomes "15.000000".
    std::multiset<std::string> out;
    for (const auto& p : db().table("channel_prices").list("-created_at", 0))
      if (p["sales_sku_id"] == id)
        out.insert("P " + p.value("channel_type", "") + " " +
                   (p["branch_name"].is_string() ? p["branch_name"].get<std::string>() : "-") +
                   " " + std::to_string(p.value("price", 0.0)) +
                   (p.value("active", true) ? "" : " off"));
    for (const auto& a : db().table("channel_availability").list("-created_at", 0))
      if (a["sales_sku_id"] == id)
        out.insert("A " + a.value("channel_type", "") + " " + a.value("branch_name", "") + " " +
                   (a.value("is_available", true) ? "shown" : "hidden"));
    return out;
  }
  std::string mall, town, airport, kitchen, latte, mocha;
};

TEST_P(SellingSetupTest, DefaultsAndCellsFollowTheStoredCell) {
  if (!ready()) return;
  tx([&](Records& r) {
    cat::setDefaultPrice(r, latte, "Branch", "15");
    return 0;
  });
  // A "Set" with anything but a number of at least 0 is refused and keeps the default.
  for (const std::string bad : {"", "abc", "-1", "1e400"})
    EXPECT_THROW(tx([&](Records& r) {
                   cat::setDefaultPrice(r, latte, "Branch", bad);
                   return 0;
                 }),
                 UserError)
        << bad;
  EXPECT_EQ(matrix(latte).posDefault.value("price", 0.0), 15);

  using K = cat::CellEdit::Kind;
  auto cell = [&](const std::string& branch, const std::string& typed) {
    return tx([&](Records& r) { return cat::editPriceCell(r, latte, "Branch", branch, typed); })
        .kind;
  };
  // Town has no override and 15 equals the default, so no row is written and the default stays the
  // only one.
  EXPECT_EQ(cell(town, "15"), K::Nothing);
  EXPECT_EQ(keys(latte).size(), 1u);
  EXPECT_EQ(cell(town, "18"), K::SetOverride);
  EXPECT_EQ(cell(town, "19"), K::SetOverride);  // the same row, updated
  EXPECT_EQ(keys(latte),
            (std::multiset<std::string>{"P Branch - 15.000000", "P Branch Town 19.000000"}));
  EXPECT_EQ(cell(town, ""), K::RemoveOverride);
  EXPECT_EQ(keys(latte).size(), 1u);
  EXPECT_THROW(cell(town, "abc"), UserError);
  EXPECT_THROW(cell(kitchen, "12"), UserError);  // not a branch that sells

  // The result tells whether there was a default to remove: true the first time, false once it is
  // gone.
  EXPECT_TRUE(tx([&](Records& r) { return cat::clearDefaultPrice(r, latte, "Branch"); }));
  EXPECT_FALSE(tx([&](Records& r) { return cat::clearDefaultPrice(r, latte, "Branch"); }));
}

TEST_P(SellingSetupTest, BulkToolsWriteTheWholeSetOnce) {
  if (!ready()) return;
  // Returns whether the stored state changed. Only hiding is stored as a row; a cell without one
  // counts as shown.
  auto visible = [&](const std::string& branch, bool on) {
    return tx([&](Records& r) { return cat::setCellVisibility(r, latte, "Delivery", branch, on); });
  };
  EXPECT_TRUE(visible(town, false));
  EXPECT_FALSE(visible(town, false));  // already hidden: the same one row
  EXPECT_TRUE(visible(town, true));    // shown again: the row is deleted
  EXPECT_EQ(keys(latte).size(), 0u);

  visible(mall, false);
  visible(town, false);
  // Mall and Town are already hidden, so only Airport is new and the count is 1, not 3.
  EXPECT_EQ(tx([&](Records& r) { return cat::hideOnAllBranches(r, latte, "Delivery"); }), 1);
  EXPECT_EQ(keys(latte).size(), 3u);  // one per operating branch, none for the kitchen
  EXPECT_EQ(tx([&](Records& r) { return cat::showOnAllBranches(r, latte, "Delivery"); }), 3);
  EXPECT_EQ(keys(latte).size(), 0u);

  tx([&](Records& r) {
    cat::setPrice(r, latte, "Branch", mall, 16);
    cat::setPrice(r, latte, "Branch", airport, 19);
    cat::setPrice(r, latte, "Delivery", town, 21);
    return 0;
  });
  // Counts the two Branch overrides removed, Mall 16 and Airport 19. Town's 21 belongs to Delivery
  // and must survive.
  EXPECT_EQ(tx([&](Records& r) { return cat::resetOverridesForChannel(r, latte, "Branch"); }), 2);
  EXPECT_EQ(keys(latte), (std::multiset<std::string>{"P Delivery Town 21.000000"}));
}

TEST_P(SellingSetupTest, CopyLeavesExactlyTheSourceRowsOrNothingChanged) {
  if (!ready()) return;
  tx([&](Records& r) {  // the source: a default, an override, a hide row, a row out of force
    // An empty branch id writes the channel's default price, which keys() shows with "-" as the
    // branch.
    cat::setPrice(r, latte, "Branch", "", 12);
    cat::setPrice(r, latte, "Branch", mall, 14);
    cat::setAvailability(r, latte, "Delivery", town, false);
    return 0;
  });
  // An inactive price, 8 for Delivery. It must not turn up in the target after the copy.
  tx([&](Records& r) {
    return cat::savePrice(r,
                          {.skuId = latte, .channel = "Delivery", .price = "8", .active = false});
  });
  tx([&](Records& r) {  // the target's own setup
    cat::setPrice(r, mocha, "Delivery", "", 9);
    cat::setPrice(r, mocha, "Branch", airport, 11);
    cat::setAvailability(r, mocha, "Branch", mall, false);
    return 0;
  });
  // The target gets an inactive row too, so the copy has to clear rows out of force as well as
  // active ones.
  tx([&](Records& r) {
    return cat::savePrice(r, {.skuId = mocha, .channel = "Branch", .price = "7", .active = false});
  });
  const auto before = keys(mocha);

  // A second Db on the same database whose storage fails at this insert. The source's one hide row
  // makes the copy reach it; without that row nothing would fail.
  api::Db failing(
      std::make_unique<FailingAt>(database().open(), "INSERT INTO channel_availability"));
  EXPECT_THROW(
      failing.transact("copy", [&](Records& r) { return cat::copySetupFromSku(r, mocha, latte); }),
      std::runtime_error);
  // Read through the fixture's own Db, so this sees what the failed transaction left in the
  // database: the target's four rows, unchanged.
  EXPECT_EQ(keys(mocha), before);

  const auto source = tx([&](Records& r) { return cat::copySetupFromSku(r, mocha, latte); });
  EXPECT_EQ(source["name_en"], "Latte");
  // Three of the source's four rows arrive, without the inactive 8, and none of the target's
  // earlier rows remain.
  EXPECT_EQ(keys(mocha),
            (std::multiset<std::string>{"P Branch - 12.000000", "P Branch Mall 14.000000",
                                        "A Delivery Town hidden"}));
  for (const auto& p : db().table("channel_prices").list("-created_at", 0))
    if (p["sales_sku_id"] == mocha) {
      // Price rows also hold the SKU's code, so a copied row must carry the target's code, not
      // "LATTE".
      EXPECT_EQ(p["sales_sku_code"], "MOCHA");
    }
  // A copy replaces the target's rows with the source's, so a SKU cannot be its own source.
  EXPECT_THROW(tx([&](Records& r) { return cat::copySetupFromSku(r, mocha, mocha); }), UserError);
}

// TEST_P bodies run only once they are instantiated; this line does that for the tests above.
HARVELLA_BOTH_ENGINES(SellingSetupTest);

}  // namespace
}  // namespace harvella::testing
