/*
 * Checks how order, transfer and waste records become driver missions, and what is then derived
 * from them. The three builders take a raw JSON record and the driver's email and fill one common
 * Mission, whose step drives the labels, grouping and card variant tested later. buildMissions
 * runs over all three record lists and sorts the result, while alertFor goes straight from a
 * record to an optional notification. Most order cases start from the order() helper and override
 * single fields.
 */
#include "lib/drivers/driver_mission.h"

#include <gtest/gtest.h>

#include "base/clock.h"

using namespace harvella;
using namespace harvella::driver;
using nlohmann::json;

namespace {

// Kept in lower case, so that the mixed-case address in MineIgnoresCaseAndNeedsADriver really
// tests the comparison.
const std::string kMe = "driver@harvella.test";

// A v2 store order with no driver and no time stamps; tests add those through extra.
json order(std::string status, json extra = json::object()) {
  json o = {{"id", "o1"},           {"reference_number", "SO-1"},  {"order_type", "Store Order"},
            {"flow_version", "v2"}, {"status", std::move(status)}, {"branch_name", "Mall One"},
            {"branch_code", "M1"}};
  // update overwrites keys that are already set, so extra can change order_type or flow_version as
  // well as add fields.
  o.update(extra);
  return o;
}

}  // namespace

TEST(DriverMission, StepActionAndHintFollowTheStatus) {
  struct Case {
    std::string kind, status, step, label, action, helper;
  };
  // The same step can ask for different actions: in transit, an order offers "Mark delivered", but
  // a transfer offers "Open mission" because the destination confirms receipt. An order status
  // that is not recognised falls back to "coming" and shows the raw status as its label. A
  // rejection by Quality counts as done.
  const std::vector<Case> cases = {
      {"order", "Driver Assigned", "coming", "Driver Assigned", "View mission",
       "Assigned · origin team hasn't started yet — stay nearby"},
      {"order", "Preparing", "preparing", "Preparing the load", "View mission",
       "Origin team is loading — be ready soon"},
      {"order", "Ready for Pickup", "ready", "Ready for pickup", "Confirm pickup",
       "Go to origin and confirm pickup with a photo"},
      {"order", "Delivered to Branch", "intransit", "In transit", "Mark delivered",
       "Drive to destination and mark delivered"},
      {"order", "Closed", "done", "Closed", "View mission", "Completed"},
      {"order", "Something Else", "coming", "Something Else", "View mission",
       "Assigned · origin team hasn't started yet — stay nearby"},
      {"transfer", "In Transit", "intransit", "In transit", "Open mission",
       "Drive to destination branch — they will confirm receipt"},
      {"transfer", "Received by Destination Branch", "done", "Received by Destination Branch",
       "View mission", "Completed"},
      {"waste", "Pending Driver Assignment", "coming", "Pending Driver Assignment", "View mission",
       "Get ready — branch is preparing the waste"},
      {"waste", "Submitted to Quality", "pickup_done", "Awaiting receiver", "Open mission",
       "Drive to Quality — they will confirm receipt"},
      {"waste", "Rejected by Quality", "done", "Rejected by Quality", "View mission", "Completed"},
  };
  for (const auto& c : cases) {
    // Just an id and a status: the builders must cope with records that lack names, driver and
    // times.
    json r = {{"id", "x"}, {"status", c.status}};
    // Any kind other than "order" or "transfer" is built as waste, so a misspelt kind in the table
    // would test the wrong builder.
    const Mission m = c.kind == "order"      ? buildOrderMission(r, kMe)
                      : c.kind == "transfer" ? buildTransferMission(r, kMe)
                                             : buildWasteMission(r, kMe);
    SCOPED_TRACE(c.kind + " / " + c.status);
    EXPECT_EQ(m.step, c.step);
    EXPECT_EQ(m.stepLabel, c.label);
    EXPECT_EQ(m.nextAction, c.action);
    EXPECT_EQ(m.helper, c.helper);
  }
}

