// Placing store and kitchen orders on both engines: the gate checked again
// with the server's clock, lines from the stored items, the day's reference
// from the counter, one order per branch, type and day kept by the database,
// and the exception that opened the gate used up in the same commit.
#include "workflow/order_create.h"

#include <gmock/gmock.h>

#include <algorithm>

#include "api/records.h"
#include "base/errors.h"
#include "fixtures.h"

namespace harvella::testing {
namespace {

using workflow::OrderSubmission;

// The clock values are UTC and Riyadh is three hours ahead. 08:30Z falls inside the 11:00 to 13:00
// ordering window, and 17:00Z on Monday fails both the day and the window.
constexpr const char* kSundayInWindow = "2026-04-26T08:30:00Z";  // 11:30 in Riyadh
constexpr const char* kMondayEvening = "2026-04-27T17:00:00Z";   // 20:00, not an ordering day

// Fixture with two branches that may order on Sunday and Tuesday, a packed item, a loose item and
// a kitchen item. Tests set the clock, send a submission through submit() or place(), and then
// read the stored rows back, so that a returned order is never the only evidence.
class OrderCreateTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    if (!ready()) return;
    olaya_ = aBranch("Olaya", "OLY");
    malqa_ = aBranch("Malqa", "MLQ");
    cookies_ = anItem("ST-0001", "Cookie Box",
                      {{"is_packed", true}, {"pack_unit", "Box"}, {"pieces_per_pack", 40}});
    milk_ = anItem("ST-0002", "Milk", {{"unit", "Ltr"}});
    croissant_ = anItem("CK-0001", "Croissant", {{"source_type", "Central Kitchen"}});
    // The staff member is assigned to Olaya only, which makes Malqa the foreign branch in the
    // refusal cases.
    staff_ = {{"email", "staff@example.com"},
              {"app_role", "branch_staff"},
              {"assigned_branch_ids", {olaya_}}};
  }

  std::string aBranch(const std::string& name, const std::string& code, Json extra = {}) {
    Json row = {{"name", name},
                {"code", code},
                {"active", true},
                {"allowed_store_order_days", {0, 2}},  // Sunday, Tuesday
                {"area_manager_emails", {"am@example.com"}}};
    // A default argument of {} makes a null Json, and update() throws on null, hence the check.
    // Extra fields are merged last and can replace a default such as "active".
    if (extra.is_object()) row.update(extra);
    return db().table("branches").create(row)["id"];
  }
  std::string anItem(const std::string& code, const std::string& name, Json extra = {}) {
    Json row = {{"item_code", code}, {"name_en", name},        {"name_ar", "اسم"},
                {"unit", "Pcs"},     {"source_type", "Store"}, {"active", true}};
    if (extra.is_object()) row.update(extra);
    return db().table("items").create(row)["id"];
  }
  // The row is written without a "used" field, so a test can tell from the field's mere presence
  // whether a submission touched the exception.
  std::string anException(const std::string& branch, const std::string& forDate,
                          const std::string& status = "Approved") {
    return db()
        .table("exception_requests")
        .create({{"reference_number", "EXC-1"},
                 {"branch_id", branch},
                 {"order_type", "Store Order"},
                 {"requested_for_date", forDate},
                 {"status", status}})["id"];
  }

