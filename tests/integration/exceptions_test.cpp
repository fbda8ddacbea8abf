// Exception requests on both engines: filing with the day's reference,
// the branch a request is filed for, review once by the store team, and the
// list scoped to the user's branches.
#include <gmock/gmock.h>

#include <algorithm>

#include "api/records.h"
#include "base/errors.h"
#include "fixtures.h"
#include "workflow/exception_requests.h"

namespace harvella::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using workflow::ExceptionRequestInput;

// The three branches are created afresh for each test, while the clock drives creation times,
// request references and the order of the user's branches. Tests that don't move the clock run at
// 07:00:01Z on 26 April 2026.
class ExceptionRequestsTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // Returning from the base SetUp does not end this one, so without the check the inserts below
    // would run with no engine ready.
    if (!ready()) return;
    clock_.at("2026-04-26T07:00:00Z");
    olaya_ = db().table("branches").create({{"name", "Olaya"}, {"code", "OLY"}})["id"];
    // Malqa must be created later than Olaya: the one-second gap is what makes it the first branch
    // when they are listed newest first.
    clock_.at("2026-04-26T07:00:01Z");
    malqa_ = db().table("branches").create({{"name", "Malqa"}, {"code", "MLQ"}})["id"];
    closed_ = db().table("branches").create({{"name", "Closed"}, {"active", false}})["id"];
  }

  // Fills in only a date or reason that is empty, so a test names just the fields it cares about.
  // A reason of " " is not empty and would reach the workflow unchanged.
  Json file(const Json& user, ExceptionRequestInput in = {}) {
    if (in.requested_for_date.empty()) in.requested_for_date = "2026-04-27";
    if (in.reason.empty()) in.reason = "Wedding order";
    return workflow::submitExceptionRequest(db(), user, in);
  }
  // The notifications written about a request: "event_type recipient".
  std::vector<std::string> notified(const std::string& reference) {
    // A notification is matched by the reference in its message text. One addressed to a person is
    // reported by email, one addressed to a role by the role name.
    std::vector<std::string> out;
    for (const auto& row : db().table("notifications").list("created_at", 0)) {
      if (row.value("message", "").find(reference) == std::string::npos) continue;
      const std::string email = row.value("recipient_email", "");
      out.push_back(row.value("event_type", "") + " " +
                    (email.empty() ? row.value("recipient_role", "") : email));
    }
    // Several notifications can be written at the same clock time, where created_at gives no
    // order. Sorting gives both engines the same list to compare.
    std::sort(out.begin(), out.end());
    return out;
  }

  TestClock clock_;
  std::string olaya_, malqa_, closed_;
  // Built with the fixture, before SetUp has created any branch, so this user carries no branch
  // list. What it may see or decide comes from its role alone.
  const Json storeStaff_ = aUser("store_staff");
};

// Riyadh is three hours ahead of UTC, so the day changes at 21:00Z. The last number restarts at
// 001 with the new day and then counts up, while the UTC date in the clock stays the same.
TEST_P(ExceptionRequestsTest, ReferencesCountTheSaudiDay) {
  if (!ready()) return;
  const Json manager = aUser("branch_manager", {olaya_});
  clock_.at("2026-04-26T20:59:00Z");  // 23:59 in Riyadh
  EXPECT_EQ(file(manager)["reference_number"], "EXC-20260426-001");
  clock_.at("2026-04-26T21:00:00Z");  // past midnight in Riyadh, still the 26th in UTC
  EXPECT_EQ(file(manager)["reference_number"], "EXC-20260427-001");
  EXPECT_EQ(file(manager)["reference_number"], "EXC-20260427-002");
  // The order type also decides who is told: ck_manager is in the list below for this order, but
  // not for the default order type in the decision test.
  const Json third = file(manager, {.order_type = "Central Kitchen Order"});
  EXPECT_EQ(third["reference_number"], "EXC-20260427-003");
  EXPECT_EQ(third["status"], "Submitted");
  EXPECT_EQ(third["order_type"], "Central Kitchen Order");
  EXPECT_EQ(third["requested_by_email"], "branch_manager@x.test");
  EXPECT_EQ(third["branch_name"], "Olaya");
  EXPECT_THAT(notified("EXC-20260427-003"),
              ElementsAre("exception_submitted admin", "exception_submitted ck_manager",
                          "exception_submitted store_manager", "exception_submitted super_admin"));
  // The audit entry is found by the request's id, not its reference. The size is asserted because
  // the lines below index the first row.
  const auto audit = db().table("audit_log").filter({{"entity_id", third["id"]}});
  ASSERT_EQ(audit.size(), 1u);
  EXPECT_EQ(audit[0]["module"], "Exceptions");
  EXPECT_EQ(audit[0]["action"], "submit");
}

