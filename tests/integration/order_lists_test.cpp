// The order lists, the fulfilment queue and the receipts read in SQL on both
// engines: the branch scope and the filters apply before the page limit, so
// no order the user may see drops out behind newer orders of other branches;
// the bulk run moves each order once, on its stored status, and skips what is
// not the user's, legacy orders and orders changed since the queue showed
// them.
#include "pages/orders/order_lists.h"

#include <gmock/gmock.h>

#include <atomic>

#include "api/records.h"
#include "base/errors.h"
#include "fixtures.h"
#include "lib/orders/order_flow.h"
#include "lib/orders/order_lines.h"
#include "workflow/order_actions.h"
#include "workflow/order_bulk.h"

namespace harvella::testing {
namespace {

using api::Records;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;
using workflow::BulkTarget;
namespace st = order_status;

// Fixture with two branches, Olaya and Malqa, and helpers that put orders straight into the table.
// Seeding goes past the workflow, so a test can start an order at whatever status it needs; only
// the step under test then runs through the real queries and actions. Results are read back from
// the database rather than taken from what was inserted.
class OrderListsTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // Returning here leaves both branch ids empty and does not by itself keep a test body from
    // running, so each body repeats the same check before it touches the database.
    if (!ready()) return;
    olaya_ = db().table("branches").create({{"name", "Olaya"}, {"code", "OLY"}})["id"];
    malqa_ = db().table("branches").create({{"name", "Malqa"}, {"code", "MLQ"}})["id"];
  }

  // Builds an order without storing it. Keys in extra replace the defaults whole: a "lines" passed
  // in takes the place of the default array, and a null value overwrites the default with null,
  // which is how the tests make legacy and untyped orders.
  Json anOrder(const std::string& branch, std::string_view status, Json extra = Json::object()) {
    // The counter starts at zero for each test, so its first order ends in 1001 and the second in
    // 1002. The search case for 1001 depends on that order being built first.
    const int n = ++seq_;
    Json o = {{"reference_number", "STO-REQ-20260426-" + std::to_string(1000 + n)},
              {"order_type", "Store Order"},
              {"flow_version", "v2"},
              {"branch_id", branch},
              {"branch_name", branch == olaya_ ? "Olaya" : "Malqa"},
              {"status", status},
              {"delivery_date", "2026-04-27"},
              {"lines", Json::array({{{"item_id", "milk"}, {"requested_qty", 2}}})},
              {"status_timeline", Json::array()}};
    o.update(extra);
    return o;
  }
  // Stores the rows in one transaction and hands back their ids in the order the stored rows are
  // returned. Tests use the position, as in mine[4], to tell the orders apart.
  std::vector<std::string> insert(std::vector<Json> rows) {
    auto stored = db().transact("seed", [&](Records& r) { return r.insertMany("orders", rows); });
    std::vector<std::string> ids;
    for (const auto& row : stored) ids.push_back(row["id"]);
    return ids;
  }
  std::string one(const std::string& branch, std::string_view status, Json extra = Json::object()) {
    return insert({anOrder(branch, status, std::move(extra))})[0];
  }
  // Runs a query built by the page code in a read-only unit, so the test covers the SQL filter,
  // the total and the page cut together.
  api::Page page(std::string_view table, const api::ListQuery& q) {
    return db().readOnly("page", [&](Records& r) { return r.page(table, q); });
  }
  std::vector<std::string> ids(const api::Page& p) {
    std::vector<std::string> out;
    for (const auto& row : p.rows) out.push_back(row["id"]);
    return out;
  }
  // The result of the lookup is dereferenced unchecked, so the id must belong to a stored order.
  Json order(const std::string& id) { return *db().table("orders").get(id); }
  // Returns just the statuses of the timeline, oldest first as stored; seeded orders start with an
  // empty one, so what shows up here was added by the action under test.
  std::vector<std::string> timeline(const std::string& id) {
    std::vector<std::string> out;
    // The order is kept in a named variable because the loop below refers into it; looping over a
    // member of the temporary would leave a dangling reference.
    const Json stored = order(id);
    for (const auto& e : stored["status_timeline"]) out.push_back(e["status"]);
    return out;
  }
  // Gives each target the same shown status, the one the queue page is supposed to have displayed
  // when the user ticked the orders.
  workflow::BulkOutcome bulk(const Json& user, BulkAction a, const std::vector<std::string>& ids,
                             const std::string& shown = "") {
    std::vector<BulkTarget> targets;
    for (const auto& id : ids) targets.push_back({.id = id, .shownStatus = shown});
    return workflow::runBulkAction(db(), user, a, targets);
  }