  // Quantities are text, as typed in a form, and the flag says whether they count packs: "3" boxes
  // of 40 become 120 pieces, while "2.5" of milk stays 2.5. The spaces around the note are there
  // to be trimmed.
  OrderSubmission threeBoxesAndMilk(const std::string& branch) {
    return {.branchId = branch,
            .lines = {{cookies_, "3", true}, {milk_, "2.5", false}},
            .notes = "  back door  "};
  }
  Json place(const Json& user, const OrderSubmission& in,
             const OrderKind& kind = STORE_ORDER_KIND) {
    return submit(user, in, kind).order;
  }
  // Returns the full result, including byAreaManager; place() keeps just the order.
  workflow::SubmittedOrder submit(const Json& user, const OrderSubmission& in,
                                  const OrderKind& kind = STORE_ORDER_KIND) {
    return workflow::submitOrder({.db = db(), .user = user}, kind, in);
  }
  Json stored(const std::string& table, const std::string& id) {
    return *db().table(table).get(id);
  }
  // The notifications written about an order: "event_type recipient", sorted.
  std::vector<std::string> notified(const std::string& orderId) {
    std::vector<std::string> out;
    for (const auto& row : db().table("notifications").filter({{"link", "/orders/" + orderId}})) {
      const std::string email = row.value("recipient_email", "");
      // A notice without an address is meant for a role, so the role takes the address's place in
      // the text.
      out.push_back(row.value("event_type", "") + " " +
                    (email.empty() ? row.value("recipient_role", "") : email));
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  // Counts the branch's orders of every type and status, so a rejected one is included.
  int64_t ordersOf(const std::string& branch) {
    return db().readOnly("count", [&](api::Records& r) {
      return r.count("orders", Json{{"branch_id", branch}});
    });
  }

  // Set before each submission, because the gate, the dates and the reference number all follow
  // it.
  TestClock clock_;
  std::string olaya_, malqa_, cookies_, milk_, croissant_;
  Json staff_;
};

TEST_P(OrderCreateTest, AStoreOrderInsideTheWindowWaitsForTheAreaManager) {
  clock_.at(kSundayInWindow);
  // The item is renamed after SetUp. The submission carries only ids, so "Fresh Milk" on the line
  // shows that the name was read from the stored item at submission.
  db().table("items").update(milk_, {{"name_en", "Fresh Milk"}});  // the stored name counts
  const Json order = place(staff_, threeBoxesAndMilk(olaya_));

  const Json row = stored("orders", order["id"]);
  EXPECT_EQ(row["reference_number"], "STO-REQ-20260426-001");
  EXPECT_EQ(row["order_type"], "Store Order");
  EXPECT_EQ(row["flow_version"], "v2");
  EXPECT_EQ(row["status"], "Pending Area Manager Review");
  EXPECT_EQ(row["branch_name"], "Olaya");
  EXPECT_EQ(row["branch_code"], "OLY");
  EXPECT_EQ(row["requested_date"], "2026-04-26");
  // Delivery is the day after the request.
  EXPECT_EQ(row["delivery_date"], "2026-04-27");
  EXPECT_EQ(row["submitted_by_email"], "staff@example.com");
  EXPECT_EQ(row["submitted_at"], "2026-04-26T08:30:00.000Z");
  EXPECT_EQ(row["branch_notes"], "back door");
  EXPECT_EQ(row["is_exception"], false);
  // The reviewer field is absent, not empty, until an area manager has acted.
  EXPECT_FALSE(row.contains("area_manager_reviewed_by_email"));
  ASSERT_EQ(row["lines"].size(), 2u);
  EXPECT_EQ(row["lines"][0]["requested_qty"], 120);
  EXPECT_EQ(row["lines"][0]["pack_qty"], 3);
  EXPECT_EQ(row["lines"][1]["name_en"], "Fresh Milk");
  EXPECT_EQ(row["lines"][1]["requested_qty"], 2.5);
  std::vector<std::string> events;
  // All three events carry the submission's own instant, the same as submitted_at, and the
  // submitter's address and branch.
  for (const auto& e : row["status_timeline"]) {
    events.push_back(e["status"]);
    EXPECT_EQ(e["at"], "2026-04-26T08:30:00.000Z");
    EXPECT_EQ(e["by_email"], "staff@example.com");
    EXPECT_EQ(e["by_branch_id"], olaya_);
  }
  EXPECT_THAT(events, ::testing::ElementsAre("Draft", "Submitted", "Pending Area Manager Review"));

  const auto audit = db().table("audit_log").filter({{"entity_id", order["id"]}});
  // ASSERT, because audit[0] is read next and must exist.
  ASSERT_EQ(audit.size(), 1u);
  EXPECT_EQ(audit[0]["module"], "Orders");
  EXPECT_EQ(audit[0]["action"], "submit");
  EXPECT_EQ(audit[0]["new_value_summary"], "2 line(s), delivery 2026-04-27 → Area Manager");
  // The branch's area manager and the submitter hear of it; the store team too.
  const auto heard = notified(order["id"]);
  EXPECT_THAT(heard, ::testing::Contains("order_pending_area_manager am@example.com"));
  EXPECT_THAT(heard, ::testing::Contains("order_pending_area_manager staff@example.com"));

  // The day's sequence runs per order type across branches.
  const Json admin = {{"email", "admin@example.com"}, {"app_role", "admin"}};
  EXPECT_EQ(place(admin, threeBoxesAndMilk(malqa_))["reference_number"], "STO-REQ-20260426-002");
  const OrderSubmission kitchen{.branchId = olaya_, .lines = {{croissant_, "12", false}}};
  EXPECT_EQ(place(staff_, kitchen, CK_ORDER_KIND)["reference_number"], "CK-REQ-20260426-001");
}

// Each case breaks a rule and names the exact sentence the user must read, so rewording a refusal
// means changing it here too.
TEST_P(OrderCreateTest, TheServerRefusesWhatThePageWouldNotOffer) {
  clock_.at(kSundayInWindow);
  const std::string inactive = aBranch("Closed Kiosk", "CLK", {{"active", false}});
  const std::string orphan = aBranch("No AM", "NAM", {{"area_manager_emails", Json::array()}});
  const std::string oldCup = anItem("ST-0003", "Old Cup", {{"active", false}});
  // The admin is not tied to a branch, so in the inactive and orphan cases the refusal comes from
  // the state of the branch and not from a missing assignment.
  const Json admin = {{"email", "admin@example.com"}, {"app_role", "admin"}};
  const Json driver = {{"email", "d@example.com"}, {"app_role", "driver"}};
  // Two of the cases need another time than the Sunday window, so each case brings its own.
  struct Case {
    const char* name;
    Json user;
    OrderSubmission in;
    const char* clock;
    std::string message;
  };
  // Some cases sit on an edge. 10:00Z is 13:00 in Riyadh, so the end of the window is already
  // outside it. Monday evening breaks both the day and the window rule, and the day is the one
  // reported. 1.5 boxes would be 60 whole pieces, yet only full boxes are accepted.
  const std::vector<Case> cases = {
      {"another branch than the user's", staff_, threeBoxesAndMilk(malqa_), kSundayInWindow,
       "You cannot place orders for this branch."},
      {"an inactive branch", admin, threeBoxesAndMilk(inactive), kSundayInWindow,
       "You cannot place orders for this branch."},
      {"a branch without an area manager", admin, threeBoxesAndMilk(orphan), kSundayInWindow,
       "No AM has no Area Manager assigned. Ask the admin to assign one before placing orders."},
      {"outside the window", staff_, threeBoxesAndMilk(olaya_), "2026-04-26T10:00:00Z",
       "Orders can only be placed between 11:00 and 13:00 Saudi time."},
      {"not an ordering day", staff_, threeBoxesAndMilk(olaya_), kMondayEvening,
       "Store ordering is not allowed today for this branch. Allowed: Sunday, Tuesday"},
      {"an inactive item",
       staff_,
       {.branchId = olaya_, .lines = {{oldCup, "1", false}}},
       kSundayInWindow,
       "Old Cup is no longer available for ordering."},
      {"a part pack",
       staff_,
       {.branchId = olaya_, .lines = {{cookies_, "1.5", true}}},
       kSundayInWindow,
       "Cookie Box can only be ordered in full Box"},
      {"a kitchen item",
       staff_,
       {.branchId = olaya_, .lines = {{croissant_, "1", false}}},
       kSundayInWindow,
       "Croissant is not a Store catalog item."},
      {"no lines",
       staff_,
       {.branchId = olaya_, .lines = {}},
       kSundayInWindow,
       "Add at least one item"},
      {"a role that does not order", driver, threeBoxesAndMilk(olaya_), kSundayInWindow,
       "You don't have permission to place this order"},
      {"a kitchen manager's store order",
       {{"email", "ck@example.com"}, {"app_role", "ck_manager"}, {"assigned_branch_ids", {olaya_}}},
       threeBoxesAndMilk(olaya_),
       kSundayInWindow,
       "You don't have permission to place this order"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set again for each case, since the case before may have moved the clock.
    clock_.at(c.clock);
    try {
      submit(c.user, c.in);
      ADD_FAILURE() << "the order was placed";
    } catch (const UserError& e) {
      EXPECT_EQ(e.what(), c.message);
      // The screen shows each refusal's own words: a ForbiddenError would be
      // answered with the guard's generic refusal instead.
      EXPECT_EQ(dynamic_cast<const ForbiddenError*>(&e), nullptr);
    }
  }
  EXPECT_EQ(db().table("orders").list().size(), 0u);
  // Nothing was taken from the day's counter either.
  clock_.at(kSundayInWindow);
  // After eleven refusals the first accepted order still gets 001, so a refused submission leaves
  // no gap in the numbers.
  EXPECT_EQ(place(staff_, threeBoxesAndMilk(olaya_))["reference_number"], "STO-REQ-20260426-001");
}

// The status is changed directly in the table to stand for a rejection. The second submission must
// still be refused, and its message has to name the reference of the order already there.
TEST_P(OrderCreateTest, OneOrderPerBranchTypeAndDayEvenAfterARejection) {
  clock_.at(kSundayInWindow);
  const Json first = place(staff_, threeBoxesAndMilk(olaya_));
  db().table("orders").update(first["id"], {{"status", "Rejected by Area Manager"}});
  try {
    submit(staff_, threeBoxesAndMilk(olaya_));
    ADD_FAILURE() << "a second order was placed";
  } catch (const ConflictError& e) {
    EXPECT_EQ(std::string(e.what()),
              "This branch already has a store order submitted today (STO-REQ-20260426-001). "
              "Only one per day is allowed.");
  }
  // The kitchen order of the same day is another matter.
  const OrderSubmission kitchen{.branchId = olaya_, .lines = {{croissant_, "12", false}}};
  EXPECT_NO_THROW(submit(staff_, kitchen, CK_ORDER_KIND));
  // The rejected store order and the kitchen order.
  EXPECT_EQ(ordersOf(olaya_), 2);
}

// Six identical submissions start together, and one must win. The other five must get the worded
// ConflictError: a bare DbError from the unique key is not caught here and would not be counted as
// a refusal.
TEST_P(OrderCreateTest, SubmissionsRacingForTheSameDayCreateOneOrder) {
  clock_.at(kSundayInWindow);
  // Atomic because the threads increment them concurrently.
  std::atomic<int> placed{0}, refused{0};
  onThreads(6, [&](int) {
    try {
      submit(staff_, threeBoxesAndMilk(olaya_));
      ++placed;
    } catch (const ConflictError& e) {
      EXPECT_THAT(e.what(), ::testing::StartsWith("This branch already has a store order"));
      ++refused;
    }
  });
  EXPECT_EQ(placed.load(), 1);
  EXPECT_EQ(refused.load(), 5);
  EXPECT_EQ(ordersOf(olaya_), 1);
}

// Writes rows through Records and not through submitOrder, so the workflow's own check is out of
// the picture and only the key can refuse. The key covers branch, order type and requested date.
TEST_P(OrderCreateTest, TheDatabaseKeepsTheDaysOrderUnique) {
  // Whatever a writer skips, the unique key holds: not for legacy orders.
  auto insert = [&](Json extra) {
    Json row = {{"branch_id", olaya_},
                {"order_type", "Store Order"},
                {"requested_date", "2026-04-26"},
                {"flow_version", "v2"}};
    if (extra.is_object()) row.update(extra);
    // Each row has its own transaction, so a refused insert does not take the first row with it.
    db().transact("t", [&](api::Records& r) { r.insert("orders", row); });
  };
  insert({});
  try {
    // A closed order still occupies the day; status plays no part in the key.
    insert({{"status", "Closed"}});
    ADD_FAILURE() << "a second order of the day was stored";
  } catch (const api::DbError& e) {
    EXPECT_EQ(e.code(), api::kUniqueViolation);
  }
  EXPECT_NO_THROW(insert({{"order_type", "Central Kitchen Order"}}));
  EXPECT_NO_THROW(insert({{"requested_date", "2026-04-27"}}));
  // Inserted twice on purpose. The first legacy row shows that it does not clash with the v2 row,
  // the second that legacy rows do not clash with each other.
  EXPECT_NO_THROW(insert({{"flow_version", nullptr}}));
  EXPECT_NO_THROW(insert({{"flow_version", nullptr}}));
}

TEST_P(OrderCreateTest, AnApprovedExceptionOpensTheGateForOneOrder) {
  clock_.at(kMondayEvening);
  // The exception is for the 28th, the delivery date of an order placed on Monday the 27th.
  const std::string forTomorrow = anException(olaya_, "2026-04-28");
  // Same branch and date but rejected, so it must neither open the gate nor be marked as used.
  const std::string spare = anException(olaya_, "2026-04-28", "Rejected");
  const Json order = place(staff_, threeBoxesAndMilk(olaya_));
  EXPECT_EQ(stored("orders", order["id"])["is_exception"], true);
  EXPECT_EQ(stored("exception_requests", forTomorrow)["used"], true);
  EXPECT_FALSE(stored("exception_requests", spare).contains("used"));

  // Tuesday evening: an ordering day, but outside the window, and the
  // exception is spent.
  clock_.at("2026-04-28T17:00:00Z");
  try {
    submit(staff_, threeBoxesAndMilk(olaya_));
    ADD_FAILURE() << "the exception served twice";
  } catch (const UserError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Orders can only be placed between 11:00 and 13:00 Saudi time.");
  }
  EXPECT_EQ(ordersOf(olaya_), 1);
}

// The exception fits the delivery date, but the ordinary gate is already open. The order is then
// not an exception order, and the approval is not spent on it.
TEST_P(OrderCreateTest, InsideTheWindowTheExceptionStaysForLater) {
  clock_.at(kSundayInWindow);
  const std::string exception = anException(olaya_, "2026-04-27");
  const Json order = place(staff_, threeBoxesAndMilk(olaya_));
  EXPECT_EQ(stored("orders", order["id"])["is_exception"], false);
  EXPECT_FALSE(stored("exception_requests", exception).contains("used"));
}

// Malqa lists this address among its area managers. The submission counts as that manager's review
// too: the order skips the pending state, and the reviewer, the time and a standard note are
// filled in at once.
TEST_P(OrderCreateTest, AnAreaManagersOwnOrderGoesStraightToTheStoreManager) {
  clock_.at(kSundayInWindow);
  const Json am = {{"email", "am@example.com"},
                   {"app_role", "area_manager"},
                   {"assigned_branch_ids", {olaya_, malqa_}}};
  auto done = submit(am, threeBoxesAndMilk(malqa_));
  EXPECT_TRUE(done.byAreaManager);
  const Json row = stored("orders", done.order["id"]);
  EXPECT_EQ(row["status"], "Pending Store Manager Review");
  EXPECT_EQ(row["area_manager_reviewed_by_email"], "am@example.com");
  EXPECT_EQ(row["area_manager_reviewed_at"], "2026-04-26T08:30:00.000Z");
  EXPECT_EQ(row["area_manager_notes"], "Auto-approved (submitted by Area Manager)");
  std::vector<std::string> events;
  for (const auto& e : row["status_timeline"]) events.push_back(e["status"]);
  // Compared with a staff order, the approval takes the place of the wait for the area manager,
  // and the store manager's review follows as a fourth event.
  EXPECT_THAT(events, ::testing::ElementsAre("Draft", "Submitted", "Approved by Area Manager",
                                             "Pending Store Manager Review"));
  EXPECT_EQ(row["status_timeline"][2]["notes"], "Auto-approved (submitted by Area Manager)");
  const auto audit = db().table("audit_log").filter({{"entity_id", done.order["id"]}});
  ASSERT_EQ(audit.size(), 1u);
  EXPECT_EQ(audit[0]["new_value_summary"],
            "2 line(s), delivery 2026-04-27 → Store Manager (auto-approved by AM)");
  const auto heard = notified(done.order["id"]);
  EXPECT_THAT(heard, ::testing::Contains("order_approved_by_area_manager am@example.com"));
  // Matches on the start of the text, so it rules out a pending-review notice to any recipient,
  // not just to this manager.
  EXPECT_THAT(heard, ::testing::Not(
                         ::testing::Contains(::testing::StartsWith("order_pending_area_manager"))));
}

// Runs the suite above once for each engine; without an instantiation the TEST_P bodies would not
// run.
HARVELLA_BOTH_ENGINES(OrderCreateTest);

}  // namespace
}  // namespace harvella::testing
