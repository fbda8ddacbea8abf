// The item ledger read in SQL: the opening balance comes from each branch's
// last movement before the window however many movements the item has
// elsewhere; the totals and closing follow the movement filter; branches
// outside the person's scope are dropped from a link; a category drops the
// items it does not offer.
#include "services/report_item_ledger.h"

#include <gmock/gmock.h>

#include "api/dialect.h"
#include "base/errors.h"
#include "fixtures.h"

namespace harvella::testing {
namespace {

using reports::ItemLedgerFilters;

// There are no assigned branches here, so an empty branch choice takes in all three branches, the
// airport included.
const Json kAdmin = {{"app_role", "admin"}};

// The tests share one fixture written by SetUp: milk at three branches and cups at one. run reads
// it with the filters april builds, and kpis flattens the figures for comparison.
class ItemLedgerTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // Nothing is written when ready() is false, and each test makes the same check before it
    // reads.
    if (!ready()) return;
    write([&](api::Tx& tx) {
      insert(tx, "branches", "A", {{"name", "Olaya"}, {"code", "OLY"}});
      insert(tx, "branches", "B", {{"name", "Malqa"}, {"code", "MLQ"}});
      insert(tx, "branches", "C", {{"name", "Airport"}, {"code", "AIR"}});
      insert(tx, "items", "milk",
             {{"item_code", "ST-1"}, {"name_en", "Milk"}, {"category", "Dairy"}, {"unit", "L"}});
      insert(tx, "items", "cup",
             {{"item_code", "ST-2"}, {"name_en", "Cup"}, {"category", "Paper"}, {"unit", "Pcs"}});
      // Ids are numbered from 100000 so that they keep one width and sort as text in number order.
      int n = 0;
      // The balance is given by hand and has to agree with the earlier rows of the same branch and
      // item, since the opening is read from it: A receives 100, sells 60 and must store 40.
      auto mv = [&](const std::string& branch, const std::string& item, const std::string& type,
                    double in, double out, double balance, const std::string& at) {
        insert(tx, "stock_ledger", "m" + std::to_string(100000 + n++),
               {{"branch_id", branch},
                {"item_id", item},
                {"item_code", item == "milk" ? "ST-1" : "ST-2"},
                {"movement_type", type},
                {"quantity_in", in},
                {"quantity_out", out},
                {"balance_after", balance},
                {"movement_date", at},
                {"created_by_email", "sara@example.com"},
                {"reference_number", "REF-" + std::to_string(n)}});
      };
      // Before the window: A ends at 40, B at 10 (an older, higher balance first).
      mv("A", "milk", "Order Receipt", 100, 0, 100, "2026-03-01T08:00:00.000Z");
      mv("A", "milk", "Sales", 0, 60, 40, "2026-03-20T08:00:00.000Z");
      mv("B", "milk", "Order Receipt", 10, 0, 10, "2026-03-25T08:00:00.000Z");
      // 5,000 movements of the item at the airport, newer than everything else.
      for (int i = 0; i < 5000; ++i)
        mv("C", "milk", "Order Receipt", 1, 0, 1 + i, "2026-03-31T20:00:00.000Z");
      // In the window (April): a receipt of 20 and a sale of 5; 00:30 Riyadh
      // on 1 April is 21:30 UTC on 31 March.
      mv("A", "milk", "Order Receipt", 20, 0, 60, "2026-03-31T21:30:00.000Z");
      mv("B", "milk", "Sales", 0, 5, 5, "2026-04-10T08:00:00.000Z");
      mv("A", "cup", "Order Receipt", 7, 0, 7, "2026-04-11T08:00:00.000Z");
    });
  }
  // created_at is the same for every row and lies before the window, so only movement_date can
  // place a movement inside April.
  void insert(api::Tx& tx, const std::string& table, const std::string& id, const Json& doc) {
    const std::string at = "2026-03-01T00:00:00.000000Z";
    tx.execute("INSERT INTO " + table + " (id, created_at, updated_at, doc) VALUES (?, ?, ?, " +
                   api::dialect::docParam(tx.engine()) + ")",
               {id, at, at, doc.dump()});
  }
  void write(const std::function<void(api::Tx&)>& fn) {
    database().open(1)->writeWithin(fn, std::chrono::seconds(120));
  }
  reports::ItemLedgerResult run(const Json& user, ItemLedgerFilters f,
                                const std::string& cursor = "", int64_t pageSize = 50) {
    return db().readOnly("test", [&](api::Records& r) {
      return reports::runItemLedger(r, user, f, cursor, pageSize);
    });
  }
  // An empty branch list means every branch the person may see, but an empty item list means
  // nothing is selected and nothing is computed.
  static ItemLedgerFilters april(std::vector<std::string> items,
                                 std::vector<std::string> branches) {
    ItemLedgerFilters f;
    f.window.preset = "custom";
    f.window.dateFrom = "2026-04-01";
    f.window.dateTo = "2026-04-30";
    f.itemIds = std::move(items);
    f.branchIds = std::move(branches);
    return f;
  }
  // The sub text is joined on only when there is one, so a plain figure reads 50 and one with a
  // note reads 20 | 0 via transfers.
  static std::map<std::string, std::string> kpis(const reports::ItemLedgerResult& r) {
    std::map<std::string, std::string> out;
    for (const auto& k : r.table.kpis)
      out[k.label] = k.value + (k.sub.empty() ? "" : " | " + k.sub);
    return out;
  }
};

