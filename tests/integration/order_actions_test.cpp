// The order actions on both engines: one order through every step, racing
// steps, stale pages, refusals that write nothing, stock that moves once, and
// effects that follow the commit without failing it.
#include "workflow/order_actions.h"

#include <gmock/gmock.h>

#include <set>

#include "base/errors.h"
#include "fixtures.h"
#include "lib/orders/order_flow.h"
#include "workflow/step.h"

namespace harvella::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using workflow::OrderActionContext;
namespace st = order_status;

// Fixture that seeds one branch, three items, a driver and one user per role, then lets a test
// drop an order straight into the status it wants to start from. Tests call the workflow functions
// through as(), and read the results back through order(), timeline(), notified() and
// ledgerRows(), so assertions look at stored rows and not only at what a step returned.
class OrderActionsTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // This return leaves SetUp alone and does not stop the test body, so each test asks ready()
    // again before it touches a table.
    if (!ready()) return;
    branchId_ =
        db().table("branches")
            .create(
                {{"name", "Olaya"}, {"code", "OLY"}, {"area_manager_emails", {"am@x.test"}}})["id"];
    for (const auto& [id, name, packed] : std::vector<std::tuple<std::string, std::string, bool>>{
             {"milk", "Milk", false}, {"cups", "Cups", true}, {"lids", "Lids", false}}) {
      Json item = {{"item_code", name},
                   {"name_en", name},
                   {"unit", "Pcs"},
                   {"source_type", "Store"},
                   {"active", true}};
      // Only the cups come in packs. With 40 pieces to a box, the 80 requested below are two full
      // boxes and the 120 sent by the store manager are three.
      if (packed) item.update({{"is_packed", true}, {"pack_unit", "Box"}, {"pieces_per_pack", 40}});
      itemIds_[id] = db().table("items").create(item)["id"];
    }
    // The address ties three things together: this driver row, the driver_ user and the
    // assigned_driver_email written by anOrderAt. Change one and the driver's steps no longer
    // concern the same person.
    db().table("drivers").create(
        {{"email", "dana@x.test"}, {"full_name", "Dana"}, {"active", true}});
    areaManager_ = aUser("area_manager", {branchId_}, "am@x.test");
    branchStaff_ = aUser("branch_staff", {branchId_});
  }

  OrderActionContext as(const Json& user) {
    return {.db = db(), .user = user, .isOwnUpload = [](const std::string& url) {
              return url.rfind("/storage/", 0) == 0;
            }};
  }

  // The given fields are merged last and so override the defaults. The line's name is the
  // lower-case key while the stored item is called "Milk", so a message that says "milk" took the
  // name from the order's line. An unknown key throws from at().
  Json aLine(const std::string& key, Json fields) {
    Json l = {{"item_id", itemIds_.at(key)},
              {"item_code", key},
              {"name_en", key},
              {"unit", "Pcs"},
              {"line_origin_stage", "branch"}};
    l.update(fields);
    return l;
  }

  // Writes the order row directly, without the steps that would normally lead to that status. The
  // timeline starts empty, so what timeline() returns later comes from the steps under test alone,
  // and event positions can be counted from 0.
  std::string anOrderAt(std::string_view status, Json lines = nullptr) {
    if (lines.is_null())
      lines = {aLine("milk", {{"requested_qty", 6}}), aLine("cups", {{"requested_qty", 80}})};
    return db().table("orders").create({{"reference_number", "STO-REQ-20260426-001"},
                                        {"order_type", "Store Order"},
                                        {"flow_version", "v2"},
                                        {"branch_id", branchId_},
                                        {"branch_name", "Olaya"},
                                        {"branch_code", "OLY"},
                                        {"status", status},
                                        {"assigned_driver_email", "dana@x.test"},
                                        {"lines", lines},
                                        {"status_timeline", Json::array()}})["id"];
  }

  // Dereferences the lookup without a check, so the id must belong to a stored order.
  Json order(const std::string& id) { return *db().table("orders").get(id); }
  std::vector<std::string> timeline(const std::string& id) {
    std::vector<std::string> out;
    // The row is held in a local because a range-for over a member of the temporary returned by
    // order() would read it after it was destroyed.
    const Json stored = order(id);
    for (const auto& e : stored["status_timeline"]) out.push_back(e["status"]);
    return out;
  }
  // The kinds of notification written, each once, in sorted order.
  std::vector<std::string> notified() {
    // The set sorts and removes duplicates, so expected lists must be written alphabetically, and
    // a kind sent to several recipients appears once.
    std::set<std::string> kinds;
    for (const auto& row : db().table("notifications").list("created_at", 0))
      kinds.insert(row.value("event_type", ""));
    return {kinds.begin(), kinds.end()};
  }
  std::vector<Json> notificationsOf(const std::string& eventType) {
    return db().table("notifications").filter({{"event_type", eventType}}, "created_at", 0);
  }
  // Counts the stock movements that name this order as their reference; the tests expect one per
  // received line.
  size_t ledgerRows(const std::string& orderId) {
    return db().table("stock_ledger").filter({{"reference_id", orderId}}).size();
  }

  std::string branchId_;
  std::map<std::string, std::string> itemIds_;
  Json areaManager_, branchStaff_;
  // These three users need no branch, so member initializers can build them before SetUp runs.
  // areaManager_ and branchStaff_ have to wait for the branch id.
  const Json storeManager_ = aUser("store_manager");
  const Json storeStaff_ = aUser("store_staff");
  const Json driver_ = aUser("driver", Json::array(), "dana@x.test");
};

