// The waste actions on both engines: a report from submission to the quality
// decision, the refusals that write nothing, stock that is deducted once,
// racing approvals and references that stay unique.
#include "workflow/waste_actions.h"

#include <gmock/gmock.h>

#include <set>

#include "api/records.h"
#include "base/errors.h"
#include "fixtures.h"
#include "lib/waste/waste_flow.h"

namespace harvella::testing {
namespace {

using ::testing::HasSubstr;
using workflow::WasteActionContext;
namespace st = waste::status;

// The stock is 12 milk, 80 cups and 0 lids at one branch, and the usual report takes 5 milk and 30
// cups. The expected figures 7 and 50 in the tests follow from that.
class WasteActionsTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    if (!ready()) return;
    branchId_ =
        db().table("branches")
            .create(
                {{"name", "Olaya"}, {"code", "OLY"}, {"area_manager_emails", {"am@x.test"}}})["id"];
    otherBranchId_ = db().table("branches").create({{"name", "Malaz"}, {"code", "MLZ"}})["id"];
    // The stock rows are written directly and leave no ledger entries. Lids have a row with 0 on
    // hand, which lets a test tell an item that ran out from one that exceeds its stock.
    for (const auto& [key, onHand] :
         std::vector<std::pair<std::string, double>>{{"milk", 12}, {"cups", 80}, {"lids", 0}}) {
      itemIds_[key] = db().table("items").create({{"item_code", key},
                                                  {"name_en", key},
                                                  {"unit", "Pcs"},
                                                  {"source_type", "Store"},
                                                  {"active", true}})["id"];
      db().table("branch_stock")
          .create({{"branch_id", branchId_},
                   {"branch_name", "Olaya"},
                   {"item_id", itemIds_[key]},
                   {"item_code", key},
                   {"name_en", key},
                   {"unit", "Pcs"},
                   {"current_stock", onHand}});
    }
    // Only this driver is in the table, so assigning any other email is refused.
    db().table("drivers").create(
        {{"email", "dana@x.test"}, {"full_name", "Dana"}, {"active", true}});
    // These three need the branch ids created above, while the users without a branch are set
    // where they are declared.
    areaManager_ = aUser("area_manager", {branchId_}, "am@x.test");
    branchStaff_ = aUser("branch_staff", {branchId_}, "bs@x.test");
    otherStaff_ = aUser("branch_staff", {otherBranchId_}, "other@x.test");
  }

  // An address counts as an own upload only if it starts with /storage/, so the test photos pass
  // and a full web address does not.
  WasteActionContext as(const Json& user) {
    return {.db = db(), .user = user, .isOwnUpload = [](const std::string& url) {
              return url.rfind("/storage/", 0) == 0;
            }};
  }

  // Gives a line that passes every rule as long as the quantity does; tests then spoil one field.
  // The quantity is text, as a form posts it. An unknown key throws in at() and does not slip
  // through as an empty id.
  waste::PostedWasteLine aLine(const std::string& key, const std::string& qty) {
    return {.itemId = itemIds_.at(key),
            .quantity = qty,
            .reason = "Damaged",
            .description = "crushed",
            .photoUrl = "/storage/" + key + ".jpg"};
  }

  workflow::WasteSubmission twoLines() {
    return {.branchId = branchId_, .lines = {aLine("milk", "5"), aLine("cups", "30")}};
  }

  Json report(const std::string& id) { return *db().table("waste").get(id); }
  // Reads the reporting branch only; an item without a row counts as 0.
  double onHand(const std::string& key) {
    auto rows = db().table("branch_stock")
                    .filter({{"branch_id", branchId_}, {"item_id", itemIds_.at(key)}});
    return rows.empty() ? 0 : rows[0]["current_stock"].get<double>();
  }
  // Waste only leaves a branch, so an approved report writes one row per line, unlike a transfer
  // with its two.
  size_t ledgerRows(const std::string& id) {
    return db().table("stock_ledger").filter({{"reference_id", id}}).size();
  }
  std::vector<std::string> timeline(const std::string& id) {
    std::vector<std::string> out;
    const Json stored = report(id);
    for (const auto& e : stored["status_timeline"]) out.push_back(e["status"]);
    return out;
  }
  // A set, because one event can notify several people and the tests ask only which kinds were
  // sent.
  std::set<std::string> notified() {
    std::set<std::string> kinds;
    for (const auto& row : db().table("notifications").list("created_at", 0))
      kinds.insert(row.value("event_type", ""));
    return kinds;
  }

