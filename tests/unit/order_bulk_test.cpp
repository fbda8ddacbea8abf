// The fulfilment queue's bulk steps decided on the stored order: who is
// moved where, what the timeline and the reviewer fields get, and which
// orders are skipped (outside the queue, not the user's, legacy).
#include "lib/orders/order_bulk.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace harvella {
namespace {

using nlohmann::json;
namespace st = order_status;

// The id equals the branch_id that anOrder writes, so this is the record of the order's own
// branch.
const json kBranch = {{"id", "b1"}, {"name", "Olaya"}};
const std::string kNow = "2026-04-26T09:30:00.000Z";

json aUser(std::string_view role, json branches = json::array()) {
  return {{"id", "u-" + std::string(role)},
          {"email", std::string(role) + "@x.test"},
          {"app_role", role},
          {"assigned_branch_ids", std::move(branches)}};
}

// An order of branch b1 with one line and one stored event. The event reads "Submitted" whatever
// status is passed, which lets a test tell it from new ones. With v2 false the flow_version key is
// left out altogether, and that absence is what makes an order legacy here.
json anOrder(std::string_view status, std::string_view type = order_type::kStore, bool v2 = true) {
  json o = {{"id", "o1"},
            {"reference_number", "STO-REQ-20260426-003"},
            {"order_type", type},
            {"branch_id", "b1"},
            {"branch_name", "Olaya"},
            {"branch_code", "OLY"},
            {"status", status},
            {"lines", json::array({{{"item_id", "i1"}, {"requested_qty", 4}}})},
            {"status_timeline",
             json::array({{{"status", "Submitted"}, {"at", "2026-04-25T08:00:00.000Z"}}})}};
  if (v2) o["flow_version"] = "v2";
  return o;
}

constexpr auto kCk = order_type::kCentralKitchen;
const auto Approve = BulkAction::Approve;
const auto Ready = BulkAction::MarkReady;

TEST(OrderBulk, DecidesEveryOrderOnItsStoredStatusAndTheUsersRole) {
  struct Case {
    const char* name;
    BulkAction action;
    json user;
    json order;
    BulkSkip skip;
    // Left empty and not read in the rows that expect a skip.
    std::string_view to;  // when not skipped
  };
  const json am = aUser("area_manager", {"b1"});
  // The rows also fix which reason is reported. An order outside the user's queue gives
  // NotInQueue: the area manager of b2 gets that, while a store manager, who sees the same order,
  // gets NotAllowed. Being an administrator does not help where the flow has no step: approving
  // from Preparing gives NoBulkStep, and a legacy order in a review status gives LegacyOrder. A
  // legacy order that is still Submitted can be approved, and goes straight to Approved.
  const Case cases[] = {
      {"area manager of the branch approves its review", Approve, am,
       anOrder(st::kPendingAreaManagerReview), BulkSkip::None, st::kPendingStoreManagerReview},
      {"area manager of another branch does not see it",
       Approve,
       aUser("area_manager", {"b2"}),
       anOrder(st::kPendingAreaManagerReview),
       BulkSkip::NotInQueue,
       {}},
      {"store manager cannot take the area manager's stage",
       Approve,
       aUser("store_manager"),
       anOrder(st::kPendingAreaManagerReview),
       BulkSkip::NotAllowed,
       {}},
      {"store manager approves the warehouse review", Approve, aUser("store_manager"),
       anOrder(st::kPendingStoreManagerReview), BulkSkip::None, st::kApprovedByStoreManager},
      {"store staff sees it but may not approve",
       Approve,
       aUser("store_staff"),
       anOrder(st::kPendingStoreManagerReview),
       BulkSkip::NotAllowed,
       {}},
      {"area manager may not take the warehouse review",
       Approve,
       am,
       anOrder(st::kPendingStoreManagerReview),
       BulkSkip::NotAllowed,
       {}},
      {"kitchen manager approves a kitchen order", Approve, aUser("ck_manager"),
       anOrder(st::kPendingStoreManagerReview, kCk), BulkSkip::None, st::kApprovedByStoreManager},
      {"kitchen manager does not see store orders",
       Approve,
       aUser("ck_manager"),
       anOrder(st::kPendingStoreManagerReview),
       BulkSkip::NotInQueue,
       {}},
      {"legacy submitted: store manager approves", Approve, aUser("store_manager"),
       anOrder(st::kSubmitted, order_type::kStore, false), BulkSkip::None, st::kApproved},
      {"legacy submitted: administrator approves", Approve, aUser("admin"),
       anOrder(st::kSubmitted, kCk, false), BulkSkip::None, st::kApproved},
      {"legacy submitted: area manager is skipped",
       Approve,
       am,
       anOrder(st::kSubmitted, order_type::kStore, false),
       BulkSkip::NotAllowed,
       {}},
      {"legacy order in a review status is skipped",
       Approve,
       aUser("admin"),
       anOrder(st::kPendingStoreManagerReview, order_type::kStore, false),
       BulkSkip::LegacyOrder,
       {}},
      {"approve has no step from preparing",
       Approve,
       aUser("admin"),
       anOrder(st::kPreparing),
       BulkSkip::NoBulkStep,
       {}},
      {"closed orders are not in the queue",
       Approve,
       aUser("admin"),
       anOrder(st::kClosed),
       BulkSkip::NotInQueue,
       {}},
      {"store staff marks a preparing order ready", Ready, aUser("store_staff"),
       anOrder(st::kPreparing), BulkSkip::None, st::kReadyForPickup},
      {"ready straight after the warehouse approval", Ready, aUser("store_manager"),
       anOrder(st::kApprovedByStoreManager), BulkSkip::None, st::kReadyForPickup},
      {"kitchen staff marks a kitchen order ready", Ready, aUser("ck_staff"),
       anOrder(st::kPreparing, kCk), BulkSkip::None, st::kReadyForPickup},
      {"kitchen staff does not see store orders",
       Ready,
       aUser("ck_staff"),
       anOrder(st::kPreparing),
       BulkSkip::NotInQueue,
       {}},
      {"area manager sees but may not mark ready",
       Ready,
       am,
       anOrder(st::kPreparing),
       BulkSkip::NotAllowed,
       {}},
      {"legacy approved is skipped, not moved into the new flow",
       Ready,
       aUser("store_staff"),
       anOrder(st::kApproved, order_type::kStore, false),
       BulkSkip::LegacyOrder,
       {}},
      {"legacy preparing is skipped",
       Ready,
       aUser("admin"),
       anOrder(st::kPreparing, order_type::kStore, false),
       BulkSkip::LegacyOrder,
       {}},
      {"mark ready has no step from a review",
       Ready,
       aUser("admin"),
       anOrder(st::kPendingStoreManagerReview),
       BulkSkip::NoBulkStep,
       {}},
      {"branch staff has no queue",
       Ready,
       aUser("branch_staff", {"b1"}),
       anOrder(st::kPreparing),
       BulkSkip::NotInQueue,
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The plan is worked out from the arguments alone. The time is passed in, so the stamps can be
    // compared exactly.
    const BulkPlan p = planBulkStep(c.action, c.user, c.order, kBranch, kNow);
    EXPECT_EQ(p.skip, c.skip);
    if (c.skip == BulkSkip::None) {
      EXPECT_EQ(p.toStatus, c.to);
      EXPECT_EQ(p.patch["status"], c.to);
    } else {
      // An empty patch leaves nothing to write for a skipped order.
      EXPECT_TRUE(p.patch.empty());
    }
  }
}

// This one approval passes through two statuses: approved by the area manager, then pending with
// the store manager. The order ends on the second, but the timeline has to show both.
TEST(OrderBulk, AreaManagerApprovalAppendsTwoEventsAndStampsTheReviewer) {
  const json am = aUser("area_manager", {"b1"});
  const BulkPlan p =
      planBulkStep(Approve, am, anOrder(st::kPendingAreaManagerReview), kBranch, kNow);
  // The checks below index into the patch, which a skipped plan leaves empty, so the test stops
  // here if the step was refused.
  ASSERT_FALSE(p.skipped());
  // The patch holds the full timeline, one stored event plus two new ones. Saving only the new
  // ones under this key would drop the order's history.
  const json& timeline = p.patch["status_timeline"];
  ASSERT_EQ(timeline.size(), 3u);  // the stored event stays first
  EXPECT_EQ(timeline[0]["status"], "Submitted");
  for (size_t i = 1; i < 3; ++i) {
    EXPECT_EQ(timeline[i]["at"], kNow);
    EXPECT_EQ(timeline[i]["by_email"], "area_manager@x.test");
    EXPECT_EQ(timeline[i]["notes"], "Bulk approve");
    EXPECT_FALSE(timeline[i].contains("by_branch_id"));
  }
  EXPECT_EQ(timeline[1]["status"], st::kApprovedByAreaManager);
  EXPECT_EQ(timeline[2]["status"], st::kPendingStoreManagerReview);
  EXPECT_EQ(p.patch["area_manager_reviewed_by_email"], "area_manager@x.test");
  EXPECT_EQ(p.patch["area_manager_reviewed_at"], kNow);
  // Lines are never part of a bulk step.
  EXPECT_FALSE(p.patch.contains("lines"));
  // This field belongs to the later store manager review. Filling it now would show that review as
  // done before it took place.
  EXPECT_FALSE(p.patch.contains("reviewed_by_email"));

  // Without the branch record only an administrator passes the stage.
  EXPECT_EQ(planBulkStep(Approve, am, anOrder(st::kPendingAreaManagerReview), nullptr, kNow).skip,
            BulkSkip::NotAllowed);
  // The administrator passes on role alone, so a null branch does not block the step.
  EXPECT_FALSE(
      planBulkStep(Approve, aUser("admin"), anOrder(st::kPendingAreaManagerReview), nullptr, kNow)
          .skipped());
}

TEST(OrderBulk, WarehouseApprovalAndReadyWriteOneEventEach) {
  const BulkPlan approve = planBulkStep(Approve, aUser("store_manager"),
                                        anOrder(st::kPendingStoreManagerReview), kBranch, kNow);
  // events lists only what this step adds, while the patch's timeline also repeats the stored
  // events.
  ASSERT_EQ(approve.events.size(), 1u);
  EXPECT_EQ(approve.events[0]["status"], st::kApprovedByStoreManager);
  EXPECT_EQ(approve.patch["reviewed_by_email"], "store_manager@x.test");
  EXPECT_EQ(approve.patch["reviewed_at"], kNow);

  // Marking ready is not a review, so no reviewer name or time is stamped, unlike the approval
  // above.
  const BulkPlan ready =
      planBulkStep(Ready, aUser("store_staff"), anOrder(st::kPreparing), kBranch, kNow);
  ASSERT_EQ(ready.events.size(), 1u);
  EXPECT_EQ(ready.events[0]["notes"], "Bulk mark_ready");
  EXPECT_EQ(ready.patch.size(), 2u);  // status and timeline only
}

// The offer looks at the status alone and does not promise that an order will move. Approved is
// offered for marking ready, yet the legacy order at that status in the table above is skipped by
// planBulkStep.
TEST(OrderBulk, TheBarOffersAnActionOnlyForItsStatuses) {
  // Walking the full status list means that a status added later is expected to offer neither
  // action until it is named in one of the two conditions below.
  for (auto s : ALL_STATUSES) {
    SCOPED_TRACE(std::string(s));
    const bool approve = s == st::kSubmitted || s == st::kPendingAreaManagerReview ||
                         s == st::kPendingStoreManagerReview;
    const bool ready =
        s == st::kApprovedByStoreManager || s == st::kApproved || s == st::kPreparing;
    EXPECT_EQ(bulkApproveOffered(s), approve);
    EXPECT_EQ(bulkMarkReadyOffered(s), ready);
  }
}

TEST(OrderBulk, ResultTextAndAuditLine) {
  // The two escaped bytes are the UTF-8 form of the middle dot. The space after them matters: a
  // hex escape swallows every hex digit that follows, so "3" must not touch it. The skipped part
  // disappears at 0, while the updated part is shown even at 0.
  EXPECT_EQ(bulkResultText(0, 3), "0 order(s) updated \xC2\xB7 3 skipped");
  EXPECT_EQ(bulkResultText(2, 0), "2 order(s) updated");

  // The order passed in still has its old status; the new one reaches the entry only through the
  // third argument, which must come out unchanged as the summary.
  const AuditEntry e = bulkAuditEntry(Ready, anOrder(st::kPreparing), "Ready for Pickup");
  EXPECT_EQ(e.module, "fulfillment");
  EXPECT_EQ(e.action, "bulk_mark_ready");
  EXPECT_EQ(e.entity_name, "Order");
  EXPECT_EQ(e.entity_id, "o1");
  EXPECT_EQ(e.reference_number, "STO-REQ-20260426-003");
  EXPECT_EQ(e.branch_id, "b1");
  EXPECT_EQ(e.branch_name, "Olaya");
  EXPECT_EQ(e.new_value_summary, "Ready for Pickup");
  EXPECT_EQ(e.notes, "Bulk mark_ready via Fulfillment queue");
  EXPECT_EQ(bulkAuditEntry(Approve, anOrder(st::kSubmitted), "Approved").notes,
            "Bulk approve via Fulfillment queue");
}

}  // namespace
}  // namespace harvella