  std::string olaya_, malqa_;
  int seq_ = 0;
};

// If the page limit were applied before the branch scope, the newest page would hold Malqa orders
// alone and Olaya would see an empty list. Both the totals and the ids are checked, since a right
// total can come with the wrong rows.
TEST_P(OrderListsTest, ABranchSeesItsOrdersPastTheChainsNewestThreeHundred) {
  if (!ready()) return;
  // Olaya's orders first, then 320 newer ones of Malqa.
  std::vector<Json> older;
  for (int i = 0; i < 4; ++i) older.push_back(anOrder(olaya_, st::kOutForDelivery));
  older.push_back(anOrder(olaya_, st::kPreparing));
  const auto mine = insert(older);
  std::vector<Json> newer;
  // Alternating statuses give Malqa 160 newer orders of each kind, so the receipts query has as
  // many rows to wade through as the preparing ones in the queue.
  for (int i = 0; i < 320; ++i)
    newer.push_back(anOrder(malqa_, i % 2 ? st::kPreparing : st::kOutForDelivery));
  insert(newer);

  const Json staff = aUser("branch_staff", {olaya_});
  const api::Page list = page("orders", web::orderListQuery(staff, "Store Order", {}));
  EXPECT_EQ(list.total, 5);
  EXPECT_THAT(ids(list), UnorderedElementsAre(mine[0], mine[1], mine[2], mine[3], mine[4]));

  // Four, not five: Olaya's preparing order has not left yet and is nothing to receive.
  const api::Page receipts = page("orders", web::receiptOrdersQuery(staff));
  EXPECT_EQ(receipts.total, 4);

  const Json am = aUser("area_manager", {olaya_});
  EXPECT_THAT(ids(page("orders", web::fulfillmentQuery(am, web::QueueTab::All, 1))),
              UnorderedElementsAre(mine[0], mine[1], mine[2], mine[3], mine[4]));

  // Everyone else pages through all of it, 50 at a time.
  const Json admin = aUser("admin");
  web::OrderListFilters last;
  // With 325 orders at 50 a page, six pages hold 300 and the seventh the last 25.
  last.page = 7;
  const api::Page tail = page("orders", web::orderListQuery(admin, "Store Order", last));
  EXPECT_EQ(tail.total, 325);
  EXPECT_EQ(tail.rows.size(), 25u);
  // A user without branches sees nothing rather than everything.
  EXPECT_EQ(page("orders", web::orderListQuery(aUser("branch_staff"), "Store Order", {})).total, 0);
}

