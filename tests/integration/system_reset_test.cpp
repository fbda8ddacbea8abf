// The system reset on both engines: receipts racing a reset land wholly
// before it (and are cleared with it) or are refused after it, never half;
// the ledger and the balances agree afterwards; reference numbers keep
// counting; refusals clear nothing; who reset is kept.
#include "workflow/system_reset.h"

#include <gmock/gmock.h>

#include "api/records.h"
#include "base/errors.h"
#include "fixtures.h"
#include "lib/orders/order_flow.h"
#include "services/stock_verify.h"
#include "services/system_reset.h"
#include "workflow/order_actions.h"

namespace harvella::testing {
namespace {

namespace st = order_status;

// Each test starts with one branch and two items, so receiving a single order writes two ledger
// rows and two balances.
class SystemResetTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // The tests repeat this check, because returning here ends only SetUp and googletest would
    // still run the test body.
    if (!ready()) return;
    branchId_ = db().table("branches").create({{"name", "Olaya"}, {"code", "OLY"}})["id"];
    for (const char* code : {"MILK", "CUPS"})
      itemIds_.push_back(db().table("items").create(
          {{"item_code", code}, {"name_en", code}, {"unit", "Pcs"}, {"active", true}})["id"]);
  }

  // Gives an order that confirmBranchReceipt can take at once: it is already out for delivery, and
  // each item has a line with five sent.
  std::string anOrderOutForDelivery() {
    Json lines = Json::array();
    for (const auto& id : itemIds_)
      lines.push_back({{"item_id", id},
                       {"item_code", "X"},
                       {"name_en", "X"},
                       {"unit", "Pcs"},
                       {"line_origin_stage", "branch"},
                       {"approved_qty", 5},
                       {"sent_qty", 5}});
    return db().table("orders").create({{"reference_number", db().nextRef("store_order")},
                                        {"order_type", "Store Order"},
                                        {"flow_version", "v2"},
                                        {"branch_id", branchId_},
                                        {"status", st::kOutForDelivery},
                                        {"lines", lines},
                                        {"status_timeline", Json::array()}})["id"];
  }
  // isOwnUpload says yes to any path, so a test can name a photo that was never uploaded.
  workflow::OrderActionContext as(const Json& user) {
    return {.db = db(), .user = user, .isOwnUpload = [](const std::string&) { return true; }};
  }
  size_t rows(const char* table) { return db().table(table).list("created_at", 0).size(); }

  std::string branchId_;
  std::vector<std::string> itemIds_;
  const Json admin_ = aUser("admin");
};

// Ten receipts and one reset run together. A receipt that commits first is cleared with the rest,
// and one that comes later finds its order gone. A receipt split by the reset would leave ledger
// or balance rows in tables that must be empty.
TEST_P(SystemResetTest, ReceiptsRacingAResetLandWhollyOrNotAtAll) {
  if (!ready()) return;
  const Json staff = aUser("branch_staff", {branchId_});
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<std::string> ids;
    for (int i = 0; i < 10; ++i) ids.push_back(anOrderOutForDelivery());
    // Taken before the reset to compare with the next one. Plain text comparison works because the
    // date has a fixed width and the number is padded with zeros.
    const std::string refBefore = db().nextRef("adjustment");
    std::atomic<int> received{0}, refused{0};
    // Indexes 0 to 9 each receive their own order; index 10 waits 0, 5 or 10 ms by round and then
    // resets.
    onThreads(11, [&](int i) {
      if (i == 10) {
        // The reset starts among the receipts, a different moment each round.
        std::this_thread::sleep_for(std::chrono::milliseconds(5 * round));
        resetSystem(db(), admin_, kResetPhrase);
        return;
      }
      try {
        workflow::confirmBranchReceipt(as(staff), ids[i], std::string(st::kOutForDelivery),
                                       {.photoUrl = "/storage/v1/r.png"});
        ++received;
      } catch (const NotFoundError&) {
        ++refused;  // the reset came first: nothing of it was written
      }
    });
    // An error other than NotFoundError is not counted, so the sum would fall short of ten.
    EXPECT_EQ(received + refused, 10);
    // Whatever landed before the reset went with it; nothing landed after.
    EXPECT_EQ(rows("orders"), 0u);
    EXPECT_EQ(rows("stock_ledger"), 0u);
    EXPECT_EQ(rows("branch_stock"), 0u);
    EXPECT_TRUE(stock::verifyStock(db()).clean());
    // The day's sequence goes on: no reference repeats.
    EXPECT_GT(db().nextRef("adjustment"), refBefore);
  }
}