// Both reviews change a quantity so that each leaves a difference to record: the area manager cuts
// milk from 6 to 0, the store manager raises cups from 80 to 120.
TEST_P(OrderActionsTest, ReviewsRecordTheirDiffAfterTheCommitAndLinkIt) {
  if (!ready()) return;
  const std::string id = anOrderAt(st::kPendingAreaManagerReview);
  using namespace workflow;

  // The quantity 0 is what makes the milk unavailable, and it accounts for the "1 item(s)" in the
  // toast. Cups are not listed and stay as requested.
  ReviewInput amInput{.lines = {{itemIds_["milk"], 0.0, false}}, .note = "no milk this week"};
  auto r = approveAsAreaManager(as(areaManager_), id, std::string(st::kPendingAreaManagerReview),
                                amInput);
  EXPECT_EQ(r.order["status"], st::kPendingStoreManagerReview);
  EXPECT_EQ(r.step.toast, "Approved — 1 item(s) marked Unavailable, branch notified");
  // The revision diff follows the commit and is linked from the approval event.
  const Json amEvent = order(id)["status_timeline"][0];
  ASSERT_TRUE(amEvent.contains("revision_diff_id"));
  const auto diff = db().table("revision_diffs").get(amEvent["revision_diff_id"]);
  // Must be an ASSERT, since the next lines dereference the result.
  ASSERT_TRUE(diff);
  EXPECT_EQ((*diff)["stage"], "area_manager_review");
  EXPECT_EQ((*diff)["entity_id"], id);

  r = approveAsStoreManager(as(storeManager_), id, std::string(st::kPendingStoreManagerReview),
                            {.lines = {{itemIds_["cups"], 120.0, false}}});
  EXPECT_EQ(r.order["lines"][1]["sent_qty"], 120);
  // Event 0 is the area manager's approval, event 1 the move to the store manager's review, and
  // event 2 the store manager's approval, which carries its own diff.
  EXPECT_TRUE(order(id)["status_timeline"][2].contains("revision_diff_id"));

  EXPECT_THAT(notified(),
              ElementsAre("order_approved_by_area_manager", "order_approved_by_store_manager",
                          "order_items_unavailable"));
  // The area manager hears which line will not be sent, from the committed order.
  bool toAreaManager = false;
  // The same kind of notice may go to other recipients too, so the loop skips their rows. The flag
  // makes the test fail when no row at all was addressed to the area manager.
  for (const auto& row : notificationsOf("order_items_unavailable")) {
    if (row.value("recipient_email", "") != "am@x.test") continue;
    toAreaManager = true;
    EXPECT_EQ(row["message"],
              "Area Manager marked 1 item(s) unavailable: milk — they will NOT be sent to Olaya");
    EXPECT_EQ(row["link"], "/orders/" + id);
  }
  EXPECT_TRUE(toAreaManager);
  EXPECT_THAT(timeline(id), ElementsAre(st::kApprovedByAreaManager, st::kPendingStoreManagerReview,
                                        st::kApprovedByStoreManager));
  // The same review again, from a second tab, finds the order moved on.
  EXPECT_THROW(
      approveAsStoreManager(as(storeManager_), id, std::string(st::kPendingStoreManagerReview), {}),
      ConflictError);
}

