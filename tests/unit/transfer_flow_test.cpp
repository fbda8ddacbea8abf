// Who may act on a transfer at its status, which card the detail screen
// shows, and what each step writes.
#include "lib/transfers/transfer_flow.h"

#include <gtest/gtest.h>

#include "base/errors.h"
#include "lib/transfers/transfer_steps.h"

namespace harvella {
namespace {

using nlohmann::json;
namespace ts = transfer_status;

// The id comes from the role, so am, legacyAm and otherAm share "u-area_manager". What tells them
// apart is their email and assigned branches, so a new fixture of an existing role needs its own
// values there.
json aUser(std::string_view role, json branches = json::array(),
           std::string email = "someone@x.test") {
  return {{"id", "u-" + std::string(role)},
          {"email", email},
          {"app_role", role},
          {"assigned_branch_ids", std::move(branches)}};
}

// The list names legacyAm's address but not am's. That keeps the two ways an area manager can
// belong to the source apart: assigned_branch_ids for am, this list for legacyAm.
const json kSource = {{"id", "src"}, {"name", "Olaya"}, {"area_manager_emails", {"legacy@x.test"}}};

// Builds a v2 transfer from src to dst with two lines, 6 milk and 80 cups, and one timeline entry.
// Later tests count on these numbers, for example three timeline entries after an approval adds
// two.
json aTransferAt(std::string_view status, json extra = json::object()) {
  json t = {{"id", "t1"},
            {"reference_number", "TRF-20260426-001"},
            {"flow_version", "v2"},
            {"from_branch_id", "src"},
            {"from_branch_name", "Olaya"},
            {"to_branch_id", "dst"},
            {"to_branch_name", "Malqa"},
            {"status", status},
            {"lines", json::array({{{"item_id", "milk"},
                                    {"item_code", "MLK"},
                                    {"name_en", "Milk"},
                                    {"unit", "L"},
                                    {"quantity", 6}},
                                   {{"item_id", "cups"},
                                    {"item_code", "CUP"},
                                    {"name_en", "Cups"},
                                    {"unit", "Pcs"},
                                    {"quantity", 80}}})},
            {"status_timeline", json::array({{{"status", "Pending Area Manager Review"}}})}};
  // The merge is shallow and extra wins: a key given there replaces the default value whole, so
  // passing "lines" would drop both default lines.
  t.update(extra);
  return t;
}

const json admin = aUser("admin");
const json ops = aUser("operations_manager");
const json am = aUser("area_manager", {"src"}, "am@x.test");
// Has no assigned branches and differs in case from the address on kSource, so it is accepted just
// through the branch's list and a comparison that ignores case.
const json legacyAm = aUser("area_manager", json::array(), "Legacy@x.test");
const json otherAm = aUser("area_manager", {"far"}, "am2@x.test");
const json sourceStaff = aUser("branch_staff", {"src"}, "bs@x.test");
const json destStaff = aUser("branch_staff", {"dst"}, "ds@x.test");
const json destManager = aUser("branch_manager", {"dst"}, "dm@x.test");
// Assigned to both ends on purpose: where this driver is refused, it shows that branch assignment
// gives a driver no rights over the load.
const json driver = aUser("driver", {"src", "dst"}, "dana@x.test");
const json otherDriver = aUser("driver", {}, "omar@x.test");
const json storeManager = aUser("store_manager");

// One row of a permission table. A nullptr for user, transfer or branch becomes JSON null and
// stands for a record that was not loaded. The tests of pickup, receipt and viewing do not pass
// the branch on, so their rows leave it null.
struct Case {
  const char* name;
  json user;
  json transfer;
  json branch;
  bool expected;
};

const json byDriver = {{"delivery_method", "driver"}, {"assigned_driver_email", "Dana@x.test"}};
const json byAm = {{"delivery_method", "area_manager"},
                   {"assigned_area_manager_email", "am@x.test"}};
// Merged over a transfer with update(), because aTransferAt takes a single set of extra fields and
// the carrier already fills it.
const json pickedUp = {{"sender_pickup_at", "2026-04-26T10:00:00.000Z"}};

// The status is checked as well as the person: an admin is refused once the source is preparing,
// while the older approved status still allows the choice.
TEST(TransferPredicates, DeliveryMethodIsChosenByTheSourcesManagersOnly) {
  const json pending = aTransferAt(ts::kPendingDeliveryMethod);
  // The row without the branch record uses the same area manager who is accepted two rows above.
  // Being assigned to src is not enough for her until the source's record is passed in.
  const std::vector<Case> cases = {
      {"admin", admin, pending, kSource, true},
      {"operations manager", ops, pending, kSource, true},
      {"area manager of the source", am, pending, kSource, true},
      {"area manager listed on the branch", legacyAm, pending, kSource, true},
      {"area manager without the branch record", am, pending, nullptr, false},
      {"another area manager", otherAm, pending, kSource, false},
      {"source staff who created it", sourceStaff, pending, kSource, false},
      {"driver", driver, pending, kSource, false},
      {"older approved status", am, aTransferAt(ts::kApprovedByAreaManager), kSource, true},
      {"wrong status", admin, aTransferAt(ts::kPreparing), kSource, false},
      {"no user", nullptr, pending, kSource, false},
      {"no transfer", admin, nullptr, kSource, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(canSelectDeliveryMethod(c.user, c.transfer, c.branch), c.expected) << c.name;
}

// The transfer names the driver as its carrier and the driver is assigned to src, yet neither fact
// opens the source's own steps. Destination staff and the store manager are refused as well.
TEST(TransferPredicates, SourceActionsBelongToTheSourceNeverToACarrier) {
  const json t = aTransferAt(ts::kDriverAssigned, byDriver);
  const std::vector<Case> cases = {
      {"admin", admin, t, kSource, true},
      {"operations manager", ops, t, kSource, true},
      {"area manager of the source", am, t, kSource, true},
      {"source staff", sourceStaff, t, kSource, true},
      {"destination staff", destStaff, t, kSource, false},
      {"driver assigned to the source", driver, t, kSource, false},
      {"store manager", storeManager, t, kSource, false},
      {"no user", nullptr, t, kSource, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(canRunSourceBranchActions(c.user, c.transfer, c.branch), c.expected) << c.name;
}

// The right to pick up follows delivery_method and the email stored for that method. An admin
// passes even with no method chosen, but an operations manager does not, although that role may
// choose the carrier.
TEST(TransferPredicates, OnlyTheNamedCarrierPicksUp) {
  const std::vector<Case> cases = {
      {"admin, no method", admin, aTransferAt(ts::kReadyForPickup), nullptr, true},
      {"named driver (case differs)", driver, aTransferAt(ts::kReadyForPickup, byDriver), nullptr,
       true},
      {"another driver", otherDriver, aTransferAt(ts::kReadyForPickup, byDriver), nullptr, false},
      {"area manager on a driver load", am, aTransferAt(ts::kReadyForPickup, byDriver), nullptr,
       false},
      {"named area manager", am, aTransferAt(ts::kReadyForPickup, byAm), nullptr, true},
      {"driver on an AM load", driver, aTransferAt(ts::kReadyForPickup, byAm), nullptr, false},
      {"operations manager", ops, aTransferAt(ts::kReadyForPickup, byAm), nullptr, false},
      {"no method chosen", driver, aTransferAt(ts::kReadyForPickup), nullptr, false},
  };
  for (const auto& c : cases) EXPECT_EQ(canConfirmPickup(c.user, c.transfer), c.expected) << c.name;
}

// Three conditions must hold together: a status of in transit or the older picked up, a pickup
// time that is not blank, and a user who may receive. The rows break one at a time, so a refusal
// points to the condition at fault.
TEST(TransferPredicates, ReceiptNeedsTransitAPickupAndTheDestination) {
  json transit = aTransferAt(ts::kInTransit, byAm);
  transit.update(pickedUp);
  json legacyPicked = aTransferAt(ts::kPickedUp, byAm);
  legacyPicked.update(pickedUp);
  // The carrying area manager is given dst as a branch here and is still refused, so the person
  // who brings the load does not also sign for it. An admin is bound by the pickup time too.
  const std::vector<Case> cases = {
      {"destination staff", destStaff, transit, nullptr, true},
      {"destination manager, older status", destManager, legacyPicked, nullptr, true},
      {"admin", admin, transit, nullptr, true},
      {"operations manager", ops, transit, nullptr, true},
      {"source staff", sourceStaff, transit, nullptr, false},
      {"carrying area manager", aUser("area_manager", {"dst"}, "am@x.test"), transit, nullptr,
       false},
      {"driver assigned to the destination", driver, transit, nullptr, false},
      {"destination staff before pickup", destStaff, aTransferAt(ts::kReadyForPickup, pickedUp),
       nullptr, false},
      {"in transit without a pickup time: not even admin", admin, aTransferAt(ts::kInTransit),
       nullptr, false},
      {"blank pickup time", destStaff, aTransferAt(ts::kInTransit, {{"sender_pickup_at", ""}}),
       nullptr, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(canConfirmReceipt(c.user, c.transfer), c.expected) << c.name;
}

// Stricter than choosing the carrier: the operations manager may do that but may not review. An
// admin is refused as well once the status has moved past review.
TEST(TransferPredicates, ReviewIsForAdminsAndTheSourcesAreaManager) {
  const json t = aTransferAt(ts::kPendingAreaManagerReview);
  const std::vector<Case> cases = {
      {"admin", admin, t, kSource, true},
      {"area manager of the source", am, t, kSource, true},
      {"operations manager", ops, t, kSource, false},
      {"another area manager", otherAm, t, kSource, false},
      {"source staff", sourceStaff, t, kSource, false},
      {"after review", admin, aTransferAt(ts::kPendingDeliveryMethod), kSource, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(canReviewTransfer(c.user, c.transfer, c.branch), c.expected) << c.name;
}

TEST(TransferPredicates, OpeningATransferFollowsTheListsReach) {
  const json t = aTransferAt(ts::kInTransit, byAm);
  const std::vector<Case> cases = {
      {"source staff", sourceStaff, t, nullptr, true},
      {"destination staff", destStaff, t, nullptr, true},
      {"carrying area manager of another area", aUser("area_manager", {"far"}, "AM@x.test"), t,
       nullptr, true},
      {"another area manager", otherAm, t, nullptr, false},
      {"driver assigned to the branches but not the load", driver, t, nullptr, false},
      {"the named driver", driver, aTransferAt(ts::kInTransit, byDriver), nullptr, true},
      {"operations manager", ops, t, nullptr, true},
      {"store manager (not branch-scoped)", storeManager, t, nullptr, true},
  };
  for (const auto& c : cases) EXPECT_EQ(canViewTransfer(c.user, c.transfer), c.expected) << c.name;
}

// A key that is absent, null or an empty string counts as not moved, and so does a null transfer.
// The status plays no part in the refused rows: they are in transit, and the stamp alone makes the
// difference.
TEST(TransferPredicates, StockMovedIsThePresenceOfItsStamp) {
  EXPECT_FALSE(stockMovedAlready(aTransferAt(ts::kInTransit)));
  EXPECT_FALSE(stockMovedAlready(aTransferAt(ts::kInTransit, {{"stock_moved_at", nullptr}})));
  EXPECT_FALSE(stockMovedAlready(aTransferAt(ts::kInTransit, {{"stock_moved_at", ""}})));
  EXPECT_TRUE(
      stockMovedAlready(aTransferAt(ts::kClosed, {{"stock_moved_at", "2026-04-26T10:00:00Z"}})));
  EXPECT_FALSE(stockMovedAlready(nullptr));
}

// The stage depends on status and user together. Someone who may act gets the plain name, such as
// "pickup"; someone who may not gets the same name with "waiting_" in front.
TEST(TransferStage, EachStatusShowsItsCardOrTheWaitingStrip) {
  json transit = aTransferAt(ts::kInTransit, byDriver);
  transit.update(pickedUp);
  struct StageCase {
    const char* name;
    json transfer;
    json user;
    json branch;
    std::string stage;
  };
  // The null branch row is the moment before the source record has loaded: the area manager sees
  // the waiting strip first and the card afterwards. Review, closed and rejected give an empty
  // stage, even for an admin.
  const std::vector<StageCase> cases = {
      {"AM chooses carrier", aTransferAt(ts::kPendingDeliveryMethod), am, kSource,
       "delivery_method"},
      {"staff who created it waits", aTransferAt(ts::kPendingDeliveryMethod), sourceStaff, kSource,
       "waiting_delivery_method"},
      {"AM before the branch loads waits", aTransferAt(ts::kPendingDeliveryMethod), am, nullptr,
       "waiting_delivery_method"},
      {"source prepares", aTransferAt(ts::kDriverAssigned, byDriver), sourceStaff, kSource,
       "preparing"},
      {"driver of the source cannot prepare", aTransferAt(ts::kDriverAssigned, byDriver), driver,
       kSource, "waiting_preparing"},
      {"source marks ready", aTransferAt(ts::kPreparing, byAm), sourceStaff, kSource, "ready"},
      {"driver cannot mark ready", aTransferAt(ts::kPreparing, byDriver), driver, kSource,
       "waiting_ready"},
      {"driver picks up", aTransferAt(ts::kReadyForPickup, byDriver), driver, kSource, "pickup"},
      {"source staff waits for the driver", aTransferAt(ts::kReadyForPickup, byDriver), sourceStaff,
       kSource, "waiting_pickup"},
      {"destination receives", transit, destStaff, kSource, "receive"},
      {"source waits for receipt", transit, sourceStaff, kSource, "waiting_receive"},
      {"review has no card", aTransferAt(ts::kPendingAreaManagerReview), am, kSource, ""},
      {"closed has none", aTransferAt(ts::kClosed), admin, kSource, ""},
      {"rejected has none", aTransferAt(ts::kRejectedByAreaManager), admin, kSource, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(deriveStage(c.transfer, c.user, c.branch), c.stage) << c.name;
}

// The stage string picks the sentence and the transfer fills in the names: the source for
// preparing, the destination for receipt. For pickup, delivery_method decides between the driver
// and the Area Manager. A stage that is not a waiting one gives an empty string.
TEST(TransferStage, WaitingMessagesNameWhoIsNext) {
  const json t = aTransferAt(ts::kReadyForPickup, byDriver);
  EXPECT_EQ(waitingMessage("waiting_preparing", t), "Olaya hasn't started preparing yet.");
  EXPECT_EQ(waitingMessage("waiting_ready", t),
            "Olaya is preparing the load — they'll mark it ready soon.");
  EXPECT_EQ(waitingMessage("waiting_pickup", t), "Waiting on the driver to pick up.");
  EXPECT_EQ(waitingMessage("waiting_pickup", aTransferAt(ts::kReadyForPickup, byAm)),
            "Waiting on the Area Manager to pick up.");
  EXPECT_EQ(waitingMessage("waiting_receive", t), "Waiting on Malqa to confirm receipt.");
  EXPECT_NE(waitingMessage("waiting_delivery_method", t).find("Area Manager"), std::string::npos);
  EXPECT_EQ(waitingMessage("pickup", t), "");
}

// --- the plans ------------------------------------------------------------------

const std::string kNow = "2026-04-26T09:00:00.000Z";

// Stock is keyed by item id, so a repeated id would keep its last row. The codes made here
// (milk-code) differ from those on the transfer's lines (MLK).
SourceStock stockOf(std::initializer_list<std::pair<std::string, double>> rows) {
  SourceStock s;
  for (const auto& [id, qty] : rows)
    s[id] = {{"item_id", id},
             {"item_code", id + "-code"},
             {"name_en", id},
             {"unit", "Pcs"},
             {"current_stock", qty}};
  return s;
}

// The review gives the full list of lines to keep. Against the requested 6 milk and 80 cups, a
// review of 4 milk alone both reduces one line and removes the other.
TEST(TransferApproval, RemovedAndReducedLinesNeedANoteAndAreRecorded) {
  const json t = aTransferAt(ts::kPendingAreaManagerReview, {{"notes", "Urgent"}});
  // The time is handed to the planner with the user, so the stamps it writes can be compared
  // exactly.
  const StepActor a{am, kNow};
  const SourceStock stock = stockOf({{"milk", 10}, {"cups", 100}});
  TransferReview review{.lines = {{"milk", 4}}, .note = ""};
  // Both kept quantities are covered by stock, so the refusal here comes from the empty note.
  EXPECT_THROW(planTransferApproval(t, kSource, a, review, stock), UserError);

  // The spaces around the note must be gone in the stored text. The note is written twice:
  // appended to the existing notes under an [Area Manager] tag, and alone in area_manager_notes.
  review.note = "  cups short  ";
  const StepPlan s = planTransferApproval(t, kSource, a, review, stock);
  EXPECT_EQ(s.toStatus, ts::kPendingDeliveryMethod);
  // ASSERT rather than EXPECT, because reading past the end of a const JSON array is undefined;
  // the test has to stop before the index below.
  ASSERT_EQ(s.patch["lines"].size(), 1u);
  EXPECT_EQ(s.patch["lines"][0]["quantity"], 4);
  // Only the cups are listed as removed, with the 80 first asked for. The reduced milk is not a
  // removal, so the toast also counts 1.
  ASSERT_EQ(s.patch["removed_lines"].size(), 1u);
  EXPECT_EQ(s.patch["removed_lines"][0]["item_id"], "cups");
  EXPECT_EQ(s.patch["removed_lines"][0]["requested_qty"], 80);
  EXPECT_EQ(s.patch["removed_lines"][0]["removed_at"], kNow);
  EXPECT_EQ(s.patch["notes"], "Urgent\n\n[Area Manager] cups short");
  EXPECT_EQ(s.patch["area_manager_notes"], "cups short");
  ASSERT_TRUE(s.revision);
  EXPECT_EQ(s.revision->decision, "approved_with_changes");
  // One approval passes through two statuses, approved and then waiting for a delivery method.
  // Both are recorded in that order, which takes the timeline from 1 entry to 3.
  ASSERT_EQ(s.events.size(), 2u);
  EXPECT_EQ(s.events[0]["status"], ts::kApprovedByAreaManager);
  EXPECT_EQ(s.events[1]["status"], ts::kPendingDeliveryMethod);
  EXPECT_EQ(s.patch["status_timeline"].size(), 3u);
  EXPECT_EQ(s.toast, "Approved — 1 item(s) removed, choose delivery method");
}

// Stock equals the requested amounts exactly, 6 and 80, so the cover check must accept equality.
// Without a note the patch leaves out both note keys instead of writing empty text over them.
TEST(TransferApproval, UnchangedNeedsNoNoteAndKeepsNotes) {
  const StepPlan s = planTransferApproval(
      aTransferAt(ts::kPendingAreaManagerReview), kSource, {admin, kNow},
      {.lines = {{"milk", 6}, {"cups", 80}}, .note = ""}, stockOf({{"milk", 6}, {"cups", 80}}));
  EXPECT_EQ(s.revision->decision, "approved");
  EXPECT_FALSE(s.patch.contains("notes"));
  EXPECT_FALSE(s.patch.contains("area_manager_notes"));
  EXPECT_TRUE(s.affected.empty());
  EXPECT_EQ(s.toast, "Approved — choose delivery method");
}

// A note is supplied in each row, so a missing one cannot be the reason for the refusal.
TEST(TransferApproval, RefusesQuantitiesTheSourceCannotCover) {
  const json t = aTransferAt(ts::kPendingAreaManagerReview);
  const StepActor a{am, kNow};
  struct Bad {
    const char* name;
    std::vector<ReviewedLine> lines;
    SourceStock stock;
  };
  // The duplicate row asks for 1 + 2 = 3 of 10 in stock and is refused for the repetition, not the
  // amount. In the last row the stock of 1e23 would cover 1e22, so the fixed upper bound has to
  // refuse it.
  const std::vector<Bad> cases = {
      {"no lines", {}, stockOf({{"milk", 10}})},
      {"zero", {{"milk", 0}}, stockOf({{"milk", 10}})},
      {"negative", {{"milk", -2}}, stockOf({{"milk", 10}})},
      {"stock dropped below the line", {{"milk", 6}}, stockOf({{"milk", 5}})},
      {"item the source does not hold", {{"sugar", 1}}, stockOf({{"milk", 10}})},
      {"listed twice", {{"milk", 1}, {"milk", 2}}, stockOf({{"milk", 10}})},
      {"beyond 1e9 even with the stock", {{"milk", 1e22}}, stockOf({{"milk", 1e23}})},
  };
  for (const auto& c : cases)
    EXPECT_THROW(planTransferApproval(t, kSource, a, {.lines = c.lines, .note = "n"}, c.stock),
                 UserError)
        << c.name;
  // The quantities are fine in the next two calls. The first fails on the role, the second on the
  // status, and each has its own error type so that callers can tell them apart.
  EXPECT_THROW(planTransferApproval(t, kSource, {ops, kNow}, {.lines = {{"milk", 1}}, .note = "n"},
                                    stockOf({{"milk", 10}})),
               ForbiddenError);
  EXPECT_THROW(planTransferApproval(aTransferAt(ts::kPreparing), kSource, a,
                                    {.lines = {{"milk", 1}}, .note = "n"}, stockOf({{"milk", 10}})),
               ConflictError);
}

// Two things are checked separately: whether the acting user may choose, and whether the chosen
// person is a valid carrier. An area manager must be in the candidate list; a driver must come
// with a record.
TEST(TransferSteps, CarrierChoiceChecksTheCandidate) {
  const json t = aTransferAt(ts::kPendingDeliveryMethod);
  const std::vector<std::string> candidates = {"am@x.test"};
  EXPECT_EQ(planAreaManagerDelivers(t, kSource, {ops, kNow}, "AM@x.test", candidates)
                .patch["assigned_area_manager_email"],
            "am@x.test");
  EXPECT_THROW(planAreaManagerDelivers(t, kSource, {ops, kNow}, "stranger@x.test", candidates),
               UserError);
  EXPECT_THROW(planAreaManagerDelivers(t, kSource, {ops, kNow}, "", candidates), UserError);
  // A null record means no driver was found for the address, which is refused as bad input. The
  // call after it has a valid driver but a user without the right to choose.
  EXPECT_THROW(planDriverDelivers(t, kSource, {ops, kNow}, "ghost@x.test", nullptr), UserError);
  EXPECT_THROW(planDriverDelivers(t, kSource, {sourceStaff, kNow}, "dana@x.test",
                                  json{{"email", "dana@x.test"}}),
               ForbiddenError);
  const StepPlan d =
      planDriverDelivers(t, kSource, {am, kNow}, "dana@x.test", json{{"email", "dana@x.test"}});
  EXPECT_EQ(d.patch["status"], ts::kDriverAssigned);
  EXPECT_EQ(d.events[0]["notes"], "Driver dana@x.test assigned");
}

TEST(TransferSteps, PickupWritesBothMomentsWithOneTime) {
  json t = aTransferAt(ts::kReadyForPickup, byDriver);
  // The right driver with a photo path of a single space is refused, so a blank counts as no
  // photo. The next call has a photo but the wrong driver.
  EXPECT_THROW(planConfirmPickup(t, {driver, kNow}, " ", ""), UserError);
  EXPECT_THROW(planConfirmPickup(t, {otherDriver, kNow}, "/p.jpg", ""), ForbiddenError);
  // One confirmation goes straight to in transit, yet picked up is still recorded as the first
  // event, and both moments carry the same time. The empty note adds no key to the patch.
  const StepPlan s = planConfirmPickup(t, {driver, kNow}, "/p.jpg", "");
  EXPECT_EQ(s.patch["status"], ts::kInTransit);
  EXPECT_FALSE(s.patch.contains("sender_pickup_notes"));
  EXPECT_EQ(s.patch["picked_up_at"], kNow);
  EXPECT_EQ(s.patch["in_transit_at"], kNow);
  ASSERT_EQ(s.events.size(), 2u);
  EXPECT_EQ(s.events[0]["status"], ts::kPickedUp);
}

TEST(TransferReceipt, AStoredQuantityBeyondTheBoundMovesNothing) {
  json t = aTransferAt(ts::kInTransit, byDriver);
  t.update(pickedUp);
  // This is still a finite double, so a test for infinity would let it through; the quantity bound
  // has to catch it. The cups have no item record here, but that alone does not refuse a receipt,
  // as the next test shows.
  t["lines"][0]["quantity"] = 1.7e308;
  EXPECT_THROW(planConfirmReceipt(t, {destStaff, kNow}, "/r.jpg", {{"milk", {{"id", "milk"}}}}),
               UserError);
}

TEST(TransferReceipt, MovesEachLineOutThenInAndReportsMissingItems) {
  json t = aTransferAt(ts::kInTransit, byDriver);
  t.update(pickedUp);
  // Only milk has an item record. Its line gives two movements, out of src and then into dst,
  // while the cups line goes to notMoved and its code CUP appears in the toast.
  const std::map<std::string, json> items = {{"milk", {{"id", "milk"}}}};
  const StepPlan s = planConfirmReceipt(t, {destStaff, kNow}, "/r.jpg", items);
  ASSERT_EQ(s.movements.size(), 2u);
  EXPECT_EQ(s.movements[0].movement_type, "Transfer Out");
  EXPECT_EQ(s.movements[0].branch_id, "src");
  EXPECT_EQ(s.movements[1].movement_type, "Transfer In");
  EXPECT_EQ(s.movements[1].branch_id, "dst");
  ASSERT_EQ(s.notMoved.size(), 1u);
  EXPECT_NE(s.toast.find("CUP"), std::string::npos);
  // The line that could not be moved still gets its received quantity, and the transfer still
  // closes. The stock stamp written next is what later blocks a second receipt.
  EXPECT_EQ(s.patch["lines"][1]["received_quantity"], 80);
  EXPECT_EQ(s.patch["stock_moved_at"], kNow);
  EXPECT_EQ(s.patch["status"], ts::kClosed);

  // Turns a refusal into its message so that the wording can be compared. An empty string means
  // the plan was accepted.
  auto refusal = [&](json transfer, const json& user, const std::string& photo) -> std::string {
    try {
      planConfirmReceipt(transfer, {user, kNow}, photo, items);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  };
  // The copy is still in transit with a pickup time, so the stamp is the one thing that can refuse
  // it. An admin is used to show that the role does not override it.
  json moved = t;
  moved["stock_moved_at"] = kNow;
  EXPECT_EQ(refusal(moved, admin, "/r.jpg"), kStockMovedAlready);
  EXPECT_EQ(refusal(aTransferAt(ts::kInTransit), admin, "/r.jpg"), kPickupMissing);
  EXPECT_EQ(refusal(t, destStaff, ""), "Receipt photo is required");
  // Source staff are refused with everything else in order; just the presence of a message is
  // checked, not its wording.
  EXPECT_NE(refusal(t, sourceStaff, "/r.jpg"), "");
}

// An admin at the preparing status could otherwise mark the load ready, so the refusal comes from
// the erased flow_version.
TEST(TransferSteps, LegacyRowsTakeNoStep) {
  json t = aTransferAt(ts::kPreparing);
  t.erase("flow_version");
  EXPECT_THROW(planMarkReady(t, kSource, {admin, kNow}), ForbiddenError);
}

}  // namespace
}  // namespace harvella
