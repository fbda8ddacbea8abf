/*
 * Checks how orders, transfers, waste and exceptions are sorted into stages, aged, linked and
 * counted per day, and which open request is put before a user. The current time is passed in as
 * an argument where it matters, so results do not depend on when the tests run. Small helpers
 * build JSON records with a status and a time, and the tests feed these to the stage tables of
 * each family. The active request tests use the same statuses and stages to choose one record and
 * to word what it is waiting for.
 */
#include "lib/pipelines/pipelines.h"

#include <gtest/gtest.h>

#include "base/clock.h"
#include "lib/active_requests/active_requests.h"

namespace harvella {
namespace {

using nlohmann::json;
using namespace pipelines;

// Ages in the tests are measured back from this instant. The test on Riyadh days sets its own time
// instead.
const TimePoint kNow = parseUtc("2026-04-26T12:00:00Z");  // 15:00 Riyadh

// Takes fractions of an hour and cuts them to whole milliseconds: 11.9 becomes 42,840,000 ms
// before kNow. A negative value gives a time in the future.
std::string hoursAgo(double h) {
  return toIsoUtc(kNow - std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::duration<double, std::ratio<3600>>(h)));
}

// The one timeline entry carries the same status as the record, so the age is read from it and
// equals the hours passed in.
json inStatusFor(const std::string& status, double hours) {
  return {{"status", status},
          {"status_timeline", json::array({{{"status", status}, {"at", hoursAgo(hours)}}})}};
}

// Joins the ids of the stages that counted the record, in table order. A status listed by two
// stages gives both ids, such as "with_driver,awaiting_quality", and one that no stage lists gives
// an empty text.
std::string stageOf(std::string_view familyKey, const std::string& status) {
  std::string ids;
  for (const auto& c : computeStages(familyKey, {inStatusFor(status, 1)}, kNow))
    if (c.count) ids += (ids.empty() ? "" : ",") + std::string(c.stage->id);
  return ids;
}

TEST(Pipelines, EveryStatusLandsInItsStagesCurrentAndLegacy) {
  // An empty stages text marks a status that has left the pipeline, such as "Closed" for orders or
  // "Used" for exceptions. The same status can land differently by family: "Submitted" is
  // pending_sm for orders but pending_review for transfers.
  struct Case {
    std::string_view family;
    std::string status;
    std::string stages;
  } cases[] = {
      {"orders", "Pending Area Manager Review", "pending_am"},
      {"orders", "Approved by Area Manager", "pending_sm"},
      {"orders", "Submitted", "pending_sm"},
      {"orders", "Received by Store Team", "pending_sm"},
      {"orders", "Partially Approved", "awaiting_driver"},
      {"orders", "Driver Assigned", "preparing"},
      {"orders", "Ready for Dispatch", "ready_for_pickup"},
      {"orders", "Dispatched", "in_transit"},
      {"orders", "Picked Up by Driver", "in_transit"},
      {"orders", "Delivered to Branch", "awaiting_receipt"},
      {"orders", "Closed", ""},
      {"transfers", "Submitted", "pending_review"},
      {"transfers", "Approved by Area Manager", "awaiting_delivery"},
      {"transfers", "Area Manager Assigned", "carrier_assigned"},
      {"transfers", "Ready for Pickup", "ready_for_pickup"},
      {"transfers", "Received by Destination Branch", "in_transit"},
      {"transfers", "Received", ""},
      {"waste", "Pending Driver Assignment", "needs_driver"},
      {"waste", "Driver Assigned", "with_driver"},
      {"waste", "Picked Up by Driver", "with_driver,awaiting_quality"},
      {"waste", "Submitted to Quality", "awaiting_quality"},
      {"waste", "Received by Quality", ""},
      {"exceptions", "Submitted", "submitted"},
      {"exceptions", "Used", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(stageOf(c.family, c.status), c.stages) << c.family << " " << c.status;
  // Needs its own check, since stageOf would return an empty text both for no stages and for
  // stages that count nothing.
  EXPECT_TRUE(computeStages("nope", {inStatusFor("Submitted", 1)}, kNow).empty());
}

TEST(Pipelines, TablesHoldTheirTerminalRejectedAndTones) {
  const Family* orders = family("orders");
  // Stops the test before the pointer is dereferenced below.
  ASSERT_TRUE(orders);
  EXPECT_EQ(orders->listPath, "/fulfillment");
  std::string tones;
  // Each tone is followed by a space, so the expected text ends in one too. The joined text fixes
  // the number and order of the stages as well as their colours.
  for (const auto& s : orders->stages) tones += std::string(s.tone) + " ";
  EXPECT_EQ(tones, "amber blue violet amber fuchsia indigo rose ");
  tones.clear();
  for (const auto& s : family("waste")->stages) tones += std::string(s.tone) + " ";
  EXPECT_EQ(tones, "amber rose fuchsia indigo blue ");
  EXPECT_TRUE(isRejected(*family("waste"), "Rejected by Quality"));
  EXPECT_TRUE(isTerminal(*family("exceptions"), "Expired"));
  // Drafts are in flight though no stage lists them; terminal ones are not.
  auto active = activeStatuses(*orders);
  EXPECT_NE(std::find(active.begin(), active.end(), "Draft"), active.end());
  EXPECT_EQ(std::find(active.begin(), active.end(), "Closed"), active.end());
  // Draft and Preparing are counted; the closed and the rejected order are not, which gives 2.
  EXPECT_EQ(activeCount("orders",
                        {inStatusFor("Draft", 1), inStatusFor("Closed", 1),
                         inStatusFor("Rejected by Store Manager", 1), inStatusFor("Preparing", 1)}),
            2);
}

TEST(Pipelines, AgeReadsTheTimelineThenTheFallbacksAndIsNotRounded) {
  const Family& waste = *family("waste");
  // The latest entry of the current status counts, not an earlier one.
  json twice = {
      {"status", "Driver Assigned"},
      {"status_timeline", json::array({{{"status", "Driver Assigned"}, {"at", hoursAgo(30)}},
                                       {{"status", "Driver Assigned"}, {"at", hoursAgo(2)}}})}};
  // The tolerance of a millionth of an hour is 3.6 ms, enough for the cut to milliseconds in
  // hoursAgo.
  EXPECT_NEAR(ageHours(waste, twice, kNow), 2, 1e-6);
  // No entry for the current status: the first non-empty fallback field.
  json fallback = {
      {"status", "Driver Assigned"},
      {"status_timeline",
       json::array({{{"status", "Pending Area Manager Review"}, {"at", hoursAgo(40)}}})},
      {"submitted_at", ""},
      {"area_manager_reviewed_at", hoursAgo(11.5)},
      {"updated_at", hoursAgo(1)}};
  // The 40 hour entry belongs to another status and the empty submitted_at is skipped, so the
  // review time gives 11.5 before updated_at could give 1.
  EXPECT_NEAR(ageHours(waste, fallback, kNow), 11.5, 1e-6);
  // With no time at all the age is 0, so such a record does not look late.
  EXPECT_EQ(ageHours(waste, {{"status", "Driver Assigned"}}, kNow), 0);
  // A time three hours ahead is held at 0 and does not give a negative age.
  EXPECT_EQ(ageHours(waste, {{"status", "Driver Assigned"}, {"updated_at", hoursAgo(-3)}}, kNow),
            0);
  // A status that the family does not know still gets an age from its dates.
  EXPECT_NEAR(ageHours(waste, {{"status", "X"}, {"created_at", hoursAgo(5)}}, kNow), 5, 1e-6);

  // 11.9 hours in a 12-hour stage is not late, though it rounds to 12.
  auto stages = computeStages("orders", {inStatusFor("Preparing", 11.9)}, kNow);
  // Index 3 is the preparing stage. Comparing a rounded age with the limit would wrongly make this
  // 1.
  EXPECT_EQ(stages[3].agingCount, 0);
  stages = computeStages("orders",
                         {inStatusFor("Preparing", 12), inStatusFor("Driver Assigned", 20)}, kNow);
  // "Driver Assigned" belongs to the same stage as "Preparing", so both orders are counted here.
  EXPECT_EQ(stages[3].count, 2);
  // The limit itself is already late: exactly 12 hours counts, as does 20.
  EXPECT_EQ(stages[3].agingCount, 2);
  // The oldest age is the maximum over the records and does not depend on their order; the 20 hour
  // order comes second.
  EXPECT_NEAR(stages[3].oldestHours, 20, 1e-6);
  EXPECT_TRUE(stages[3].slaBreached);
}

// One record sits in two stages, and each judges it by its own limit. At 7 hours it is past the
// limit of awaiting_quality but still within that of with_driver.
TEST(Pipelines, PickedUpWasteIsLateForQualityBeforeItIsLateForTheDriver) {
  const auto stages = computeStages("waste", {inStatusFor("Picked Up by Driver", 7)}, kNow);
  // Confirms which stage index 3 is, so that a reordered table fails here and not in a puzzling
  // way below.
  EXPECT_EQ(stages[3].stage->id, "with_driver");
  EXPECT_EQ(stages[3].count, 1);
  EXPECT_EQ(stages[3].agingCount, 0);
  EXPECT_EQ(stages[4].count, 1);
  EXPECT_EQ(stages[4].agingCount, 1);
}

// The unit is chosen from the exact hours and the rounding comes after. So 47.6 is still under 48
// and reads "48h", while 48 reads "2d". Days round as well: 50 / 24 is about 2.1 and gives "2d",
// 84 / 24 is 3.5 and gives "4d".
TEST(Pipelines, FormatAge) {
  struct Case {
    double hours;
    std::string text;
  } cases[] = {{0, "<1h"},    {0.5, "<1h"},  {0.99, "<1h"}, {1, "1h"},  {1.5, "2h"},
               {47.4, "47h"}, {47.6, "48h"}, {48, "2d"},    {50, "2d"}, {84, "4d"}};
  for (const auto& c : cases) EXPECT_EQ(formatAge(c.hours), c.text) << c.hours;
}

TEST(Pipelines, StageHrefMergesTheFilterWithExtraParameters) {
  const Family& orders = *family("orders");
  EXPECT_EQ(stageHref("orders", &orders.stages[0]),
            "/fulfillment?status=Pending%20Area%20Manager%20Review");
  // The stage also holds "Driver Assigned", but the link filters by a single status. The & in the
  // branch value must be encoded as %26, or it would start a new parameter.
  EXPECT_EQ(stageHref("waste", &family("waste")->stages[3], {{"branch", "b 1&2"}}),
            "/waste?branch=b%201%262&status=Picked%20Up%20by%20Driver");
  // A status passed by the caller replaces that of the stage, so the link does not carry two.
  EXPECT_EQ(stageHref("orders", &orders.stages[0], {{"status", "Closed"}}),
            "/fulfillment?status=Closed");
  // Without a stage the link is the plain list of the family.
  EXPECT_EQ(stageHref("transfers", nullptr), "/transfers");
  // An unknown family has no list to open, so the result is "#" even with a valid stage.
  EXPECT_EQ(stageHref("nope", &orders.stages[0]), "#");
}

TEST(Pipelines, TodayUsesTheTerminalStepOnTheRiyadhDay) {
  // 22:30 UTC is 01:30 the next Riyadh day.
  const TimePoint now = parseUtc("2026-04-27T06:00:00Z");
  json closedLate = {
      {"status", "Closed"},
      {"status_timeline", json::array({{{"status", "Closed"}, {"at", "2026-04-26T22:30:00Z"}}})}};
  // Has no timeline, so approved_at decides. 20:00 UTC is 23:00 in Riyadh on the 26th, one hour
  // before the day that now falls in.
  json closedYesterday = {{"status", "Closed"}, {"approved_at", "2026-04-26T20:00:00Z"}};
  // The Riyadh day starts at 21:00 UTC, which lies between the two closing times, so one of them
  // counts.
  EXPECT_EQ(closedTodayCount("waste", {closedLate, closedYesterday}, now), 1);
  // Approved by the area manager yesterday, rejected by the store manager
  // today: today's rejection.
  json rejected = {
      {"status", "Rejected by Store Manager"},
      {"area_manager_reviewed_at", "2026-04-26T08:00:00Z"},
      {"status_timeline",
       json::array({{{"status", "Approved by Area Manager"}, {"at", "2026-04-26T08:00:00Z"}},
                    {{"status", "Rejected by Store Manager"}, {"at", "2026-04-27T05:00:00Z"}}})}};
  EXPECT_EQ(rejectedTodayCount("orders", {rejected}, now), 1);
  // A rejection ends the order but is not counted as closed.
  EXPECT_EQ(closedTodayCount("orders", {rejected}, now), 0);
  // Without a timeline entry the review fields still decide.
  json legacy = {{"status", "Rejected by Area Manager"},
                 {"area_manager_reviewed_at", "2026-04-26T08:00:00Z"},
                 {"updated_at", "2026-04-27T05:00:00Z"}};
  // The review on the 26th decides. The later updated_at must not turn yesterday's rejection into
  // one of today.
  EXPECT_EQ(rejectedTodayCount("orders", {legacy}, now), 0);
}

using active_requests::pickActiveRequest;

// Builds an order or a waste record, which belong to one branch. The time may be empty where a
// test does not look at it.
json rec(std::string id, std::string status, std::string branch, std::string updated) {
  return {{"id", id},           {"status", status},      {"branch_id", branch},
          {"branch_name", "B"}, {"updated_at", updated}, {"reference_number", "REF-" + id}};
}

// A transfer has two branches in place of branch_id. The names "From b1" and "To b2" show in the
// expected texts which end was used.
json transfer(std::string id, std::string status, std::string from, std::string to,
              std::string updated) {
  return {{"id", id},
          {"status", status},
          {"from_branch_id", from},
          {"to_branch_id", to},
          {"from_branch_name", "From " + from},
          {"to_branch_name", "To " + to},
          {"updated_at", updated},
          {"reference_number", "TRF-" + id}};
}

TEST(ActiveRequests, TheOrderOfThePick) {
  const std::vector<std::string> mine = {"b1"};
  // more is the number of other candidates besides the one picked. In the third row "Preparing"
  // and "Driver Assigned" share a stage, so the update on 25 April beats the one on 20 April.
  struct Case {
    std::string name;
    std::vector<json> orders, transfers, waste;
    std::string picked;
    int64_t more;
  } cases[] = {
      {"awaiting the user first, before a newer and later-stage transfer",
       {rec("o1", "Delivered to Branch", "b1", "2026-04-20T00:00:00Z")},
       {transfer("t1", "Pending Area Manager Review", "b1", "b2", "2026-04-26T00:00:00Z")},
       {},
       "o1",
       1},
      {"then the later stage",
       {rec("o1", "Pending Area Manager Review", "b1", "2026-04-26T00:00:00Z"),
        rec("o2", "Preparing", "b1", "2026-04-20T00:00:00Z")},
       {},
       {},
       "o2",
       1},
      {"then the most recently updated",
       {rec("o1", "Preparing", "b1", "2026-04-20T00:00:00Z"),
        rec("o2", "Driver Assigned", "b1", "2026-04-25T00:00:00Z")},
       {},
       {},
       "o2",
       1},
      {"other branches, finished and rejected records are no candidates",
       {rec("o1", "Closed", "b1", "2026-04-26T00:00:00Z"),
        rec("o2", "Rejected by Area Manager", "b1", "2026-04-26T00:00:00Z"),
        rec("o3", "Delivered to Branch", "b9", "2026-04-26T00:00:00Z")},
       {},
       {rec("w1", "Pending Area Manager Review", "b1", "2026-04-01T00:00:00Z")},
       "w1",
       0},
      {"a transfer counts for its destination too",
       {},
       {transfer("t1", "In Transit", "b2", "b1", "2026-04-26T00:00:00Z")},
       {rec("w1", "Picked Up by Driver", "b1", "2026-04-26T00:00:00Z")},
       "t1",
       1},
      {"nothing in flight", {rec("o1", "Closed", "b1", "2026-04-26T00:00:00Z")}, {}, {}, "", 0},
  };
  for (const auto& c : cases) {
    const auto got = pickActiveRequest(c.orders, c.transfers, c.waste, mine);
    // No pick is compared as an empty id, which is what the last row expects.
    EXPECT_EQ(got.primary ? got.primary->id : "", c.picked) << c.name;
    EXPECT_EQ(got.more, c.more) << c.name;
  }
}

TEST(ActiveRequests, SummaryStagesAndWaitingTexts) {
  auto s = active_requests::summarize(
      "order", rec("o1", "Delivered to Branch", "b1", "2026-04-26T00:00:00Z"), {"b1"});
  EXPECT_TRUE(s.isUserNextActor);
  // The index starts at 0, so 6 of 7 is the last stage and there is no next one.
  EXPECT_EQ(s.stageIndex, 6);
  EXPECT_EQ(s.totalStages, 7);
  EXPECT_EQ(s.nextStage, nullptr);
  EXPECT_EQ(s.detailPath, "/orders/o1");
  EXPECT_EQ(s.waitingDescriptor, "Confirm receipt to close this order");

  // A draft is in flight but in no stage, hence -1 and a null current stage. Code that uses the
  // index has to allow for that.
  s = active_requests::summarize("order", rec("o1", "Draft", "b1", ""), {"b1"});
  EXPECT_EQ(s.stageIndex, -1);
  EXPECT_EQ(s.currentStage, nullptr);

  // The wording depends on which end is the user's. A user at the destination alone is asked to
  // confirm receipt; one who has both b1 and b2 gets the neutral text. "To To b2" comes from the
  // branch name that transfer() makes up.
  struct Case {
    json record;
    std::vector<std::string> mine;
    std::string text;
  } cases[] = {
      {transfer("t", "In Transit", "b2", "b1", ""),
       {"b1"},
       "It's on its way — confirm receipt when it arrives"},
      {transfer("t", "In Transit", "b1", "b2", ""), {"b1", "b2"}, "On its way to To b2"},
      {transfer("t", "Driver Assigned", "b1", "b2", ""),
       {"b1"},
       "Waiting on From b1 to prepare the load"},
      {transfer("t", "Preparing", "b1", "b2", ""), {"b1"}, "From b1 is preparing the load"},
      {transfer("t", "Ready for Pickup", "b1", "b2", ""),
       {"b1"},
       "Waiting on Area Manager to pick up"},
      {transfer("t", "Closed", "b1", "b2", ""), {"b1"}, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(active_requests::waitingDescriptor("transfer", c.record, c.mine), c.text);
  // The delivery method decides who is named as the carrier. Without the field, the same status
  // gave "Area Manager" in the table above.
  json driver = transfer("t", "Ready for Pickup", "b1", "b2", "");
  driver["delivery_method"] = "driver";
  EXPECT_EQ(active_requests::waitingDescriptor("transfer", driver, {"b1"}),
            "Waiting on driver to pick up");
  // Seen from the sending branch, the goods are on their way and the next step is not the user's.
  const auto t =
      active_requests::summarize("transfer", transfer("t", "In Transit", "b1", "b2", ""), {"b1"});
  EXPECT_EQ(t.branchName, "From b1 → To b2");
  EXPECT_FALSE(t.isUserNextActor);
}

}  // namespace
}  // namespace harvella
