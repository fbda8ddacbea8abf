/*
 * Compares the JSON cards built for the dashboard with the exact texts, links and nulls they
 * should hold. The current time is passed in as a parsed UTC string, so the window results do not
 * depend on when the tests run. Pipeline figures are filled in by hand over the real stage list
 * from pipelines::family. A request card is made in two steps: pickActiveRequest chooses the
 * record, then activeRequestCard turns that choice into text.
 */
#include "components/dashboard/dashboard_views.h"

#include <gtest/gtest.h>

#include "base/clock.h"

namespace harvella::web {
namespace {

using nlohmann::json;

// The cases are in UTC but the card speaks local time, three hours ahead: 08:00Z is the 11:00
// opening and 10:00Z the 13:00 close. The opening minute belongs to the window and the closing
// minute does not. The day numbers count from Sunday as 0, and the list may mix numbers with
// numeric strings.
TEST(DashboardViews, TheStoreWindowCardAndTaskAroundTheWindow) {
  // 2026-04-26 is a Sunday; the branch orders on Sundays and Tuesdays.
  const json branch = {{"id", "b1"}, {"name", "Olaya"}, {"allowed_store_order_days", {0, "2"}}};
  struct Case {
    std::string utc;
    std::string pill, message, detail;
    // Whether windowClosingTask returns a value. It does from the first open minute on, not just
    // once the pill says "Closing", which starts with exactly one hour left.
    bool task;
  } cases[] = {
      {"2026-04-26T07:59:00Z", "Closed", "Outside order window",
       "Window 11:00–13:00 · Opens in 0h 1m", false},
      {"2026-04-26T08:00:00Z", "Open", "Store order window is open",
       "Closes in 2h 0m · Delivery: 27 Apr 2026", true},
      {"2026-04-26T08:30:00Z", "Open", "Store order window is open",
       "Closes in 1h 30m · Delivery: 27 Apr 2026", true},
      {"2026-04-26T09:00:00Z", "Open · Closing", "Store order window is open",
       "Closes in 1h 0m · Delivery: 27 Apr 2026", true},
      {"2026-04-26T09:59:00Z", "Open · Closing", "Store order window is open",
       "Closes in 0h 1m · Delivery: 27 Apr 2026", true},
      {"2026-04-26T10:00:00Z", "Closed", "Outside order window",
       "Window 11:00–13:00 · Opens in 22h 0m", false},
      {"2026-04-27T08:30:00Z", "Closed", "Not your ordering day", "Allowed: Sunday, Tuesday",
       false},
  };
  for (const auto& c : cases) {
    const json card = dash::storeWindowCard(branch, parseUtc(c.utc));
    EXPECT_EQ(card["pill"], c.pill) << c.utc;
    EXPECT_EQ(card["message"], c.message) << c.utc;
    EXPECT_EQ(card["detail"], c.detail) << c.utc;
    EXPECT_EQ(dash::windowClosingTask(branch, parseUtc(c.utc)).has_value(), c.task) << c.utc;
  }
  // 09:30Z is 12:30 local, so 30 minutes remain. The task words its detail differently from the
  // card, which shows the delivery date instead.
  EXPECT_EQ(dash::windowClosingTask(branch, parseUtc("2026-04-26T09:30:00Z")).value()["detail"],
            "Closes in 0h 30m — place your order now");
  // The time is inside the window, yet a branch without a day list gets this text instead of a
  // countdown.
  EXPECT_EQ(dash::storeWindowCard({{"id", "b2"}}, parseUtc("2026-04-26T08:30:00Z"))["detail"],
            "No allowed days configured");
  EXPECT_TRUE(dash::storeWindowCard(nullptr, parseUtc("2026-04-26T08:30:00Z")).is_null());
}

TEST(DashboardViews, AHiddenLateStageStillRaisesTheWarning) {
  pipelines::PipelineFigures f{.family = "orders"};
  const auto* orders = pipelines::family("orders");
  // One entry per stage in family order, so the indexes below address the same stage in both
  // lists. The entries point into orders->stages and do not own the stages.
  for (const auto& s : orders->stages) f.stages.push_back({.stage = &s});
  f.stages[0] = {.stage = &orders->stages[0],
                 .count = 2,
                 .agingCount = 1,
                 .oldestHours = 30.2,
                 .slaBreached = true};
  f.stages[3] = {.stage = &orders->stages[3], .count = 1};
  f.active = 3;
  f.closedToday = 2;
  // The key list limits which stages are shown. Stage 0, the late one, is left out, but the
  // warning is still built from it and 30.2 hours is shown as 30h.
  const json section = dash::pipelineSection(f, "", {"preparing", "in_transit"});
  ASSERT_EQ(section["stages"].size(), 2u);
  EXPECT_EQ(section["stages"][0]["href"], "/fulfillment?status=Preparing");
  EXPECT_EQ(section["stages"][0]["sub"], "Next · Warehouse / CK team");
  EXPECT_EQ(section["stages"][1]["sub"], "—");
  EXPECT_EQ(section["warning"], "1 past SLA · oldest 30h · AM Review");
  EXPECT_EQ(section["active_text"], "3 active");
  EXPECT_EQ(section["closed_text"], "2 closed today");
  EXPECT_TRUE(section["rejected_text"].is_null());
  // An empty key list shows the stages unfiltered, so the late one now comes first and carries its
  // own delay text. The last argument replaces the default /fulfillment path, and the status is
  // percent-encoded in the link.
  const json all = dash::pipelineSection(f, "Orders", {}, {}, "/store-orders");
  EXPECT_EQ(all["stages"][0]["sub"], "1 delayed · 30h");
  EXPECT_EQ(all["stages"][0]["tooltip"], "1 past SLA · oldest 30h");
  EXPECT_EQ(all["stages"][0]["href"], "/store-orders?status=Pending%20Area%20Manager%20Review");
}

TEST(DashboardViews, LowStockWelcomeAndActiveRequestTexts) {
  std::vector<json> rows(
      8,
      json{{"name_en", "Milk"}, {"branch_name", "Olaya"}, {"current_stock", 2.5}, {"unit", "L"}});
  // The totals are arguments of their own: the line says 11 although 8 rows are passed.
  const json low = dash::lowStock(11, 1, rows);
  EXPECT_EQ(low["line"], "11 items across 1 branch running low (≤ 5 units)");
  EXPECT_EQ(low["more"], "+3 more...");
  EXPECT_EQ(low["rows"][0]["qty"], "2.5 L");
  EXPECT_TRUE(dash::lowStock(0, 0, {}).is_null());
  EXPECT_EQ(dash::lowStock(1, 1, {rows[0]})["line"],
            "1 item across 1 branch running low (≤ 5 units)");

  // Leading blanks are skipped and the first word is kept. With an empty name the comma goes too.
  EXPECT_EQ(dash::welcomeTitle({{"full_name", "  Sara al Harbi"}}), "Welcome, Sara");
  EXPECT_EQ(dash::welcomeTitle({{"full_name", ""}}), "Welcome");

  const json waiting = {{"id", "t1"},
                        {"status", "Pending Delivery Method"},
                        {"from_branch_id", "b1"},
                        {"to_branch_id", "b2"},
                        {"reference_number", "TRF-1"}};
  // The transfer goes in as the second list, and the last argument holds the viewer's branch ids;
  // b1 is the sending side here.
  const auto picked = active_requests::pickActiveRequest({}, {waiting}, {}, {"b1"});
  const json card = dash::activeRequestCard(picked);
  EXPECT_EQ(card["heading"], "Your active transfer");
  EXPECT_EQ(card["current_label"], "Awaiting Delivery Method");
  EXPECT_EQ(card["waiting"], "Waiting on Area Manager to choose delivery method");
  EXPECT_EQ(card["next_label"], "Carrier Assigned");
  EXPECT_EQ(card["next_actor"], "Will go to Source Branch");
  EXPECT_EQ(card["action"], "Track progress");
  EXPECT_EQ(card["steps"][0]["done"], true);
  EXPECT_EQ(card["steps"][1]["current"], true);
}

}  // namespace
}  // namespace harvella::web
