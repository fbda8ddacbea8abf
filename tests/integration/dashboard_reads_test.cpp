// The dashboards' reads on both engines: counts and the active request come
// from the person's branches in SQL, not from the chain's newest records;
// today is the Riyadh day of the terminal step; low stock is above 0 and at
// most 5.
#include "services/dashboard_reads.h"

#include <gmock/gmock.h>

#include "api/records.h"
#include "fixtures.h"
#include "lib/active_requests/active_requests.h"

namespace harvella::testing {
namespace {

using api::Records;

// Seeds rows at chosen moments, runs the dashboard reads in read-only transactions and compares
// the figures with values worked out from the seed. anOrder builds a minimal order, insert writes
// rows in one transaction, and read passes a callback's result back out. Tests move clock_ before
// an insert when the time of writing matters, and hand the reads either a fixed time or now(). A
// Scope without a branch list covers all branches, while one with an empty list covers none.
class DashboardReadsTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    if (!ready()) return;
    clock_.at("2026-04-26T09:00:00Z");  // 12:00 Riyadh
    for (int i = 0; i < 12; ++i)
      branches_.push_back(db().table("branches")
                              .create({{"name", "Branch " + std::to_string(i)},
                                       {"code", "B" + std::to_string(i)}})["id"]);
  }

  // The given time becomes the single entry of the status timeline; a test that needs an earlier
  // step replaces the timeline afterwards.
  Json anOrder(const std::string& branch, const std::string& status, const std::string& at) {
    return {{"reference_number", "STO-REQ-" + std::to_string(++seq_)},
            {"order_type", "Store Order"},
            {"flow_version", "v2"},
            {"branch_id", branch},
            {"branch_name", "B"},
            {"status", status},
            {"lines", Json::array({{{"item_id", "milk"}, {"requested_qty", 2}}})},
            {"status_timeline", Json::array({{{"status", status}, {"at", at}}})}};
  }
  void insert(const std::string& table, std::vector<Json> rows) {
    db().transact("seed", [&](Records& r) { return r.insertMany(table, std::move(rows)); });
  }
  // Returns whatever the callback returns, so the same helper serves figures, counts and lists.
  template <class F>
  auto read(F&& f) {
    return db().readOnly("dashboard", [&](Records& r) { return f(r); });
  }

  TestClock clock_;
  std::vector<std::string> branches_;
  // Raised before each use, so reference numbers start at 1 and stay distinct within a test.
  int seq_ = 0;
};

TEST_P(DashboardReadsTest, ABranchSeesItsOneActiveOrderBehindThreeHundredNewerOnes) {
  if (!ready()) return;
  // Written first, with the clock five minutes behind the later rows, so a read of just the newest
  // orders would miss it.
  insert("orders", {anOrder(branches_[0], "Delivered to Branch", "2026-04-25T08:00:00Z")});
  clock_.at("2026-04-26T09:05:00Z");
  std::vector<Json> others;
  // 1 + i % 11 runs from 1 to 11, so none of these orders belongs to branch 0. Of the 300, 200 are
  // being prepared and 100 are closed.
  for (int i = 0; i < 300; ++i)
    others.push_back(
        anOrder(branches_[1 + i % 11], i % 3 ? "Preparing" : "Closed", "2026-04-26T08:00:00Z"));
  insert("orders", others);

  const dashboard::Scope mine{.branches = std::vector<std::string>{branches_[0]}};
  const auto figures = read([&](Records& r) {
    return dashboard::readPipeline(r, "orders", mine, parseUtc("2026-04-26T09:10:00Z"));
  });
  EXPECT_EQ(figures.active, 1);
  ASSERT_EQ(figures.stages.size(), 7u);
  EXPECT_EQ(figures.stages[6].count, 1);       // awaiting receipt
  EXPECT_EQ(figures.stages[6].agingCount, 1);  // 25 hours in a 6-hour stage
  // From 08:00 on the 25th to 09:10 on the 26th is 25 hours 10 minutes, or 25.17 hours.
  EXPECT_NEAR(figures.stages[6].oldestHours, 25.17, 0.01);
  EXPECT_EQ(figures.stages[3].count, 0);

  // Nothing was seeded into transfers or waste, so the order is the only candidate and no further
  // request is left for the more count.
  const auto active = read([&](Records& r) {
    return active_requests::pickActiveRequest(
        dashboard::inFlight(r, "orders", mine), dashboard::inFlight(r, "transfers", mine),
        dashboard::inFlight(r, "waste", mine), {branches_[0]});
  });
  ASSERT_TRUE(active.primary);
  EXPECT_EQ(active.primary->status, "Delivered to Branch");
  EXPECT_TRUE(active.primary->isUserNextActor);
  EXPECT_EQ(active.more, 0);
}

