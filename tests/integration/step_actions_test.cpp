// The step machinery itself (performStep), on both engines, with plans made
// up for the test: the guarded write catches a decision that moved the
// record under the step, the effects follow the commit and never fail it,
// and a step's stock moves exactly once.
#include <gmock/gmock.h>

#include <atomic>

#include "base/errors.h"
#include "fixtures.h"
#include "lib/workflow/step_plan.h"
#include "workflow/step.h"

namespace harvella::testing {
namespace {

using api::Records;
using workflow::StepContext;

class StepMachineryTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    if (!ready()) return;
    branch_ = db().table("branches").create({{"name", "Olaya"}})["id"];
    milk_ = db().table("items").create(
        {{"item_code", "M1"}, {"name_en", "Milk"}, {"unit", "Ltr"}})["id"];
    id_ = db().table("orders").create({{"status", "Preparing"},
                                       {"branch_id", branch_},
                                       {"reference_number", "STO-1"},
                                       {"status_timeline", Json::array()}})["id"];
  }

  // A step "Preparing" → "Ready" that receives 5 of milk and records what ran.
  StepPlan aPlan(const Json& stored, const StepActor& a) {
    StepPlan s = beginStep(stored, "test_step", "Ready");
    appendEvents(s, stored, Json::array({{{"status", "Ready"}, {"at", a.now}}}));
    s.audit = auditEntryOf(stored, "Orders", "Order");
    s.audit.action = "update";
    s.movements.push_back({.branch_id = branch_,
                           .branch_name = "Olaya",
                           .item_id = milk_,
                           .movement_type = "Order Receipt",
                           .quantity = 5,
                           .direction = stock::Direction::In,
                           .reference_type = "Order",
                           .reference_id = id_,
                           .reference_number = "STO-1",
                           .user_email = "admin@x.test",
                           .notes = ""});
    s.notify = [this](const Notifier&, const Json& after) {
      ran_.push_back("notify saw " + after["status"].get<std::string>());
    };
    return s;
  }
  workflow::StepResult step(const workflow::PlanStep& plan, const std::string& expected = "") {
    return workflow::performStep(StepContext{.db = db(), .user = user_},
                                 {.table = "orders",
                                  .id = id_,
                                  .label = "orders.test(" + id_ + ")",
                                  .expectedStatus = expected},
                                 plan);
  }
  Json order() { return *db().table("orders").get(id_); }
  size_t ledgerRows() { return db().table("stock_ledger").list().size(); }
  size_t auditRows() { return db().table("audit_log").list().size(); }

  Json user_ = aUser("admin", {}, "admin@x.test");
  std::string branch_, milk_, id_;
  std::vector<std::string> ran_;
};

TEST_P(StepMachineryTest, ADecisionThatMovesTheRecordUnderTheStepIsCaughtByTheGuardedWrite) {
  if (!ready()) return;
  const Json before = order();
  // The plan function itself changes the status in the open transaction:
  // the guarded write must not apply on top of it.
  EXPECT_THROW(step([&](Records& r, const Json& stored, const StepActor& a) {
                 r.update("orders", id_, {{"status", "Cancelled"}});
                 return aPlan(stored, a);
               }),
               ConflictError);
  EXPECT_EQ(order()["status"], "Preparing");
  EXPECT_EQ(order()["updated_at"], before["updated_at"]);
  EXPECT_EQ(ledgerRows(), 0u);
  EXPECT_TRUE(db().table("branch_stock").list().empty());
  EXPECT_EQ(auditRows(), 0u);
  EXPECT_TRUE(ran_.empty());
}

TEST_P(StepMachineryTest, EffectsFollowTheCommitAndAFailingOneNeverFailsTheStep) {
  if (!ready()) return;
  const auto done = step([&](Records&, const Json& stored, const StepActor& a) {
    StepPlan s = aPlan(stored, a);
    s.notify = [this](const Notifier&, const Json& after) {
      // Runs once the step is visible to everyone else.
      ran_.push_back("notify saw stored " + order()["status"].get<std::string>() + ", after " +
                     after["status"].get<std::string>());
      throw std::runtime_error("push service down");
    };
    return s;
  });
  EXPECT_EQ(done.after["status"], "Ready");
  EXPECT_THAT(ran_, ::testing::ElementsAre("notify saw stored Ready, after Ready"));
  const auto audit = db().table("audit_log").list();
  ASSERT_EQ(audit.size(), 1u);
  EXPECT_EQ(audit[0]["entity_id"], id_);
  EXPECT_EQ(audit[0]["reference_number"], "STO-1");
}

TEST_P(StepMachineryTest, StockMovesExactlyOnce) {
  if (!ready()) return;
  auto plan = [&](Records&, const Json& stored, const StepActor& a) { return aPlan(stored, a); };
  // Two devices that both showed "Preparing", racing.
  std::atomic<int> won{0}, conflicted{0};
  onThreads(2, [&](int) {
    try {
      step(plan, "Preparing");
      ++won;
    } catch (const ConflictError&) {
      ++conflicted;
    }
  });
  EXPECT_EQ(won.load(), 1);
  EXPECT_EQ(conflicted.load(), 1);
  // A third, later post from a stale page.
  EXPECT_THROW(step(plan, "Preparing"), ConflictError);
  EXPECT_EQ(ledgerRows(), 1u);
  const auto balance = db().table("branch_stock").list();
  ASSERT_EQ(balance.size(), 1u);
  EXPECT_EQ(balance[0]["current_stock"], 5);
  EXPECT_THAT(ran_, ::testing::ElementsAre("notify saw Ready"));
}

HARVELLA_BOTH_ENGINES(StepMachineryTest);

}  // namespace
}  // namespace harvella::testing
