// Transfers on both engines: one transfer from creation to receipt, refusals
// that write nothing, stock that moves exactly once under racing and retried
// receipts, references that stay unique, and exceptions that unlock one
// transfer only.
#include "workflow/transfer_actions.h"

#include <gmock/gmock.h>

#include "base/errors.h"
#include "fixtures.h"
#include "lib/transfers/transfer_flow.h"
#include "services/stock_posting.h"
#include "workflow/transfer_exceptions.h"

namespace harvella::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using workflow::TransferActionContext;
namespace ts = transfer_status;

// A stock adjustment of one item at one branch.
stock::StockMovement adjustment(const std::string& branch, const std::string& item, double qty) {
  // The sign of qty picks both the movement type and the direction, while the stored quantity
  // stays unsigned. An adjustment of -65 becomes an "Adjustment Decrease" going Out with quantity
  // 65; zero would count as an increase.
  stock::StockMovement m;
  m.branch_id = branch;
  m.item_id = item;
  m.movement_type = qty < 0 ? "Adjustment Decrease" : "Adjustment Increase";
  m.quantity = qty < 0 ? -qty : qty;
  m.direction = qty < 0 ? stock::Direction::Out : stock::Direction::In;
  return m;
}

// The fixture works with two related branches and one outsider: the area manager covers src_ and
// dst_ but not far_, so a transfer to far_ is the one that needs an exception. The source starts
// with 10 milk and 100 cups, and the expected stock figures in the tests are worked out from these
// two numbers.
class TransferActionsTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // Returning here does not stop the test body, so each test repeats the ready() check before it
    // touches the database.
    if (!ready()) return;
    auto branches = db().table("branches");
    src_ = branches.create({{"name", "Olaya"}, {"code", "OLY"}, {"active", true}})["id"];
    dst_ = branches.create({{"name", "Malqa"}, {"code", "MLQ"}, {"active", true}})["id"];
    far_ = branches.create({{"name", "Khobar"}, {"code", "KHB"}, {"active", true}})["id"];
    // The code differs from the name ("milk-code" against "milk"), so a test can tell which of the
    // two a message or a stored line carries.
    for (const auto& key : {"milk", "cups"})
      items_[key] = items().create({{"item_code", std::string(key) + "-code"},
                                    {"name_en", key},
                                    {"unit", "Pcs"},
                                    {"source_type", "Store"},
                                    {"active", true}})["id"];
    // The opening stock is posted through the stock service. adjustment() sets no reference, so
    // these movements do not count in ledgerRows() of a transfer.
    db().transact("seed.stock", [&](api::Records& r) {
      stock::applyStockMovements(
          r, {adjustment(src_, items_["milk"], 10), adjustment(src_, items_["cups"], 100)});
    });
    areaManager_ = aUser("area_manager", {src_, dst_}, "am@x.test");
    db().table("users").create(areaManager_);
    db().table("drivers").create(
        {{"email", "dana@x.test"}, {"full_name", "Dana"}, {"active", true}});
  }

  // Builds a context for whichever user acts next, so one test can switch actors from step to
  // step. Searching with rfind from position 0 makes the upload check a test for the prefix: a
  // foreign address that merely contains the path further on does not pass.
  TransferActionContext as(const Json& user) {
    return {.db = db(), .user = user, .isOwnUpload = [](const std::string& url) {
              return url.rfind("/storage/v1/object/public/uploads/", 0) == 0;
            }};
  }
  // Uses the same prefix that isOwnUpload accepts in as(), so these addresses pass the photo
  // check.
  static std::string photo(const std::string& name) {
    return "/storage/v1/object/public/uploads/" + name;
  }

  // An empty list stands for the default of 6 milk and 80 cups, so a transfer without lines cannot
  // be tried through this helper; the creation test calls createTransfer itself. The padded note
  // is there to show that notes are trimmed.
  std::string create(const Json& user, std::vector<workflow::NewTransferLine> lines = {}) {
    if (lines.empty()) lines = {{items_["milk"], 6}, {items_["cups"], 80}};
    return workflow::createTransfer(as(user), {.from_branch_id = src_,
                                               .to_branch_id = dst_,
                                               .lines = lines,
                                               .photo_url = photo("d.jpg"),
                                               .notes = " handle with care "})
        .transfer["id"];
  }

  // A transfer carried and picked up, waiting for the destination.
  std::string inTransit(double milk = 6, double cups = 80) {
    // Each step passes an empty expected status, which leaves out the comparison with what a page
    // showed. The approval repeats the requested lines unchanged, so it needs no note. The stock
    // has not moved yet when the id is returned.
    const std::string id = create(sourceStaff_, {{items_["milk"], milk}, {items_["cups"], cups}});
    workflow::approveTransfer(as(areaManager_), id, "",
                              {.lines = {{items_["milk"], milk}, {items_["cups"], cups}}});
    workflow::driverWillDeliver(as(areaManager_), id, "", "dana@x.test");
    workflow::startPreparingTransfer(as(sourceStaff_), id, "");
    workflow::markTransferReady(as(sourceStaff_), id, "");
    workflow::confirmTransferPickup(as(driver_), id, "", photo("p.jpg"), "");
    return id;
  }

  // Reads the stored row afresh on each call and dereferences the result unchecked, so the id must
  // exist.
  Json transfer(const std::string& id) { return *db().table("transfers").get(id); }
  // A branch that never held the item has no row and reads as 0, as the destination does before
  // its first receipt.
  double stockOf(const std::string& branch, const std::string& item) {
    auto rows = db().table("branch_stock").filter({{"branch_id", branch}, {"item_id", item}});
    return rows.empty() ? 0 : rows[0]["current_stock"].get<double>();
  }
  // A line that is received writes two rows, one out of the source and one into the destination:
  // one line gives 2 and two lines give 4.
  size_t ledgerRows(const std::string& id) {
    return db().table("stock_ledger").filter({{"reference_id", id}}).size();
  }
  std::vector<std::string> timeline(const std::string& id) {
    std::vector<std::string> out;
    // The document is kept in a local because the loop walks a part of it; looping over an element
    // of the temporary would read it after its destruction.
    const Json stored = transfer(id);
    for (const auto& e : stored["status_timeline"]) out.push_back(e["status"]);
    return out;
  }

  std::string src_, dst_, far_;
  // Maps the short key used in the tests to the id the database gave the item.
  std::map<std::string, std::string> items_;
  Json areaManager_;
  // The staff users start without branches, since the branch ids exist only after SetUp has
  // created the rows; SetUpStaff() fills them in.
  Json sourceStaff_ = aUser("branch_staff", Json::array(), "bs@x.test");
  Json destStaff_ = aUser("branch_staff", Json::array(), "ds@x.test");
  // The email matches the drivers row from SetUp, so this user may pick up what is assigned to
  // that driver.
  const Json driver_ = aUser("driver", Json::array(), "dana@x.test");
  const Json admin_ = aUser("admin");

  // Must run after SetUp, when src_ and dst_ hold ids. A test that skips it leaves both staff
  // users without a branch to act for.
  void SetUpStaff() {
    sourceStaff_["assigned_branch_ids"] = {src_};
    destStaff_["assigned_branch_ids"] = {dst_};
  }
};

