// Every create of a record under its form's one-time key, on both engines:
// the same key posted again, or several times at once, creates one record and
// answers each post with it; its audit line and notices are written once; a
// new key creates another record.
#include "workflow/create_once.h"

#include <gmock/gmock.h>

#include <atomic>
#include <mutex>
#include <set>

#include "api/form_keys.h"
#include "api/records.h"
#include "base/errors.h"
#include "fixtures.h"
#include "services/stock_posting.h"
#include "workflow/exception_requests.h"
#include "workflow/order_create.h"
#include "workflow/transfer_actions.h"
#include "workflow/transfer_exceptions.h"
#include "workflow/waste_actions.h"

namespace harvella::testing {
namespace {

// Drives five kinds of create through one test body by wrapping each in a CreateCase whose closure
// posts a given key. SetUp pins the clock and seeds the branches, the item, the stock and the
// staff user that the closures use. The first test posts one key in sequence, another from five
// threads and a third once, counting rows in the record's table and in audit_log as it goes. The
// second follows a repeated post after its record was changed and then deleted.
constexpr const char* kSundayInWindow = "2026-04-26T08:30:00Z";  // 11:30 in Riyadh

// One create as its screen posts it: the record's table and the post, which
// returns the id of the record it answers with. `round` picks one of the
// fixture's branches for creates that allow one record per branch and day.
struct CreateCase {
  // Used only to label failures through SCOPED_TRACE.
  const char* name;
  // The table whose row count shows how many records the posts left behind.
  const char* table;
  std::function<std::string(const std::string& key, int round)> post;
};

class CreateOnceTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // Returning here does not stop the test body, so each test asks ready() again before it
    // touches the database.
    if (!ready()) return;
    clock_.at(kSundayInWindow);
    // The order matters: the tests reach these branches by index, with Olaya at 0, Malqa at 1 and
    // Khobar at 2.
    for (const auto& [name, code] :
         {std::pair{"Olaya", "OLY"}, {"Malqa", "MLQ"}, {"Khobar", "KHB"}})
      branches_.push_back(db().table("branches")
                              .create({{"name", name},
                                       {"code", code},
                                       {"active", true},
                                       {"allowed_store_order_days", {0, 2}},
                                       {"area_manager_emails", {"am@x.test"}}})["id"]);
    milk_ = items().create({{"item_code", "ST-0002"},
                            {"name_en", "Milk"},
                            {"unit", "Pcs"},
                            {"source_type", "Store"},
                            {"active", true}})["id"];
    // Stock goes in as a movement through applyStockMovements. Fifty pieces are ample: three
    // transfers of 2 and three waste reports of 1 come to 9.
    db().transact("seed.stock", [&](api::Records& r) {
      stock::StockMovement m;
      m.branch_id = branches_[0];
      m.item_id = milk_;
      m.movement_type = "Adjustment Increase";
      m.quantity = 50;
      m.direction = stock::Direction::In;
      stock::applyStockMovements(r, {m});
    });
    // Assigned to the first branch alone, which is why the waste reports are posted for that
    // branch in every round.
    staff_ = aUser("branch_staff", {branches_[0]}, "bs@x.test");
  }

  // The upload check is a prefix test, since rfind from position 0 can match only at the start.
  // The photo paths in the creates begin with /storage/ to satisfy it.
  workflow::StepContext as(const Json& user) {
    return {.db = db(), .user = user, .isOwnUpload = [](const std::string& url) {
              return url.rfind("/storage/", 0) == 0;
            }};
  }

  std::vector<CreateCase> creates() {
    // Local copies, because the closures capture them by value and are called after this method
    // has returned. The fixture behind the captured this lives until the test ends.
    const std::string olaya = branches_[0], malqa = branches_[1];
    return {
        {"transfer", "transfers",
         [=, this](const std::string& key, int) -> std::string {
           return workflow::createTransfer(as(admin_), {.from_branch_id = olaya,
                                                        .to_branch_id = malqa,
                                                        .lines = {{milk_, 2}},
                                                        .photo_url = "/storage/d.jpg",
                                                        .form_key = key})
               .transfer["id"];
         }},
        {"waste report", "waste",
         [=, this](const std::string& key, int) -> std::string {
           return workflow::submitWaste(as(staff_), {.branchId = olaya,
                                                     .lines = {{.itemId = milk_,
                                                                .quantity = "1",
                                                                .reason = "Damaged",
                                                                .description = "",
                                                                .photoUrl = "/storage/w.jpg"}},
                                                     .formKey = key})
               .waste["id"];
         }},
        {"exception request", "exception_requests",
         [=, this](const std::string& key, int) -> std::string {
           return workflow::submitExceptionRequest(db(), admin_,
                                                   {.branch_id = olaya,
                                                    .requested_for_date = "2026-04-28",
                                                    .reason = "Event",
                                                    .form_key = key})["id"];
         }},
        {"transfer exception", "transfer_exceptions",
         [=, this](const std::string& key, int) -> std::string {
           return workflow::submitTransferException(db(), admin_,
                                                    {.from_branch_id = olaya,
                                                     .to_branch_id = malqa,
                                                     .reason = "Short",
                                                     .form_key = key})["id"];
         }},
        // One store order per branch and day: each round orders for another.
        {"store order", "orders",
         [this](const std::string& key, int round) -> std::string {
           // Reads the branch at call time. Rounds 0 to 2 are valid, and at() throws for a larger
           // one rather than reading past the end.
           return workflow::submitOrder(as(admin_), STORE_ORDER_KIND,
                                        {.branchId = branches_.at(round),
                                         .lines = {{milk_, "2", false}},
                                         .notes = "",
                                         .formKey = key})
               .order["id"];
         }},
    };
  }

