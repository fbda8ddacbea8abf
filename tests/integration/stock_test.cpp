// Stock movements on both engines: the ledger row and the balance in the
// caller's transaction, concurrent movements of the same items, the ledger
// check, and the Current Stock page's reads.
#include "pages/stock/stock.h"

#include <gmock/gmock.h>

#include "api/filter.h"
#include "api/records.h"
#include "base/errors.h"
#include "fixtures.h"
#include "services/stock_posting.h"
#include "services/stock_verify.h"

namespace harvella::testing {
namespace {

using api::Records;
using stock::Direction;
using stock::StockMovement;

// The helpers post movements and read back the two tables these write: stock_ledger with one row
// for each movement, and branch_stock with one balance row for each branch and item. The tests
// mostly check that the two still agree.
class StockTest : public EngineTest {
 protected:
  std::string aBranch(const std::string& name) {
    return db().table("branches").create({{"name", name}, {"code", name.substr(0, 3)}})["id"];
  }
  // The given fields are laid over the defaults by key, so {{"name_en", "Oat Latte"}} replaces the
  // name made from the code and leaves the rest as it is.
  std::string anItem(const std::string& code, const std::string& unit, Json extra = {}) {
    Json row = {{"item_code", code}, {"name_en", code + " name"}, {"name_ar", "صنف"},
                {"unit", unit},      {"source_type", "Store"},    {"category", "General"}};
    // An omitted extra is a JSON null and not an empty object, and update() throws on a null.
    if (extra.is_object()) row.update(extra);
    return items().create(row)["id"];
  }
  // Builds a movement without posting it. The references are the same for each one, so tests tell
  // ledger rows apart by branch, item and position.
  static StockMovement move(const std::string& branch, const std::string& item, double qty,
                            const std::string& type = "Order Receipt") {
    StockMovement m;
    m.branch_id = branch;
    m.item_id = item;
    m.movement_type = type;
    // The direction is looked up from the type and cannot contradict it. The type must be a known
    // one, since the result is dereferenced at once.
    m.direction = stock::movementType(type)->direction;
    m.quantity = qty;
    m.reference_type = "Order";
    m.reference_id = "order-1";
    m.reference_number = "STO-REQ-20260426-001";
    m.user_email = "branch@harvella.sa";
    return m;
  }
  // Posts one movement in a transaction of its own and returns the balance after it. A refusal
  // leaves as an exception, and the transaction is rolled back.
  double apply(const StockMovement& m) {
    return db().transact("stock.move", [&](Records& r) { return stock::applyStockMovement(r, m); });
  }
  std::optional<Json> balanceRow(const std::string& branch, const std::string& item) {
    auto rows = db().table("branch_stock").filter({{"branch_id", branch}, {"item_id", item}});
    // One balance row for a branch and item is an invariant. It is checked on each read, so a
    // second row made by two racing first receipts would show up in whichever test caused it.
    EXPECT_LE(rows.size(), 1u);
    if (rows.empty()) return std::nullopt;
    return rows[0];
  }
  std::vector<Json> ledger(const std::string& branch, const std::string& item) {
    // Oldest first, which is the order in which balances were reached. The 0 lifts the limit on
    // rows, which the concurrent test needs with its 60 movements for one item.
    auto rows = db().table("stock_ledger")
                    .filter({{"branch_id", branch}, {"item_id", item}}, "created_at", 0);
    return rows;
  }
};

TEST_P(StockTest, TheFirstReceiptCreatesTheBalanceAndEveryMovementLeavesItsBalanceAfter) {
  const std::string olaya = aBranch("Olaya");
  const std::string milk = anItem("ST-0001", "Ltr");
  EXPECT_FALSE(balanceRow(olaya, milk));

  EXPECT_EQ(apply(move(olaya, milk, 12)), 12);
  auto row = balanceRow(olaya, milk);
  ASSERT_TRUE(row);
  // The first receipt creates the row and fills it with copies of the branch's and the item's
  // texts, beside the quantity.
  EXPECT_EQ((*row)["current_stock"], 12);
  EXPECT_EQ((*row)["branch_name"], "Olaya");
  EXPECT_EQ((*row)["item_code"], "ST-0001");
  EXPECT_EQ((*row)["name_ar"], "صنف");
  EXPECT_EQ((*row)["source_type"], "Store");
  EXPECT_EQ((*row)["category"], "General");
  EXPECT_EQ((*row)["unit"], "Ltr");

  // Out beyond the balance goes negative; a negative quantity "in" still adds.
  EXPECT_EQ(apply(move(olaya, milk, 20, "Sales")), -8);
  // The type alone decides the direction and the sign of the quantity is dropped: 12 - 20 = -8,
  // then -8 + 2.5 = -5.5. The zero that follows changes nothing but still gets its ledger row.
  EXPECT_EQ(apply(move(olaya, milk, -2.5, "Adjustment Increase")), -5.5);
  EXPECT_EQ(apply(move(olaya, milk, 0, "Waste Approved")), -5.5);

  const auto rows = ledger(olaya, milk);
  ASSERT_EQ(rows.size(), 4u);
  // Each column holds one entry per movement. A movement fills one side with an amount that is not
  // negative and leaves 0 on the other. These values are exact in binary, so comparing doubles for
  // equality is sound here.
  const double in[] = {12, 0, 2.5, 0}, out[] = {0, 20, 0, 0}, after[] = {12, -8, -5.5, -5.5};
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i]["quantity_in"].get<double>(), in[i]);
    EXPECT_EQ(rows[i]["quantity_out"].get<double>(), out[i]);
    EXPECT_EQ(rows[i]["balance_after"].get<double>(), after[i]);
    EXPECT_EQ(rows[i]["branch_name"], "Olaya");
    EXPECT_EQ(rows[i]["reference_number"], "STO-REQ-20260426-001");
  }
  EXPECT_EQ(rows[1]["movement_type"], "Sales");
  EXPECT_EQ(balanceRow(olaya, milk)->at("current_stock"), -5.5);
  // The date follows the last movement even though that one moved a quantity of zero.
  EXPECT_EQ(balanceRow(olaya, milk)->at("last_movement_date"), rows[3]["movement_date"]);
  EXPECT_TRUE(stock::verifyStock(db()).clean());
}