// The calls depend on their order: each one passes the status that the call before it left on the
// order, as a freshly loaded page would.
TEST_P(OrderActionsTest, EveryStepOfTheWayWritesItsEventsAuditAndNotices) {
  if (!ready()) return;
  using namespace workflow;
  const std::string id =
      anOrderAt(st::kApprovedByStoreManager,
                {aLine("milk", {{"requested_qty", 6}, {"approved_qty", 6}, {"sent_qty", 6}}),
                 aLine("cups", {{"requested_qty", 80}, {"approved_qty", 80}, {"sent_qty", 80}})});
  // anOrderAt has already filled in a driver. Clearing the address gives the first assignDriver
  // something to change.
  db().table("orders").update(id, {{"assigned_driver_email", ""}});
  assignDriver(as(storeManager_), id, "", "dana@x.test");
  // Assigning the same driver again is refused, and the timeline below holds a single "Driver
  // Assigned" event.
  EXPECT_THROW(assignDriver(as(storeManager_), id, "", "dana@x.test"), UserError);
  markPreparing(as(storeStaff_), id, std::string(st::kDriverAssigned));
  markReadyForPickup(as(storeStaff_), id, std::string(st::kPreparing));
  try {
    // The refused photo leaves the order at Ready for Pickup, which is why the same step succeeds
    // right after with an uploaded one.
    confirmDriverPickup(as(driver_), id, std::string(st::kReadyForPickup),
                        "https://evil.test/x.png");
    ADD_FAILURE() << "a photo from elsewhere was taken";
  } catch (const UserError& e) {
    EXPECT_THAT(e.what(), HasSubstr("Upload the photo here"));
  }
  // One pickup writes two events, the driver's acceptance and the pickup itself. The receipt does
  // likewise with "received" and "closed".
  confirmDriverPickup(as(driver_), id, std::string(st::kReadyForPickup), "/storage/v1/p.png");
  markOutForDelivery(as(driver_), id, std::string(st::kPickedUpByDriver));
  // Cups arrive as 70 of the 80 sent, which gives the 10 units short, and 5 lids were never on the
  // order. Milk is not mentioned and raises no variance, so an unlisted line counts as received as
  // sent.
  auto r = confirmBranchReceipt(as(branchStaff_), id, std::string(st::kOutForDelivery),
                                {.lines = {{itemIds_["cups"], 70.0}},
                                 .extra = {{itemIds_["lids"], 5, "came along"}},
                                 .photoUrl = "/storage/v1/r.png"});
  EXPECT_EQ(r.order["status"], st::kClosed);
  EXPECT_EQ(r.order["has_variance"], true);
  EXPECT_EQ(r.order["variance_summary"]["summary_text"], "1 short (10 units) • 1 extra item");

  EXPECT_THAT(timeline(id), ElementsAre(st::kDriverAssigned, st::kPreparing, st::kReadyForPickup,
                                        st::kDriverAccepted, st::kPickedUpByDriver,
                                        st::kOutForDelivery, st::kReceivedByBranch, st::kClosed));
  EXPECT_THAT(notified(),
              ElementsAre("branch_receipt_confirmed", "driver_assigned", "driver_assigned_branch",
                          "order_picked_up", "order_preparing_for_driver", "order_ready_for_pickup",
                          "order_receipt_variance"));
  const auto audits = db().table("audit_log").filter({{"entity_id", id}}, "created_at");
  std::vector<std::string> actions;
  for (const auto& a : audits) actions.push_back(a["action"]);
  // Six successful steps leave six audit rows although the timeline has eight events, and the two
  // refused calls leave none.
  EXPECT_THAT(actions, ElementsAre("update", "update", "update", "dispatch", "update", "receive"));
  EXPECT_EQ(audits.back()["new_value_summary"],
            "Received with VARIANCE — 1 short (10 units) • 1 extra item");

  // Stock moved once per received line, at the receipt only.
  EXPECT_EQ(ledgerRows(id), 3u);
  const auto cups = db().table("branch_stock").filter({{"item_id", itemIds_["cups"]}});
  ASSERT_EQ(cups.size(), 1u);
  // The fixture seeds no branch stock, so the balance of 70 is the received quantity and not the
  // 80 sent.
  EXPECT_EQ(cups[0]["current_stock"], 70);
}