// The seed holds 125 store orders: 3 preparing and 1 closed at Olaya, then 1 with a variance and
// 120 plain closed ones at Malqa. The single kitchen order has to stay out of every total below.
TEST_P(OrderListsTest, FiltersApplyInSqlBeforeThePage) {
  if (!ready()) return;
  std::vector<Json> rows;
  for (int i = 0; i < 3; ++i) rows.push_back(anOrder(olaya_, st::kPreparing));
  rows.push_back(
      anOrder(malqa_, st::kClosed,
              {{"has_variance", true}, {"variance_summary", {{"summary_text", "1 short"}}}}));
  rows.push_back(anOrder(olaya_, st::kClosed, {{"has_variance", false}}));
  // This one is closed and at Olaya, so it would push the branch case from 4 to 5 and the branch
  // name search from 1 to 2 if the order type were ignored.
  rows.push_back(anOrder(olaya_, st::kClosed, {{"order_type", "Central Kitchen Order"}}));
  for (int i = 0; i < 120; ++i) rows.push_back(anOrder(malqa_, st::kClosed));
  const auto stored = insert(rows);

  const Json admin = aUser("admin");
  struct Case {
    const char* name;
    web::OrderListFilters f;
    int64_t total;
  };
  // The branch case counts 3 preparing plus 1 closed order. The reference search has spaces around
  // it and lower-case letters, and still finds the first order built, whose number is 1001; the
  // 126 references run to 1126, so no other contains it. In the last case the variance flag alone
  // separates one Malqa order from the 120 others.
  const Case cases[] = {
      {"status behind 120 newer closed orders", {.status = "Preparing"}, 3},
      {"an unknown status is no filter", {.status = "Nonsense"}, 125},
      {"variance only", {.variance = true}, 1},
      {"branch", {.branch = olaya_}, 4},
      {"search by reference, case-blind", {.q = " sto-req-20260426-1001 "}, 1},
      {"search by branch name", {.q = "OLAYA", .status = "Closed"}, 1},
      {"filters combine", {.status = "Closed", .branch = malqa_, .variance = true}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(page("orders", web::orderListQuery(admin, "Store Order", c.f)).total, c.total);
  }
  // A branch filter outside the user's scope shows nothing.
  EXPECT_EQ(page("orders", web::orderListQuery(aUser("branch_manager", {olaya_}), "Store Order",
                                               {.branch = malqa_}))
                .total,
            0);
  // The variance badge counts the type in scope.
  auto count = [&](const Json& user) {
    return db().readOnly("count", [&](Records& r) {
      return r.count("orders", web::varianceCountQuery(user, "Store Order"));
    });
  };
  EXPECT_EQ(count(admin), 1);
  EXPECT_EQ(count(aUser("branch_staff", {olaya_})), 0);
}

// The first five orders serve the queue checks and the later ones the receipts. That order
// matters, because orders out for delivery also belong in the queue, as the first test shows, and
// would change the expected lists if they were added sooner.
TEST_P(OrderListsTest, TheQueueShowsEachSideItsTypesAndTheReceiptsTheirBranch) {
  if (!ready()) return;
  const std::string store = one(olaya_, st::kPreparing);
  const std::string kitchen =
      one(olaya_, st::kPreparing, {{"order_type", "Central Kitchen Order"}});
  // An order without a type is handled as a kitchen order: it appears for kitchen staff and in the
  // kitchen tab, and not for store staff.
  const std::string untyped = one(olaya_, st::kPreparing, {{"order_type", nullptr}});
  // This closed order and the rejected one after it are finished, so neither may turn up in the
  // queues below, not even for the admin.
  one(olaya_, st::kClosed);
  one(olaya_, st::kRejectedByAreaManager);

  auto queue = [&](const Json& user, web::QueueTab tab = web::QueueTab::All) {
    return ids(page("orders", web::fulfillmentQuery(user, tab, 1)));
  };
  EXPECT_THAT(queue(aUser("ck_staff")), UnorderedElementsAre(kitchen, untyped));
  EXPECT_THAT(queue(aUser("store_staff")), ElementsAre(store));
  EXPECT_THAT(queue(aUser("store_manager")), UnorderedElementsAre(store, kitchen, untyped));
  EXPECT_THAT(queue(aUser("admin"), web::QueueTab::Store), ElementsAre(store));
  EXPECT_THAT(queue(aUser("admin"), web::QueueTab::Kitchen),
              UnorderedElementsAre(kitchen, untyped));
  // Branch staff get an empty queue even for their own branch, while the area manager gets one
  // because the orders here are all Olaya's and the scope is Malqa.
  EXPECT_THAT(queue(aUser("branch_staff", {olaya_})), ElementsAre());
  EXPECT_THAT(queue(aUser("area_manager", {malqa_})), ElementsAre());

  const std::string outForDelivery = one(olaya_, st::kOutForDelivery);
  // A null flow version marks the order as legacy. Its dispatched status counts as on the way,
  // just as out for delivery does in the newer flow, so the branch can receive both.
  const std::string legacy = one(olaya_, st::kDispatched, {{"flow_version", nullptr}});
  // On its way too, but to Malqa; it must not reach the receipts of Olaya's staff.
  one(malqa_, st::kOutForDelivery);
  // Direction decides who receives a transfer. This one goes to Olaya and is listed; the next has
  // the same status but leaves Olaya, so matching on either branch column would wrongly show two.
  const std::string incoming = db().table("transfers")
                                   .create({{"reference_number", "TRF-20260426-001"},
                                            {"from_branch_id", malqa_},
                                            {"from_branch_name", "Malqa"},
                                            {"to_branch_id", olaya_},
                                            {"status", "In Transit"}})["id"];
  db().table("transfers")
      .create({{"reference_number", "TRF-20260426-002"},
               {"from_branch_id", olaya_},
               {"to_branch_id", malqa_},
               {"status", "In Transit"}});
  const Json staff = aUser("branch_staff", {olaya_});
  EXPECT_THAT(ids(page("orders", web::receiptOrdersQuery(staff))),
              UnorderedElementsAre(outForDelivery, legacy));
  EXPECT_THAT(ids(page("transfers", web::incomingTransfersQuery(staff))), ElementsAre(incoming));
}

// One approval writes two timeline entries, the decision and the review that follows, and the
// order rests on the second. Stopping there is the point: the bulk run must not carry on into the
// store manager's step.
TEST_P(OrderListsTest, BulkApprovalByTheAreaManagerLeavesTheStoreManagerReviewToDo) {
  if (!ready()) return;
  const std::string id = one(olaya_, st::kPendingAreaManagerReview);
  const Json am = aUser("area_manager", {olaya_}, "am@x.test");
  const auto out = bulk(am, BulkAction::Approve, {id}, std::string(st::kPendingAreaManagerReview));
  EXPECT_EQ(out.updated, 1);
  EXPECT_EQ(out.skipped, 0);
  const Json stored = order(id);
  EXPECT_EQ(stored["status"], st::kPendingStoreManagerReview);
  EXPECT_THAT(timeline(id),
              ElementsAre(st::kApprovedByAreaManager, st::kPendingStoreManagerReview));
  EXPECT_EQ(stored["area_manager_reviewed_by_email"], "am@x.test");

  const auto audit = db().table("audit_log").list("created_at", 0);
  // Fatal on a mismatch, because the next lines read the first row. Exactly one row also shows
  // that the two timeline entries make a single audit record.
  ASSERT_EQ(audit.size(), 1u);
  EXPECT_EQ(audit[0]["module"], "fulfillment");
  EXPECT_EQ(audit[0]["action"], "bulk_approve");
  EXPECT_EQ(audit[0]["entity_id"], id);
  EXPECT_EQ(audit[0]["new_value_summary"], st::kPendingStoreManagerReview);

  // The store manager then reviews it on the order page.
  const Json sm = aUser("store_manager");
  workflow::OrderActionContext ctx{.db = db(), .user = sm};
  // Passing the pending status as the expected one proves that the bulk run left the order in a
  // state the order page accepts.
  const auto done =
      workflow::approveAsStoreManager(ctx, id, std::string(st::kPendingStoreManagerReview), {});
  EXPECT_EQ(done.order["status"], st::kApprovedByStoreManager);
}

// A refused order is counted as skipped rather than raising an error, so one bad id does not stop
// the others in the same run. Status, timeline and audit log are each checked, since any of them
// could be written without the rest.
TEST_P(OrderListsTest, OrdersTheUserMayNotMoveAreSkippedAndNothingIsWritten) {
  if (!ready()) return;
  const std::vector<std::string> pending =
      insert({anOrder(olaya_, st::kPendingStoreManagerReview),
              anOrder(olaya_, st::kPendingStoreManagerReview),
              anOrder(olaya_, st::kPendingStoreManagerReview)});
  const auto out = bulk(aUser("store_staff"), BulkAction::Approve, pending);
  EXPECT_EQ(bulkResultText(out.updated, out.skipped), "0 order(s) updated \xC2\xB7 3 skipped");
  for (const auto& id : pending) {
    EXPECT_EQ(order(id)["status"], st::kPendingStoreManagerReview);
    EXPECT_TRUE(timeline(id).empty());
  }
  EXPECT_TRUE(db().table("audit_log").list("created_at", 0).empty());

  // Posted ids are only a wish: a kitchen order for store staff, an unknown
  // id, a repeated id.
  const std::string kitchen =
      one(olaya_, st::kPreparing, {{"order_type", "Central Kitchen Order"}});
  const std::string mine = one(olaya_, st::kPreparing);
  // Four ids go in but the counts add up to three: one updated, two skipped (the kitchen order and
  // the unknown id). The repeated id is counted once, as updated, and its second mention is not
  // reported as a skip. From here on the local name hides the fixture's ready().
  const auto ready =
      bulk(aUser("store_staff"), BulkAction::MarkReady, {kitchen, "no-such-order", mine, mine});
  EXPECT_EQ(ready.updated, 1);
  EXPECT_EQ(ready.skipped, 2);
  EXPECT_EQ(order(kitchen)["status"], st::kPreparing);
  EXPECT_EQ(order(mine)["status"], st::kReadyForPickup);
}

// The steps share one submitted order and depend on their sequence: the area manager's attempt has
// to leave it at submitted, or the store manager's approval further down would have nothing to
// approve.
TEST_P(OrderListsTest, LegacyOrdersAreSkippedExceptTheWarehouseApprovalOfASubmittedOne) {
  if (!ready()) return;
  const Json legacy = {{"flow_version", nullptr}};
  const std::string submitted = one(olaya_, st::kSubmitted, legacy);
  const std::string approved = one(olaya_, st::kApproved, legacy);
  const std::string preparing = one(olaya_, st::kPreparing, legacy);

  EXPECT_EQ(bulk(aUser("area_manager", {olaya_}), BulkAction::Approve, {submitted}).skipped, 1);
  EXPECT_EQ(order(submitted)["status"], st::kSubmitted);
  // Even the admin, who is not limited by branch, cannot move these in bulk; it is the missing
  // flow version that rules them out, not the role.
  EXPECT_EQ(bulk(aUser("admin"), BulkAction::MarkReady, {approved, preparing}).skipped, 2);
  EXPECT_EQ(order(approved)["status"], st::kApproved);
  EXPECT_EQ(order(preparing)["status"], st::kPreparing);

  EXPECT_EQ(bulk(aUser("store_manager"), BulkAction::Approve, {submitted}).updated, 1);
  // The legacy order lands on plain approved, not on the store manager's approval status of the
  // newer flow, so the legacy steps still recognise it.
  EXPECT_EQ(order(submitted)["status"], st::kApproved);
  // The legacy flow goes on from there.
  EXPECT_TRUE(canLegacyMarkReadyForDispatch(aUser("store_staff"), order(submitted)));
}

TEST_P(OrderListsTest, ABulkRunNeverRepeatsAStepTakenOnTheOrderPage) {
  if (!ready()) return;
  const Json admin = aUser("admin");
  // The queue showed the area manager's review; meanwhile it was approved
  // on the order page. The bulk run does not go on to the warehouse review.
  const std::string stale = one(olaya_, st::kPendingAreaManagerReview,
                                {{"lines", Json::array({{{"item_id", "milk"},
                                                         {"item_code", "M"},
                                                         {"name_en", "Milk"},
                                                         {"unit", "Pcs"},
                                                         {"requested_qty", 2}}})}});
  workflow::OrderActionContext ctx{.db = db(), .user = admin};
  workflow::approveAsAreaManager(ctx, stale, std::string(st::kPendingAreaManagerReview), {});
  // The admin may approve both reviews, so permission would not stop this second approval. What
  // stops it is the shown status, area manager's review, no longer matching the stored one, store
  // manager's review.
  const auto out =
      bulk(admin, BulkAction::Approve, {stale}, std::string(st::kPendingAreaManagerReview));
  EXPECT_EQ(out.skipped, 1);
  EXPECT_EQ(order(stale)["status"], st::kPendingStoreManagerReview);

  // Racing: the order page's "ready" against the bulk "Mark ready".
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string id = one(olaya_, st::kPreparing);
    std::atomic<int> wins{0};
    onThreads(2, [&](int i) {
      // Losing is a normal outcome on either side, but it is reported differently: the order page
      // throws a conflict, which is swallowed here, and the bulk run returns zero updated.
      if (i == 0) {
        try {
          workflow::markReadyForPickup(ctx, id, std::string(st::kPreparing));
          ++wins;
        } catch (const ConflictError&) {
        }
      } else {
        const std::string shown = round % 2 ? std::string(st::kPreparing) : "";
        wins += bulk(admin, BulkAction::MarkReady, {id}, shown).updated;
      }
    });
    EXPECT_EQ(wins.load(), 1);
    // One win could still hide a double write; a single timeline entry shows that the step was
    // stored once.
    EXPECT_THAT(timeline(id), ElementsAre(st::kReadyForPickup));
  }
}

