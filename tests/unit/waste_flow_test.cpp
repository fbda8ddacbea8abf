// Who may act on a waste report at each status, the status groups, the lines
// a submission stores and the timeline older reports rebuild.
#include "lib/waste/waste_flow.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "base/errors.h"
#include "lib/waste/waste_lines.h"
#include "lib/waste/waste_steps.h"
#include "lib/waste/waste_timeline.h"

namespace harvella {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
namespace st = waste::status;

// The id comes from the role alone, so two users of one role share it and differ just by branches
// or email.
json aUser(std::string_view role, json branches = json::array(),
           std::string email = "someone@x.test") {
  return {{"id", "u-" + std::string(role)},
          {"email", email},
          {"app_role", role},
          {"assigned_branch_ids", std::move(branches)}};
}

// The branch is b1 and the driver's email starts with a capital, while the driver user below has
// it in lower case. Pickup passes for that user only if the comparison ignores case.
json aReportAt(std::string_view status) {
  return {{"id", "w1"},
          {"branch_id", "b1"},
          {"status", status},
          {"assigned_driver_email", "Dana@x.test"}};
}

const json admin = aUser("admin");
const json superAdmin = aUser("super_admin");
// Reports in these tests belong to b1, so each "other" user of a branch role has the right role
// but the wrong branch.
const json areaManager = aUser("area_manager", {"b1"});
const json otherAreaManager = aUser("area_manager", {"b2"});
const json branchManager = aUser("branch_manager", {"b1"});
const json branchStaff = aUser("branch_staff", {"b1"});
const json otherBranchStaff = aUser("branch_staff", {"b2"});
// Both drivers are assigned to b1 and differ in email alone, which shows that pickup depends on
// the assigned email and not on the branch.
const json driver = aUser("driver", {"b1"}, "dana@x.test");
const json otherDriver = aUser("driver", {"b1"}, "sami@x.test");
const json quality = aUser("quality");
const json storeManager = aUser("store_manager");
const json opsManager = aUser("operations_manager");

TEST(WasteStatuses, EveryKeyNamesItsStatusAndTheGroupsHoldTheirs) {
  EXPECT_EQ(waste::wasteStatus("pendingAM"), "Pending Area Manager Review");
  EXPECT_EQ(waste::wasteStatus("legacyApproved"), "Approved");
  EXPECT_EQ(waste::wasteStatus("closed"), "Closed");
  // An unknown key gives an empty status instead of an error.
  EXPECT_EQ(waste::wasteStatus("nope"), "");
  std::set<std::string_view> keys, statuses;
  for (const auto& s : waste::WASTE_STATUSES) {
    keys.insert(s.key);
    statuses.insert(s.status);
  }
  // The sets drop duplicates, so equal sizes mean that no key and no status occurs twice in the
  // table.
  EXPECT_EQ(keys.size(), waste::WASTE_STATUSES.size());
  EXPECT_EQ(statuses.size(), waste::WASTE_STATUSES.size());

  // A report is either still moving or finished, except the draft and the
  // quality receipt that passes straight on.
  for (const auto& s : waste::WASTE_STATUSES) {
    const bool active = waste::inGroup(waste::ACTIVE_WASTE_STATUSES, s.status);
    const bool terminal = waste::inGroup(waste::TERMINAL_WASTE_STATUSES, s.status);
    // The status is printed on failure, since the loop would otherwise not tell which entry broke
    // the rule.
    EXPECT_FALSE(active && terminal) << s.status;
    if (s.status == st::kDraft || s.status == st::kReceivedByQuality)
      EXPECT_FALSE(active || terminal) << s.status;
    else
      EXPECT_TRUE(active || terminal) << s.status;
  }
  // The legacy statuses have to stay in the groups, or reports stored with them would drop out of
  // the steps that act on these groups.
  EXPECT_TRUE(waste::inGroup(waste::NEEDS_DRIVER_STATUSES, st::kLegacyPendingDriver));
  EXPECT_TRUE(waste::inGroup(waste::QUALITY_PENDING_STATUSES, st::kLegacySubmittedToQuality));
  EXPECT_FALSE(waste::inGroup(waste::QUALITY_PENDING_STATUSES, st::kDriverAssigned));
  EXPECT_TRUE(waste::inGroup(waste::TERMINAL_WASTE_STATUSES, st::kLegacyApproved));
}

// Each predicate over every status and every kind of user: exactly the
// listed combinations pass.
TEST(WastePredicates, EachStepBelongsToItsPeopleAtItsStatuses) {
  using Pred = std::function<bool(const json&, const json&)>;
  struct Case {
    const char* name;
    Pred pred;
    // Statuses at which the step is open; at every other status in the table the predicate must
    // refuse everyone.
    std::set<std::string_view> statuses;
    // Points at the user constants above. Membership is decided by address, which keeps apart
    // users with the same role and id.
    std::vector<const json*> allowed;
  };
  // A user constant added above takes part in the checks only once it is listed here.
  const std::vector<const json*> everyone = {
      &admin,         &superAdmin,  &areaManager,      &otherAreaManager,
      &branchManager, &branchStaff, &otherBranchStaff, &driver,
      &otherDriver,   &quality,     &storeManager,     &opsManager};
  // Administrators pass each step except the pickup, which belongs to the assigned driver alone.
  // Branch roles pass only for their own branch, and the store and operations managers appear in
  // no list, so they must be refused throughout.
  const std::vector<Case> cases = {
      {"canReviewAsAreaManager",
       waste::canReviewAsAreaManager,
       {st::kPendingAM},
       {&admin, &superAdmin, &areaManager}},
      {"canAssignDriver",
       waste::canAssignDriver,
       {st::kApprovedByAM, st::kLegacyPendingDriver},
       {&admin, &superAdmin, &areaManager, &branchManager, &branchStaff}},
      {"canConfirmPickup", waste::canConfirmPickup, {st::kDriverAssigned}, {&driver}},
      {"canQualityReceive",
       waste::canQualityReceive,
       {st::kPickedUp, st::kLegacyPendingQuality, st::kLegacySubmittedToQuality},
       {&admin, &superAdmin, &quality}},
      {"canQualityReject",
       waste::canQualityReject,
       {st::kPickedUp, st::kLegacyPendingQuality, st::kLegacySubmittedToQuality},
       {&admin, &superAdmin, &quality}},
  };
  for (const auto& c : cases)
    for (const auto& s : waste::WASTE_STATUSES)
      for (const json* u : everyone) {
        // Expected to pass only when both the status and the user are listed. Everything else is
        // expected to fail, so a predicate that lets in one user too many is caught as well as one
        // that lets in too few.
        const bool expected = c.statuses.count(s.status) &&
                              std::find(c.allowed.begin(), c.allowed.end(), u) != c.allowed.end();
        EXPECT_EQ(c.pred(*u, aReportAt(s.status)), expected)
            << c.name << " at " << s.status << " for " << (*u)["app_role"] << " "
            << (*u)["assigned_branch_ids"] << " " << (*u)["email"];
      }
  // Without a report the answer is false, even for an administrator.
  EXPECT_FALSE(waste::canReviewAsAreaManager(admin, nullptr));
  // A driver with a blank email does not match the assigned one.
  EXPECT_FALSE(waste::canConfirmPickup(aUser("driver", {}, ""), aReportAt(st::kDriverAssigned)));
}

// Administrators may review, yet their own submissions do not count as the area manager's. An
// empty branch id matches no one.
TEST(WastePredicates, OnlyAnAreaManagerOfTheBranchSkipsTheReview) {
  EXPECT_TRUE(waste::isAreaManagerSubmittingForOwnBranch(areaManager, "b1"));
  EXPECT_FALSE(waste::isAreaManagerSubmittingForOwnBranch(areaManager, "b2"));
  EXPECT_FALSE(waste::isAreaManagerSubmittingForOwnBranch(admin, "b1"));
  EXPECT_FALSE(waste::isAreaManagerSubmittingForOwnBranch(branchManager, "b1"));
  EXPECT_FALSE(waste::isAreaManagerSubmittingForOwnBranch(areaManager, ""));
}

TEST(WastePredicates, SubmittersAreTheBranchTeamsTheirManagersAndAdministrators) {
  EXPECT_TRUE(waste::canSubmitWasteFor(branchStaff, "b1"));
  EXPECT_TRUE(waste::canSubmitWasteFor(areaManager, "b1"));
  // The administrator has no assigned branches, so the right comes from the role.
  EXPECT_TRUE(waste::canSubmitWasteFor(admin, "b2"));
  EXPECT_FALSE(waste::canSubmitWasteFor(otherBranchStaff, "b1"));
  // Being assigned to the branch is not enough; the role has to be one that submits.
  EXPECT_FALSE(waste::canSubmitWasteFor(driver, "b1"));
  EXPECT_FALSE(waste::canSubmitWasteFor(quality, "b1"));
  EXPECT_FALSE(waste::canSubmitWasteFor(nullptr, "b1"));
}

TEST(WasteTimelineAppend, KeepsTheHistoryAndStampsTheNewEntry) {
  // A report without a timeline starts a new array holding just this entry.
  const json none = waste::appendTimeline(json::object(), {{"status", "Closed"}}, "t9");
  EXPECT_EQ(none, json::array({{{"status", "Closed"}, {"at", "t9"}}}));
  json w = {{"status_timeline", json::array({{{"status", "A"}, {"at", "t1"}}})}};
  // The time passed as the last argument replaces any "at" in the entry, so a caller's value
  // cannot end up in the history.
  const json more = waste::appendTimeline(w, {{"status", "B"}, {"at", "forged"}}, "t2");
  ASSERT_EQ(more.size(), 2u);
  EXPECT_EQ(more[0]["status"], "A");
  EXPECT_EQ(more[1]["at"], "t2");
  EXPECT_EQ(w["status_timeline"].size(), 1u);  // the report itself is untouched
}

// --- the lines of a submission --------------------------------------------------------

waste::StockByItem branchStock() {
  // Three kinds of stock: milk with every field filled in, cups without a code or Arabic name, and
  // gone, which has a row but a balance of 0.
  return {
      {"milk",
       {{"item_id", "milk"},
        {"item_code", "MLK"},
        {"name_en", "Milk"},
        {"name_ar", "حليب"},
        {"unit", "L"},
        {"current_stock", 12}}},
      {"cups", {{"item_id", "cups"}, {"name_en", "Cups"}, {"unit", "Pcs"}, {"current_stock", 80}}},
      {"gone", {{"item_id", "gone"}, {"name_en", "Gone"}, {"current_stock", 0}}}};
}

// rfind with position 0 can match at the start only, so the comparison is a prefix test that does
// not search the rest of the string. buildWasteLines receives it as the rule for accepted photo
// addresses.
bool ownUpload(const std::string& url) { return url.rfind("/storage/", 0) == 0; }

// A line that passes every check as long as the item and quantity do. The quantity is text, as
// posted, and the padded description shows the trimming.
waste::PostedWasteLine aLine(std::string item, std::string qty) {
  return {.itemId = std::move(item),
          .quantity = std::move(qty),
          .reason = "Expired",
          .description = "  past date ",
          .photoUrl = "/storage/a.jpg"};
}

// Names, code and unit come from the stock row, since the posted line carries just the item id.
// The on-hand of 12 is stored as it was before the waste, not reduced by 1.5.
TEST(WasteLines, StoresTheStockRowsIdentityAndTheOnHandAtSubmission) {
  const auto built =
      waste::buildWasteLines({aLine("milk", "1.5"), aLine("cups", "60")}, branchStock(), ownUpload);
  ASSERT_TRUE(built.ok()) << built.error;
  ASSERT_EQ(built.lines.size(), 2u);
  const json& milk = built.lines[0];
  EXPECT_EQ(milk["item_code"], "MLK");
  EXPECT_EQ(milk["name_ar"], "حليب");
  EXPECT_EQ(milk["unit"], "L");
  EXPECT_DOUBLE_EQ(milk["quantity"].get<double>(), 1.5);
  EXPECT_EQ(milk["description"], "past date");
  EXPECT_EQ(milk["on_hand_at_submission"], 12.0);
  EXPECT_EQ(built.lines[1]["quantity"], 60.0);
}

TEST(WasteLines, RefusesTheFirstBadLineWithItsNumber) {
  // Puts a valid milk line before the changed cups line, so an error that names an item has to say
  // #2. A check that counted from 0 or blamed the first line would fail.
  auto with = [](std::function<void(waste::PostedWasteLine&)> change) {
    waste::PostedWasteLine l = aLine("cups", "5");
    change(l);
    return std::vector<waste::PostedWasteLine>{aLine("milk", "1"), l};
  };
  struct Case {
    std::vector<waste::PostedWasteLine> lines;
    std::string error;
  };
  // "inf" gets the same message as text that is no number, while 1e22 is refused for its size
  // before it is compared with the stock of 80. An item with a balance of 0 and an unknown item
  // read alike. The duplicate milk line asks for 5 after 1, well within 12, so the repetition
  // alone causes the refusal, and its message names no item number.
  const std::vector<Case> cases = {
      {{}, "Add at least one item"},
      {with([](auto& l) { l.itemId = " "; }), "Item #2: select an item"},
      {with([](auto& l) { l.quantity = "0"; }), "Item #2: enter a quantity greater than zero"},
      {with([](auto& l) { l.quantity = "-3"; }), "Item #2: enter a quantity greater than zero"},
      {with([](auto& l) { l.quantity = "abc"; }), "Item #2: enter a quantity greater than zero"},
      {with([](auto& l) { l.quantity = "inf"; }), "Item #2: enter a quantity greater than zero"},
      {with([](auto& l) { l.quantity = "1e22"; }), "Item #2: the quantity is too large."},
      {with([](auto& l) { l.reason = ""; }), "Item #2: select a reason"},
      {with([](auto& l) { l.reason = "Stolen"; }), "Item #2: select a reason"},
      {with([](auto& l) { l.photoUrl = ""; }), "Item #2: evidence photo is required"},
      {with([](auto& l) { l.photoUrl = "https://elsewhere.test/p.jpg"; }),
       "Item #2: upload the evidence photo here"},
      {with([](auto& l) { l.itemId = "gone"; }), "Item #2: not available in branch stock"},
      {with([](auto& l) { l.itemId = "unknown"; }), "Item #2: not available in branch stock"},
      {with([](auto& l) { l.quantity = "80.5"; }), "Item #2: quantity exceeds on-hand (80)"},
      {with([](auto& l) { l.itemId = "milk"; }), "Duplicate item lines are not allowed"},
      // The photo is checked before the stock, as the form does.
      {with([](auto& l) { l.itemId = "unknown", l.photoUrl = ""; }),
       "Item #2: evidence photo is required"},
  };
  for (const auto& c : cases) {
    const auto built = waste::buildWasteLines(c.lines, branchStock(), ownUpload);
    EXPECT_EQ(built.error, c.error);
    // A refused submission returns no lines at all, so the valid milk line in front of the bad one
    // must not be left in the result.
    if (!built.ok()) {
      EXPECT_TRUE(built.lines.empty()) << c.error;
    }
  }
  // The limit includes the full balance: 80 of 80 passes, where 80.5 was refused above.
  EXPECT_TRUE(waste::buildWasteLines({aLine("cups", "80")}, branchStock(), ownUpload).ok());
}

// --- the timeline ----------------------------------------------------------------------

TEST(WasteTimeline, OlderReportsRebuildTheirEntriesFromTheirFields) {
  // With no status_timeline, each step has to be rebuilt from its own time field: t1, t2 and t3
  // give three entries in that order. The old status "Approved" is shown with the label for a
  // closed report.
  const json older = {{"status", "Approved"},
                      {"submitted_at", "t1"},
                      {"submitted_by_email", "bm@x.test"},
                      {"driver_delivered_at", "t2"},
                      {"assigned_driver_email", "dana@x.test"},
                      {"approved_at", "t3"},
                      {"approved_by_email", "q@x.test"},
                      {"quality_notes", "fine"}};
  const json entries = waste::wasteTimeline(older);
  std::vector<std::string> labels;
  for (const auto& e : entries) labels.push_back(waste::timelineLabel(e["status"]));
  EXPECT_THAT(labels, ElementsAre("Submitted by branch", "Delivered — pending Quality",
                                  "Closed — stock deducted"));
  EXPECT_EQ(entries[2]["notes"], "fine");

  // The status stays "Approved" here. The rejection shows just in the quality notes and the
  // reason, and it has to turn the last entry into a rejection whose notes carry no "[REJECTED]"
  // prefix.
  json rejected = older;
  rejected["quality_notes"] = "[REJECTED] wrong item";
  rejected["quality_rejection_reason"] = "wrong item";
  const json r = waste::wasteTimeline(rejected);
  EXPECT_EQ(r.back()["status"], "Rejected by Quality");
  EXPECT_EQ(r.back()["notes"], "wrong item");

  // The driver time is present but null, which counts as absent, and there is no submission time.
  // One entry is left.
  const json amRejected = {{"status", "Rejected by Area Manager"},
                           {"area_manager_reviewed_at", "t1"},
                           {"area_manager_rejection_reason", "not waste"},
                           {"assigned_driver_at", nullptr}};
  const json a = waste::wasteTimeline(amRejected);
  // Stops before a[0] is read, as indexing an empty array would be undefined.
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0]["status"], "Rejected by Area Manager");
  EXPECT_EQ(a[0]["notes"], "not waste");
}