  // A report carried to the quality team's desk.
  std::string pickedUp() {
    // Runs the four steps before the quality decision, each with the status its page would show.
    // The report ends as picked up with the stock untouched, so the tests can compare against 12
    // and 80.
    const std::string id = workflow::submitWaste(as(branchStaff_), twoLines()).waste["id"];
    workflow::approveWasteAsAreaManager(as(areaManager_), id, std::string(st::kPendingAM), "");
    workflow::assignWasteDriver(as(branchStaff_), id, std::string(st::kApprovedByAM),
                                "dana@x.test");
    workflow::confirmWastePickup(as(driver_), id, std::string(st::kDriverAssigned),
                                 "/storage/p.jpg", "");
    return id;
  }

  std::string branchId_, otherBranchId_;
  std::map<std::string, std::string> itemIds_;
  Json areaManager_, branchStaff_, otherStaff_;
  const Json admin_ = aUser("admin");
  const Json quality_ = aUser("quality");
  const Json driver_ = aUser("driver", Json::array(), "dana@x.test");
  // A valid driver user whom no report is assigned to, used to show that the role alone does not
  // allow a pickup.
  const Json otherDriver_ = aUser("driver", Json::array(), "sami@x.test");
};

TEST_P(WasteActionsTest, AReportGoesFromTheBranchToQualityAndIsDeductedOnce) {
  if (!ready()) return;
  using namespace workflow;
  auto sub = submitWaste(as(branchStaff_), twoLines());
  const std::string id = sub.waste["id"];
  EXPECT_EQ(sub.toast, "Waste submitted · sent to your Area Manager for review");
  EXPECT_EQ(sub.waste["status"], st::kPendingAM);
  // The report keeps the stock as it was at submission, before the 5 are taken off.
  EXPECT_EQ(sub.waste["lines"][0]["on_hand_at_submission"], 12);
  EXPECT_THAT(sub.waste["reference_number"].get<std::string>(), HasSubstr("WST-"));
  EXPECT_EQ(sub.waste["status_timeline"][0]["by_branch_id"], branchId_);

  // Each step refused to the wrong person, before and after its turn.
  EXPECT_THROW(approveWasteAsAreaManager(as(branchStaff_), id, "", ""), ForbiddenError);
  // Branch staff are the right people to assign a driver, but the review is still open. Without an
  // expected status, a step out of turn is answered as forbidden.
  EXPECT_THROW(assignWasteDriver(as(branchStaff_), id, "", "dana@x.test"), ForbiddenError);
  auto approved =
      approveWasteAsAreaManager(as(areaManager_), id, std::string(st::kPendingAM), " ok ");
  // The note was sent with spaces around it and must be stored trimmed.
  EXPECT_EQ(approved.waste["area_manager_notes"], "ok");
  // The page still shows the report as pending. A status that no longer matches gives a conflict,
  // even to a user who was allowed to take the step.
  EXPECT_THROW(approveWasteAsAreaManager(as(areaManager_), id, std::string(st::kPendingAM), ""),
               ConflictError);

  // The role and the turn are right here, but the user belongs to the other branch.
  EXPECT_THROW(assignWasteDriver(as(otherStaff_), id, "", "dana@x.test"), ForbiddenError);
  EXPECT_THROW(assignWasteDriver(as(branchStaff_), id, "", "nobody@x.test"), UserError);
  assignWasteDriver(as(branchStaff_), id, std::string(st::kApprovedByAM), "dana@x.test");

  EXPECT_THROW(confirmWastePickup(as(otherDriver_), id, "", "/storage/p.jpg", ""), ForbiddenError);
  // Not even an administrator may confirm a pickup in place of the assigned driver.
  EXPECT_THROW(confirmWastePickup(as(admin_), id, "", "/storage/p.jpg", ""), ForbiddenError);
  // The right driver at the right time is refused for a blank photo, and on the next line for a
  // foreign one, so neither the role nor the status can be the reason.
  EXPECT_THROW(confirmWastePickup(as(driver_), id, "", " ", ""), UserError);
  EXPECT_THROW(confirmWastePickup(as(driver_), id, "", "https://evil.test/p.jpg", ""), UserError);
  EXPECT_THROW(approveWasteAsQuality(as(quality_), id, "", ""),
               ForbiddenError);  // not picked up yet
  confirmWastePickup(as(driver_), id, std::string(st::kDriverAssigned), "/storage/p.jpg",
                     " at door ");
  EXPECT_EQ(report(id)["driver_pickup_notes"], "at door");

  EXPECT_THROW(approveWasteAsQuality(as(driver_), id, "", ""), ForbiddenError);
  auto closed = approveWasteAsQuality(as(quality_), id, std::string(st::kPickedUp), "checked");
  EXPECT_EQ(closed.waste["status"], st::kClosed);
  EXPECT_EQ(closed.waste["quality_notes"], "checked");
  // 12 - 5 = 7 milk and 80 - 30 = 50 cups, with one ledger row for each line.
  EXPECT_DOUBLE_EQ(onHand("milk"), 7);
  EXPECT_DOUBLE_EQ(onHand("cups"), 50);
  EXPECT_EQ(ledgerRows(id), 2u);
  // The ledger note joins the line's reason and description, so a deduction can be understood
  // without opening the report.
  const auto rows = db().table("stock_ledger").filter({{"reference_id", id}});
  for (const auto& row : rows) {
    EXPECT_EQ(row["movement_type"], "Waste Approved");
    EXPECT_EQ(row["notes"], "Damaged: crushed");
  }

  // A second approval, from a stale page or a retry, moves nothing.
  EXPECT_THROW(approveWasteAsQuality(as(quality_), id, std::string(st::kPickedUp), ""),
               ConflictError);
  // Without a status to compare, a closed report is simply no longer open to approval, hence
  // forbidden where the stale page got a conflict. The stock must hold in both cases.
  EXPECT_THROW(approveWasteAsQuality(as(quality_), id, "", ""), ForbiddenError);
  EXPECT_DOUBLE_EQ(onHand("milk"), 7);
  EXPECT_EQ(ledgerRows(id), 2u);

  EXPECT_EQ(timeline(id),
            (std::vector<std::string>{std::string(st::kPendingAM), std::string(st::kApprovedByAM),
                                      std::string(st::kDriverAssigned), std::string(st::kPickedUp),
                                      std::string(st::kClosed)}));
  // Reviews are linked to their revision diffs; every step left an audit line.
  const Json stored = report(id);
  // Entries 1 and 4 are the area manager's approval and the closing by quality, the two reviews in
  // the timeline.
  EXPECT_TRUE(stored["status_timeline"][1].contains("revision_diff_id"));
  EXPECT_TRUE(stored["status_timeline"][4].contains("revision_diff_id"));
  std::vector<std::string> summaries;
  // All five steps leave a row, and the match does not depend on their order.
  for (const auto& a : db().table("audit_log").filter({{"entity_id", id}}, "created_at", 0))
    summaries.push_back(a.value("new_value_summary", ""));
  EXPECT_THAT(summaries, ::testing::UnorderedElementsAre(
                             "2 item(s) — awaiting Area Manager review",
                             "Approved by Area Manager · Approved without changes",
                             "Driver assigned: dana@x.test", "Picked up by driver",
                             "Approved by Quality · stock deducted · Approved without changes"));
  // Other kinds of notification may be sent as well; only the absence of one of these four is a
  // failure.
  EXPECT_THAT(notified(), ::testing::IsSupersetOf({"waste_pending_area_manager",
                                                   "waste_approved_by_area_manager",
                                                   "waste_picked_up", "waste_approved"}));
}