// Each step here passes the status its page would have shown, so the test also proves that the
// steps hand over exactly those statuses.
TEST_P(TransferActionsTest, ATransferGoesFromCreationToReceiptAndMovesStockOnce) {
  if (!ready()) return;
  SetUpStaff();
  const std::string id = create(sourceStaff_);
  Json t = transfer(id);
  EXPECT_EQ(t["status"], ts::kPendingAreaManagerReview);
  EXPECT_THAT(t["reference_number"].get<std::string>(), ::testing::StartsWith("TRF-"));
  EXPECT_EQ(t["notes"], "handle with care");
  EXPECT_EQ(t["lines"][0]["item_code"], "milk-code");

  // Review: cups removed, milk reduced.
  auto approved =
      workflow::approveTransfer(as(areaManager_), id, std::string(ts::kPendingAreaManagerReview),
                                {.lines = {{items_["milk"], 4}}, .note = "short"});
  // The approved list replaces the requested one: milk drops from 6 to 4, and cups, which the list
  // leaves out, become the one removed line.
  EXPECT_EQ(approved.transfer["removed_lines"].size(), 1u);
  // Approval passes through Approved and stops at the pending delivery method, so that is the
  // status expected here. The capital D in the email shows that drivers are matched without regard
  // to case.
  workflow::driverWillDeliver(as(areaManager_), id, std::string(ts::kPendingDeliveryMethod),
                              "Dana@x.test");
  workflow::startPreparingTransfer(as(sourceStaff_), id, std::string(ts::kDriverAssigned));
  workflow::markTransferReady(as(sourceStaff_), id, std::string(ts::kPreparing));
  // Nothing moved before the receipt.
  EXPECT_EQ(ledgerRows(id), 0u);
  workflow::confirmTransferPickup(as(driver_), id, std::string(ts::kReadyForPickup), photo("p.jpg"),
                                  "two boxes");
  auto done = workflow::confirmTransferReceipt(as(destStaff_), id, std::string(ts::kInTransit),
                                               photo("r.jpg"));
  EXPECT_EQ(done.transfer["status"], ts::kClosed);
  EXPECT_EQ(done.step.toast, "Transfer received and stock updated");
  // Only the approved 4 milk move: 10 - 4 = 6 at the source and 0 + 4 = 4 at the destination. The
  // removed cups stay at 100, and the single line leaves two ledger rows.
  EXPECT_EQ(stockOf(src_, items_["milk"]), 6);
  EXPECT_EQ(stockOf(dst_, items_["milk"]), 4);
  EXPECT_EQ(stockOf(src_, items_["cups"]), 100);
  EXPECT_EQ(ledgerRows(id), 2u);

  // Seven actions give ten entries, because approval, pickup and receipt each write two statuses.
  // The list is compared in order, so a skipped or swapped status fails.
  EXPECT_THAT(timeline(id), ElementsAre(ts::kPendingAreaManagerReview, ts::kApprovedByAreaManager,
                                        ts::kPendingDeliveryMethod, ts::kDriverAssigned,
                                        ts::kPreparing, ts::kReadyForPickup, ts::kPickedUp,
                                        ts::kInTransit, ts::kReceivedByDestination, ts::kClosed));
  // The review's revision is linked from its timeline entry.
  t = transfer(id);
  EXPECT_TRUE(t["status_timeline"][1].contains("revision_diff_id"));
  // The audit log has one row per action, not per status. Reading it by created_at lets the check
  // cover the order as well.
  std::vector<std::string> actions;
  for (const auto& a : db().table("audit_log").filter({{"entity_id", id}}, "created_at"))
    actions.push_back(a["action"]);
  EXPECT_THAT(actions, ElementsAre("create", "approve", "assign_driver", "preparing",
                                   "ready_for_pickup", "pickup", "receive"));
  // The notification follows from the cups that the review took out.
  EXPECT_FALSE(
      db().table("notifications").filter({{"event_type", "transfer_items_removed"}}).empty());

  // A retried receipt, with or without the status the page showed.
  for (const std::string& shown : {std::string(ts::kInTransit), std::string()}) {
    // The transfer is Closed by now, so "In Transit" is a stale status and the empty one skips
    // that comparison. Both must end in the same message that the stock has moved, not in a
    // general one about a changed status.
    try {
      workflow::confirmTransferReceipt(as(destStaff_), id, shown, photo("r.jpg"));
      // ADD_FAILURE records the failure without throwing, so the catch below does not swallow it
      // and the second variant still runs.
      ADD_FAILURE() << "received twice";
    } catch (const ConflictError& e) {
      EXPECT_STREQ(e.what(), kStockMovedAlready);
    }
  }
  EXPECT_EQ(ledgerRows(id), 2u);
}