TEST_P(ExceptionRequestsTest, TheBranchARequestIsFiledFor) {
  if (!ready()) return;
  // A branch-scoped user files for the first branch of the list (newest
  // first), whatever the post says.
  const Json twoBranches = aUser("branch_staff", {olaya_, malqa_});
  // Olaya is both the branch posted and the first in the user's own list, so getting Malqa shows
  // that creation time decides.
  EXPECT_EQ(file(twoBranches, {.branch_id = olaya_})["branch_id"], malqa_);
  // Others choose an active branch.
  const Json ops = aUser("operations_manager");
  // This user has no branch list, so the posted branch is used.
  EXPECT_EQ(file(ops, {.branch_id = olaya_})["branch_name"], "Olaya");
  struct Case {
    const char* name;
    Json user;
    ExceptionRequestInput in;
    std::string message;
  };
  // Each case breaks one rule and keeps the other fields valid, so the message can be tied to that
  // rule. 2026-02-30 has the shape of a date but is no day of the calendar, and the last user is
  // branch-scoped with an empty list. The messages are fragments, matched anywhere in the error
  // text.
  const Case cases[] = {
      {"no branch", ops, {.requested_for_date = "2026-04-27", .reason = "x"}, "Fill all fields"},
      {"blank reason",
       ops,
       {.branch_id = olaya_, .requested_for_date = "2026-04-27", .reason = " "},
       "Fill all fields"},
      {"inactive branch",
       ops,
       {.branch_id = closed_, .requested_for_date = "2026-04-27", .reason = "x"},
       "active branches"},
      {"unknown order type",
       ops,
       {.branch_id = olaya_,
        .order_type = "Pizza",
        .requested_for_date = "2026-04-27",
        .reason = "x"},
       "order type"},
      {"not a date",
       ops,
       {.branch_id = olaya_, .requested_for_date = "2026-02-30", .reason = "x"},
       "calendar date"},
      {"no branch assigned",
       aUser("branch_staff"),
       {.requested_for_date = "2026-04-27", .reason = "x"},
       "No branch"},
  };
  // Counted after the two successful filings above, so the comparison at the end sees only rows
  // that a refused case left behind.
  const size_t before = db().table("exception_requests").list().size();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      // Only a UserError counts as a refusal; another exception leaves the loop and fails the
      // test. ADD_FAILURE does not throw, so the remaining cases still run after a request is
      // wrongly filed.
      workflow::submitExceptionRequest(db(), c.user, c.in);
      ADD_FAILURE() << "filed";
    } catch (const UserError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message));
    }
  }
  EXPECT_EQ(db().table("exception_requests").list().size(), before);
}