// The add-item dialog searches in SQL with addItemFilter and the add checks
// the chosen item with eligibleForAddItem: the two forms of the rule agree.
TEST_P(OrderListsTest, TheAddItemFilterAndTheItemCheckAgree) {
  if (!ready()) return;
  // The rows cover each source with active set, cleared and left out, plus an item with no source
  // at all. The left-out flag is the delicate case, since SQL has to treat a missing value as
  // active just as the check does.
  const Json catalog[] = {
      {{"item_code", "ST-1"}, {"source_type", "Store"}, {"active", true}},
      {{"item_code", "CK-1"}, {"source_type", "Central Kitchen"}, {"active", true}},
      {{"item_code", "BT-1"}, {"source_type", "Both"}, {"active", true}},
      {{"item_code", "BT-2"}, {"source_type", "Both"}},  // active by default
      {{"item_code", "BT-3"}, {"source_type", "Both"}, {"active", false}},
      {{"item_code", "ST-2"}, {"source_type", "Store"}, {"active", false}},
      {{"item_code", "XX-1"}},
  };
  for (const auto& item : catalog) items().create(item);
  // Sorted by code like the SQL select below, so the two result lists can be compared position by
  // position.
  const std::vector<Json> stored = items().list("item_code", 0);
  for (const std::string source : {"Store", "Central Kitchen"}) {
    std::vector<std::string> bySql, byCheck;
    db().readOnly("t", [&](Records& r) {
      for (const auto& i : r.select("items", {.where = addItemFilter(source), .sort = "item_code"}))
        bySql.push_back(i["item_code"]);
      return 0;
    });
    for (const auto& i : stored)
      if (eligibleForAddItem(i, source)) byCheck.push_back(i["item_code"]);
    EXPECT_EQ(bySql, byCheck) << source;
    // Two empty lists would agree as well, so these checks make sure that items for both sources
    // are really found.
    EXPECT_THAT(bySql, ::testing::Contains("BT-1")) << source;
    EXPECT_THAT(bySql, ::testing::Contains("BT-2")) << source;
  }
}

