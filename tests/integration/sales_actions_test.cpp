// Manual sales entries and stock adjustments on both engines: one unit of
// work each, checked against the balances as stored, never doubled by a
// repeat of the form, numbered from the chain's counter.
#include "workflow/sales_actions.h"

#include <gmock/gmock.h>

#include <regex>

#include "api/form_keys.h"
#include "base/errors.h"
#include "failing_storage.h"
#include "fixtures.h"
#include "services/stock_posting.h"
#include "services/stock_verify.h"

namespace harvella::testing {
namespace {

using api::Records;
using ::testing::HasSubstr;
using workflow::CreateContext;

// Each test gets a fresh fixture of two branches, two items and a combo built on one of them. The
// staff user starts with no branches, so a test that sells as staff must assign one first, or the
// sale is refused.
class SalesActionsTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // This return ends only SetUp, and the test body still runs, which is why every test repeats
    // the ready() check before it touches the ids below.
    if (!ready()) return;
    mall = aBranch("Mall 1");
    airport = aBranch("Airport");
    beans = anItem("BEAN", "Beans");
    milk = anItem("MILK", "Milk");
    // One combo holds 1 Kg of beans, so selling combos draws on the same balance as selling beans
    // directly.
    combo = db().table("combos")
                .create({{"combo_code", "CMB-1"},
                         {"name_en", "Beans kit"},
                         {"components", {{{"item_id", beans}, {"quantity", 1}, {"unit", "Kg"}}}}})
                .at("id");
  }
  std::string aBranch(const std::string& name) {
    return db().table("branches").create({{"name", name}, {"code", name.substr(0, 3)}})["id"];
  }
  std::string anItem(const std::string& code, const std::string& name) {
    return items().create({{"item_code", code}, {"name_en", name}, {"unit", "Kg"}})["id"];
  }
  // Stock arrives through a real receipt movement inside a transaction instead of a row written
  // straight into branch_stock. The ledger then explains the opening balance, which verifyStock
  // needs later on.
  void stockUp(const std::string& branch, const std::string& item, double qty) {
    db().transact("stock.receive", [&](Records& r) {
      return stock::applyStockMovement(r, {.branch_id = branch,
                                           .branch_name = "",
                                           .item_id = item,
                                           .movement_type = "Order Receipt",
                                           .quantity = qty,
                                           .direction = stock::Direction::In,
                                           .reference_type = "Order",
                                           .reference_id = "o1",
                                           .reference_number = "STO-REQ-1",
                                           .user_email = "x@x.sa",
                                           .notes = ""});
    });
  }
  // An item that never moved in a branch has no row, and that reads as 0 here.
  double onHand(const std::string& branch, const std::string& item) {
    auto rows = db().table("branch_stock").filter({{"branch_id", branch}, {"item_id", item}});
    return rows.empty() ? 0 : rows[0]["current_stock"].get<double>();
  }
  size_t count(const std::string& table) { return db().table(table).list("-created_at", 0).size(); }
  size_t salesMovements() {
    return db().table("stock_ledger").filter({{"movement_type", "Sales"}}, "-created_at", 0).size();
  }
  // Quantities stay strings, as a form posts them, so the code under test does the parsing. The
  // entry covers a single day, and a test that needs a longer period changes the returned copy.
  sales::PostedSale aSale(std::vector<std::pair<std::string, std::string>> lines,
                          std::vector<std::pair<std::string, std::string>> combos = {}) {
    return {.entry_mode = "Daily",
            .period_start = "2026-04-26",
            .period_end = "2026-04-26",
            .items = std::move(lines),
            .combos = std::move(combos),
            .notes = ""};
  }
  // An empty key means the call belongs to no form, so two equal sales without a key are two
  // sales. The staff user is read at the time of the call, so branches assigned earlier in the
  // test count.
  workflow::CreateResult sell(const std::string& branch, const sales::PostedSale& s,
                              const std::string& key = "") {
    return workflow::recordManualSale({db(), staff, key}, branch, s);
  }

  Json staff = aUser("branch_staff", Json::array(), "staff@x.sa");
  Json admin = aUser("admin");
  std::string mall, airport, beans, milk, combo;
};