// The refusals run in the order of the transfer's life: first those before the review, then the
// choice of carrier, then preparation, pickup and receipt. Each accepted step in between moves the
// transfer on to where the next refusals apply.
TEST_P(TransferActionsTest, WrongActorsAndForeignInputAreRefusedAndWriteNothing) {
  if (!ready()) return;
  SetUpStaff();
  const std::string id = create(sourceStaff_);
  // The whole stored document is kept, so the comparison after each refusal also catches a changed
  // timeline or a stray field.
  const Json before = transfer(id);
  // Manages only far_, which is neither end of this transfer, so the role is right but the reach
  // is not.
  const Json otherAm = aUser("area_manager", {far_}, "am2@x.test");
  // The closures capture the test's locals by reference and run only in the loops below, while
  // those locals are still alive.
  struct Case {
    const char* name;
    std::function<void()> step;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"operations manager reviews",
       [&] {
         workflow::approveTransfer(as(aUser("operations_manager")), id, "",
                                   {.lines = {{items_["milk"], 6}}, .note = "x"});
       },
       "Area Manager"},
      {"another area's manager", [&] { workflow::rejectTransfer(as(otherAm), id, "", "no"); },
       "Area Manager"},
      {"blank reason", [&] { workflow::rejectTransfer(as(areaManager_), id, "", "  "); },
       "Reason is required"},
      {"above the source's stock",
       [&] {
         // The request was for 6, but the limit tested is the source's stock: 11 is one more than
         // the 10 on hand.
         workflow::approveTransfer(as(areaManager_), id, "",
                                   {.lines = {{items_["milk"], 11}}, .note = "x"});
       },
       "exceeds available stock (10 Pcs)"},
      {"a stale page",
       [&] {
         // The page claims a driver is assigned while the transfer still waits for review. The
         // message must name the present status so that the user knows what changed.
         workflow::startPreparingTransfer(as(sourceStaff_), id, std::string(ts::kDriverAssigned));
       },
       "it is now \"Pending Area Manager Review\""},
      {"a step out of turn", [&] { workflow::markTransferReady(as(admin_), id, ""); }, "it is now"},
      {"an unknown transfer", [&] { workflow::markTransferReady(as(admin_), "nope", ""); },
       "Transfer not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.step();
      ADD_FAILURE() << "the step went through";
    } catch (const UserError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message));
    }
    // Stands outside the try block, so the row is compared even when a step wrongly went through.
    EXPECT_EQ(transfer(id), before);
  }

  // Moves the transfer on to the choice of carrier. The lines equal the request, so no note is
  // given.
  workflow::approveTransfer(as(areaManager_), id, "",
                            {.lines = {{items_["milk"], 6}, {items_["cups"], 80}}});
  // None of these may set a carrier; the transfer has to stay at the same status for the accepted
  // choice that follows.
  const std::vector<Case> carriers = {
      {"branch staff chooses the carrier",
       [&] { workflow::driverWillDeliver(as(sourceStaff_), id, "", "dana@x.test"); },
       "delivery method"},
      {"a carrier who is not a driver",
       [&] { workflow::driverWillDeliver(as(areaManager_), id, "", "bs@x.test"); },
       "not available"},
      {"an area manager of another area",
       [&] { workflow::areaManagerWillDeliver(as(areaManager_), id, "", "am2@x.test"); },
       "does not manage"},
  };
  for (const auto& c : carriers) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(c.step(), UserError);
  }
  // The operations manager may not review but may choose the carrier. As with drivers, the case of
  // the email does not matter.
  workflow::areaManagerWillDeliver(as(aUser("operations_manager")), id, "", "AM@x.test");
  // Preparing belongs to the source branch, so a driver is refused although the status is right.
  EXPECT_THROW(workflow::startPreparingTransfer(as(driver_), id, ""), ForbiddenError);
  workflow::startPreparingTransfer(as(sourceStaff_), id, "");
  workflow::markTransferReady(as(sourceStaff_), id, "");
  // This driver is active but the load was given to the area manager, and pickup is open to the
  // named carrier only.
  EXPECT_THROW(workflow::confirmTransferPickup(as(driver_), id, "", photo("p.jpg"), ""),
               ForbiddenError);
  try {
    // The carrier and the status are both right here, which leaves the photo address as the only
    // ground for refusal.
    workflow::confirmTransferPickup(as(areaManager_), id, "", "https://evil.test/x.jpg", "");
    ADD_FAILURE() << "a foreign photo was taken";
  } catch (const UserError& e) {
    EXPECT_THAT(e.what(), HasSubstr("Upload the photo here"));
  }
  // The load is ready but not picked up. Even without an expected status, a receipt before In
  // Transit is a conflict.
  EXPECT_THROW(workflow::confirmTransferReceipt(as(destStaff_), id, "", photo("r.jpg")),
               ConflictError);
  workflow::confirmTransferPickup(as(areaManager_), id, "", photo("p.jpg"), "");
  // The area manager who carried it does not receive it.
  EXPECT_THROW(workflow::confirmTransferReceipt(as(aUser("area_manager", {dst_}, "am@x.test")), id,
                                                "", photo("r.jpg")),
               ForbiddenError);
  // Approval, preparation and pickup all went through, yet the ledger is empty, since stock moves
  // only with an accepted receipt.
  EXPECT_EQ(ledgerRows(id), 0u);
}