// Fields the action should not touch must come back exactly as they were, above all the lines,
// whose quantities a careless rewrite could round or reformat.
TEST_P(OrderListsTest, ABulkApprovalWritesStatusTimelineAndReviewerOnly) {
  if (!ready()) return;
  // Lines as a submission and a review store them: fractions, packs, Arabic.
  const Json lines = Json::array({{{"item_id", "milk"},
                                   {"name_ar", "حليب"},
                                   {"requested_qty", 2.5},
                                   {"is_packed", false},
                                   {"ordered_in_packs", false}},
                                  {{"item_id", "box"},
                                   {"requested_qty", 120},
                                   {"pack_qty", 3},
                                   {"is_packed", true},
                                   {"pack_unit", "Box"},
                                   {"pieces_per_pack", 40},
                                   {"area_manager_qty", 80}}});
  const Json admin = aUser("admin", {}, "admin@x.test");
  for (auto status : {st::kPendingAreaManagerReview, st::kPendingStoreManagerReview}) {
    SCOPED_TRACE(std::string(status));
    const std::string id = one(olaya_, status, {{"lines", lines}});
    // Read from the database, not taken from the seed, so anything the insert adds or changes is
    // already part of the comparison.
    Json before = order(id);
    ASSERT_EQ(bulk(admin, BulkAction::Approve, {id}).updated, 1);
    Json after = order(id);
    // The fields either approval may write are taken out of both copies. Erasing a missing key
    // does nothing, so one list serves both reviews.
    for (const char* written : {"status", "status_timeline", "updated_at", "updated_date",
                                "area_manager_reviewed_by_email", "area_manager_reviewed_at",
                                "reviewed_by_email", "reviewed_at"}) {
      before.erase(written);
      after.erase(written);
    }
    // The serialized text is compared because equality of JSON values treats 120 and 120.0 as the
    // same number; as text they differ, so a changed number type shows up too.
    EXPECT_EQ(before.dump(), after.dump());
  }
}

// Parameterized tests do not run until they are instantiated; this gives each test above a run on
// each engine.
HARVELLA_BOTH_ENGINES(OrderListsTest);

}  // namespace
}  // namespace harvella::testing