TEST_P(ExceptionRequestsTest, TheStoreTeamDecidesOnceAndTheDecisionIsRecorded) {
  if (!ready()) return;
  const Json request = file(aUser("branch_manager", {olaya_}));
  const std::string id = request["id"];
  // Both forbidden attempts come while the request is still Submitted. After a decision, a
  // conflict could hide whether the role was refused.
  EXPECT_THROW(workflow::reviewExceptionRequest(db(), aUser("branch_manager", {olaya_}), id, true),
               ForbiddenError);
  EXPECT_THROW(workflow::reviewExceptionRequest(db(), aUser("ck_manager"), id, true),
               ForbiddenError);
  const Json approved = workflow::reviewExceptionRequest(db(), storeStaff_, id, true);
  EXPECT_EQ(approved["status"], "Approved");
  EXPECT_EQ(approved["reviewed_by_email"], "store_staff@x.test");
  // Read back from the table to follow the link the review stores on the request: revision_diff_id
  // must lead to a row with the status before and after.
  const Json stored = *db().table("exception_requests").get(id);
  ASSERT_TRUE(stored.contains("revision_diff_id"));
  const Json diff = *db().table("revision_diffs").get(stored["revision_diff_id"]);
  EXPECT_EQ(diff["workflow"], "exception");
  EXPECT_EQ(diff["stage"], "exception_review");
  EXPECT_EQ(diff["before_status"], "Submitted");
  EXPECT_EQ(diff["after_status"], "Approved");
  try {
    // The second decision is the opposite one, by a role that may review. Had it been let through,
    // the status would have become something other than Approved.
    workflow::reviewExceptionRequest(db(), aUser("admin"), id, false);
    ADD_FAILURE() << "decided twice";
  } catch (const ConflictError& e) {
    EXPECT_THAT(e.what(), HasSubstr("it is now \"Approved\""));
  }
  // The refused rejection must leave nothing behind: the stored status is unchanged, and the exact
  // list below holds no notification of a rejection.
  EXPECT_EQ((*db().table("exception_requests").get(id))["status"], "Approved");
  // The requester hears of the decision (the branch has no users here).
  EXPECT_THAT(notified("EXC-20260426-001"),
              ElementsAre("exception_approved admin", "exception_approved branch_manager@x.test",
                          "exception_approved super_admin", "exception_submitted admin",
                          "exception_submitted store_manager", "exception_submitted super_admin"));
}

// One thread approves while the other rejects, and either may win. The loser must get a
// ConflictError, not overwrite the first decision. Each round files a new request, so both threads
// start from an undecided one.
TEST_P(ExceptionRequestsTest, ApproveAndRejectAtOnceDecideOnce) {
  if (!ready()) return;
  for (int round = 0; round < 3; ++round) {
    const std::string id = file(aUser("branch_manager", {olaya_}))["id"];
    // Both threads add to these counters, so they have to be atomic.
    std::atomic<int> wins{0}, conflicts{0};
    onThreads(2, [&](int i) {
      try {
        workflow::reviewExceptionRequest(db(), i == 0 ? storeStaff_ : aUser("store_manager"), id,
                                         i == 0);
        ++wins;
      } catch (const ConflictError&) {
        ++conflicts;
      }
    });
    EXPECT_EQ(wins.load(), 1);
    EXPECT_EQ(conflicts.load(), 1);
    // One diff for the request means the losing review wrote none, even if it had started before
    // the winner finished.
    EXPECT_EQ(db().table("revision_diffs").filter({{"entity_id", id}}).size(), 1u);
  }
}

TEST_P(ExceptionRequestsTest, TheListShowsTheUsersBranchesOnly) {
  if (!ready()) return;
  file(aUser("branch_manager", {olaya_}));
  file(aUser("branch_manager", {malqa_}));
  file(aUser("branch_manager", {malqa_}));
  // Asks for page 1 with two rows to a page. The total counts every match, so three requests give
  // a total of 3 but only 2 rows.
  auto pageFor = [&](const Json& user) {
    return db().readOnly("exception_requests.page", [&](api::Records& r) {
      return r.page("exception_requests", workflow::exceptionRequestsQuery(user, 1, 2));
    });
  };
  const auto olaya = pageFor(aUser("branch_staff", {olaya_}));
  EXPECT_EQ(olaya.total, 1);
  EXPECT_EQ(olaya.rows[0]["branch_id"], olaya_);
  const auto all = pageFor(storeStaff_);
  EXPECT_EQ(all.total, 3);
  EXPECT_EQ(all.rows.size(), 2u);  // one page of two
  // An area manager with no branches sees nothing, whereas the store user above, also without
  // branches, sees all three. An empty list must not be read as "no restriction" for a
  // branch-scoped role.
  EXPECT_EQ(pageFor(aUser("area_manager")).total, 0);
}

HARVELLA_BOTH_ENGINES(ExceptionRequestsTest);

}  // namespace
}  // namespace harvella::testing