TEST_P(SalesActionsTest, ItemsAndCombosDeductTheirTotalOnce) {
  if (!ready()) return;
  staff["assigned_branch_ids"] = {mall};
  stockUp(mall, beans, 5);
  // The entry needs 3 beans directly and 2 combos of 1 each, 5 in all, which is exactly what is in
  // stock.
  const auto done = sell(mall, aSale({{beans, "3"}}, {{combo, "2"}}));
  EXPECT_EQ(onHand(mall, beans), 0);
  EXPECT_EQ(salesMovements(), 1u);  // one movement of the item's total
  // The date part is left open because the clock is not fixed in this test. The 001 holds because
  // this is the first sale numbered in the database.
  EXPECT_THAT(done.record["reference_number"].get<std::string>(),
              ::testing::MatchesRegex("SAL-[0-9]{8}-001"));
  // The record keeps the item and the combo as separate lines even though they leave the stock as
  // one movement.
  EXPECT_EQ(done.record["lines"].size(), 2u);
  EXPECT_EQ(done.record["submitted_by_email"], "staff@x.sa");
  const auto ledger = db().table("stock_ledger").filter({{"movement_type", "Sales"}});
  EXPECT_EQ(ledger[0]["reference_id"], done.record["id"]);
  EXPECT_EQ(ledger[0]["quantity_out"], 5);
}

TEST_P(SalesActionsTest, ARefusedEntryWritesNothing) {
  if (!ready()) return;
  staff["assigned_branch_ids"] = {mall};
  // With 4 in stock the 3 loose beans would pass alone, and so would the 2 from the combos. Only
  // their sum of 5 is too much, so the check has to add up before it compares.
  stockUp(mall, beans, 4);
  EXPECT_THAT(
      [&] {
        sell(mall, aSale({{beans, "3"}}, {{combo, "2"}}));
      },
      ::testing::ThrowsMessage<UserError>("\"Beans\" exceeds stock (4 available, 5 required)"));
  EXPECT_THROW(sell(airport, aSale({{beans, "1"}})), UserError);  // not the staff's branch
  EXPECT_THROW(sell(mall, aSale({{"no-such-item", "1"}})), UserError);
  // These counts come after all three refusals, so a row left behind by any one of them shows up
  // here.
  EXPECT_EQ(count("sales"), 0u);
  EXPECT_EQ(salesMovements(), 0u);
  EXPECT_EQ(onHand(mall, beans), 4);
}

TEST_P(SalesActionsTest, TwoPeopleSellingTheLastUnitsAtOnceCannotBothPass) {
  if (!ready()) return;
  staff["assigned_branch_ids"] = {mall};
  // Each thread wants all 5 units, so there is stock for exactly one of them.
  stockUp(mall, beans, 5);
  std::atomic<int> sold{0}, refused{0};
  onThreads(2, [&](int) {
    try {
      sell(mall, aSale({{beans, "5"}}));
      ++sold;
    } catch (const UserError& e) {
      // The loser must see 0 available, the balance after the winner's sale. A message with 5
      // available would mean that it had judged by an old reading.
      EXPECT_THAT(e.what(), HasSubstr("exceeds stock (0 available, 5 required)"));
      ++refused;
    }
  });
  EXPECT_EQ(sold.load(), 1);
  EXPECT_EQ(refused.load(), 1);
  EXPECT_EQ(onHand(mall, beans), 0);
}

TEST_P(SalesActionsTest, ConcurrentSalesAndReceiptsKeepTheLedgerTrue) {
  if (!ready()) return;
  staff["assigned_branch_ids"] = {mall};
  stockUp(mall, beans, 20);
  stockUp(mall, milk, 20);
  std::atomic<int> sold{0};
  onThreads(20, [&](int i) {
    // With i running from 0 to 19, five calls are receipts: 0, 8 and 16 bring 9 beans, 4 and 12
    // bring 6 milk. The other 15 would sell 30 beans against 29 at most, so at least one has to be
    // refused, while the milk suffices for all.
    if (i % 4 == 0) return stockUp(mall, i % 8 == 0 ? beans : milk, 3);
    try {
      sell(mall, aSale({{beans, "2"}, {milk, "1"}}));
      // Reached only when the sale went through. A UserError is an expected refusal here and is
      // dropped, but other exceptions are not caught.
      ++sold;
    } catch (const UserError&) {
    }
  });
  EXPECT_GE(onHand(mall, beans), 0);
  EXPECT_GE(onHand(mall, milk), 0);
  // Every sale reported as done has its row, and a refused one left none.
  EXPECT_EQ(count("sales"), static_cast<size_t>(sold.load()));
  EXPECT_TRUE(stock::verifyStock(db()).clean());
}

TEST_P(SalesActionsTest, TheSameFormPostedTwiceSellsOnce) {
  if (!ready()) return;
  staff["assigned_branch_ids"] = {mall};
  stockUp(mall, beans, 10);
  const std::string key = api::newFormKey();
  const auto first = sell(mall, aSale({{beans, "2"}}), key);
  // The repeat is answered with the first sale's record and the repeated flag, not with an error,
  // so a double click looks like success.
  const auto again = sell(mall, aSale({{beans, "2"}}), key);
  EXPECT_FALSE(first.repeated);
  EXPECT_TRUE(again.repeated);
  EXPECT_EQ(again.record["id"], first.record["id"]);
  // And from several connections at once.
  const std::string other = api::newFormKey();
  // Four threads share one new key, so together they may sell 1 unit. With the 2 sold before, 10 -
  // 2 - 1 leaves 7 on hand and two sales in total.
  onThreads(4, [&](int) { sell(mall, aSale({{beans, "1"}}), other); });
  EXPECT_EQ(count("sales"), 2u);
  EXPECT_EQ(salesMovements(), 2u);
  EXPECT_EQ(onHand(mall, beans), 7);
}