// Each case starts from an input that would be accepted for the right user and spoils one thing,
// so the message points to that one rule.
TEST_P(TransferActionsTest, CreationChecksBranchesItemsAndStock) {
  if (!ready()) return;
  SetUpStaff();
  using workflow::NewTransferInput;
  // Builds a new input on each call, so a change made by one case cannot leak into the next.
  auto base = [&] {
    return NewTransferInput{.from_branch_id = src_,
                            .to_branch_id = dst_,
                            .lines = {{items_["milk"], 2}},
                            .photo_url = photo("d.jpg")};
  };
  struct Case {
    const char* name;
    Json user;
    std::function<void(NewTransferInput&)> change;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"no destination", sourceStaff_, [](auto& in) { in.to_branch_id = ""; },
       "Select both branches"},
      {"same branch", sourceStaff_, [&](auto& in) { in.to_branch_id = src_; }, "must differ"},
      {"no lines", sourceStaff_, [](auto& in) { in.lines.clear(); }, "Add at least one item"},
      {"no photo", sourceStaff_, [](auto& in) { in.photo_url = ""; }, "Sender photo is required"},
      {"foreign photo", sourceStaff_, [](auto& in) { in.photo_url = "https://evil.test/a.jpg"; },
       "Upload the photo here"},
      {"zero", sourceStaff_,
       [&](auto& in) {
         in.lines = {{items_["milk"], 0}};
       },
       "must be greater than zero"},
      {"above stock", sourceStaff_,
       [&](auto& in) {
         // The message must give the item's name, the requested 12 and the 10 on hand, so the user
         // can correct the line.
         in.lines = {{items_["milk"], 12}};
       },
       "milk: quantity 12 exceeds available stock (10 Pcs)"},
      {"item the source does not hold", sourceStaff_,
       [&](auto& in) {
         in.lines = {{"not-an-item", 1}};
       },
       "not in Olaya's stock"},
      {"another branch as source", destStaff_, [](auto&) {},
       "cannot send transfers from this branch"},
      {"branch user to another area", sourceStaff_, [&](auto& in) { in.to_branch_id = far_; },
       "branches of your Area Manager"},
      {"area manager out of area", areaManager_, [&](auto& in) { in.to_branch_id = far_; },
       "Request a Transfer Exception"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NewTransferInput in = base();
    c.change(in);
    try {
      workflow::createTransfer(as(c.user), in);
      ADD_FAILURE() << "created";
    } catch (const UserError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message));
    }
  }
  // Covers all the refused cases at once, and has to come before the accepted creation at the end
  // of the test.
  EXPECT_TRUE(db().table("transfers").list().empty());

  // A branch whose source has no area manager stops branch users only.
  const std::string lone =
      db().table("branches").create({{"name", "Lone"}, {"active", true}})["id"];
  const Json loneStaff = aUser("branch_staff", {lone}, "lone@x.test");
  NewTransferInput in = base();
  in.from_branch_id = lone;
  in.to_branch_id = dst_;
  EXPECT_THROW(workflow::createTransfer(as(loneStaff), in), UserError);
  // Admins may send between any two branches.
  in = base();
  // This is the same route, src_ to far_, that was refused to the branch user and the area manager
  // above.
  in.to_branch_id = far_;
  EXPECT_NO_THROW(workflow::createTransfer(as(admin_), in));
}