TEST_P(DashboardReadsTest, AnAreaManagersCountsAreADirectCountOverTheirBranches) {
  if (!ready()) return;
  std::vector<Json> rows;
  const char* statuses[] = {"Pending Area Manager Review",
                            "Approved by Area Manager",
                            "Preparing",
                            "Out for Delivery",
                            "Closed",
                            "Rejected by Area Manager"};
  // Six divides twelve, so each branch holds 20 orders of a single status: branch k gets status k
  // % 6.
  for (int i = 0; i < 240; ++i)
    rows.push_back(anOrder(branches_[i % 12], statuses[i % 6],
                           "2026-04-26T0" + std::to_string(i % 8) + ":00:00Z"));
  insert("orders", rows);
  // Branches 0 to 4 hold the first five statuses. Closed is the fifth, which leaves 4 x 20 = 80
  // active orders, 20 of them approved by the area manager.
  const std::vector<std::string> mine(branches_.begin(), branches_.begin() + 5);
  const auto figures = read(
      [&](Records& r) { return dashboard::readPipeline(r, "orders", {.branches = mine}, now()); });
  // The same figures counted by hand over the seeded rows.
  int64_t active = 0, pendingSm = 0;
  for (const auto& o : rows) {
    if (std::find(mine.begin(), mine.end(), o["branch_id"]) == mine.end()) continue;
    const std::string s = o["status"];
    // The comparison adds 1 or 0; closed and rejected orders are the two kinds that do not count
    // as active here.
    active += s != "Closed" && s != "Rejected by Area Manager";
    pendingSm += s == "Approved by Area Manager";
  }
  EXPECT_EQ(figures.active, active);
  EXPECT_EQ(figures.stages[1].count, pendingSm);
  // The plain count by status must agree with the pipeline's first stage, so the two reads cannot
  // drift apart.
  EXPECT_EQ(read([&](Records& r) {
              return dashboard::countWhere(r, "orders", {.branches = mine},
                                           {{"status", "Pending Area Manager Review"}});
            }),
            figures.stages[0].count);
  // An area manager without branches sees nothing.
  const auto none = read([&](Records& r) {
    return dashboard::readPipeline(r, "orders", {.branches = std::vector<std::string>{}}, now());
  });
  EXPECT_EQ(none.active, 0);
}

TEST_P(DashboardReadsTest, RejectedTodayIsTheDayOfTheRejectionNotOfTheFirstReview) {
  if (!ready()) return;
  // Approved by the area manager yesterday (Riyadh), rejected by the store
  // manager this morning.
  clock_.at("2026-04-26T05:00:00Z");
  Json o = anOrder(branches_[0], "Rejected by Store Manager", "2026-04-26T05:00:00Z");
  // 13:00 on the 25th in Riyadh. Counting by this field would put the rejection on the wrong day.
  o["area_manager_reviewed_at"] = "2026-04-25T10:00:00Z";
  o["status_timeline"] =
      Json::array({{{"status", "Approved by Area Manager"}, {"at", "2026-04-25T10:00:00Z"}},
                   {{"status", "Rejected by Store Manager"}, {"at", "2026-04-26T05:00:00Z"}}});
  insert("orders", {o});
  // Closed at 22:30 UTC yesterday: 01:30 today in Riyadh.
  clock_.at("2026-04-25T22:30:00Z");
  insert("orders", {anOrder(branches_[0], "Closed", "2026-04-25T22:30:00Z")});
  // Closed at 20:00 UTC yesterday: 23:00 yesterday in Riyadh.
  clock_.at("2026-04-25T20:00:00Z");
  insert("orders", {anOrder(branches_[0], "Closed", "2026-04-25T20:00:00Z")});

  // Riyadh is three hours ahead of UTC, so its 26th runs from 21:00 UTC on the 25th to 21:00 UTC
  // on the 26th. The close at 22:30 falls inside and the one at 20:00 outside.
  const auto figures = read([&](Records& r) {
    return dashboard::readPipeline(r, "orders", {}, parseUtc("2026-04-26T09:00:00Z"));
  });
  EXPECT_EQ(figures.rejectedToday, 1);
  EXPECT_EQ(figures.closedToday, 1);
  // 21:30 UTC is 00:30 on the 27th in Riyadh. The date is still the 26th in UTC, so a UTC day
  // would wrongly keep both counts.
  const auto tomorrow = read([&](Records& r) {
    return dashboard::readPipeline(r, "orders", {}, parseUtc("2026-04-26T21:30:00Z"));
  });
  EXPECT_EQ(tomorrow.rejectedToday, 0);
  EXPECT_EQ(tomorrow.closedToday, 0);
}

TEST_P(DashboardReadsTest, LowStockIsAboveZeroAndAtMostFiveAmongThousandsOfRows) {
  if (!ready()) return;
  std::vector<Json> rows;
  for (int i = 0; i < 3000; ++i) {
    // The first four rows carry the boundary values and the rest hold 50 to 56. By i % 3, branch 0
    // gets 0 and 5.01, branch 1 gets 0.5 and branch 2 gets 5.
    const double stock = i < 4 ? std::vector<double>{0, 0.5, 5, 5.01}[i] : 50 + i % 7;
    rows.push_back({{"branch_id", branches_[i % 3]},
                    {"branch_name", "Branch " + std::to_string(i % 3)},
                    {"item_id", "item-" + std::to_string(i)},
                    {"name_en", "Item " + std::to_string(i)},
                    {"unit", "pcs"},
                    {"current_stock", stock},
                    {"last_movement_date", "2026-04-2" + std::to_string(i % 6) + "T08:00:00Z"}});
  }
  insert("branch_stock", rows);
  const auto all = read([&](Records& r) { return dashboard::readLowStock(r, {}); });
  EXPECT_EQ(all.count, 2);  // 0.5 and 5
  EXPECT_EQ(all.branches, 2);
  // Compared without regard to order; this test does not fix how the rows are sorted.
  std::vector<std::string> names;
  for (const auto& row : all.rows) names.push_back(row["name_en"]);
  EXPECT_THAT(names, ::testing::UnorderedElementsAre("Item 1", "Item 2"));
  const auto one = read([&](Records& r) {
    return dashboard::readLowStock(r, {.branches = std::vector<std::string>{branches_[2]}});
  });
  EXPECT_EQ(one.count, 1);
  // Branch 0 holds both values just outside the range, 0 and 5.01, so it must report nothing.
  const auto none = read([&](Records& r) {
    return dashboard::readLowStock(r, {.branches = std::vector<std::string>{branches_[0]}});
  });
  EXPECT_EQ(none.count, 0);
}

HARVELLA_BOTH_ENGINES(DashboardReadsTest);

}  // namespace
}  // namespace harvella::testing