TEST(DriverMission, RoutesTypesAndLinks) {
  // The order type decides the origin, the short label and the accent, while the destination is
  // the branch that placed the order.
  const Mission ck = buildOrderMission(order("Preparing", {{"order_type", "CK Order"}}), kMe);
  EXPECT_EQ(ck.typeShort, "CK");
  EXPECT_EQ(ck.accent, "amber");
  EXPECT_EQ(ck.from.name, "Central Kitchen");
  EXPECT_EQ(ck.to.name, "Mall One");
  EXPECT_EQ(ck.to.code, "M1");
  EXPECT_EQ(ck.link, "/orders/o1");

  const Mission store = buildOrderMission(order("Preparing"), kMe);
  EXPECT_EQ(store.from.name, "Central Warehouse");
  EXPECT_EQ(store.typeLabel, "Store Order");

  // A transfer takes both ends from the record, unlike an order, whose origin is fixed by its
  // type.
  const Mission t = buildTransferMission(
      {{"id", "t1"}, {"status", "Preparing"}, {"from_branch_name", "A"}, {"to_branch_name", "B"}},
      kMe);
  EXPECT_EQ(t.typeLabel, "Internal Transfer");
  EXPECT_EQ(t.from.name, "A");
  EXPECT_EQ(t.to.name, "B");
  EXPECT_EQ(t.link, "/transfers/t1");

  // The record has no status, and the route and link are still filled in. The destination of waste
  // is fixed.
  const Mission w = buildWasteMission({{"id", "w1"}, {"branch_name", "Town"}}, kMe);
  EXPECT_EQ(w.to.name, "Quality Warehouse");
  EXPECT_EQ(w.link, "/waste/w1");
}

TEST(DriverMission, MineIgnoresCaseAndNeedsADriver) {
  EXPECT_TRUE(buildOrderMission(
                  order("Preparing", {{"assigned_driver_email", "Driver@Harvella.test"}}), kMe)
                  .isMine);
  EXPECT_FALSE(buildOrderMission(order("Preparing"), kMe).isMine);
  // No driver on the order and no email for the viewer: two empty values must not count as a
  // match.
  EXPECT_FALSE(buildOrderMission(order("Preparing"), "").isMine);
}

TEST(DriverMission, ReadyTimeOfAnOrderIsItsLastChangeOnlyWhileReady) {
  // Both stamps are present, so the results below show which one is chosen: the 09:00 change while
  // the order is ready, the 08:00 assignment while it is being prepared.
  const json extra = {{"assigned_driver_at", "2026-12-01T08:00:00Z"},
                      {"updated_date", "2026-12-01T09:00:00Z"}};
  EXPECT_EQ(buildOrderMission(order("Ready for Pickup", extra), kMe).readyAt,
            "2026-12-01T09:00:00Z");
  EXPECT_EQ(buildOrderMission(order("Preparing", extra), kMe).readyAt, "2026-12-01T08:00:00Z");
}

TEST(DriverMission, NewestMomentFirstAndUndatedLast) {
  const json pickedAnHourAgo =
      order("Out for Delivery", {{"id", "old"},
                                 {"assigned_driver_at", "2026-12-01T07:00:00Z"},
                                 {"driver_pickup_at", "2026-12-01T09:00:00Z"}});
  const json assignedJustNow =
      order("Driver Assigned", {{"id", "new"}, {"assigned_driver_at", "2026-12-01T09:55:00Z"}});
  // Has no time stamp at all. It goes in as a waste record, so the sort is checked across record
  // kinds.
  const json undated = {{"id", "none"}, {"status", "Driver Assigned"}};
  // The orders are passed oldest first, so the expected order cannot come from leaving the input
  // as it was: 09:55 beats both the 07:00 assignment and the 09:00 pickup.
  const auto ms = buildMissions({pickedAnHourAgo, assignedJustNow}, {}, {undated}, kMe);
  ASSERT_EQ(ms.size(), 3u);
  EXPECT_EQ(ms[0].id, "new");
  EXPECT_EQ(ms[1].id, "old");
  EXPECT_EQ(ms[2].id, "none");
}

TEST(DriverMission, GroupsPutAwaitingReceiverWithInTransit) {
  const auto g = groupMissionsByStep({buildWasteMission({{"status", "Picked Up by Driver"}}, kMe),
                                      buildOrderMission(order("Out for Delivery"), kMe),
                                      buildOrderMission(order("Preparing"), kMe),
                                      buildTransferMission({{"status", "Closed"}}, kMe)});
  // The waste job picked up by the driver and the order out for delivery share this group.
  EXPECT_EQ(g.intransit.size(), 2u);
  EXPECT_EQ(g.preparing.size(), 1u);
  EXPECT_EQ(g.done.size(), 1u);
  EXPECT_TRUE(g.coming.empty());
}