// A opens at 40 and B at 10, so 50 + 20 - 5 closes at 65. For sales only, the receipt drops out
// but the opening stays, as it comes from stored balances and not from the filtered rows: 50 + 0 -
// 5 = 45. The airport adds 5,000, the balance on the last of 5,000 rows with one and the same
// stamp, so ties must resolve to the latest written.
TEST_P(ItemLedgerTest, OpensFromEachBranchsLastMovementBeforeTheWindow) {
  if (!ready()) return;
  struct Case {
    const char* name;
    std::vector<std::string> branches;
    std::string movement;
    double opening, in, out, closing;
  };
  const Case cases[] = {
      {"A and B", {"A", "B"}, "__all__", 50, 20, 5, 65},
      {"sales only", {"A", "B"}, "Sales", 50, 0, 5, 45},
      {"every branch", {}, "__all__", 5050, 20, 5, 5065},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto f = april({"milk"}, c.branches);
    f.window.movementType = c.movement;
    const auto r = run(kAdmin, f);
    ASSERT_EQ(r.perItem.size(), 1u);
    EXPECT_EQ(r.summary.opening, c.opening);
    EXPECT_EQ(r.summary.total_in, c.in);
    EXPECT_EQ(r.summary.total_out, c.out);
    EXPECT_EQ(r.summary.closing(), c.closing);
  }
  const auto r = run(kAdmin, april({"milk"}, {"A", "B"}));
  EXPECT_EQ(kpis(r),
            (std::map<std::string, std::string>{{"Opening Balance", "50"},
                                                {"Total In", "20 | 0 via transfers"},
                                                {"Total Out", "5 | 0 via transfers"},
                                                {"Closing Balance", "65 | Last move: 10 Apr 2026"},
                                                {"Total Sold", "5"},
                                                {"Total Waste", "0"},
                                                {"Net Adjustments", "0"},
                                                {"Items Tracked", "1"}}));
  // The ledger view lists the window's rows newest first; the 00:30 receipt is in April.
  EXPECT_EQ(r.table.total, 2);
  ASSERT_EQ(r.table.rows.size(), 2u);
  // The cell holds the stored UTC stamp; the Riyadh day only decides that the row belongs to the
  // window.
  EXPECT_EQ(r.table.rows[1][0], "2026-03-31T21:30:00.000Z");
  EXPECT_EQ(r.table.rows[1][3], "Olaya");
  EXPECT_EQ(r.table.rows[1][9], "sara");
}

TEST_P(ItemLedgerTest, TheSummaryViewsHaveARowPerItem) {
  if (!ready()) return;
  auto f = april({"milk", "cup"}, {"A"});
  f.view = "comparison";
  const auto r = run(kAdmin, f);
  ASSERT_EQ(r.table.rows.size(), 2u);
  // Opening 40 plus 20 in closes at 60. Cup has no movement before April, so it opens at 0 instead
  // of dropping out, and closes at 7.
  EXPECT_EQ(r.table.rows[0], Json::array({"ST-1", "Milk", 40, 20, 0, 0, 0, 60}));
  EXPECT_EQ(r.table.rows[1], Json::array({"ST-2", "Cup", 0, 7, 0, 0, 0, 7}));
  EXPECT_EQ(r.table.columns.size(), 8u);
}

TEST_P(ItemLedgerTest, BranchesOutsideTheScopeAreDroppedAndCategoriesNarrowTheItems) {
  if (!ready()) return;
  const Json branchUser = {{"app_role", "branch_manager"}, {"assigned_branch_ids", {"A"}}};
  // A link naming another branch: only the user's own counts.
  const auto r = run(branchUser, april({"milk"}, {"B", "C"}));
  // B and C are both outside the scope, so the choice ends up empty and falls back to the person's
  // own branch A with its 40. The record reports refuse a branch outside the scope with an error;
  // this read drops it and carries on.
  EXPECT_TRUE(r.filters.branchIds.empty());
  EXPECT_EQ(r.summary.opening, 40);
  EXPECT_EQ(r.table.scope, "1 assigned branches");
  EXPECT_EQ(run(branchUser, april({"milk"}, {"A"})).table.filterSummary,
            (std::vector<std::string>{"2026-04-01 → 2026-04-30", "Branch: Olaya"}));
  // Choosing a category deselects the items of others.
  auto f = april({"milk", "cup"}, {});
  // Milk is in Dairy, so only cup survives.
  f.category = "Paper";
  const auto narrowed = run(kAdmin, f);
  EXPECT_EQ(narrowed.filters.itemIds, (std::vector<std::string>{"cup"}));
  // No item: nothing is computed.
  EXPECT_TRUE(run(kAdmin, april({}, {})).needsSelection);
  // An item is chosen here, so the refusal comes from the role and not from a missing selection.
  EXPECT_THROW(run({{"app_role", "quality"}}, april({"milk"}, {})), ForbiddenError);
}

HARVELLA_BOTH_ENGINES(ItemLedgerTest);

}  // namespace
}  // namespace harvella::testing
