// The daily totals of the ledger and of sales: after concurrent receipts and
// sales they equal the rows they sum; a total that drifts is named by the
// check and mended by the rebuild; the movement report over a long window
// reads them and says what the rows say.
#include "services/report_daily_totals.h"

#include <gmock/gmock.h>

#include "api/dialect.h"
#include "api/records.h"
#include "base/saudi_time.h"
#include "fixtures.h"
#include "services/report_engine.h"
#include "services/stock_posting.h"

namespace harvella::testing {
namespace {

using stock::StockMovement;

class DailyTotalsTest : public EngineTest {
 protected:
  std::string aBranch(const std::string& name) {
    return db().table("branches").create({{"name", name}, {"code", name.substr(0, 3)}})["id"];
  }
  std::string anItem(const std::string& code) {
    return items().create({{"item_code", code}, {"name_en", code}, {"unit", "Pcs"}})["id"];
  }
  static StockMovement move(const std::string& branch, const std::string& item, double qty,
                            const std::string& type) {
    StockMovement m;
    m.branch_id = branch;
    m.item_id = item;
    m.movement_type = type;
    m.direction = stock::movementType(type)->direction;
    m.quantity = qty;
    m.reference_type = "Order";
    m.reference_id = "o";
    m.reference_number = "STO-1";
    return m;
  }
};

TEST_P(DailyTotalsTest, EqualTheRowsAfterConcurrentReceiptsAndSalesAndAfterARebuild) {
  if (!ready()) return;
  const std::vector<std::string> branches = {aBranch("Olaya"), aBranch("Malqa")};
  std::vector<std::string> goods;
  for (int i = 0; i < 40; ++i) goods.push_back(anItem("ST-" + std::to_string(100 + i)));
  api::Db shared(database().open(24));
  std::atomic<int> failures{0};
  // 25 receipts of 40 lines and 25 sales of 3 lines, at once.
  onThreads(50, [&](int t) {
    try {
      shared.transact("totals.write", [&](api::Records& r) {
        const std::string branch = branches[static_cast<size_t>(t) % 2];
        std::vector<StockMovement> lines;
        if (t % 2 == 0) {
          for (const auto& g : goods)
            lines.push_back(move(branch, g, 10 + t * 0.25, "Order Receipt"));
        } else {
          Json saleLines = Json::array();
          for (int k = 0; k < 3; ++k) {
            lines.push_back(move(branch, goods[static_cast<size_t>(k)], 1.5, "Sales"));
            saleLines.push_back({{"item_id", goods[static_cast<size_t>(k)]}, {"quantity", 1.5}});
          }
          const Json sale =
              r.insert("sales", {{"branch_id", branch},
                                 {"period_start", "2026-04-0" + std::to_string(1 + t % 3)},
                                 {"lines", saleLines}});
          reports::addSaleDailyTotals(r, sale);
        }
        stock::applyStockMovements(r, lines);
      });
    } catch (const std::exception& e) {
      ++failures;
      ADD_FAILURE() << "thread " << t << ": " << e.what();
    }
  });
  ASSERT_EQ(failures.load(), 0);
  auto check = reports::checkDailyTotals(db());
  EXPECT_TRUE(check.clean()) << ::testing::PrintToString(check.differences);
  EXPECT_EQ(check.ledgerKeys, 40 + 3);  // receipts at one branch, sales at the other
  EXPECT_GT(check.salesKeys, 0);

  // A total that drifted is named; the rebuild mends it.
  database().open(1)->writeWithin(
      [&](api::Tx& tx) {
        tx.execute(
            "UPDATE stock_ledger_daily_totals SET quantity_in = quantity_in + 1 WHERE "
            "item_id = ?",
            {goods[5]});
        tx.execute("DELETE FROM sales_daily_totals");
      },
      std::chrono::seconds(30));
  check = reports::checkDailyTotals(db());
  // The drifted item total, its branch total that no longer sums it, every sales day.
  EXPECT_EQ(check.differing, 2 + check.salesKeys);
  EXPECT_THAT(check.differences.front(), ::testing::HasSubstr(goods[5]));
  const auto rebuilt = reports::rebuildDailyTotals(db());
  EXPECT_EQ(rebuilt.ledgerKeys, check.ledgerKeys);
  EXPECT_EQ(rebuilt.salesKeys, check.salesKeys);
  EXPECT_TRUE(reports::checkDailyTotals(db()).clean());

  // A year's window reads the totals; one month reads the rows: the figures agree.
  const Json admin = {{"app_role", "admin"}};
  auto figures = [&](const std::string& key, const std::string& from, const std::string& to) {
    reports::ReportFilters f;
    f.preset = "custom";
    f.dateFrom = from;
    f.dateTo = to;
    const auto r = db().readOnly("test", [&](api::Records& rec) {
      return reports::runReport(rec, admin, {.key = key, .filters = f});
    });
    std::vector<std::string> out;
    for (const auto& k : r.kpis) out.push_back(k.label + " " + k.value);
    return out;
  };
  const std::string today = saudiDateISO();
  for (const char* key : {"movement_ledger", "sales"}) {
    SCOPED_TRACE(key);
    const std::string from = std::string(key) == "sales" ? "2026-04-01" : today;
    const std::string to = std::string(key) == "sales" ? "2026-04-30" : today;
    EXPECT_EQ(figures(key, "2020-01-01", "2030-12-31"), figures(key, from, to));
  }
  const auto year = figures("movement_ledger", "2020-01-01", "2030-12-31");
  ASSERT_EQ(year.size(), 4u);
  EXPECT_EQ(year[0], "Movements 1,075");  // 25 receipts of 40 lines, 25 sales of 3
  EXPECT_EQ(year[2], "Total Out 112.5");
  EXPECT_EQ(year[3], "Branches 2");
}

HARVELLA_BOTH_ENGINES(DailyTotalsTest);

}  // namespace
}  // namespace harvella::testing