TEST_P(WasteActionsTest, WhoSubmitsDecidesWhetherTheReviewIsSkipped) {
  if (!ready()) return;
  using namespace workflow;
  // The area manager is also the reviewer, so the submission writes both statuses at once and
  // records them as having reviewed it.
  auto own = submitWaste(as(areaManager_), twoLines());
  EXPECT_EQ(own.waste["status"], st::kApprovedByAM);
  EXPECT_EQ(own.waste["area_manager_reviewed_by_email"], "am@x.test");
  EXPECT_EQ(own.waste["area_manager_notes"], "Auto-approved: submitted by Area Manager");
  EXPECT_EQ(own.toast, "Waste submitted · ready to assign a driver");
  EXPECT_EQ(timeline(own.waste["id"]), (std::vector<std::string>{std::string(st::kPendingAM),
                                                                 std::string(st::kApprovedByAM)}));

  // An administrator is no area manager: the report waits for the review,
  // which the administrator may then give.
  auto byAdmin = submitWaste(as(admin_), twoLines());
  EXPECT_EQ(byAdmin.waste["status"], st::kPendingAM);
  // The administrator submitted this report and may still approve it, but only as a separate step.
  approveWasteAsAreaManager(as(admin_), byAdmin.waste["id"], std::string(st::kPendingAM), "");
  EXPECT_EQ(report(byAdmin.waste["id"])["status"], st::kApprovedByAM);

  // References come from the day's counter.
  EXPECT_NE(own.waste["reference_number"], byAdmin.waste["reference_number"]);
  // The area manager's report took the first number of the day, so this one has to end in 002.
  EXPECT_THAT(byAdmin.waste["reference_number"].get<std::string>(), ::testing::EndsWith("-002"));
}