// A ledger row keeps the unit and name of its own moment, while the balance row takes those of the
// latest movement. The history still says 2 of "Box 25 Kg" after the item has changed to "Kg".
TEST_P(StockTest, TheUnitComesFromTheMasterItemAsItIsAtEachMovement) {
  const std::string olaya = aBranch("Olaya");
  const std::string flour = anItem("ST-0002", "Box 25 Kg");
  apply(move(olaya, flour, 2));
  items().update(flour, {{"unit", "Kg"}, {"name_en", "Flour"}});
  apply(move(olaya, flour, 50));
  const auto rows = ledger(olaya, flour);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["unit"], "Box 25 Kg");
  EXPECT_EQ(rows[1]["unit"], "Kg");
  EXPECT_EQ(rows[1]["name_en"], "Flour");
  EXPECT_EQ(balanceRow(olaya, flour)->at("unit"), "Kg");
  EXPECT_EQ(balanceRow(olaya, flour)->at("name_en"), "Flour");
}

// The movement belongs to the caller's unit of work: it commits with the
// caller's status change, and nothing of it stays when the caller fails.
TEST_P(StockTest, MovementsCommitAndRollBackWithTheCallersStep) {
  const std::string olaya = aBranch("Olaya"), malqa = aBranch("Malqa");
  const std::string milk = anItem("ST-0001", "Ltr"), tea = anItem("ST-0003", "Pcs");
  const std::string order =
      db().table("orders").create({{"status", "Out for Delivery"}, {"branch_id", olaya}})["id"];
  auto receive = [&](bool fail) {
    db().transact("orders.receive", [&](Records& r) {
      // The status change goes first and acts as the guard: it applies only while the order is
      // still "Out for Delivery" and otherwise throws ConflictError before any stock is touched.
      // That is what stops the second receipt.
      r.transition("orders", order, {{"status", "Out for Delivery"}}, {{"status", "Closed"}});
      stock::applyStockMovements(r, {move(olaya, milk, 10), move(olaya, tea, 4)});
      // Thrown after both movements were applied, so the empty tables below show that they were
      // undone and not merely never made.
      if (fail) throw UserError("Photo upload failed.");
    });
  };
  EXPECT_THROW(receive(true), UserError);
  EXPECT_EQ(db().table("orders").get(order)->at("status"), "Out for Delivery");
  EXPECT_TRUE(db().table("stock_ledger").list().empty());
  EXPECT_TRUE(db().table("branch_stock").list().empty());

  receive(false);
  EXPECT_EQ(db().table("orders").get(order)->at("status"), "Closed");
  EXPECT_EQ(balanceRow(olaya, milk)->at("current_stock"), 10);
  EXPECT_EQ(balanceRow(olaya, tea)->at("current_stock"), 4);
  // The guarded step holds once: a second receipt moves nothing.
  EXPECT_THROW(receive(false), ConflictError);
  EXPECT_EQ(ledger(olaya, milk).size(), 1u);

  // A movement whose item or branch is gone refuses the whole step.
  const StockMovement broken[] = {move(olaya, "no-such-item", 1), move("no-such-branch", milk, 1)};
  // In each batch the movement for Malqa is valid and comes first. If it were kept when the second
  // one fails, Malqa would have a balance row afterwards.
  for (const auto& m : broken) {
    EXPECT_THROW(db().transact("transfers.receive",
                               [&](Records& r) {
                                 stock::applyStockMovements(r, {move(malqa, milk, 3), m});
                               }),
                 NotFoundError);
  }
  EXPECT_FALSE(balanceRow(malqa, milk));
  // What remains is the milk and the tea of the one receipt that went through.
  EXPECT_EQ(db().table("stock_ledger").list().size(), 2u);
}