// Runs every refused step against the same order at Driver Assigned and compares the whole stored
// row with a copy taken beforehand, so a change to any field would show.
TEST_P(OrderActionsTest, RefusalsWriteNothing) {
  if (!ready()) return;
  using namespace workflow;
  const std::string id = anOrderAt(st::kDriverAssigned);
  const Json before = order(id);
  // The step is kept as a callable so that it runs inside the loop's try block. The message is a
  // fragment to look for, not the full text.
  struct Case {
    const char* name;
    std::function<void()> step;
    std::string message;
  };
  const Json otherBranch = aUser("branch_staff", {"elsewhere"});
  const Case cases[] = {
      {"a stale page",
       [&] { markReadyForPickup(as(storeStaff_), id, std::string(st::kPreparing)); },
       "it is now \"Driver Assigned\""},
      {"not the user's step", [&] { markPreparing(as(branchStaff_), id, ""); }, "not yours"},
      {"another user's branch", [&] { rejectAsAreaManager(as(otherBranch), id, "", "no"); },
       "it is now"},
      {"an unknown order", [&] { markPreparing(as(storeStaff_), "nope", ""); }, "no longer exists"},
      {"an unknown driver", [&] { assignDriver(as(storeManager_), id, "", "ghost@x.test"); },
       "not available"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.step();
      // ADD_FAILURE records the failure and carries on, so the remaining cases still run. FAIL
      // would leave the test at the first one.
      ADD_FAILURE() << "the step went through";
    } catch (const UserError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message));
    }
    EXPECT_EQ(order(id), before);
  }
  // Checked once after the loop, because none of the cases may have left a notification or an
  // audit row.
  EXPECT_TRUE(notified().empty());
  EXPECT_TRUE(db().table("audit_log").list().empty());
}

// Two devices take the same step at once: exactly one wins, the other is told
// the order moved on, and the step's writes happen once.
TEST_P(OrderActionsTest, TwoRacingStepsOnOneOrderOnlyOneWins) {
  if (!ready()) return;
  using namespace workflow;
  // Each round uses a new order. Rounds 0 and 2 race two receipts, rounds 1 and 3 a receipt
  // against markDeliveredToBranch. In round 2 no status is sent, so the loser has to be refused
  // without a page status to compare.
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string id =
        anOrderAt(st::kOutForDelivery, {aLine("milk", {{"approved_qty", 6}, {"sent_qty", 6}})});
    std::atomic<int> wins{0};
    // Each thread writes only its own element, so the vector needs no lock. The win counter is
    // shared and therefore atomic.
    std::vector<std::string> refusals(2);
    onThreads(2, [&](int i) {
      try {
        // Both pages showed "Out for Delivery"; round 2 leaves the status
        // out, as a client that does not send it. Odd rounds race the
        // branch's receipt against an administrator's "delivered".
        const std::string shown = round == 2 ? "" : std::string(st::kOutForDelivery);
        if (i == 0)
          confirmBranchReceipt(as(branchStaff_), id, shown, {.photoUrl = "/storage/v1/r.png"});
        else if (round % 2 == 0)
          confirmBranchReceipt(as(aUser("admin")), id, shown, {.photoUrl = "/storage/v1/a.png"});
        else
          markDeliveredToBranch(as(aUser("admin")), id, shown);
        ++wins;
      } catch (const ConflictError& e) {
        refusals[i] = e.what();
      }
    });
    EXPECT_EQ(wins.load(), 1);
    // With exactly one winner only the loser's slot holds text, whichever thread that was.
    const std::string refusal = refusals[0].empty() ? refusals[1] : refusals[0];
    EXPECT_THAT(refusal, HasSubstr("This order was changed in the meantime"));
    const auto events = timeline(id);
    // A receipt ends in a "closed" event and the administrator's step in a "delivered" event. The
    // sum is 1 whoever wins, and would be 2 if both steps had been written.
    EXPECT_EQ(std::count(events.begin(), events.end(), std::string(st::kClosed)) +
                  std::count(events.begin(), events.end(), std::string(st::kDeliveredToBranch)),
              1);
    // Stock moved at most once, and exactly once when a receipt won.
    EXPECT_EQ(ledgerRows(id), order(id)["status"] == st::kClosed ? 1u : 0u);
  }
}