TEST_P(TransferActionsTest, ConcurrentReceiptsAndCreationsStayOnce) {
  if (!ready()) return;
  SetUpStaff();
  // Three milk and ten cups per round fit the stock: before the last round 10 - 6 = 4 milk are
  // left, enough for its approval. The middle round sends no expected status, so the race is tried
  // with and without that comparison.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string id = inTransit(3, 10);
    std::atomic<int> wins{0};
    // Two different users who may both receive the transfer race for it. The loser must get the
    // conflict about moved stock, whichever thread that is.
    onThreads(2, [&](int i) {
      try {
        workflow::confirmTransferReceipt(as(i == 0 ? destStaff_ : admin_), id,
                                         round == 1 ? "" : std::string(ts::kInTransit),
                                         photo("r.jpg"));
        ++wins;
      } catch (const ConflictError& e) {
        EXPECT_STREQ(e.what(), kStockMovedAlready);
      }
    });
    EXPECT_EQ(wins.load(), 1);
    // Two lines with two rows each make 4; a second posting would show as 8.
    EXPECT_EQ(ledgerRows(id), 4u);
  }
  EXPECT_EQ(stockOf(src_, items_["milk"]), 10 - 3 * 3);
  EXPECT_EQ(stockOf(dst_, items_["milk"]), 3 * 3);

  // References from the day's counter never repeat.
  std::vector<std::string> refs(4);
  // Each thread writes only its own element of a vector that already has its full size, so no lock
  // is needed.
  onThreads(4, [&](int i) {
    refs[i] = workflow::createTransfer(as(admin_), {.from_branch_id = src_,
                                                    .to_branch_id = dst_,
                                                    .lines = {{items_["cups"], 1}},
                                                    .photo_url = photo("d.jpg")})
                  .transfer["reference_number"];
  });
  // std::unique drops only neighbouring duplicates, so the references have to be sorted first.
  std::sort(refs.begin(), refs.end());
  EXPECT_EQ(std::unique(refs.begin(), refs.end()), refs.end());

  // Stock that left the source after approval does not stop the receipt: the
  // source may go below zero.
  const std::string late = inTransit(1, 10);
  // After the three rounds the source holds 100 - 30 = 70 cups. Taking 65 leaves 5, fewer than the
  // 10 that are already on their way.
  db().transact("test.decrease", [&](api::Records& r) {
    stock::applyStockMovements(r, {adjustment(src_, items_["cups"], -65)});
  });
  workflow::confirmTransferReceipt(as(destStaff_), late, "", photo("r.jpg"));
  // The receipt takes its 10 from the remaining 5, which gives -5. The four single-cup transfers
  // created above do not appear in the sum, since they were never received.
  EXPECT_EQ(stockOf(src_, items_["cups"]), 100 - 3 * 10 - 65 - 10);
}