TEST_P(SalesActionsTest, ReferencesComeFromTheChainsCounterByRiyadhDate) {
  if (!ready()) return;
  TestClock clock;
  clock.at("2026-04-25T21:30:00Z");  // 00:30 on the 26th in Riyadh
  stockUp(mall, beans, 10);
  stockUp(airport, beans, 10);
  // The administrator sells here because the staff user has no branch in this test. The key is
  // empty so that equal entries are not taken for repeats of each other.
  auto ref = [&](const std::string& branch) {
    return workflow::recordManualSale({db(), admin, ""}, branch, aSale({{beans, "1"}}))
        .record["reference_number"]
        .get<std::string>();
  };
  EXPECT_EQ(ref(mall), "SAL-20260426-001");
  // Another branch continues with 002: the count belongs to the whole chain, not to a branch.
  EXPECT_EQ(ref(airport), "SAL-20260426-002");
  sales::PostedSale weekly = aSale({{beans, "1"}});
  weekly.entry_mode = "Weekly";
  // The week starts on the 20th, yet the number keeps the 26th and goes on to 003. Neither the
  // start of the period nor the entry mode opens a series of its own.
  weekly.period_start = "2026-04-20";
  EXPECT_EQ(workflow::recordManualSale({db(), admin, ""}, mall, weekly).record["reference_number"],
            "SAL-20260426-003");
}

TEST_P(SalesActionsTest, AdjustmentsMoveStockOnceAndOnlyForAdministrators) {
  if (!ready()) return;
  stockUp(mall, beans, 2);
  // Taking 3 from a stock of 2 gives -1, a result that a sale would be refused for.
  const stock::PostedAdjustment decrease{.branch_id = mall,
                                         .item_id = beans,
                                         .adjustment_type = "Decrease",
                                         .quantity = "3",
                                         .reason = "Spilled"};
  const std::string key = api::newFormKey();
  const auto done = workflow::applyAdjustment({db(), admin, key}, decrease);
  workflow::applyAdjustment({db(), admin, key}, decrease);  // a repeat moves nothing
  EXPECT_EQ(onHand(mall, beans), -1);                       // a decrease may go below zero
  EXPECT_THAT(done.record["reference_number"].get<std::string>(), HasSubstr("ADJ-"));
  const auto rows = db().table("stock_ledger").filter({{"movement_type", "Adjustment Decrease"}});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["notes"], "Spilled");
  EXPECT_EQ(rows[0]["reference_number"], done.record["reference_number"]);

  stock::PostedAdjustment negative = decrease;
  negative.quantity = "-5";
  // The key is empty here and below, so the refusal comes from the entry itself and cannot be
  // mixed up with a repeat of the adjustment already made.
  EXPECT_THROW(workflow::applyAdjustment({db(), admin, ""}, negative), UserError);
  EXPECT_THROW(workflow::applyAdjustment({db(), aUser("store_manager"), ""}, decrease),
               ForbiddenError);
  EXPECT_EQ(count("adjustments"), 1u);
  EXPECT_EQ(onHand(mall, beans), -1);
}

TEST_P(SalesActionsTest, AFaultAfterTheMovementsLeavesNothing) {
  if (!ready()) return;
  staff["assigned_branch_ids"] = {mall};
  stockUp(mall, beans, 5);
  // The wrapped connection fails at the statement that stores the form key's result. The sale
  // below carries a key so that this statement is reached.
  api::Db failing(std::make_unique<FailingAt>(database().open(), "UPDATE form_keys SET result"));
  EXPECT_THROW(
      workflow::recordManualSale({failing, staff, api::newFormKey()}, mall, aSale({{beans, "2"}})),
      std::runtime_error);
  // The balances are read through db(), not through the failing connection, so they show what was
  // really committed. A sale kept without its movements, or the reverse, would show up here.
  EXPECT_EQ(count("sales"), 0u);
  EXPECT_EQ(salesMovements(), 0u);
  EXPECT_EQ(onHand(mall, beans), 5);
}

// A TEST_P suite runs nothing until it is instantiated, so this line has to stay for the tests
// above to run at all.
HARVELLA_BOTH_ENGINES(SalesActionsTest);

}  // namespace
}  // namespace harvella::testing