TEST(WasteTimeline, StoredEntriesWinAndUnknownStatusesReadAsThemselves) {
  // The fields alone would give two entries, from t1 and t2, so a size of 1 shows that the stored
  // timeline is used and not mixed with rebuilt ones.
  const json stored = {
      {"status_timeline", json::array({{{"status", "Pending Area Manager Review"}}})},
      {"submitted_at", "t1"},
      {"approved_at", "t2"}};
  EXPECT_EQ(waste::wasteTimeline(stored).size(), 1u);
  // A report without any fields gives an empty array, not null, so callers can loop over it
  // directly.
  EXPECT_EQ(waste::wasteTimeline(json::object()), json::array());
  EXPECT_EQ(waste::timelineLabel("Pending Driver Assignment"), "Awaiting driver assignment");
  EXPECT_EQ(waste::timelineLabel("Something else"), "Something else");
}

TEST(WasteQualityApproval, DeductsEveryLineOrNothing) {
  json report = aReportAt(st::kPickedUp);
  // update merges into the report, so its status and branch stay as they were. The padded " torn "
  // and the lines without a description feed the check on movement notes below.
  report.update(
      {{"reference_number", "WST-1"},
       {"branch_name", "Olaya"},
       {"lines",
        {{{"item_id", "milk"}, {"name_en", "Milk"}, {"quantity", 2}, {"reason", "Expired"}},
         {{"item_id", "cups"},
          {"name_en", "Cups"},
          {"quantity", 5},
          {"reason", "Damaged"},
          {"description", " torn "}},
         {{"item_id", "gone"}, {"name_en", "Gone"}, {"quantity", 1}}}}});
  const StepActor a{quality, "2026-04-26T09:00:00.000Z"};
  // Item ids still on the master list. "gone" is left out on purpose, so that line is in the
  // report but must produce no movement.
  const std::set<std::string> known = {"milk", "cups"};
  struct Case {
    const char* name;
    waste::OnHand onHand;
    const char* refusal;  // nullptr: approved
  };
  // A balance equal to the request is enough: milk has 2 for 2. Cups asks for 5, so 4 is refused,
  // and a missing balance counts as 0. One short line refuses the whole report, although the
  // others could be deducted.
  const Case cases[] = {
      {"enough of everything", {{"milk", 2}, {"cups", 9}, {"gone", 1}}, nullptr},
      {"cups sold since the report",
       {{"milk", 2}, {"cups", 4}, {"gone", 1}},
       "Cups: requested 5 but only 4 on-hand now"},
      {"no balance row at all",
       {{"milk", 2}, {"gone", 1}},
       "Cups: requested 5 but only 0 on-hand now"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.refusal) {
      // EXPECT_THROW would check just the type; catching the error by hand lets the test compare
      // the message too.
      try {
        waste::planQualityApproval(report, a, "", c.onHand, known);
        ADD_FAILURE() << "approved";
      } catch (const UserError& e) {
        EXPECT_EQ(std::string(e.what()), c.refusal);
      }
      // A refused approval leaves no plan to inspect.
      continue;
    }
    const StepPlan s = waste::planQualityApproval(report, a, "ok", c.onHand, known);
    EXPECT_EQ(s.toStatus, st::kClosed);
    // The item gone from the master list is checked but moves nothing.
    ASSERT_EQ(s.movements.size(), 2u);
    // Movements keep the order of the report's lines, so cups comes second after milk.
    EXPECT_EQ(s.movements[1].item_id, "cups");
    EXPECT_EQ(s.movements[1].quantity, 5);
    EXPECT_EQ(s.movements[1].direction, stock::Direction::Out);
    EXPECT_EQ(s.movements[1].movement_type, "Waste Approved");
    // Reason and description are joined with ": ". The description keeps its own leading space,
    // hence the two spaces, while the space at the end is dropped.
    EXPECT_EQ(s.movements[1].notes, "Damaged:  torn");
    // The address is the default one from aUser, so it shows that the acting user is recorded as
    // the approver.
    EXPECT_EQ(s.patch["approved_by_email"], "someone@x.test");
    EXPECT_EQ(s.events[0]["notes"], "ok");
    EXPECT_TRUE(s.auditAddsRevisionSummary);
  }

  json huge = report;
  huge["lines"][0]["quantity"] = 1e22;
  EXPECT_THROW(waste::planQualityApproval(huge, a, "", {{"milk", 1e23}, {"cups", 9}}, known),
               UserError);
  // With no balances at all the report would also fail on stock, so a ForbiddenError shows that
  // the role is checked first.
  EXPECT_THROW(waste::planQualityApproval(report, StepActor{driver, "t"}, "", {}, known),
               ForbiddenError);
}

}  // namespace
}  // namespace harvella