TEST_P(TransferActionsTest, AFailedReceiptOrAStampWithoutCloseMovesNothing) {
  if (!ready()) return;
  SetUpStaff();
  // The destination branch vanished: the movements fail and nothing of the
  // receipt stays.
  std::string id = inTransit();
  // Removed only after pickup, so the failure comes at the receipt and not at an earlier step.
  db().table("branches").remove(dst_);
  EXPECT_THROW(workflow::confirmTransferReceipt(as(admin_), id, "", photo("r.jpg")), UserError);
  // Status, ledger and source stock are all checked, because a receipt that rolled back only in
  // part would leave one of them changed.
  EXPECT_EQ(transfer(id)["status"], ts::kInTransit);
  EXPECT_EQ(ledgerRows(id), 0u);
  EXPECT_EQ(stockOf(src_, items_["milk"]), 10);

  // A row stamped as moved but never closed is refused, not moved again.
  db().table("transfers").update(id, {{"stock_moved_at", "2026-04-26T09:00:00.000Z"}});
  // The status is still In Transit, so only the stamp can stop this receipt. The destination is
  // still gone too, and the answer about moved stock shows that the stamp is checked before any
  // movement is tried.
  try {
    workflow::confirmTransferReceipt(as(admin_), id, "", photo("r.jpg"));
    ADD_FAILURE() << "received";
  } catch (const ConflictError& e) {
    EXPECT_STREQ(e.what(), kStockMovedAlready);
  }
}

