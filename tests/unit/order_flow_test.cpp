// Who may act on an order at its status, and what each step writes.
#include "lib/orders/order_flow.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include "base/errors.h"
#include "lib/orders/order_flow_steps.h"

namespace harvella {
namespace {

using nlohmann::json;
namespace st = order_status;

// The id b1 ties this record to the orders and users below. The listed email covers the second way
// an area manager can qualify for a branch: being named on the branch record instead of carrying
// the branch id on the user.
const json kBranch = {{"id", "b1"}, {"name", "Olaya"}, {"area_manager_emails", {"legacy@x.test"}}};

// Builds a user as the predicates read it: role, email and assigned branch ids. Branches default
// to an empty array, while a call that passes {} value-initialises the parameter and gives JSON
// null, so the fixtures cover both shapes of "no branches".
json aUser(std::string_view role, json branches = json::array(),
           std::string email = "someone@x.test") {
  // The id comes from the role alone, so two users of the same role share it. Tests that tell such
  // users apart depend on the email or the branch ids.
  return {{"id", "u-" + std::string(role)},
          {"email", email},
          {"app_role", role},
          {"assigned_branch_ids", std::move(branches)}};
}

// Builds a v2 order with the fields the steps read. Its defaults match the fixtures: branch b1
// belongs to areaManager and branchStaff, and the assigned driver's email is that of driver.
// Change one side and the permission tests change meaning.
json anOrderAt(std::string_view status, std::string_view type = order_type::kStore,
               json extra = json::object()) {
  // The timeline starts with one event, so the first event a step appends lands at index 1.
  json o = {{"id", "o1"},
            {"reference_number", "STO-REQ-20260426-003"},
            {"order_type", type},
            {"flow_version", "v2"},
            {"branch_id", "b1"},
            {"branch_name", "Olaya"},
            {"branch_code", "OLY"},
            {"status", status},
            {"assigned_driver_email", "dana@x.test"},
            {"submitted_by_email", "bm@x.test"},
            {"status_timeline", json::array({{{"status", "Submitted"}, {"at", "t0"}}})}};
  // Keys in extra replace the defaults above or add to them. This is how a test blanks the driver
  // or attaches lines.
  o.update(extra);
  return o;
}

// An order counts as legacy when it has no flow_version. The parameter is a copy, so a test can
// pass the same order in both forms without changing the original.
json legacy(json order) {
  order.erase("flow_version");
  return order;
}

const json admin = aUser("admin");
const json areaManager = aUser("area_manager", {"b1"}, "am@x.test");
const json otherAreaManager = aUser("area_manager", {"b2"}, "am2@x.test");
// Has no assigned branch and differs in letter case from the address on kBranch, so passing the
// review needs both the email list and a comparison that ignores case.
const json legacyListedAreaManager = aUser("area_manager", {}, "Legacy@x.test");
const json storeManager = aUser("store_manager");
const json storeStaff = aUser("store_staff");
const json ckManager = aUser("ck_manager");
const json ckStaff = aUser("ck_staff");
const json driver = aUser("driver", {}, "dana@x.test");
// Same role as driver but not the email on the order, which separates "is a driver" from "is the
// driver of this order".
const json otherDriver = aUser("driver", {}, "dino@x.test");
const json branchStaff = aUser("branch_staff", {"b1"});
const json otherBranchStaff = aUser("branch_staff", {"b2"});
const json opsManager = aUser("operations_manager");

// --- vocabularies -------------------------------------------------------------------------

TEST(OrderFlowVocabulary, AllStatusesAreV2ThenTheLegacyOnesItLacks) {
  // Rebuilds the expected list by hand: V2 in its own order, then each V1 status not yet present.
  // ElementsAreArray compares positions as well as content, so reordering either vocabulary's
  // merge breaks the test.
  std::vector<std::string_view> expected(V2_STATUSES.begin(), V2_STATUSES.end());
  for (auto s : V1_STATUSES)
    if (std::find(expected.begin(), expected.end(), s) == expected.end()) expected.push_back(s);
  EXPECT_THAT(ALL_STATUSES, ::testing::ElementsAreArray(expected));
  for (auto s : BRANCH_RECEIPT_STATUSES)
    EXPECT_NE(std::find(V2_STATUSES.begin(), V2_STATUSES.end(), s), V2_STATUSES.end()) << s;
}

// --- predicates ---------------------------------------------------------------------------

using Predicate = std::function<bool(const json& user, const json& order)>;

// Each case fixes one order and samples users on both sides of the rule. The paired store and
// kitchen cases matter most: the order type decides whether kitchen roles pass, for example
// ck_manager may review a kitchen order but not a store order.
TEST(OrderFlowPredicates, WhoPassesEachStage) {
  struct Case {
    const char* name;
    Predicate can;
    json order;
    // Pointers to the fixtures at namespace scope, which outlive the table. A user in neither list
    // is simply not asserted for that step, so add the role to one list when its access matters.
    std::vector<const json*> pass;
    std::vector<const json*> fail;
  };
  const json storeOrder = anOrderAt(st::kPendingStoreManagerReview);
  const json ckOrder = anOrderAt(st::kPendingStoreManagerReview, order_type::kCentralKitchen);
  const Case cases[] = {
      {"AM review, assigned or listed on the branch",
       [](const json& u, const json& o) { return canAreaManagerReview(u, o, kBranch); },
       anOrderAt(st::kPendingAreaManagerReview),
       {&admin, &areaManager, &legacyListedAreaManager},
       {&otherAreaManager, &storeManager, &branchStaff, &opsManager}},
      {"AM review without the branch record: administrators only",
       [](const json& u, const json& o) { return canAreaManagerReview(u, o, nullptr); },
       anOrderAt(st::kPendingAreaManagerReview),
       {&admin},
       {&areaManager}},
      {"SM review of a store order",
       canStoreManagerReview,
       storeOrder,
       {&admin, &storeManager},
       {&ckManager, &storeStaff, &areaManager}},
      {"SM review of a kitchen order",
       canStoreManagerReview,
       ckOrder,
       {&admin, &storeManager, &ckManager},
       {&ckStaff, &storeStaff}},
      {"assign driver up to pickup",
       canAssignDriver,
       anOrderAt(st::kReadyForPickup),
       {&admin, &storeManager},
       {&storeStaff, &driver}},
      {"preparing, store order",
       canMarkPreparing,
       anOrderAt(st::kDriverAssigned),
       {&admin, &storeManager, &storeStaff},
       {&ckStaff, &ckManager, &driver}},
      {"preparing, kitchen order",
       canMarkPreparing,
       anOrderAt(st::kDriverAssigned, order_type::kCentralKitchen),
       {&ckStaff, &ckManager, &storeStaff},
       {&branchStaff}},
      {"ready, kitchen order",
       canMarkReadyForPickup,
       anOrderAt(st::kPreparing, order_type::kCentralKitchen),
       {&ckStaff, &storeManager},
       {&driver}},
      {"pickup: the assigned driver",
       canDriverPickup,
       anOrderAt(st::kReadyForPickup),
       {&admin, &driver},
       {&otherDriver, &storeManager}},
      {"pickup without a driver: administrators",
       canDriverPickup,
       anOrderAt(st::kReadyForPickup, order_type::kStore, {{"assigned_driver_email", ""}}),
       {&admin},
       {&driver, &otherDriver}},
      {"out for delivery",
       canDriverMarkOutForDelivery,
       anOrderAt(st::kPickedUpByDriver),
       {&admin, &driver},
       {&otherDriver, &branchStaff}},
      {"delivered: administrators only",
       canDriverMarkDelivered,
       anOrderAt(st::kOutForDelivery),
       {&admin},
       {&driver, &storeManager, &branchStaff}},
      {"receipt: the branch's users",
       canBranchConfirmReceipt,
       anOrderAt(st::kDeliveredToBranch),
       {&admin, &branchStaff},
       {&otherBranchStaff, &driver, &areaManager, &storeManager}},
      {"legacy acknowledge, store order",
       canLegacyAcknowledge,
       legacy(anOrderAt(st::kSubmitted)),
       {&admin, &storeStaff},
       {&ckStaff, &branchStaff}},
      {"legacy dispatch, kitchen order",
       canLegacyDispatch,
       legacy(anOrderAt(st::kReadyForDispatch, order_type::kCentralKitchen)),
       {&ckStaff, &admin},
       {&storeStaff}},
      {"legacy receipt",
       canLegacyConfirmReceipt,
       legacy(anOrderAt(st::kDispatched)),
       {&branchStaff},
       {&otherBranchStaff, &storeStaff}},
  };
  // The trace puts the case name on a failure, and the streamed role tells which user broke it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const json* u : c.pass) EXPECT_TRUE(c.can(*u, c.order)) << (*u)["app_role"];
    for (const json* u : c.fail) EXPECT_FALSE(c.can(*u, c.order)) << (*u)["app_role"];
  }
}

// Checks the status side of the predicates. An administrator is used because the role passes every
// step at its starting status, so the count of passing predicates depends on the status alone.
TEST(OrderFlowPredicates, NothingPassesAtAnotherStatusOrOnALegacyOrder) {
  const std::vector<Predicate> all = {
      [](const json& u, const json& o) { return canAreaManagerReview(u, o, kBranch); },
      canStoreManagerReview,
      canAssignDriver,
      canMarkPreparing,
      canMarkReadyForPickup,
      canDriverPickup,
      canDriverMarkOutForDelivery,
      canDriverMarkDelivered,
      canBranchConfirmReceipt};
  // Runs over the merged vocabulary, so statuses that belong to the legacy flow alone are also
  // shown to open no v2 step.
  for (auto status : ALL_STATUSES) {
    const json order = anOrderAt(status);
    int passing = 0;
    // Each true adds 1. At Ready for Pickup the sum is 2: driver re-assignment and pickup. Picked
    // Up By Driver reaches 3 because a receipt is accepted there too, before the order is marked
    // as out or delivered.
    for (const auto& can : all) passing += can(admin, order);
    // An administrator passes exactly the steps that start at the status.
    const std::map<std::string_view, int> steps = {{st::kPendingAreaManagerReview, 1},
                                                   {st::kPendingStoreManagerReview, 1},
                                                   {st::kApprovedByStoreManager, 1},
                                                   {st::kDriverAssigned, 2},  // with re-assignment
                                                   {st::kPreparing, 2},
                                                   {st::kReadyForPickup, 2},
                                                   {st::kPickedUpByDriver, 3},
                                                   {st::kOutForDelivery, 2},  // delivered, receipt
                                                   {st::kDeliveredToBranch, 1}};
    // A status missing from the table is expected to open nothing. When a step gains a new
    // starting status, the count here has to be raised with it.
    const int expected = steps.count(status) ? steps.at(status) : 0;
    EXPECT_EQ(passing, expected) << status;
    // The same order without flow_version must fail every v2 predicate, even for an administrator,
    // so the two flows can't act on each other's orders.
    for (const auto& can : all) EXPECT_FALSE(can(admin, legacy(order))) << status;
    EXPECT_EQ(awaitingActionFor(admin, legacy(order), kBranch), std::nullopt) << status;
  }
  // An unknown status and a null user both give false. The predicates must not throw on them.
  for (const auto& can : all) EXPECT_FALSE(can(admin, anOrderAt("Lost in space")));
  for (const auto& can : all) EXPECT_FALSE(can(nullptr, anOrderAt(st::kPreparing)));
  EXPECT_FALSE(isV2(nullptr));
  EXPECT_FALSE(isAwaitingBranchReceipt(legacy(anOrderAt(st::kOutForDelivery))));
  EXPECT_TRUE(isAwaitingBranchReceipt(anOrderAt(st::kOutForDelivery)));
}

// Several steps can be open to one user at one status, and awaitingActionFor names one of them by
// a fixed precedence. At Ready for Pickup a store manager gets assign_driver; in transit an
// administrator gets driver_deliver even though the receipt is open as well.
TEST(OrderFlowPredicates, AwaitingActionForTakesTheFirstStepThatHolds) {
  struct Case {
    const char* name;
    // A reference, which is fine here because the table holds only fixtures at namespace scope. A
    // temporary user put into a row would not be kept alive long enough in general.
    const json& user;
    std::string_view status;
    std::optional<std::string_view> expected;
  };
  const Case cases[] = {
      {"manager at ready: re-assignment comes first", storeManager, st::kReadyForPickup,
       "assign_driver"},
      {"staff at ready: nothing", storeStaff, st::kReadyForPickup, std::nullopt},
      {"driver at ready", driver, st::kReadyForPickup, "driver_pickup"},
      {"admin in transit: delivered before receipt", admin, st::kOutForDelivery, "driver_deliver"},
      {"branch in transit", branchStaff, st::kOutForDelivery, "branch_receipt"},
      {"assigned driver in transit: out for delivery is not awaited", driver, st::kOutForDelivery,
       std::nullopt},
      {"driver just after pickup", driver, st::kPickedUpByDriver, std::nullopt},
      {"area manager", areaManager, st::kPendingAreaManagerReview, "area_manager_review"},
      {"admin at store review", admin, st::kPendingStoreManagerReview, "store_manager_review"},
      {"closed", admin, st::kClosed, std::nullopt},
  };
  // The branch record is passed for every row because the area manager's row needs it; without it
  // that review is open to administrators only.
  for (const auto& c : cases)
    EXPECT_EQ(awaitingActionFor(c.user, anOrderAt(c.status), kBranch), c.expected) << c.name;
}

// The lookup goes from approved_qty to area_manager_qty to requested_qty and stops at the first
// value that is set. Zero counts as set, while an empty string or null does not: approved 0 with 5
// and 9 behind it gives 0, but approved "" gives 5.
TEST(OrderFlowQuantities, EffectiveOrderQtyTakesTheLatestStageThatSetOne) {
  struct Case {
    json line;
    double expected;
  };
  const Case cases[] = {
      {{{"approved_qty", 0}, {"area_manager_qty", 5}, {"requested_qty", 9}}, 0},
      {{{"approved_qty", ""}, {"area_manager_qty", 5}, {"requested_qty", 9}}, 5},
      {{{"approved_qty", nullptr}, {"area_manager_qty", "7"}}, 7},
      {{{"requested_qty", "12"}}, 12},
      {{{"requested_qty", "a dozen"}}, 0},
      {json::object(), 0},
      {nullptr, 0},
  };
  // Numeric strings are read as numbers ("12" gives 12). Text that is no number, a line without
  // quantities and a null line all give 0 and don't throw.
  for (const auto& c : cases) EXPECT_EQ(effectiveOrderQty(c.line), c.expected) << c.line;
}

// --- steps: refusals --------------------------------------------------------------------------

constexpr const char* kNow = "2026-04-26T10:00:00.000Z";

// Pairs a user with the fixed time kNow. Steps take their time from the actor, so tests can
// compare stamps for exact equality.
StepActor as(const json& user) { return {user, kNow}; }

// Runs a step and requires it to throw E, or a type derived from it. E is given by the caller and
// F is deduced. With messagePart the text must contain that fragment; without it the type alone is
// checked.
template <class E, class F>
void expectRefused(F&& f, const std::string& messagePart = {}) {
  // The handler for E stands first so that the expected error is taken there. Any other standard
  // exception becomes a test failure with its text, which shows when a step refuses for the wrong
  // reason.
  try {
    f();
    ADD_FAILURE() << "the step went through";
  } catch (const E& e) {
    if (!messagePart.empty()) {
      EXPECT_THAT(e.what(), ::testing::HasSubstr(messagePart));
    }
  } catch (const std::exception& e) {
    ADD_FAILURE() << "refused with another error: " << e.what();
  }
}

// Steps tell their refusals apart by type: ConflictError for a status that no longer fits,
// ForbiddenError for the wrong user or the wrong flow, UserError for bad input. The status
// argument is what the page showed, and an empty string means that the page sent none.
TEST(OrderSteps, StalePagesOtherUsersAndOtherFlowsAreRefusedBeforeTheInput) {
  const json preparing = anOrderAt(st::kPreparing);
  // The page showed "Driver Assigned"; someone marked it Preparing meanwhile.
  expectRefused<ConflictError>(
      [&] { planMarkPreparing(preparing, as(storeStaff), st::kDriverAssigned); },
      "it is now \"Preparing\"");
  // No page status: the stored one must still be a starting status.
  expectRefused<ConflictError>([&] { planMarkPreparing(preparing, as(storeStaff), ""); });
  // Status and page agree here, so the user's role is the one thing left to refuse.
  expectRefused<ForbiddenError>(
      [&] { planMarkReadyForPickup(preparing, as(branchStaff), st::kPreparing); });
  // An administrator at the right status is still refused, because the order is legacy and the
  // step belongs to v2.
  expectRefused<ForbiddenError>(
      [&] { planMarkReadyForPickup(legacy(preparing), as(admin), st::kPreparing); });
  // A refused user learns nothing about the input.
  expectRefused<ForbiddenError>([&] {
    // The photo is missing as well, so getting ForbiddenError rather than UserError shows that the
    // user is checked before the input.
    planDriverPickup(anOrderAt(st::kReadyForPickup), as(otherDriver), st::kReadyForPickup, "");
  });
  expectRefused<UserError>(
      [&] {
        // A single space counts as no photo: the value is tested for content, not just for length.
        planDriverPickup(anOrderAt(st::kReadyForPickup), as(driver), st::kReadyForPickup, " ");
      },
      "Pickup photo is required");
  expectRefused<UserError>(
      [&] {
        // The reason is blank after trimming, so it is refused although the user and the status
        // are right.
        planAreaManagerRejection(anOrderAt(st::kPendingAreaManagerReview), kBranch, as(areaManager),
                                 "", "   ");
      },
      "Rejection reason is required");
}

// A step changes nothing itself. It returns a plan holding the patch, the new events, the audit
// entry and the toast, and this test reads each of them for the simplest kind of step.
TEST(OrderSteps, PlainStepsAppendOneEventAndMoveTheStatus) {
  const StepPlan s = planMarkReadyForPickup(anOrderAt(st::kPreparing, order_type::kCentralKitchen),
                                            as(ckStaff), st::kPreparing);
  EXPECT_EQ(s.toStatus, st::kReadyForPickup);
  EXPECT_EQ(s.patch["status"], st::kReadyForPickup);
  ASSERT_EQ(s.patch["status_timeline"].size(), 2u);
  // The index in the full timeline of the first event this step added. The order came with one
  // event, so it is 1.
  EXPECT_EQ(s.firstEventIndex, 1u);
  // The whole object is compared, so a step without a note must leave the notes key out. The
  // branch id comes from the order, since this kitchen user has no branches.
  EXPECT_EQ(s.patch["status_timeline"][1], json({{"status", st::kReadyForPickup},
                                                 {"at", kNow},
                                                 {"by_email", "someone@x.test"},
                                                 {"by_branch_id", "b1"}}));
  EXPECT_EQ(s.audit.action, "update");
  EXPECT_EQ(s.toast, "Ready for pickup");
}

// One driver action writes two events, the acceptance and then the pickup, and it also fills the
// dispatch fields. All stamps come from the one actor time, so later reports see pickup and
// dispatch at the same moment.
TEST(OrderSteps, PickupStampsTheSameTimeForPickupAndDispatch) {
  const StepPlan s =
      planDriverPickup(anOrderAt(st::kReadyForPickup), as(driver), "", "/storage/p.png");
  // The order lands on the last of the two events; Driver Accepted appears in the timeline only
  // and is not a resting status here.
  EXPECT_EQ(s.toStatus, st::kPickedUpByDriver);
  ASSERT_EQ(s.events.size(), 2u);
  EXPECT_EQ(s.events[0]["status"], st::kDriverAccepted);
  EXPECT_EQ(s.events[0]["notes"], "Driver accepted the assignment");
  EXPECT_EQ(s.events[1]["status"], st::kPickedUpByDriver);
  EXPECT_EQ(s.patch["driver_pickup_at"], kNow);
  EXPECT_EQ(s.patch["dispatched_at"], kNow);
  EXPECT_EQ(s.patch["dispatched_by_email"], "dana@x.test");
  EXPECT_EQ(s.patch["driver_pickup_photo_url"], "/storage/p.png");
  EXPECT_EQ(s.audit.action, "dispatch");
}

TEST(OrderSteps, DriverAssignmentAndReassignment) {
  const json sam = {{"email", "sam@x.test"}, {"full_name", "Sam Driver"}, {"active", true}};
  const StepPlan first = planAssignDriver(anOrderAt(st::kApprovedByStoreManager), as(storeManager),
                                          "", "sam@x.test", sam);
  EXPECT_EQ(first.toStatus, st::kDriverAssigned);
  EXPECT_EQ(first.events[0]["notes"], "Assigned to Sam Driver");
  EXPECT_EQ(first.patch["assigned_driver_email"], "sam@x.test");
  EXPECT_EQ(first.audit.new_value_summary, "Driver assigned: Sam Driver");

  // Past the first assignment the driver changes but the progress stays: an order at Preparing
  // remains at Preparing. The event's status is therefore a sentence describing the change, not a
  // status the order takes.
  const StepPlan again =
      planAssignDriver(anOrderAt(st::kPreparing), as(storeManager), "", "sam@x.test", sam);
  EXPECT_EQ(again.toStatus, st::kPreparing);
  EXPECT_EQ(again.events[0]["status"], "Driver re-assigned at Preparing");
  EXPECT_EQ(again.events[0]["notes"], "Re-assigned to Sam Driver (was at Preparing)");
  EXPECT_EQ(again.audit.new_value_summary, "Driver re-assigned: Sam Driver");
  EXPECT_EQ(again.toast, "Driver re-assigned");

  // The order's current driver. The record has no full_name, and the check against re-assigning
  // the same person goes by email.
  const json dana = {{"email", "dana@x.test"}, {"active", true}};
  expectRefused<UserError>(
      [&] { planAssignDriver(anOrderAt(st::kPreparing), as(storeManager), "", "", nullptr); },
      "Select a driver");
  expectRefused<UserError>(
      [&] {
        // The email differs from the stored one in case only, and must still be recognised as the
        // same driver.
        planAssignDriver(anOrderAt(st::kPreparing), as(storeManager), "", "DANA@x.test", dana);
      },
      "already assigned");
  expectRefused<UserError>(
      [&] {
        // A driver record that exists but is inactive is refused, so finding the record is not
        // enough.
        planAssignDriver(anOrderAt(st::kPreparing), as(storeManager), "", "x@x.test",
                         {{"email", "x@x.test"}, {"active", false}});
      },
      "not available");
  // After pickup the goods are with the driver, and re-assignment is a conflict with the status,
  // not a lack of rights.
  expectRefused<ConflictError>([&] {
    planAssignDriver(anOrderAt(st::kPickedUpByDriver), as(storeManager), "", "sam@x.test", sam);
  });
}

// --- reviews --------------------------------------------------------------------------------

json line(const std::string& id, json fields) {
  json l = {{"item_id", id},
            {"item_code", "C-" + id},
            {"name_en", "Item " + id},
            {"unit", "Pcs"},
            {"line_origin_stage", "branch"}};
  l.update(fields);
  return l;
}

// The catalogue, keyed by item id, with one entry for each rule: cups come in boxes of 40, lids
// have source Both, cake belongs to the kitchen alone, old is inactive, and milk and sugar are
// plain store items.
const MasterItems kItems = {
    {"milk",
     {{"id", "milk"},
      {"item_code", "MILK"},
      {"name_en", "Milk"},
      {"unit", "L"},
      {"source_type", "Store"}}},
    {"cups",
     {{"id", "cups"},
      {"item_code", "CUPS"},
      {"name_en", "Cups"},
      {"unit", "Pcs"},
      {"source_type", "Store"},
      {"is_packed", true},
      {"pack_unit", "Box"},
      {"pieces_per_pack", 40}}},
    {"lids",
     {{"id", "lids"},
      {"item_code", "LIDS"},
      {"name_en", "Lids"},
      {"unit", "Pcs"},
      {"source_type", "Both"}}},
    {"cake",
     {{"id", "cake"},
      {"item_code", "CAKE"},
      {"name_en", "Cake"},
      {"unit", "Pcs"},
      {"source_type", "Central Kitchen"}}},
    {"sugar",
     {{"id", "sugar"},
      {"item_code", "SUGAR"},
      {"name_en", "Sugar"},
      {"unit", "Kg"},
      {"source_type", "Store"}}},
    {"old", {{"id", "old"}, {"name_en", "Old"}, {"source_type", "Store"}, {"active", false}}},
};

// The order type is fixed to store, which is why the catalogue rule refuses cake in these tests
// while lids are accepted.
json anOrderForReview(std::string_view status, json lines) {
  return anOrderAt(status, order_type::kStore, {{"lines", std::move(lines)}});
}

// Empty input means "leave every line as it is": each line takes its requested quantity, 6 and 80,
// as the area manager's quantity. The 80 cups are two full boxes, so the pack rule lets them
// through.
TEST(OrderReview, AreaManagerApprovalWithoutChangesApprovesTheRequest) {
  const json order = anOrderForReview(
      st::kPendingAreaManagerReview,
      {line("milk", {{"requested_qty", 6}}), line("cups", {{"requested_qty", 80}})});
  const StepPlan s = planAreaManagerApproval(order, kBranch, as(areaManager), "", {}, kItems);
  EXPECT_EQ(s.toStatus, st::kPendingStoreManagerReview);
  // Approval writes two events with the same time, the decision and the wait that follows it. The
  // order rests at the second.
  ASSERT_EQ(s.events.size(), 2u);
  EXPECT_EQ(s.events[0]["status"], st::kApprovedByAreaManager);
  EXPECT_EQ(s.events[0]["notes"], "Approved without changes");
  EXPECT_EQ(s.events[1]["status"], st::kPendingStoreManagerReview);
  EXPECT_EQ(s.events[1]["at"], s.events[0]["at"]);
  const json& lines = s.patch["lines"];
  EXPECT_EQ(lines[0]["area_manager_qty"], 6);
  EXPECT_EQ(lines[1]["area_manager_qty"], 80);
  // The stamp is set even on a line whose quantity did not change.
  EXPECT_EQ(lines[0]["last_modified_by_email"], "am@x.test");
  // The master's pack data goes onto the line.
  EXPECT_EQ(lines[1]["is_packed"], true);
  // The line was stored without pack data, so this value can only come from the catalogue.
  EXPECT_EQ(lines[1]["pieces_per_pack"], 40);
  EXPECT_EQ(s.revision->decision, "approved");
  EXPECT_EQ(s.revision->stage, "area_manager_review");
  EXPECT_EQ(s.patch["area_manager_notes"], "");
  EXPECT_EQ(s.toast, "Approved — sent to Store Manager");
  EXPECT_TRUE(s.affected.empty());
}

// Zeroing and removing both end at quantity 0, but they mean different things to the branch. A
// zeroed line is reported as unavailable; a removed one is marked with the stage and time of
// removal and left out of the report.
TEST(OrderReview, ZeroingALineReportsItUnavailableRemovingItDoesNot) {
  const json order =
      anOrderForReview(st::kPendingAreaManagerReview,
                       {line("milk", {{"requested_qty", 6}}), line("lids", {{"requested_qty", 10}}),
                        line("cups", {{"requested_qty", 40}})});
  ReviewInput in;
  // Each entry is item id, quantity and removed flag. For lids the flag wins over the 10 given
  // with it. Cups are not mentioned and so keep their 40, which also satisfies the rule that
  // something must remain.
  in.lines = {{"milk", 0.0, false}, {"lids", 10.0, true}};
  in.added = {{"cake", 3, "wrong source"}};
  expectRefused<UserError>(
      [&] { planAreaManagerApproval(order, kBranch, as(areaManager), "", in, kItems); },
      "Cake is not a Store catalogue item");
  in.added = {{"old", 2, ""}};
  expectRefused<UserError>(
      [&] { planAreaManagerApproval(order, kBranch, as(areaManager), "", in, kItems); },
      "not active");
  // Milk is being set to 0 in the same input, but it is still a line of the order, so adding it
  // again counts as a duplicate.
  in.added = {{"milk", 2, ""}};
  expectRefused<UserError>(
      [&] { planAreaManagerApproval(order, kBranch, as(areaManager), "", in, kItems); },
      "already on this order");
  // An item the area manager adds and leaves at 0 is not saved at all.
  in.added = {{"sugar", 0, ""}};
  in.note = " short on milk ";
  const StepPlan s = planAreaManagerApproval(order, kBranch, as(areaManager), "", in, kItems);
  const json& lines = s.patch["lines"];
  // Still three lines: the removed one stays in the array as a record, and the sugar added at 0
  // never enters it.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0]["area_manager_qty"], 0);
  EXPECT_FALSE(lines[0].contains("removed_by_stage"));
  EXPECT_EQ(lines[1]["area_manager_qty"], 0);
  EXPECT_EQ(lines[1]["removed_by_stage"], "area_manager");
  EXPECT_EQ(lines[1]["removed_at"], kNow);
  ASSERT_EQ(s.affected.size(), 1u);
  EXPECT_EQ(s.affected[0]["item_id"], "milk");
  // The note is trimmed once and then used both for the event and for the order field.
  EXPECT_EQ(s.events[0]["notes"], "short on milk");
  EXPECT_EQ(s.patch["area_manager_notes"], "short on milk");
  EXPECT_EQ(s.revision->decision, "approved_with_changes");
  EXPECT_EQ(s.toast, "Approved — 1 item(s) marked Unavailable, branch notified");
}

TEST(OrderReview, AddedLinesComeFromTheCatalogueAndZeroAddsAreDropped) {
  const json order =
      anOrderForReview(st::kPendingAreaManagerReview, {line("milk", {{"requested_qty", 6}})});
  ReviewInput in;
  in.added = {{"lids", 12, " for the new machine "}, {"cups", 0, ""}};
  const StepPlan s = planAreaManagerApproval(order, kBranch, as(areaManager), "", in, kItems);
  const json& lines = s.patch["lines"];
  ASSERT_EQ(lines.size(), 2u);
  const json& lids = lines[1];
  EXPECT_EQ(lids["item_code"], "LIDS");
  EXPECT_EQ(lids["name_en"], "Lids");
  // An added line says that the branch asked for 0, and the 12 is stored as the area manager's
  // quantity. This keeps the original request readable next to what was decided later.
  EXPECT_EQ(lids["requested_qty"], 0);
  EXPECT_EQ(lids["area_manager_qty"], 12);
  EXPECT_EQ(lids["line_origin_stage"], "area_manager");
  EXPECT_EQ(lids["added_by_email"], "am@x.test");
  EXPECT_EQ(lids["comments"], "for the new machine");
}

// Every case has one thing wrong and leaves the other lines at their requested values. For
// example, 60 cups is one and a half boxes of 40, while milk stays at 6, so the "at least one
// item" rule can't be what refuses it.
TEST(OrderReview, QuantitiesAreChecked) {
  const json order = anOrderForReview(
      st::kPendingAreaManagerReview,
      {line("milk", {{"requested_qty", 6}}), line("cups", {{"requested_qty", 80}})});
  struct Case {
    const char* name;
    ReviewInput in;
    const char* message;
  };
  const Case cases[] = {
      {"every line at 0",
       {.lines = {{"milk", 0.0, false}, {"cups", std::nullopt, true}}},
       "At least one item must have a quantity"},
      {"60 of a 40-piece box",
       {.lines = {{"cups", 60.0, false}}},
       "Item cups can only be approved in full boxes"},
      {"negative", {.lines = {{"milk", -1.0, false}}}, "must be a number of 0 or more"},
      {"a line not on the order", {.lines = {{"sugar", 1.0, false}}}, "no longer on the order"},
      {"beyond 1e9", {.lines = {{"milk", 1e22, false}}}, "Item milk: the quantity is too large."},
      {"an added item beyond 1e9",
       {.added = {{.item_id = "sugar", .qty = 1e10}}},
       "Sugar: the quantity is too large."},
  };
  // Errors about existing lines use the name stored on the line ("Item milk"), while errors about
  // added items use the catalogue name ("Sugar").
  for (const auto& c : cases)
    expectRefused<UserError>(
        [&] { planAreaManagerApproval(order, kBranch, as(areaManager), "", c.in, kItems); },
        c.message);
}

// The store manager starts from the area manager's quantities, not from the request. Milk
// therefore enters at 0 although 6 were asked for, and lids enter at 5.
TEST(OrderReview, StoreManagerSetsWhatIsSentAndReportsOnlyItsOwnZeros) {
  const json order =
      anOrderForReview(st::kPendingStoreManagerReview,
                       {line("milk", {{"requested_qty", 6}, {"area_manager_qty", 0}}),
                        line("lids", {{"requested_qty", 10}, {"area_manager_qty", 5}}),
                        line("cups", {{"requested_qty", 80}, {"area_manager_qty", 80}})});
  ReviewInput in;
  // With lids at 0, cups removed and milk already at 0, nothing is left to send. The added milk
  // below is still refused first as a duplicate, so that check comes before the one on the total.
  in.lines = {{"lids", 0.0, false}, {"cups", std::nullopt, true}};
  in.added = {{"milk", 1, ""}};  // already on the order
  expectRefused<UserError>(
      [&] { planStoreManagerApproval(order, as(storeManager), "", in, kItems); }, "already on");
  in.added.clear();
  // Every line at 0 is refused; one at 40 goes through.
  expectRefused<UserError>(
      [&] { planStoreManagerApproval(order, as(storeManager), "", in, kItems); }, "At least one");
  // Cups are removed by this same input, yet adding them back is refused too. A quantity is
  // changed by editing the line, not by removing and adding it.
  in.added = {{"cups", 40, ""}};
  expectRefused<UserError>(
      [&] { planStoreManagerApproval(order, as(storeManager), "", in, kItems); }, "already on");
  in.lines = {{"lids", 0.0, false}, {"cups", 40.0, false}};
  in.added.clear();
  const StepPlan s = planStoreManagerApproval(order, as(storeManager), "", in, kItems);
  const json& lines = s.patch["lines"];
  // What is approved is also what is recorded as sent, zeros included. The receipt later takes its
  // default counts from sent_qty.
  for (const auto& l : lines) EXPECT_EQ(l["sent_qty"], l["approved_qty"]) << l["item_id"];
  EXPECT_EQ(lines[0]["approved_qty"], 0);  // inherited from the area manager
  EXPECT_EQ(lines[2]["approved_qty"], 40);
  // The area manager's zero was reported at that stage already.
  ASSERT_EQ(s.affected.size(), 1u);
  EXPECT_EQ(s.affected[0]["item_id"], "lids");
  // One event here, unlike the area manager's approval, which also records the next waiting
  // status.
  EXPECT_EQ(s.events.size(), 1u);
  // No note was given, so the event carries the generated summary of the changes instead.
  EXPECT_EQ(s.events[0]["notes"], s.revisionSummary);
  EXPECT_EQ(s.patch["reviewed_by_email"], "someone@x.test");
  EXPECT_EQ(s.audit.action, "approve");
}

// These lines have no area_manager_qty because that stage was skipped. The comparison falls back
// to the requested quantities, so approving 6 and 10 as asked must not be reported as a change.
TEST(OrderReview, AStoreManagerApprovalOfAnAutoApprovedOrderComparesWithTheRequest) {
  const json order = anOrderForReview(
      st::kPendingStoreManagerReview,
      {line("milk", {{"requested_qty", 6}}), line("lids", {{"requested_qty", 10}})});
  const StepPlan s = planStoreManagerApproval(order, as(storeManager), "", {}, kItems);
  EXPECT_EQ(s.revision->decision, "approved");
  EXPECT_EQ(s.revisionSummary, "Approved without changes");
  EXPECT_EQ(s.patch["lines"][1]["approved_qty"], 10);
  EXPECT_EQ(s.patch["lines"][1]["sent_qty"], 10);
}

// --- receipts ----------------------------------------------------------------------------------

TEST(OrderReceipt, CountsDefaultToWhatWasApprovedAndMoveStockOnce) {
  // Four lines for four outcomes: milk arrives as sent, lids were sent at 0, cups will be counted
  // short, and gone has neither a sent quantity nor an entry in the catalogue.
  const json order =
      anOrderAt(st::kOutForDelivery, order_type::kStore,
                {{"lines",
                  {line("milk", {{"requested_qty", 20}, {"approved_qty", 20}, {"sent_qty", 20}}),
                   line("lids", {{"requested_qty", 10}, {"approved_qty", 0}, {"sent_qty", 0}}),
                   line("cups", {{"requested_qty", 360},
                                 {"approved_qty", 360},
                                 {"sent_qty", 360},
                                 {"is_packed", true},
                                 {"pack_unit", "Box"},
                                 {"pieces_per_pack", 40}}),
                   line("gone", {{"requested_qty", 2}, {"approved_qty", 2}})}}});
  // Cups are the one line counted by hand. The others take what was sent, or the approved quantity
  // where none is stored.
  ReceiptInput in{.lines = {{"cups", 340.0}}, .photoUrl = "/p.png"};
  StepPlan s = planBranchReceipt(order, as(branchStaff), st::kOutForDelivery, in, kItems);
  EXPECT_EQ(s.toStatus, st::kClosed);
  const json& lines = s.patch["lines"];
  EXPECT_EQ(lines[0]["received_qty"], 20);
  EXPECT_EQ(lines[1]["received_qty"], 0);
  EXPECT_EQ(lines[2]["received_qty"], 340);  // a damaged carton: no whole-pack rule
  // One movement per line received above 0 whose item exists.
  ASSERT_EQ(s.movements.size(), 2u);
  // Lids make no movement because nothing arrived, and gone makes none because its item does not
  // exist, which leaves milk and cups.
  EXPECT_EQ(s.movements[0].item_id, "milk");
  EXPECT_EQ(s.movements[0].quantity, 20);
  EXPECT_EQ(s.movements[0].notes, "Store Order receipt");
  EXPECT_EQ(s.movements[0].reference_number, "STO-REQ-20260426-003");
  // Stock moves in pieces, by what was received and not by what was sent, and not in boxes.
  EXPECT_EQ(s.movements[1].quantity, 340);
  EXPECT_EQ(s.patch["has_variance"], true);
  // Sent 360 and received 340 gives 20 units short on one line. The other lines match, so they add
  // nothing to the count.
  EXPECT_EQ(s.patch["variance_summary"]["summary_text"], "1 short (20 units)");
  EXPECT_EQ(s.events[0]["status"], st::kReceivedByBranch);
  EXPECT_EQ(s.events[0]["notes"], "Variance: 1 short (20 units)");
  EXPECT_EQ(s.events[1]["status"], st::kClosed);
  EXPECT_EQ(s.toast, "Receipt confirmed — variance reported to managers");

  // A line the warehouse did not send cannot be claimed.
  in.lines = {{"lids", 3.0}};
  // Lids were sent at 0, so a count of 3 is refused.
  expectRefused<UserError>([&] { planBranchReceipt(order, as(branchStaff), "", in, kItems); },
                           "was not sent");
  in.lines = {{"milk", -2.0}};
  expectRefused<UserError>([&] { planBranchReceipt(order, as(branchStaff), "", in, kItems); });
  in = {.photoUrl = ""};
  // The input was replaced as a whole, which also cleared the negative count, so the photo is the
  // one thing left to refuse.
  expectRefused<UserError>([&] { planBranchReceipt(order, as(branchStaff), "", in, kItems); },
                           "Receipt photo is required");
}

// The upper limit is inclusive: 1e9 is accepted and 1e9 + 1 is refused. It holds for counted lines
// and for extra items alike.
TEST(OrderReceipt, CountsBeyondTheSaneBoundAreRefused) {
  const json order = anOrderAt(
      st::kOutForDelivery, order_type::kStore,
      {{"lines", {line("milk", {{"requested_qty", 20}, {"approved_qty", 20}, {"sent_qty", 20}})}}});
  for (const ReceiptInput& in :
       {ReceiptInput{.lines = {{"milk", 1.7e308}}, .photoUrl = "/p.png"},
        ReceiptInput{.lines = {{"milk", 1e9 + 1}}, .photoUrl = "/p.png"},
        ReceiptInput{.extra = {{.item_id = "sugar", .qty = 1e22}}, .photoUrl = "/p.png"}})
    expectRefused<UserError>([&] { planBranchReceipt(order, as(branchStaff), "", in, kItems); },
                             "the quantity is too large.");
  // 1e9 itself is a (large) count.
  EXPECT_NO_THROW(planBranchReceipt(order, as(branchStaff), "",
                                    ReceiptInput{.lines = {{"milk", 1e9}}, .photoUrl = "/p.png"},
                                    kItems));
}

// Four paths rewrite or create lines: review, receipt, legacy receipt and adding an item. None may
// write pack fields onto an item that is not packed, and the first three must also strip the empty
// ones already stored.
TEST(OrderReceipt, APlainLineKeepsNoPackFieldsWhenAStepRewritesIt) {
  // Stored by an earlier build: empty pack data on a line that is not packed.
  const json plain = line("milk", {{"requested_qty", 20},
                                   {"area_manager_qty", 20},
                                   {"approved_qty", 20},
                                   {"sent_qty", 20},
                                   {"is_packed", false},
                                   {"pack_unit", ""},
                                   {"pack_unit_ar", ""},
                                   {"pieces_per_pack", 0},
                                   {"pack_qty", nullptr}});
  // Lists the pack fields present on a line by key, so an empty string, a 0 or a null still counts
  // as present. is_packed is left out because the test makes no claim about it.
  auto packFields = [](const json& l) {
    std::vector<std::string> out;
    for (const char* k : {"pack_unit", "pack_unit_ar", "pieces_per_pack", "pack_qty"})
      if (l.contains(k)) out.push_back(k);
    return out;
  };
  const StepPlan review = planStoreManagerApproval(
      anOrderForReview(st::kPendingStoreManagerReview, {plain}), as(storeManager), "", {}, kItems);
  const StepPlan receipt =
      planBranchReceipt(anOrderAt(st::kOutForDelivery, order_type::kStore, {{"lines", {plain}}}),
                        as(branchStaff), "", {.photoUrl = "/p.png"}, kItems);
  const StepPlan legacyReceipt = planLegacyReceipt(
      legacy(anOrderAt(st::kDispatched, order_type::kStore, {{"lines", {plain}}})), as(branchStaff),
      "", "/p.png", "", kItems);
  const StepPlan added = planAreaManagerApproval(
      anOrderForReview(st::kPendingAreaManagerReview, {plain}), kBranch, as(areaManager), "",
      {.added = {{.item_id = "sugar", .qty = 2}}}, kItems);
  // For the last plan the line checked is the second, the newly added sugar, as that is the one
  // built from the catalogue.
  for (const json& l : {review.patch["lines"][0], receipt.patch["lines"][0],
                        legacyReceipt.patch["lines"][0], added.patch["lines"][1]})
    EXPECT_TRUE(packFields(l).empty()) << l.dump();
}

// Something that arrives without being on the order is stored as a new line with 0 sent, so the
// full 5 received counts as extra in the variance.
TEST(OrderReceipt, AnExtraItemIsAVarianceAndMovesStock) {
  const json order =
      anOrderAt(st::kDeliveredToBranch, order_type::kStore,
                {{"lines", {line("milk", {{"approved_qty", 20}, {"sent_qty", 20}})}}});
  ReceiptInput in{.extra = {{"lids", 5, ""}}, .photoUrl = "/p.png", .note = " fine "};
  const StepPlan s = planBranchReceipt(order, as(admin), "", in, kItems);
  const json& extra = s.patch["lines"][1];
  EXPECT_EQ(extra["line_origin_stage"], "branch_receipt");
  EXPECT_EQ(extra["sent_qty"], 0);
  EXPECT_EQ(extra["received_qty"], 5);
  ASSERT_EQ(s.movements.size(), 2u);
  // The extra item goes into stock like any other, after the movement for the 20 milk that were
  // received as sent.
  EXPECT_EQ(s.movements[1].quantity, 5);
  EXPECT_EQ(s.patch["variance_summary"]["extra_qty"], 5);
  EXPECT_EQ(s.patch["receive_notes"], "fine");
  expectRefused<UserError>(
      [&] {
        // At receipt an extra item at 0 is refused, whereas a review silently drops an item added
        // at 0.
        planBranchReceipt(order, as(admin), "", {.extra = {{"lids", 0, ""}}, .photoUrl = "/p"},
                          kItems);
      },
      "Enter the quantity");
}

// The line has an approved quantity of 4 and no sent quantity, so 4 is also the default count and
// nothing differs. The status shows that a branch can confirm as soon as the driver has picked up.
TEST(OrderReceipt, WithoutVarianceTheOrderClosesWithoutASnapshot) {
  const json order = anOrderAt(st::kPickedUpByDriver, order_type::kStore,
                               {{"lines", {line("milk", {{"approved_qty", 4}})}}});
  const StepPlan s = planBranchReceipt(order, as(branchStaff), "", {.photoUrl = "/p.png"}, kItems);
  // has_variance is written even when false, while the summary and the event's notes are left out
  // entirely. Readers must check the flag before they look for a summary.
  EXPECT_EQ(s.patch["has_variance"], false);
  EXPECT_FALSE(s.patch.contains("variance_summary"));
  EXPECT_FALSE(s.events[0].contains("notes"));
  EXPECT_EQ(s.audit.new_value_summary, "Received & stock applied");
}

// The legacy flow keeps its own steps and statuses. Guarding works in both directions: a legacy
// step refuses a v2 order, just as the v2 steps refuse a legacy one.
TEST(OrderLegacy, WarehouseStepsAndTheReceiptAsSent) {
  const StepPlan dispatch = planLegacyStep(legacy(anOrderAt(st::kReadyForDispatch)), as(storeStaff),
                                           "", LegacyStep::Dispatch);
  EXPECT_EQ(dispatch.toStatus, st::kDispatched);
  EXPECT_EQ(dispatch.patch["dispatched_at"], kNow);
  EXPECT_EQ(dispatch.toast, "Status updated: Dispatched");
  expectRefused<ForbiddenError>([&] {
    planLegacyStep(anOrderAt(st::kSubmitted), as(storeStaff), "", LegacyStep::Acknowledge);
  });
  // The flow and the user fit here, but Preparing is not where this step starts, so the refusal is
  // a conflict.
  expectRefused<ConflictError>([&] {
    planLegacyStep(legacy(anOrderAt(st::kPreparing)), as(storeStaff), "",
                   LegacyStep::MarkReadyForDispatch);
  });

  // One line for each fallback: milk has both quantities, lids only the approved one, and cups
  // neither.
  const json order =
      legacy(anOrderAt(st::kDispatched, order_type::kStore,
                       {{"lines",
                         {line("milk", {{"approved_qty", 5}, {"sent_qty", 4}}),
                          line("lids", {{"approved_qty", 3}}), line("cups", json::object())}}}));
  // This receipt takes no counts by line. Received becomes the sent quantity, else the approved
  // one, else 0, which gives 4, 3 and 0.
  const StepPlan s = planLegacyReceipt(order, as(branchStaff), "", "/p.png", "", kItems);
  EXPECT_EQ(s.toStatus, st::kClosed);
  EXPECT_EQ(s.patch["lines"][0]["received_qty"], 4);
  EXPECT_EQ(s.patch["lines"][1]["received_qty"], 3);
  EXPECT_EQ(s.patch["lines"][2]["received_qty"], 0);
  // The legacy flow records kReceived, where the v2 receipt records kReceivedByBranch. Both then
  // close the order.
  EXPECT_EQ(s.events[0]["status"], st::kReceived);
  EXPECT_EQ(s.events[1]["status"], st::kClosed);
  // Cups were received at 0 and so move no stock.
  EXPECT_EQ(s.movements.size(), 2u);
  expectRefused<UserError>([&] { planLegacyReceipt(order, as(branchStaff), "", "", "", kItems); },
                           "Delivery photo is required");
}

}  // namespace
}  // namespace harvella