// Milk is the first line and would post without trouble; cups are the second and are refused. The
// order, the ledger and the branch stock must all come out as if the receipt had never been tried.
TEST_P(OrderActionsTest, AFailingStockPostingLeavesTheOrderOpenAndNoLedgerRow) {
  if (!ready()) return;
  using namespace workflow;
  const std::string id = anOrderAt(st::kOutForDelivery, {aLine("milk", {{"approved_qty", 6}}),
                                                         aLine("cups", {{"approved_qty", 40}})});
  // The cups' balance is so large that the second movement is refused.
  const Json cups = db().table("branch_stock")
                        .create({{"branch_id", branchId_},
                                 {"item_id", itemIds_.at("cups")},
                                 {"current_stock", 1e12 - 10}});
  EXPECT_THROW(confirmBranchReceipt(as(branchStaff_), id, "", {.photoUrl = "/storage/v1/r.png"}),
               UserError);
  EXPECT_EQ(order(id)["status"], st::kOutForDelivery);
  EXPECT_EQ(ledgerRows(id), 0u);
  EXPECT_EQ(db().table("branch_stock").list().size(), 1u);  // no milk row either
  // The second attempt posts each line once.
  db().table("branch_stock").update(cups["id"], {{"current_stock", 0}});
  // The order is still Out for Delivery, so the identical call can be repeated once the balance is
  // back at 0.
  confirmBranchReceipt(as(branchStaff_), id, "", {.photoUrl = "/storage/v1/r.png"});
  EXPECT_EQ(ledgerRows(id), 2u);
}

// Calls runStep directly with made-up effects, so the test can watch when each one runs and what
// it is given.
TEST_P(OrderActionsTest, EffectsFollowTheCommitAndNeverFailIt) {
  if (!ready()) return;
  const std::string id = anOrderAt(st::kPreparing);
  std::vector<std::string> ran;
  auto done =
      workflow::runStep(db(), {.table = "orders", .id = id, .label = "orders.test"},
                        [&](api::Records&, const Json&, workflow::AfterCommit& later) {
                          // The effect receives the row after the write: it sees "Ready for
                          // Pickup", not the "Preparing" the order started from. It then throws,
                          // and the second effect must still run and runStep must still return.
                          later.add("first", [&](const Json& after) {
                            ran.push_back("first saw " + after["status"].get<std::string>());
                            throw std::runtime_error("mail server down");
                          });
                          later.add("second", [&](const Json&) { ran.push_back("second"); });
                          return workflow::StepWrite{.patch = {{"status", "Ready for Pickup"}}};
                        });
  EXPECT_EQ(done.after["status"], "Ready for Pickup");
  EXPECT_THAT(ran, ElementsAre("first saw Ready for Pickup", "second"));

  // A refused step runs none of the effects it queued.
  ran.clear();
  EXPECT_THROW(workflow::runStep(db(), {.table = "orders", .id = id, .label = "orders.test"},
                                 [&](api::Records&, const Json&, workflow::AfterCommit& later) {
                                   // Queued before the throw, so the test proves that a filled
                                   // queue is dropped.
                                   later.add("never", [&](const Json&) { ran.push_back("x"); });
                                   throw ForbiddenError("no");
                                   // Never reached, but it gives the lambda its StepWrite return
                                   // type, which would otherwise be deduced as void.
                                   return workflow::StepWrite{};
                                 }),
               ForbiddenError);
  EXPECT_TRUE(ran.empty());
}

TEST_P(OrderActionsTest, LegacyOrdersFollowTheLegacySteps) {
  if (!ready()) return;
  using namespace workflow;
  const std::string id =
      anOrderAt(st::kReadyForDispatch, {aLine("milk", {{"approved_qty", 6}, {"sent_qty", 5}})});
  // anOrderAt writes "v2". An order without a flow version is what the steps treat as legacy.
  db().table("orders").update(id, {{"flow_version", nullptr}});
  // No status is passed, so the refusal comes from the kind of order and not from a stale page.
  EXPECT_THROW(markPreparing(as(storeStaff_), id, ""), ForbiddenError);
  runLegacyStep(as(storeStaff_), id, std::string(st::kReadyForDispatch), LegacyStep::Dispatch);
  auto r = confirmLegacyReceipt(as(branchStaff_), id, std::string(st::kDispatched),
                                "/storage/v1/d.png", "");
  EXPECT_EQ(r.order["status"], st::kClosed);
  // The legacy receipt takes no quantities. The line was approved for 6 and sent as 5, and the
  // sent figure is the one recorded.
  EXPECT_EQ(r.order["lines"][0]["received_qty"], 5);
  EXPECT_THAT(timeline(id), ElementsAre(st::kDispatched, st::kReceived, st::kClosed));
  EXPECT_THAT(notified(), ElementsAre("order_dispatched", "receipt_confirmed"));
  EXPECT_EQ(ledgerRows(id), 1u);
}

// TEST_P bodies run only for an instantiated suite, so the tests above depend on this line.
HARVELLA_BOTH_ENGINES(OrderActionsTest);

}  // namespace
}  // namespace harvella::testing