TEST_P(TransferActionsTest, AnItemGoneFromTheCatalogueIsReportedNotMoved) {
  if (!ready()) return;
  SetUpStaff();
  const std::string id = inTransit();
  // The cups were approved and picked up as a normal line; only their catalogue row disappears
  // before the receipt.
  db().table("items").remove(items_["cups"]);
  auto done = workflow::confirmTransferReceipt(as(destStaff_), id, "", photo("r.jpg"));
  // The catalogue can no longer supply the code, but the transfer line has carried its own copy
  // since creation.
  EXPECT_THAT(done.step.toast, HasSubstr("cups-code"));
  // Milk alone moves, with one row out and one in. The missing item does not hold back the rest of
  // the receipt.
  EXPECT_EQ(ledgerRows(id), 2u);
  EXPECT_THAT(done.transfer["status_timeline"].back()["notes"].get<std::string>(),
              HasSubstr("not moved"));
}

TEST_P(TransferActionsTest, AnApprovedExceptionUnlocksOneTransferOnly) {
  if (!ready()) return;
  SetUpStaff();
  const Json ops = aUser("operations_manager");
  // far_ is outside the area manager's branches, so this route is closed to them without an
  // approved exception.
  Json e = workflow::submitTransferException(
      db(), areaManager_, {.from_branch_id = src_, .to_branch_id = far_, .reason = "short"});
  EXPECT_THAT(e["reference_number"].get<std::string>(), ::testing::StartsWith("TRF-EXC-"));
  // The requester cannot approve their own request; the review belongs to the operations manager.
  EXPECT_THROW(workflow::reviewTransferException(db(), areaManager_, e["id"], true, ""),
               ForbiddenError);
  // A rejection needs a reason and a blank one does not count, while the approval that follows
  // goes through without a note.
  EXPECT_THROW(workflow::reviewTransferException(db(), ops, e["id"], false, " "), UserError);
  workflow::reviewTransferException(db(), ops, e["id"], true, "");
  // A decided exception is final: a later rejection conflicts and does not overwrite the approval.
  EXPECT_THROW(workflow::reviewTransferException(db(), ops, e["id"], false, "late"), ConflictError);

  // Two tabs create the transfer the exception unlocks: one wins.
  std::atomic<int> created{0};
  // Neither thread passes an exception_id, so createTransfer has to find the approved exception
  // itself. Using it up must be part of the creation, or both tabs would get their transfer.
  onThreads(2, [&](int) {
    try {
      workflow::createTransfer(as(areaManager_), {.from_branch_id = src_,
                                                  .to_branch_id = far_,
                                                  .lines = {{items_["milk"], 1}},
                                                  .photo_url = photo("d.jpg")});
      ++created;
    } catch (const UserError&) {
    }
  });
  EXPECT_EQ(created.load(), 1);
  const Json used = *db().table("transfer_exceptions").get(e["id"]);
  EXPECT_EQ(used["status"], "Used");
  const auto transfers = db().table("transfers").list();
  // An assertion that ends the test, since the lines below read the first element.
  ASSERT_EQ(transfers.size(), 1u);
  EXPECT_EQ(used["used_transfer_id"], transfers[0]["id"]);
  EXPECT_EQ(used["used_transfer_reference"], transfers[0]["reference_number"]);
  // Someone else's exception does not unlock anything.
  Json mine = workflow::submitTransferException(
      db(), areaManager_, {.from_branch_id = src_, .to_branch_id = far_, .reason = "again"});
  workflow::reviewTransferException(db(), ops, mine["id"], true, "");
  // This area manager also lacks far_ and even names the approved exception by its id, but it was
  // requested by someone else.
  EXPECT_THROW(workflow::createTransfer(as(aUser("area_manager", {src_}, "am3@x.test")),
                                        {.from_branch_id = src_,
                                         .to_branch_id = far_,
                                         .lines = {{items_["milk"], 1}},
                                         .photo_url = photo("d.jpg"),
                                         .exception_id = mine["id"]}),
               UserError);
}

// Bodies written with TEST_P run only once the fixture is instantiated, so without this line none
// of the tests above would run.
HARVELLA_BOTH_ENGINES(TransferActionsTest);

}  // namespace
}  // namespace harvella::testing
