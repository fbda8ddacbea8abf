// The audit and revision writes against a real SQLite file.
#include "services/audit_log.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "api/db.h"
#include "api/records.h"
#include "api/schema.h"
#include "base/clock.h"
#include "lib/audit/audit.h"
#include "sqlite_fixture.h"

namespace harvella {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Writes audit entries and revision diffs through the service functions, then reads the rows back
// from the tables to check what was stored. The tests share the db_ handle of the base fixture,
// and dropTable breaks a table on purpose to see how a failed write is reported. Further tests
// check that history rows refuse a direct update or delete yet can be removed inside transact, and
// that one record's diffs are found however many newer rows exist.
class AuditLogTest : public testing::SqliteDbTest {
 protected:
  void dropTable(const char* table) {
    db_->storage().write([&](api::Tx& tx) { tx.execute(std::string("DROP TABLE ") + table); });
  }
  std::vector<json> all(const char* table) { return db_->table(table).list("-created_at", 0); }
};

// Leaves out the user and the time, because those are what logAudit has to fill in.
AuditEntry anApproval() {
  AuditEntry e;
  e.module = "Orders";
  e.action = "approve";
  e.entity_name = "Order";
  e.entity_id = "order-1";
  e.reference_number = "SO-20260426-0001";
  e.branch_id = "b-olaya";
  e.branch_name = "Olaya";
  e.branch_code = "OLY";
  e.old_value_summary = "Pending Area Manager Review";
  e.new_value_summary = "Approved by Area Manager";
  return e;
}

TEST_F(AuditLogTest, LogAuditStampsWhoAndWhenFromTheUserItIsGiven) {
  // The clock is held still so action_at can be compared exactly; the stored form adds
  // milliseconds, 09:15:00Z becoming 09:15:00.000Z.
  ScopedClock clock(parseUtc("2026-04-26T09:15:00Z"));
  struct Case {
    const char* what;
    json user;
    std::string email, name, role;
  };
  // The last two rows differ in the name only: without an e-mail, both the e-mail and the role
  // fall back to "system", but a full name that is present is still kept. With an e-mail and no
  // role, the result is branch_staff instead.
  const Case cases[] = {
      {"display name first",
       {{"email", "sara@harvella.sa"},
        {"display_name", "Sara"},
        {"full_name", "Sara Full"},
        {"app_role", "area_manager"}},
       "sara@harvella.sa",
       "Sara",
       "area_manager"},
      {"full name without a display name",
       {{"email", "omar@harvella.sa"}, {"full_name", "Omar Full"}, {"app_role", "quality"}},
       "omar@harvella.sa",
       "Omar Full",
       "quality"},
      {"no name, no role: the default role",
       {{"email", "n@harvella.sa"}},
       "n@harvella.sa",
       "",
       "branch_staff"},
      {"legacy administrator flag",
       {{"email", "root@harvella.sa"}, {"role", "admin"}},
       "root@harvella.sa",
       "",
       "super_admin"},
      {"no user", nullptr, "system", "", "system"},
      {"a profile without an e-mail", {{"full_name", "Ghost"}}, "system", "Ghost", "system"},
  };
  for (const auto& c : cases) {
    // A failed write is reported by the return value, so this must stop the test before front() is
    // called on what could be an empty list.
    ASSERT_TRUE(logAudit(*db_, c.user, anApproval())) << c.what;
    json row = all("audit_log").front();
    EXPECT_EQ(row["user_email"], c.email) << c.what;
    EXPECT_EQ(row["user_full_name"], c.name) << c.what;
    EXPECT_EQ(row["user_role"], c.role) << c.what;
    EXPECT_EQ(row["action_at"], "2026-04-26T09:15:00.000Z") << c.what;
    EXPECT_EQ(row["reference_number"], "SO-20260426-0001") << c.what;
    EXPECT_EQ(row["new_value_summary"], "Approved by Area Manager") << c.what;
  }
  // One row per call: a later entry adds to the log and does not replace an earlier one, even for
  // the same order.
  EXPECT_EQ(all("audit_log").size(), std::size(cases));
}

TEST_F(AuditLogTest, FailedWritesNeverFailTheCaller) {
  dropTable("audit_log");
  // Starts as true so that the false expected below can only come from logAudit's own result.
  bool written = true;
  EXPECT_NO_THROW(written = logAudit(*db_, {{"email", "sara@harvella.sa"}}, anApproval()));
  EXPECT_FALSE(written);

  dropTable("revision_diffs");
  RevisionInput in;
  in.workflow = "order";
  in.record = {{"id", "order-1"}, {"reference_number", "SO-1"}};
  in.stage = "area_manager_review";
  in.decision = "approved_with_changes";
  // One added line going from 0 to 4 gives one added line and a net change of 4 units, which is
  // the summary expected below.
  in.line_diffs = {{{"item_id", "i1"},
                    {"change_type", "added"},
                    {"before_qty", 0},
                    {"after_qty", 4},
                    {"delta", 4}}};
  RevisionResult r;
  EXPECT_NO_THROW(r = recordRevisionDiff(*db_, {{"email", "am@harvella.sa"}}, in));
  // The missing id is the only sign of the failed write; the summary and totals are worked out
  // from the input and do not depend on the insert.
  EXPECT_FALSE(r.id.has_value());
  EXPECT_EQ(r.summary, "+1 added · +4 net units") << "the summary survives for the audit entry";
  EXPECT_EQ(r.totals["lines_added"], 1);
}

TEST_F(AuditLogTest, RecordRevisionDiffWritesTheReviewRow) {
  struct Case {
    const char* what;
    json user;
    json record;
    std::string decisionReason;
    std::string label, branchId, branchName;
  };
  // The second record has no branch_id, so the branch must come from from_branch_id and
  // from_branch_name. Its role, store_staff, also shows that a role can be labelled plain "User".
  const Case cases[] = {
      {"quality reviewer, waste report",
       {{"email", "q@harvella.sa"}, {"app_role", "quality"}},
       {{"id", "w-1"}, {"reference_number", "WR-1"}, {"branch_id", "b1"}, {"branch_name", "Olaya"}},
       "",
       "Quality",
       "b1",
       "Olaya"},
      {"store staff, transfer (branch from the sender)",
       {{"email", "s@harvella.sa"}, {"app_role", "store_staff"}},
       {{"id", "t-1"}, {"from_branch_id", "b2"}, {"from_branch_name", "Malqa"}},
       "short of stock",
       "User",
       "b2",
       "Malqa"},
  };
  for (const auto& c : cases) {
    // No line_diffs are set, which is why both cases expect the summary "Approved without
    // changes".
    RevisionInput in;
    in.workflow = c.record.contains("from_branch_id") ? "transfer" : "waste";
    in.record = c.record;
    in.stage = "quality_review";
    in.decision = "approved";
    in.decision_reason = c.decisionReason;
    in.before_status = "Submitted";
    in.after_status = "Approved";
    RevisionResult r = recordRevisionDiff(*db_, c.user, in);
    ASSERT_TRUE(r.id.has_value()) << c.what;
    EXPECT_EQ(r.summary, "Approved without changes") << c.what;
    auto row = db_->table("revision_diffs").get(*r.id);
    ASSERT_TRUE(row) << c.what;
    EXPECT_EQ((*row)["entity_id"], c.record["id"]) << c.what;
    EXPECT_EQ((*row)["actor_email"], c.user["email"]) << c.what;
    EXPECT_EQ((*row)["actor_role_label"], c.label) << c.what;
    EXPECT_EQ((*row)["branch_id"], c.branchId) << c.what;
    EXPECT_EQ((*row)["branch_name"], c.branchName) << c.what;
    EXPECT_EQ((*row)["summary_text"], "Approved without changes") << c.what;
    // An empty reason leaves the key out of the row altogether; it is not stored as an empty
    // string.
    EXPECT_EQ(row->contains("decision_reason"), !c.decisionReason.empty()) << c.what;
  }
}

TEST_F(AuditLogTest, HistoryTablesRefuseUpdateAndDelete) {
  for (const char* table : {"audit_log", "revision_diffs", "stock_ledger"}) {
    json row = db_->table(table).create({{"branch_id", "b1"}});
    const std::string id = row["id"];
    // Takes the operation and the label its error must carry. Only DbError is caught, so an
    // exception of another type fails the test.
    auto expectRefused = [&](auto&& op, const std::string& label) {
      try {
        op();
        ADD_FAILURE() << label << " was allowed";
      } catch (const api::DbError& e) {
        EXPECT_EQ(e.code(), api::kAppendOnly) << label;
        // rfind with position 0 is a starts-with test: the message must open with the table,
        // operation and id in brackets, such as "[audit_log.update(<id>)] ".
        EXPECT_EQ(std::string(e.what()).rfind("[" + label + "] ", 0), 0u) << e.what();
      }
    };
    expectRefused(
        [&] {
          db_->table(table).update(id, {{"branch_id", "b2"}});
        },
        std::string(table) + ".update(" + id + ")");
    expectRefused([&] { db_->table(table).remove(id); },
                  std::string(table) + ".delete(" + id + ")");
    // Read back after both refusals, to prove that the row still exists and that the attempted
    // change to b2 left no trace.
    auto stored = db_->table(table).get(id);
    ASSERT_TRUE(stored) << table;
    EXPECT_EQ((*stored)["branch_id"], "b1") << table;

    // The system reset clears them inside a unit of work.
    db_->transact("reset", [&](api::Records& r) { r.remove(table, id); });
    EXPECT_FALSE(db_->table(table).get(id)) << table;
  }
  // Other records stay editable.
  json branch = db_->table("branches").create({{"name", "Olaya"}, {"code", "OLY"}});
  EXPECT_TRUE(db_->table("branches").update(branch["id"], {{"name", "Olaya 2"}}));
  EXPECT_NO_THROW(db_->table("branches").remove(branch["id"]));
}

TEST_F(AuditLogTest, RevisionDiffsOfOneRecordAreFoundBehindManyNewerOnes) {
  auto diff = [](const std::string& entity, const std::string& stage) {
    return json{{"workflow", "order"}, {"entity_id", entity}, {"stage", stage}};
  };
  db_->table("revision_diffs").create(diff("order-1", "area_manager_review"));
  db_->table("revision_diffs").create(diff("order-1", "store_manager_review"));
  std::vector<json> newer;
  // Makes order-100 to order-349. The first hundred of these ids begin with "order-1", so a lookup
  // by prefix instead of the whole id would return far more than two rows.
  for (int i = 0; i < 250; ++i) newer.push_back(diff("order-" + std::to_string(100 + i), "submit"));
  db_->table("revision_diffs").bulkCreate(newer);

  // Proves the setup before the real check: a lookup that merely filtered the newest 200 rows
  // would find nothing for order-1.
  for (const auto& row : db_->table("revision_diffs").list("-created_at", 200))
    ASSERT_NE(row["entity_id"], "order-1") << "the fixture must push them out of the newest 200";

  auto found = revisionDiffsFor(*db_, "order-1");
  // Must hold before the rows are indexed. They were created area manager first, so newest first
  // puts the store manager's row at the front.
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0]["stage"], "store_manager_review") << "newest first";
  EXPECT_EQ(found[1]["stage"], "area_manager_review");
  EXPECT_TRUE(revisionDiffsFor(*db_, "order-999").empty());
  // An empty id matches no rows; it does not mean "all records".
  EXPECT_TRUE(revisionDiffsFor(*db_, "").empty());
}

}  // namespace
}  // namespace harvella