TEST(DriverMission, RelativeTime) {
  const TimePoint now = parseUtc("2026-12-01T10:00:00Z");
  struct Case {
    std::string at, want;
  };
  // Times round down: 61 seconds is 1 min, 59 minutes 59 seconds is still 59 min, and 73 hours is
  // 3d. A moment even five seconds in the future gives an empty text, as do an unreadable and an
  // empty one.
  for (const auto& c : std::vector<Case>{{"2026-12-01T09:59:30Z", "just now"},
                                         {"2026-12-01T09:58:59Z", "1 min ago"},
                                         {"2026-12-01T09:00:01Z", "59 min ago"},
                                         {"2026-12-01T07:00:00Z", "3h ago"},
                                         {"2026-11-28T09:00:00Z", "3d ago"},
                                         {"2026-12-01T10:00:05Z", ""},
                                         {"not a time", ""},
                                         {"", ""}}) {
    EXPECT_EQ(relativeTime(c.at, now), c.want) << c.at;
  }
}

TEST(DriverMission, TimestampAndVariantFollowTheStep) {
  // "A" and "R" are not real times, which shows that the stamps are handed through as text without
  // being parsed.
  Mission m = buildOrderMission(order("Ready for Pickup", {{"assigned_driver_at", "A"}}), kMe);
  EXPECT_EQ(missionTimestamp(m), "A");  // no last-change time: the assignment
  EXPECT_EQ(missionTimeLabel(m), "Ready");
  EXPECT_EQ(cardVariant(m), "ready");
  // No pickup time is recorded, so the ready time is used, yet the label still follows the step
  // and says "Picked up".
  m = buildWasteMission({{"status", "Picked Up by Driver"}, {"ready_for_pickup_at", "R"}}, kMe);
  EXPECT_EQ(missionTimestamp(m), "R");
  EXPECT_EQ(missionTimeLabel(m), "Picked up");
  EXPECT_EQ(cardVariant(m), "intransit");
  m = buildOrderMission(order("Preparing"), kMe);
  EXPECT_EQ(cardVariant(m), "default");
}

TEST(DriverMission, UnassignedJobs) {
  // An order is open for taking when it is ready for pickup and has no driver; either condition
  // alone is not enough.
  EXPECT_TRUE(isUnassignedJob(buildOrderMission(order("Ready for Pickup"), kMe)));
  EXPECT_FALSE(isUnassignedJob(buildOrderMission(order("Preparing"), kMe)));
  EXPECT_FALSE(isUnassignedJob(
      buildOrderMission(order("Ready for Pickup", {{"assigned_driver_email", "x@y.z"}}), kMe)));
  // Transfers are open at earlier and later statuses than orders, even in transit, as long as no
  // driver is set.
  for (const char* s : {"Driver Assigned", "Preparing", "In Transit"})
    EXPECT_TRUE(isUnassignedJob(buildTransferMission({{"status", s}}, kMe))) << s;
  // For waste, a missing driver is not enough: the record below also has none, but its status is
  // past the assignment stage.
  EXPECT_TRUE(isUnassignedJob(buildWasteMission({{"status", "Pending Driver Assignment"}}, kMe)));
  EXPECT_FALSE(isUnassignedJob(buildWasteMission({{"status", "Ready for Pickup"}}, kMe)));
}

TEST(DriverMission, AlertsOnlyForTheDriversOwnJobsAtTheirStatuses) {
  const json mine = {{"assigned_driver_email", kMe}};
  auto a = alertFor("order", order("Ready for Pickup", mine), kMe);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->title, "🚚 New delivery assigned");
  EXPECT_EQ(a->body, "SO-1 · Mall One");
  // The tag is built from the record id, so it stays the same for repeated alerts about one order.
  EXPECT_EQ(a->tag, "driver-o1");
  EXPECT_EQ(a->link, "/orders/o1");

  EXPECT_FALSE(alertFor("order", order("Preparing", mine), kMe));
  EXPECT_FALSE(alertFor("order", order("Ready for Pickup"), kMe));  // someone else's
  EXPECT_FALSE(alertFor(
      "order", order("Ready for Pickup", {{"assigned_driver_email", kMe}, {"flow_version", "v1"}}),
      kMe));  // older orders are never missions
  // Waste raises its alert at the area manager's approval, a different status from the one used
  // for orders.
  json w = {{"id", "w1"},
            {"status", "Approved by Area Manager"},
            {"assigned_driver_email", kMe},
            {"reference_number", "WST-1"},
            {"branch_name", "Town"}};
  a = alertFor("waste", w, kMe);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->title, "♻️ New waste pickup");
  EXPECT_EQ(a->link, "/waste/w1");
  // The driver is still the same, so the status alone silences the alert.
  w["status"] = "Picked Up by Driver";
  EXPECT_FALSE(alertFor("waste", w, kMe));
  EXPECT_FALSE(alertFor("transfer", w, kMe));
  // A null record gives no alert instead of an exception.
  EXPECT_FALSE(alertFor("order", json(), kMe));
}