TEST_P(StockTest, MovementsOfOneItemInOneStepFollowEachOther) {
  const std::string olaya = aBranch("Olaya"), malqa = aBranch("Malqa");
  const std::string milk = anItem("ST-0001", "Ltr");
  apply(move(olaya, milk, 10));
  auto out = move(olaya, milk, 4, "Transfer Out");
  auto in = move(malqa, milk, 4, "Transfer In");
  auto again = move(olaya, milk, 1, "Transfer Out");
  // Results come back in the order given, although two balances are involved: Olaya 10 - 4 = 6,
  // Malqa 0 + 4 = 4, Olaya 6 - 1 = 5. The third has to start from what the first one left.
  // Starting from the balance before the batch would give 9.
  const auto applied = db().transact("transfers.receive", [&](Records& r) {
    return stock::applyStockMovements(r, {out, in, again});
  });
  ASSERT_EQ(applied.size(), 3u);
  EXPECT_EQ(applied[0].balance_after, 6);
  EXPECT_EQ(applied[1].balance_after, 4);
  EXPECT_EQ(applied[2].balance_after, 5);
  const auto rows = ledger(olaya, milk);
  ASSERT_EQ(rows.size(), 3u);
  // The opening receipt is rows[0], so the batch starts at rows[1]. applied[1] belongs to Malqa
  // and is not in this list.
  EXPECT_EQ(rows[1]["id"], applied[0].ledger_id);
  EXPECT_EQ(rows[2]["id"], applied[2].ledger_id);
  EXPECT_LT(applied[0].ledger_id, applied[2].ledger_id) << "ledger ids rise with time";
}