  // An empty filter counts the whole table.
  int64_t count(const std::string& table, const Json& where = Json::object()) {
    return db().readOnly("count", [&](api::Records& r) { return r.count(table, where); });
  }

  TestClock clock_;
  std::vector<std::string> branches_;
  std::string milk_;
  Json staff_;
  // Initialised while the fixture is constructed, before SetUp runs. staff_ cannot be, as it needs
  // a branch id.
  const Json admin_ = aUser("admin");
};

TEST_P(CreateOnceTest, AKeyCreatesOneRecordHoweverOftenItIsPosted) {
  if (!ready()) return;
  // The cases share one database and the totals 1, 2 and 3 are absolute. They hold only while
  // every case has a table of its own that SetUp leaves empty.
  for (const CreateCase& c : creates()) {
    SCOPED_TRACE(c.name);
    // Posted twice, one after the other.
    const std::string key = api::newFormKey();
    const std::string first = c.post(key, 0);
    EXPECT_EQ(c.post(key, 0), first);
    EXPECT_EQ(count(c.table), 1);
    // Filtered by the record's id, because the earlier cases also write to the audit log.
    EXPECT_EQ(count("audit_log", {{"entity_id", first}}), 1) << "the effects ran again";

    // Posted five times at once: one record, every post answered with it.
    const std::string racing = api::newFormKey();
    // The mutex guards the set, which the five threads fill together; the failure counter is
    // atomic and needs no lock.
    std::mutex mu;
    std::set<std::string> answers;
    std::atomic<int> failures{0};
    onThreads(5, [&](int) {
      // Caught inside the thread's work so that a failed post is reported with its own message and
      // counted.
      try {
        // Round 1 takes the second branch, because the first already has its store order for the
        // day.
        const std::string id = c.post(racing, 1);
        std::lock_guard lock(mu);
        answers.insert(id);
      } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
        ++failures;
      }
    });
    EXPECT_EQ(failures.load(), 0);
    // An ASSERT, since the lines below dereference begin(), which is invalid on an empty set.
    ASSERT_EQ(answers.size(), 1u);
    // The second key must not be answered with the first key's record.
    EXPECT_NE(*answers.begin(), first);
    EXPECT_EQ(count(c.table), 2);
    EXPECT_EQ(count("audit_log", {{"entity_id", *answers.begin()}}), 1);

    // Another form creates another record.
    EXPECT_NE(c.post(api::newFormKey(), 2), first);
    EXPECT_EQ(count(c.table), 3);
  }
}

TEST_P(CreateOnceTest, ARepeatAnswersWithTheRecordAsItStandsOrSaysItIsGone) {
  if (!ready()) return;
  const std::string key = api::newFormKey();
  const auto first =
      workflow::submitWaste(as(staff_), {.branchId = branches_[0],
                                         .lines = {{milk_, "1", "Damaged", "", "/storage/w.jpg"}},
                                         .formKey = key});
  // Writes the status straight to the table, so the change comes from outside the create and the
  // repeat has to read the row afresh to see it.
  db().table("waste").update(first.waste["id"], {{"status", "Rejected by Area Manager"}});
  const auto again =
      workflow::submitWaste(as(staff_), {.branchId = branches_[0],
                                         .lines = {{milk_, "1", "Damaged", "", "/storage/w.jpg"}},
                                         .formKey = key});
  EXPECT_TRUE(again.repeated);
  EXPECT_FALSE(first.repeated);
  // The toast is the one from the first post even though the waste report has been rejected since.
  EXPECT_EQ(again.toast, first.toast);
  EXPECT_EQ(again.waste["status"], "Rejected by Area Manager");

  // Deleting the record does not free its key: posting it again raises a conflict instead of
  // creating a replacement.
  db().table("waste").remove(first.waste["id"]);
  EXPECT_THROW(
      workflow::submitWaste(as(staff_), {.branchId = branches_[0],
                                         .lines = {{milk_, "1", "Damaged", "", "/storage/w.jpg"}},
                                         .formKey = key}),
      ConflictError);
}

HARVELLA_BOTH_ENGINES(CreateOnceTest);

}  // namespace
}  // namespace harvella::testing
