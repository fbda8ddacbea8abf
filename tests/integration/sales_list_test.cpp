// The sales list: a person of several branches gets their branches' sales
// merged newest first page by page, nothing of another branch, and the line
// counts without the lines.
#include "services/sales_list.h"

#include <gmock/gmock.h>

#include "api/clock_stamp.h"
#include "api/dialect.h"
#include "fixtures.h"

namespace harvella::testing {
namespace {

// The branch, time and line count of each sale follow from its number alone, so the tests can work
// out the right answer without asking the database.
class SalesListTest : public EngineTest {
 protected:
  // Sale n: branch "a", "b" or "c" in turn, recorded n minutes after the
  // first, with n % 4 lines.
  void SetUp() override {
    EngineTest::SetUp();
    if (!ready()) return;
    // The rows are inserted directly, because the test has to choose created_at itself to fix the
    // order. One transaction covers all of them.
    database().open(1)->writeWithin(
        [&](api::Tx& tx) {
          for (int n = 0; n < kSales; ++n) {
            Json lines = Json::array();
            for (int k = 0; k < n % 4; ++k) lines.push_back({{"item_id", "i" + std::to_string(k)}});
            // Sale 7, for example, belongs to branch "b" (7 % 3 is 1) and has 3 lines.
            const Json doc = {{"reference_number", "SAL-" + std::to_string(n)},
                              {"branch_id", std::string(1, static_cast<char>('a' + n % 3))},
                              {"lines", lines}};
            // The stamps are in microseconds, so the step of 60,000,000 is one minute. No two
            // sales share a time, which leaves the newest-first order without ties.
            const std::string at = api::stampOfMicros(1'767'225'600'000'000LL + n * 60'000'000LL);
            tx.execute("INSERT INTO sales (id, created_at, updated_at, doc) VALUES (?, ?, ?, " +
                           api::dialect::docParam(tx.engine()) + ")",
                       {"s" + std::to_string(n), at, at, doc.dump()});
          }
        },
        std::chrono::seconds(30));
  }

  api::Page page(const Json& user, int64_t n) {
    return db().readOnly("test", [&](api::Records& r) { return readSalesPage(r, user, n); });
  }
  // The references the pages should show: sales of these branches, newest first.
  static std::vector<std::string> expected(const std::string& branches, int64_t n) {
    std::vector<std::string> all;
    // Counting down gives newest first, since a higher number was recorded later.
    for (int s = kSales - 1; s >= 0; --s)
      if (branches.find(static_cast<char>('a' + s % 3)) != std::string::npos)
        all.push_back("SAL-" + std::to_string(s));
    // Both ends are capped at the number of matches, so a page past the end gives an empty list
    // and not an iterator out of range.
    const auto from = std::min(all.size(), static_cast<size_t>((n - 1) * kSalesListPageSize));
    const auto to = std::min(all.size(), from + static_cast<size_t>(kSalesListPageSize));
    return {all.begin() + static_cast<long>(from), all.begin() + static_cast<long>(to)};
  }
  static std::vector<std::string> refs(const api::Page& p) {
    std::vector<std::string> out;
    for (const auto& row : p.rows) out.push_back(row.value("reference_number", ""));
    return out;
  }

  static constexpr int kSales = 130;
};

TEST_P(SalesListTest, EachPersonPagesThroughTheirBranchesNewestFirst) {
  if (!ready()) return;
  struct Case {
    const char* name;
    Json user;
    std::string branches;  // what they see
    int64_t total;
  };
  // The 130 sales split into 44 for "a" and 43 each for "b" and "c", which makes 87 for "a" and
  // "c" together.
  const Case cases[] = {
      {"administrator", {{"app_role", "admin"}}, "abc", kSales},
      {"one branch", {{"app_role", "branch_staff"}, {"assigned_branch_ids", {"b"}}}, "b", 43},
      {"two branches",
       {{"app_role", "area_manager"}, {"assigned_branch_ids", {"a", "c"}}},
       "ac",
       87},
      {"no branch", {{"app_role", "branch_staff"}, {"assigned_branch_ids", Json::array()}}, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (int64_t n : {1, 2, 3}) {
      SCOPED_TRACE(n);
      const api::Page p = page(c.user, n);
      EXPECT_EQ(refs(p), expected(c.branches, n));
      // The total covers everything the person may see and stays the same on every page, even an
      // empty one.
      EXPECT_EQ(p.total, c.total);
    }
  }
}

TEST_P(SalesListTest, RowsCarryTheirLineCountNotTheLines) {
  if (!ready()) return;
  const api::Page p = page({{"app_role", "admin"}}, 1);
  ASSERT_FALSE(p.rows.empty());
  for (const auto& row : p.rows) {
    const int n = std::stoi(row.value("reference_number", "").substr(4));
    EXPECT_FALSE(row.contains("lines"));
    // The fallback is null, not 0, so a missing count fails also for sales without lines.
    EXPECT_EQ(row.value("lines_count", Json()), n % 4);
  }
}

HARVELLA_BOTH_ENGINES(SalesListTest);

}  // namespace
}  // namespace harvella::testing