TEST_P(WasteActionsTest, ASubmissionThatBreaksARuleWritesNothing) {
  if (!ready()) return;
  using namespace workflow;
  struct Case {
    const char* name;
    Json user;
    WasteSubmission in;
    std::string message;
  };
  // The first line is always valid and the tested one comes second, so the messages must say "Item
  // #2" and a wrong line number would show.
  auto withLine = [&](waste::PostedWasteLine l) {
    return WasteSubmission{.branchId = branchId_, .lines = {aLine("milk", "1"), l}};
  };
  auto foreignPhoto = aLine("cups", "1");
  foreignPhoto.photoUrl = "https://elsewhere.test/x.jpg";
  auto badReason = aLine("cups", "1");
  // This reason is not accepted, although the line also has a description.
  badReason.reason = "Other";
  // Each quantity fails for one reason only: 81 cups is one above the 80 on hand, while the
  // repeated milk adds up to 3 of 12 and is refused purely as a duplicate.
  const std::vector<Case> cases = {
      {"another branch", otherStaff_, twoLines(), "You cannot report waste for this branch."},
      {"a driver", driver_, twoLines(), "You cannot report waste for this branch."},
      {"the quality team", quality_, twoLines(), "You cannot report waste for this branch."},
      {"no branch",
       branchStaff_,
       {.branchId = "", .lines = {aLine("milk", "1")}},
       "Select a branch"},
      {"above stock", branchStaff_, withLine(aLine("cups", "81")),
       "Item #2: quantity exceeds on-hand (80)"},
      {"nothing on hand", branchStaff_, withLine(aLine("lids", "1")),
       "Item #2: not available in branch stock"},
      {"twice the item", branchStaff_, withLine(aLine("milk", "2")),
       "Duplicate item lines are not allowed"},
      {"foreign photo", branchStaff_, withLine(foreignPhoto),
       "Item #2: upload the evidence photo here"},
      {"bad reason", branchStaff_, withLine(badReason), "Item #2: select a reason"},
  };
  for (const auto& c : cases) {
    try {
      submitWaste(as(c.user), c.in);
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const UserError& e) {
      // Compares the whole message, so a case that trips over another rule first also fails.
      EXPECT_EQ(std::string(e.what()), c.message) << c.name;
    }
  }
  // One check after the loop is enough: any accepted or half-written report would still be in the
  // table.
  EXPECT_TRUE(db().table("waste").list("created_at", 0).empty());
}