// Twenty receipts and sales at once, each one transaction over the same
// items in its own order: no movement is lost or applied twice, each
// balance_after is a balance the row really passed through, and the ledger
// check finds nothing.
TEST_P(StockTest, ConcurrentBatchesOnTheSameItemsLeaveTheLedgerInStep) {
  const std::vector<std::string> branches = {aBranch("Olaya"), aBranch("Malqa")};
  std::vector<std::string> goods;
  for (int i = 0; i < 6; ++i) goods.push_back(anItem("ST-01" + std::to_string(i), "Pcs"));
  // The threads share this one Db, opened apart from the fixture's own. The checks at the end read
  // the same database through db().
  auto storage = database().open(24);
  api::Db shared(std::move(storage));
  // Each thread touches each branch and item once a round, which makes 20 * 3 = 60 movements for
  // each balance.
  constexpr int kThreads = 20, kRounds = 3;
  // Thread t moves item k of branch b by (t + 1) in, or out for odd t, in
  // an order of its own (rotated and, for odd t, reversed).
  auto batch = [&](int t) {
    // The rotation starts each thread at another item: t = 2 takes items 2, 3, 4, 5, 0, 1, and odd
    // threads walk their list backwards. Transactions thus ask for the same rows in conflicting
    // orders, the case in which locks taken in the caller's order could deadlock.
    std::vector<StockMovement> lines;
    for (size_t b = 0; b < branches.size(); ++b)
      for (size_t k = 0; k < goods.size(); ++k)
        lines.push_back(move(branches[b], goods[(k + t) % goods.size()], t + 1,
                             t % 2 ? "Sales" : "Order Receipt"));
    if (t % 2) std::reverse(lines.begin(), lines.end());
    return lines;
  };
  std::atomic<int> failures{0};
  onThreads(kThreads, [&](int t) {
    for (int round = 0; round < kRounds; ++round) {
      try {
        shared.transact("stock.batch",
                        [&](Records& r) { stock::applyStockMovements(r, batch(t)); });
      } catch (const std::exception& e) {
        // The failure message names the thread and the cause, while the counter lets the test stop
        // before comparisons that could no longer hold.
        ++failures;
        ADD_FAILURE() << "thread " << t << ": " << e.what();
      }
    }
  });
  ASSERT_EQ(failures.load(), 0);

  double expected = 0;
  // Neighbouring threads nearly cancel: +1 - 2, +3 - 4 and so on give -1 for each of the 10 pairs,
  // and three rounds make -30. The order in which the threads ran plays no part in the sum, and
  // whole numbers keep it exact.
  for (int t = 0; t < kThreads; ++t) expected += (t % 2 ? -1 : 1) * (t + 1) * kRounds;
  for (const auto& b : branches)
    for (const auto& item : goods) {
      SCOPED_TRACE(item);
      EXPECT_EQ(balanceRow(b, item)->at("current_stock").get<double>(), expected);
      // Replaying the ledger in its own order gives every balance_after.
      double running = 0;
      const auto rows = ledger(b, item);
      ASSERT_EQ(rows.size(), static_cast<size_t>(kThreads * kRounds));
      for (const auto& row : rows) {
        running += row["quantity_in"].get<double>() - row["quantity_out"].get<double>();
        // A movement that started from an outdated balance shows here as a step that skips its
        // predecessor. ASSERT stops at the first one, since the rows after it would only repeat
        // the news.
        ASSERT_EQ(row["balance_after"].get<double>(), running);
      }
    }
  const auto report = stock::verifyStock(db());
  EXPECT_TRUE(report.clean()) << report.differences.front().problem;
  // Two branches with six items each make 12 balances, and 60 movements on each make 720.
  EXPECT_EQ(report.balances, 12);
  EXPECT_EQ(report.movements, kThreads * kRounds * 12);
}

TEST_P(StockTest, AMovementOrBalanceBeyondTheSaneRangeIsRefusedAndWritesNothing) {
  const std::string olaya = aBranch("Olaya"), milk = anItem("ST-0001", "Ltr");
  apply(move(olaya, milk, 10));
  // Passes only when a UserError with this text is thrown and the ledger still holds nothing but
  // the receipt of 10. Another type of exception is not caught here and fails the test.
  auto refused = [&](const StockMovement& m, const std::string& message) {
    try {
      apply(m);
      ADD_FAILURE() << "posted " << m.quantity;
    } catch (const UserError& e) {
      EXPECT_THAT(e.what(), ::testing::HasSubstr(message));
    }
    EXPECT_EQ(ledger(olaya, milk).size(), 1u);
  };
  // The first quantity is merely too large. The second is close to the largest double, where
  // further additions could end in infinity.
  refused(move(olaya, milk, 1e13), "out of range");
  refused(move(olaya, milk, 1.7e308), "out of range");
  EXPECT_EQ(balanceRow(olaya, milk)->at("current_stock"), 10);

  // A balance already near the top: the movement that would pass it is
  // refused, and so is every one after a corrupt balance.
  db().transact("plant", [&](Records& r) {
    // adjust adds to the stored value and bypasses the checks on a movement: 10 + (1e12 - 15)
    // leaves 1e12 - 5, a balance that is still accepted.
    r.adjust("branch_stock", {{"branch_id", olaya}, {"item_id", milk}}, "current_stock", 1e12 - 15);
  });
  // 1e12 - 5 + 6 is 1e12 + 1, just past the limit, although the quantity itself is small. The
  // message names item and branch and writes the number out in full, so a user can see what went
  // wrong.
  refused(move(olaya, milk, 6), "ST-0001 at Olaya would become 1000000000001");
  EXPECT_EQ(balanceRow(olaya, milk)->at("current_stock").get<double>(), 1e12 - 5);
  db().transact("plant", [&](Records& r) {
    r.adjust("branch_stock", {{"branch_id", olaya}, {"item_id", milk}}, "current_stock", 1.7e308);
  });
  // Once the balance is corrupt, both directions are refused. A sale would not repair it either,
  // because 1.7e308 - 5 is the same double as 1.7e308.
  refused(move(olaya, milk, 5), "out of range");
  refused(move(olaya, milk, 5, "Sales"), "out of range");
  EXPECT_FALSE(stock::verifyStock(db()).clean());
}