TEST_P(SystemResetTest, ClearsTheOperationalTablesAndKeepsMasterDataAndWhoResetIt) {
  if (!ready()) return;
  const std::string id = anOrderOutForDelivery();
  workflow::confirmBranchReceipt(as(admin_), id, std::string(st::kOutForDelivery),
                                 {.photoUrl = "/storage/v1/r.png"});
  // The receipt is not relied on to fill these two tables, so each gets a row directly.
  db().table("sale_attributions").create({{"sale_id", "s1"}});
  db().table("revision_diffs").create({{"entity_id", id}});
  db().table("sales_sku").create({{"sales_sku_code", "LATTE"}, {"name_en", "Latte"}});

  const auto outcome = resetSystem(db(), admin_, kResetPhrase);
  // Looking up a table missing from the outcome adds a zero entry, which fails the check on it but
  // leaves the sum below unchanged.
  std::map<std::string, int64_t> counts(outcome.counts.begin(), outcome.counts.end());
  EXPECT_EQ(counts["orders"], 1);
  EXPECT_EQ(counts["stock_ledger"], 2);
  EXPECT_EQ(counts["branch_stock"], 2);
  EXPECT_EQ(counts["sale_attributions"], 1);
  EXPECT_GE(counts["revision_diffs"], 1);
  int64_t total = 0;
  for (const auto& [t, n] : counts) total += n;
  EXPECT_EQ(outcome.totalCleared, total);
  for (const char* kept : {"branches", "items", "sales_sku"}) EXPECT_GT(rows(kept), 0u) << kept;
  EXPECT_GT(counts["stock_ledger_daily_totals"], 0) << "the day's totals go with the ledger";
  // Walks the reset's own list, so a table added there is checked here without changing the test.
  for (const auto& t : clearedTables()) {
    const std::string table(t.table);
    const int64_t left = db().readOnly("count", [&](api::Records& r) {
      return api::integer(r.tx().query("SELECT COUNT(*) FROM " + table).at(0), 0);
    });
    EXPECT_EQ(left, 0) << table;
  }

  // Read after every listed table was found empty, so the record of the reset has to live outside
  // them.
  const auto last = lastSystemReset(db());
  // Stops the test here if there is no record, since the next lines dereference it.
  ASSERT_TRUE(last);
  EXPECT_EQ(last->resetBy, admin_.value("email", ""));
  EXPECT_EQ(last->totalCleared, outcome.totalCleared);
  // A second reset has nothing left to clear.
  EXPECT_EQ(resetSystem(db(), admin_, kResetPhrase).totalCleared, 0);
}

TEST_P(SystemResetTest, RefusalsClearNothing) {
  if (!ready()) return;
  anOrderOutForDelivery();
  struct Case {
    const char* name;
    Json user;
    std::string phrase;
  };
  // Each case has one thing wrong: the first two have the right phrase and the wrong role, the
  // others an admin with a phrase that differs in case, by a blank or by being empty.
  const std::vector<Case> cases = {
      {"a branch manager", aUser("branch_manager", {branchId_}), std::string(kResetPhrase)},
      {"an operations manager", aUser("operations_manager"), std::string(kResetPhrase)},
      {"lower case", admin_, "ynrhg nlcfoajj"},
      {"a trailing blank", admin_, std::string(kResetPhrase) + " "},
      {"empty", admin_, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(resetSystem(db(), c.user, c.phrase), UserError);
    // The one order made above is the witness: it has to outlast every refused call.
    EXPECT_EQ(rows("orders"), 1u);
  }
  // A refused attempt must not be recorded as a reset either.
  EXPECT_FALSE(lastSystemReset(db()));
}

// googletest runs TEST_P bodies only for a suite that has been instantiated with parameters.
HARVELLA_BOTH_ENGINES(SystemResetTest);

}  // namespace
}  // namespace harvella::testing