TEST_P(WasteActionsTest, QualityApprovalAfterASaleIsRefusedAndMovesNothing) {
  if (!ready()) return;
  const std::string id = pickedUp();
  // The branch sold part of the cups meanwhile.
  db().transact("sale", [&](api::Records& r) {
    // Leaves 80 - 60 = 20 cups, below the 30 reported, although the report was within stock when
    // it was submitted.
    r.adjust("branch_stock", {{"branch_id", branchId_}, {"item_id", itemIds_["cups"]}},
             "current_stock", -60);
  });
  try {
    workflow::approveWasteAsQuality(as(quality_), id, std::string(st::kPickedUp), "");
    ADD_FAILURE() << "approved";
  } catch (const UserError& e) {
    // Approval measures against the present stock and not the figure saved with the report.
    EXPECT_EQ(std::string(e.what()), "cups: requested 30 but only 20 on-hand now");
  }
  EXPECT_EQ(report(id)["status"], st::kPickedUp);
  // There was enough milk for its own line, but the report is deducted as a whole or not at all.
  EXPECT_DOUBLE_EQ(onHand("milk"), 12);
  EXPECT_EQ(ledgerRows(id), 0u);
}

TEST_P(WasteActionsTest, QualityRejectionNeedsANoteAndMovesNoStock) {
  if (!ready()) return;
  const std::string id = pickedUp();
  // The blank note comes from the right team at the right time, so the missing reason is what
  // stops it.
  EXPECT_THROW(workflow::rejectWasteAsQuality(as(quality_), id, "", "  "), UserError);
  EXPECT_THROW(workflow::rejectWasteAsQuality(as(driver_), id, "", "no"), ForbiddenError);
  auto done =
      workflow::rejectWasteAsQuality(as(quality_), id, std::string(st::kPickedUp), " not waste ");
  EXPECT_EQ(done.waste["status"], st::kRejectedByQuality);
  // The general notes get a marker in front, while the rejection reason keeps the trimmed text
  // alone.
  EXPECT_EQ(done.waste["quality_notes"], "[REJECTED] not waste");
  EXPECT_EQ(done.waste["quality_rejection_reason"], "not waste");
  // The field names whoever made the quality decision, for a rejection as well as an approval.
  EXPECT_EQ(done.waste["approved_by_email"], "quality@x.test");
  EXPECT_DOUBLE_EQ(onHand("cups"), 80);
  EXPECT_EQ(ledgerRows(id), 0u);
  // A rejection ends the report, so the same team cannot approve it afterwards.
  EXPECT_THROW(workflow::approveWasteAsQuality(as(quality_), id, "", ""), ForbiddenError);
}

TEST_P(WasteActionsTest, AreaManagerRejectionNeedsAReasonAndEndsTheReport) {
  if (!ready()) return;
  const std::string id = workflow::submitWaste(as(branchStaff_), twoLines()).waste["id"];
  EXPECT_THROW(workflow::rejectWasteAsAreaManager(as(areaManager_), id, "", " "), UserError);
  auto r = workflow::rejectWasteAsAreaManager(as(areaManager_), id, "", "duplicate report");
  EXPECT_EQ(r.waste["status"], st::kRejectedByAM);
  EXPECT_EQ(r.waste["area_manager_rejection_reason"], "duplicate report");
  // The staff member could assign a driver to an approved report; after a rejection that step is
  // closed.
  EXPECT_THROW(workflow::assignWasteDriver(as(branchStaff_), id, "", "dana@x.test"),
               ForbiddenError);
}