TEST_P(StockTest, VerifyFindsAPlantedDifference) {
  struct Ledger {
    std::string olaya, milk, tea;
  };
  // Milk: 10 in, 3 out (balance 7); tea: 5 in.
  auto aLedgerInStep = [&] {
    Ledger l{aBranch("Olaya"), anItem("ST-0001", "Ltr"), anItem("ST-0003", "Pcs")};
    apply(move(l.olaya, l.milk, 10));
    apply(move(l.olaya, l.milk, 3, "Sales"));
    apply(move(l.olaya, l.tea, 5));
    return l;
  };
  // plant damages a database in which ledger and balances agree. It writes to the tables directly,
  // because applying a movement would keep them in step. problem is the whole text of the one
  // difference expected.
  struct Case {
    const char* name;
    std::function<void(Records&, const Ledger&)> plant;
    const char* problem;
  };
  const Case cases[] = {
      {"a balance changed beside the ledger",
       [](Records& r, const Ledger& l) {
         // The balance becomes 7 + 1 = 8, while the last balance_after and the sum 10 - 3 both
         // stay at 7. Two comparisons fail, and they are reported together as one difference.
         r.adjust("branch_stock", {{"branch_id", l.olaya}, {"item_id", l.milk}}, "current_stock",
                  1);
       },
       "balance 8 but the last balance_after is 7; balance 8 but its 2 movements add up to 7"},
      {"a ledger row removed",
       [](Records& r, const Ledger& l) {
         // Sorted by created_at with a limit of 1, this is the receipt of 10. The sale that is
         // left still says balance_after 7, so the last row agrees with the balance and only the
         // sum of -3 gives the loss away.
         const auto first = r.select(
             "stock_ledger", {.where = {{"item_id", l.milk}}, .sort = "created_at", .limit = 1});
         r.remove("stock_ledger", first.at(0)["id"]);
       },
       "balance 7 but its 1 movements add up to -3"},
      {"a balance without a ledger",
       [](Records& r, const Ledger& l) {
         // No row exists for "ghost", and adjust then creates one holding the amount, which gives
         // a balance that no movement explains.
         r.adjust("branch_stock", {{"branch_id", l.olaya}, {"item_id", "ghost"}}, "current_stock",
                  4);
       },
       "balance 4 without any ledger rows"},
      {"a ledger row without a balance",
       [](Records& r, const Ledger& l) {
         // Written without touching branch_stock, so the ledger has an item for which there is no
         // balance. The check must therefore start from both tables and not just from the
         // balances.
         r.insert("stock_ledger", {{"branch_id", l.olaya},
                                   {"item_id", "stray"},
                                   {"quantity_in", 2},
                                   {"quantity_out", 0},
                                   {"balance_after", 2},
                                   {"movement_date", "2026-04-26T09:00:00.000Z"}});
       },
       "no balance row; its 1 movements add up to 2"},
      {"a balance beyond any sane stock, which hides every difference below it",
       [](Records& r, const Ledger& l) {
         // Beside 1.7e308 the 7 that was there disappears in rounding, so comparing sums would
         // mean nothing. The range problem is reported alone.
         r.adjust("branch_stock", {{"branch_id", l.olaya}, {"item_id", l.milk}}, "current_stock",
                  1.7e308);
       },
       "balance 1.7e+308 is out of range"},
      {"ledger rows beyond the sane range that cancel out",
       [](Records& r, const Ledger& l) {
         // 1e13 in and 1e13 out leave the sum at 7, and both rows carry balance_after 7, so the
         // other comparisons pass. Only the totals of each side, 1e13 + 10 and 1e13 + 3, reveal
         // them, and both print as 1e+13.
         for (const char* side : {"quantity_in", "quantity_out"})
           r.insert("stock_ledger", {{"branch_id", l.olaya},
                                     {"item_id", l.milk},
                                     {side, 1e13},
                                     {"balance_after", 7},
                                     {"movement_date", "2000-01-01T00:00:00.000Z"}});
       },
       "the ledger's total in 1e+13 is out of range; the ledger's total out 1e+13 is out of "
       "range"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh database per case.
    db_.reset();
    // The old Db was released just before, since it was open on the database that this assignment
    // destroys. The new Db can be opened only once the new database is there.
    database_ = std::make_unique<TestDatabase>(GetParam());
    db_ = std::make_unique<api::Db>(database_->open());
    const Ledger l = aLedgerInStep();
    // Shows that the start is in step, so the single difference found afterwards is the planted
    // one.
    ASSERT_TRUE(stock::verifyStock(db()).clean());
    db().transact("plant", [&](Records& r) { c.plant(r, l); });
    const auto report = stock::verifyStock(db());
    ASSERT_EQ(report.differences.size(), 1u);
    EXPECT_EQ(report.differences[0].problem, c.problem);
    std::ostringstream out;
    EXPECT_EQ(stock::printVerifyReport(report, out), 1);
    EXPECT_THAT(out.str(), ::testing::HasSubstr("1 differ"));
  }
}

TEST_P(StockTest, TheStockPageReadsOneBranchFilteredInSqlNewestMovementFirst) {
  const std::string olaya = aBranch("Olaya"), malqa = aBranch("Malqa");
  const std::string latte = anItem("ST-0100", "Pcs", {{"name_en", "Oat Latte"}});
  const std::string cookie = anItem("CK-0200", "Pcs",
                                    {{"name_en", "Cookie"},
                                     {"name_ar", "كوكيز بالشوكولاتة"},
                                     {"source_type", "Central Kitchen"},
                                     {"is_packed", true},
                                     {"pack_unit", "Box"},
                                     {"pieces_per_pack", 40}});
  const std::string beans = anItem("ST-0300", "Kg", {{"name_en", "Coffee Beans"}});
  // The page sorts by the time of the last movement, so the times are set by hand. Olaya's three
  // items get an hour between them, which leaves no ties in the expected order.
  TestClock clock;
  clock.at("2026-04-26T08:00:00Z");
  apply(move(olaya, latte, 5));
  clock.at("2026-04-26T09:00:00Z");
  apply(move(olaya, cookie, 100));
  clock.at("2026-04-26T10:00:00Z");
  apply(move(olaya, beans, 2));
  apply(move(malqa, latte, 7));

  const Json admin = {{"app_role", "admin"}};
  const Json olayaStaff = {{"app_role", "branch_staff"}, {"assigned_branch_ids", {olaya}}};
  struct Case {
    const char* name;
    Json user;
    web::StockFilters filters;
    std::string branch;
    std::vector<std::string> codes;
  };
  // With no branch asked for, the admin gets Malqa, which was created last. The latte's source is
  // the default "Store", so searching for it under "Central Kitchen" finds nothing, which shows
  // that the filters narrow each other. In the last row staff of Olaya ask for Malqa and get
  // Olaya's rows instead of an error.
  const Case cases[] = {
      {"the newest branch first by default", admin, {}, malqa, {"ST-0100"}},
      {"newest movement first", admin, {.branch = olaya}, olaya, {"ST-0300", "CK-0200", "ST-0100"}},
      {"English name, any case, trimmed",
       admin,
       {.branch = olaya, .q = "  oat LAT "},
       olaya,
       {"ST-0100"}},
      {"code", admin, {.branch = olaya, .q = "ck-02"}, olaya, {"CK-0200"}},
      {"Arabic name", admin, {.branch = olaya, .q = "بالشوكولاتة"}, olaya, {"CK-0200"}},
      {"source", admin, {.branch = olaya, .source = "Central Kitchen"}, olaya, {"CK-0200"}},
      {"source and search",
       admin,
       {.branch = olaya, .q = "latte", .source = "Central Kitchen"},
       olaya,
       {}},
      {"a branch of others is never read",
       olayaStaff,
       {.branch = malqa},
       olaya,
       {"ST-0300", "CK-0200", "ST-0100"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto data = web::loadStockPage(db(), c.user, c.filters);
    EXPECT_EQ(data.branchId, c.branch);
    std::vector<std::string> codes;
    for (const auto& row : data.page.rows) {
      codes.push_back(row["item_code"]);
      EXPECT_EQ(row["branch_id"], c.branch);
    }
    EXPECT_EQ(codes, c.codes);
    EXPECT_EQ(data.page.total, static_cast<int64_t>(c.codes.size()));
  }
  // The rows shown come with their master items: the cookie shows in boxes.
  const auto data = web::loadStockPage(db(), admin, {.branch = olaya, .q = "cookie"});
  ASSERT_EQ(data.page.rows.size(), 1u);
  const Json row = web::stockRowView(data.page.rows[0], data.items, olaya);
  // The cookie is packed by 40, so 100 pieces show as 100 / 40 = 2.5 boxes, with the count in the
  // base unit beside it.
  EXPECT_EQ(row["on_hand"], "2.5 Box");
  EXPECT_EQ(row["on_hand_base"], "= 100 Pcs");
}

// Every movement rewrites its balance row and each index on it, so the table
// keeps only the indexes its reads need: these reads must still find their
// rows through one of them, never by a scan of every branch's rows.
TEST_P(StockTest, BalanceAndLedgerReadsGoThroughAnIndex) {
  if (GetParam() != Engine::Sqlite)
    GTEST_SKIP() << "PostgreSQL's planner scans tables this small whatever their indexes";
  const std::string olaya = aBranch("Olaya");
  const std::string latte = anItem("ST-0100", "Pcs");
  apply(move(olaya, latte, 5));

  struct Case {
    const char* name;
    std::string table;
    Json where;
    std::string sort;
    bool inIndexOrder = false;  // read in the index's order, without sorting
  };
  // The filter and the sort come from the page's own query builder, so a change made there is
  // checked here without a copy to keep up to date.
  const api::ListQuery page = web::stockQuery(olaya, {.q = "latte", .source = "Store"});
  const Case cases[] = {
      {"the Current Stock page", "branch_stock", page.where, page.sort},
      {"on-hand stock of a branch", "branch_stock", {{"branch_id", olaya}}, "-last_movement_date"},
      {"some items of a branch",
       "branch_stock",
       {{"branch_id", olaya}, {"item_id", {{"$in", Json::array({latte, "other"})}}}},
       ""},
      // The ledger grows by millions of rows: its reads must not sort it.
      {"an item's movements, newest first", "stock_ledger", {{"item_id", latte}}, "-movement_date"},
      {"an item's movements at one branch",
       "stock_ledger",
       {{"item_id", latte}, {"branch_id", olaya}},
       "-movement_date"},
      {"a branch's movements, newest first", "stock_ledger", {{"branch_id", olaya}}, "-created_at"},
      {"an order's movements", "stock_ledger", {{"reference_id", "order-1"}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string plan;
    db().storage().read([&](api::Tx& tx) {
      api::Params params;
      // The conditions and the sort are compiled by the api's own functions, so the plan belongs
      // to SQL of the form they produce. compileWhere also fills params, so the text has to be
      // built before the query runs.
      const std::string sql = "EXPLAIN QUERY PLAN SELECT id FROM " + c.table + " WHERE " +
                              api::compileWhere(tx.engine(), c.table, c.where, params) +
                              " ORDER BY " + api::compileSort(tx.engine(), c.table, c.sort) +
                              " LIMIT 50";
      // SQLite answers with one row for each step of the plan, and column 3, counted from 0, holds
      // its description.
      for (const auto& row : tx.query(sql, params)) plan += api::text(row, 3) + "\n";
    });
    // SEARCH means that SQLite goes straight to the matching rows through an index, while SCAN
    // walks the table. The two are checked apart because a plan can have several steps. The match
    // is literal: a plan that says USING COVERING INDEX would not satisfy it.
    EXPECT_THAT(plan, ::testing::HasSubstr("SEARCH " + c.table + " USING INDEX"));
    EXPECT_THAT(plan, ::testing::Not(::testing::HasSubstr("SCAN " + c.table)));
    if (c.inIndexOrder) {
      EXPECT_THAT(plan, ::testing::Not(::testing::HasSubstr("TEMP B-TREE")));
    }
  }
}

}  // namespace

HARVELLA_BOTH_ENGINES(StockTest);

}  // namespace harvella::testing