TEST_P(WasteActionsTest, RacingQualityApprovalsDeductOnce) {
  if (!ready()) return;
  const std::string id = pickedUp();
  // One win and three refusals add up to the four calls, so a thread that ended in some other way
  // would be noticed.
  std::atomic<int> won{0}, refused{0};
  onThreads(4, [&](int) {
    try {
      workflow::approveWasteAsQuality(as(quality_), id, std::string(st::kPickedUp), "");
      ++won;
    } catch (const UserError&) {
      ++refused;
    }
  });
  EXPECT_EQ(won.load(), 1);
  EXPECT_EQ(refused.load(), 3);
  EXPECT_EQ(ledgerRows(id), 2u);
  // Four deductions of 5 would not even fit into 12, so the cups and the ledger count are checked
  // along with the milk.
  EXPECT_DOUBLE_EQ(onHand("milk"), 7);
  EXPECT_DOUBLE_EQ(onHand("cups"), 50);
}

// The closing write fails after the deductions were posted (a full disk, a
// crash): the deductions go with it, and a retry deducts once.
TEST_P(WasteActionsTest, AFailedClosingWriteTakesTheDeductionsWithIt) {
  if (!ready()) return;
  if (GetParam() != Engine::Sqlite) GTEST_SKIP() << "the failing write is a SQLite trigger";
  const std::string id = pickedUp();
  // The trigger aborts any update that would set a report to Closed, so the earlier steps of the
  // approval still run and only its last write fails.
  db().transact("arm", [&](api::Records& r) {
    r.tx().execute(
        "CREATE TRIGGER fail_close BEFORE UPDATE ON waste WHEN json_extract(NEW.doc, "
        "'$.status') = 'Closed' BEGIN SELECT RAISE(ABORT, 'disk full'); END",
        {});
    return 0;
  });
  // The error comes from the database and not from a rule of the workflow, so its type is left
  // open.
  EXPECT_ANY_THROW(
      workflow::approveWasteAsQuality(as(quality_), id, std::string(st::kPickedUp), ""));
  // The status, the ledger and the stock must all look as if the approval had never been tried.
  EXPECT_EQ(report(id)["status"], st::kPickedUp);
  EXPECT_EQ(ledgerRows(id), 0u);
  EXPECT_DOUBLE_EQ(onHand("milk"), 12);

  db().transact("disarm", [&](api::Records& r) {
    r.tx().execute("DROP TRIGGER fail_close", {});
    return 0;
  });
  // The retry may pass the same status as before, because the failed attempt left the report as
  // picked up.
  workflow::approveWasteAsQuality(as(quality_), id, std::string(st::kPickedUp), "");
  EXPECT_EQ(ledgerRows(id), 2u);
  EXPECT_DOUBLE_EQ(onHand("milk"), 7);
}

TEST_P(WasteActionsTest, SimultaneousSubmissionsTakeDistinctReferences) {
  if (!ready()) return;
  std::mutex mu;
  std::set<std::string> refs;
  // Five reports of one milk each stay within the 12 on hand, so no submission can fail for lack
  // of stock.
  onThreads(5, [&](int) {
    auto done = workflow::submitWaste(as(branchStaff_),
                                      {.branchId = branchId_, .lines = {aLine("milk", "1")}});
    // The lock is taken only after the submission and guards the shared set, so the submissions
    // themselves still run side by side.
    std::lock_guard lk(mu);
    refs.insert(done.waste["reference_number"].get<std::string>());
  });
  // A set drops duplicates, so a repeated reference would leave fewer than five.
  EXPECT_EQ(refs.size(), 5u);
}

// Instantiates the fixture. The trigger test skips itself on any engine but SQLite.
HARVELLA_BOTH_ENGINES(WasteActionsTest);

}  // namespace
}  // namespace harvella::testing
