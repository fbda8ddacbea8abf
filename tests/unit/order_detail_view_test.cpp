// The read-only pieces of an order's detail page: the actor summaries, the
// waiting panel, the timeline, the stage quantity and variance cells, the
// item matrix and the history sections.
#include <gtest/gtest.h>

#include "components/orders/order_cells.h"
#include "components/orders/order_history.h"
#include "components/orders/order_items_table.h"
#include "lib/orders/order_summaries.h"
#include "lib/orders/order_timeline.h"
#include "lib/orders/order_waiting.h"
#include "server/templates.h"

namespace harvella {
namespace {

using nlohmann::json;

// Plain, case-sensitive substring search, so attribute order and spacing in the templates matter
// to the checks that quote markup.
bool has(const std::string& html, const std::string& text) {
  return html.find(text) != std::string::npos;
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa". The text must not be empty, since an empty string matches at every position.
size_t count(const std::string& html, const std::string& text) {
  size_t n = 0;
  for (size_t pos = html.find(text); pos != std::string::npos; pos = html.find(text, pos + 1)) ++n;
  return n;
}

// A packed line of 40 pieces a box.
const json kCookies = {{"item_id", "1"},       {"item_code", "CK-0200"}, {"name_en", "Cookie Box"},
                       {"unit", "Pcs"},        {"is_packed", true},      {"pack_unit", "Box"},
                       {"pieces_per_pack", 40}};
// Has no pack fields at all, so its quantities are shown in Kg unless an item master supplies a
// pack.
const json kBeans = {
    {"item_id", "2"}, {"item_code", "ST-0007"}, {"name_en", "Espresso Beans"}, {"unit", "Kg"}};

// Returns a changed copy, so the shared base lines stay as they are. A field given here replaces
// the base's field of the same name, and new ones are added.
json line(const json& base, json fields) {
  json l = base;
  l.update(fields);
  return l;
}

// ---- action summaries ----

TEST(OrderDetailSummaries, SubmittedCountsOnlyTheBranchsOwnLines) {
  struct Case {
    const char* name;
    json lines;
    std::string expected;
  };
  // Quantities are added up as plain numbers whatever their unit: 12.5 Kg and 80 Pcs give 92.5
  // units. The area manager's line is left out of the item count as well. The word turns singular
  // at exactly 1, so zero reads "0 items".
  const std::vector<Case> cases = {
      {"one of each", json::array({line(kBeans, {{"requested_qty", 1}})}),
       "Requested 1 item • 1 unit"},
      {"missing origin counts as the branch's, reviewers' lines do not",
       json::array({line(kBeans, {{"requested_qty", 12.5}}),
                    line(kCookies, {{"requested_qty", 80}, {"line_origin_stage", "branch"}}),
                    line(kBeans, {{"requested_qty", 0}, {"line_origin_stage", "area_manager"}})}),
       "Requested 2 items • 92.5 units"},
      {"no lines", json::array(), "Requested 0 items • 0 units"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(orderActionSummary({{"lines", c.lines}}).submitted, c.expected) << c.name;
}

TEST(OrderDetailSummaries, ReviewsSayWhatEachReviewerDid) {
  // The area manager's quantities 12, 0 and 1 add up to 13, with one line originating at that
  // stage. The store manager approved 10, 0, 1, 5 and 2: four lines above 0, 18 units, two of the
  // lines added at that stage.
  const json lines = json::array(
      {line(kBeans, {{"requested_qty", 10}, {"area_manager_qty", 12}, {"approved_qty", 10}}),
       line(kCookies, {{"requested_qty", 40}, {"area_manager_qty", 0}, {"approved_qty", 0}}),
       line(kBeans, {{"item_id", "3"},
                     {"line_origin_stage", "area_manager"},
                     {"area_manager_qty", 1},
                     {"approved_qty", 1}}),
       line(kBeans,
            {{"item_id", "4"}, {"line_origin_stage", "store_manager"}, {"approved_qty", 5}}),
       line(kBeans,
            {{"item_id", "5"}, {"line_origin_stage", "store_manager"}, {"approved_qty", 2}})});
  struct Case {
    const char* name;
    json order;
    std::string areaManager;
    std::string storeManager;
  };
  // The first case has every reviewed quantity filled in but no review time, and gives no text:
  // quantities alone do not prove a review. A rejection reason needs no time, as the store
  // manager's side of the last case shows. The "added" part is dropped when nothing was added.
  const std::vector<Case> cases = {
      {"not reviewed yet", {{"lines", lines}}, "", ""},
      {"both reviewed",
       {{"lines", lines},
        {"area_manager_reviewed_at", "2026-04-26T09:00:00Z"},
        {"reviewed_at", "2026-04-26T10:00:00Z"}},
       "Revised 2 lines • 13 units • +1 added",
       "Approved 4 lines • 18 units • +2 added"},
      {"a single line and unit",
       {{"lines", json::array({line(kBeans, {{"area_manager_qty", 1}, {"approved_qty", 1}})})},
        {"area_manager_reviewed_at", "2026-04-26T09:00:00Z"},
        {"reviewed_at", "2026-04-26T10:00:00Z"}},
       "Revised 1 line • 1 unit",
       "Approved 1 line • 1 unit"},
      {"rejections win over the review time",
       {{"lines", lines},
        {"area_manager_reviewed_at", "2026-04-26T09:00:00Z"},
        {"area_manager_rejection_reason", "Too much for a weekday"},
        {"store_manager_rejection_reason", "Out of stock"}},
       "Rejected: \"Too much for a weekday\"",
       "Rejected: \"Out of stock\""},
  };
  for (const auto& c : cases) {
    const OrderActionSummary s = orderActionSummary(c.order);
    EXPECT_EQ(s.areaManager, c.areaManager) << c.name;
    EXPECT_EQ(s.storeManager, c.storeManager) << c.name;
  }
}

TEST(OrderDetailSummaries, DriverStagesAreJoinedByAnAsciiArrow) {
  struct Case {
    json order;
    std::string expected;
  };
  // The steps come from different places. "Assigned" and "Picked up" need their time stamps, while
  // "Delivered" follows from the status. The last case therefore shows a delivery without the two
  // earlier steps.
  const std::vector<Case> cases = {
      {{{"status", "Approved by Store Manager"}}, ""},
      {{{"status", "Driver Assigned"}, {"assigned_driver_at", "2026-04-26T10:00:00Z"}}, "Assigned"},
      {{{"status", "Picked Up by Driver"},
        {"assigned_driver_at", "2026-04-26T10:00:00Z"},
        {"driver_pickup_at", "2026-04-26T12:00:00Z"}},
       "Assigned -> Picked up"},
      {{{"status", "Closed"},
        {"assigned_driver_at", "2026-04-26T10:00:00Z"},
        {"driver_pickup_at", "2026-04-26T12:00:00Z"}},
       "Assigned -> Picked up -> Delivered"},
      {{{"status", "Delivered to Branch"}}, "Delivered"},
  };
  for (const auto& c : cases) EXPECT_EQ(orderActionSummary(c.order).driver, c.expected);
}

TEST(OrderDetailSummaries, ReceivedShowsTheDifferenceAgainstWhatWasSent) {
  // Only the presence of received_at matters to these cases. Without it, lines that already hold a
  // received quantity still give no summary.
  const std::string at = "2026-04-27T08:00:00Z";
  struct Case {
    const char* name;
    json order;
    std::string expected;
  };
  // The difference is total received minus total sent. In the overage case 1 + 3 + 0 was sent and
  // 1 + 0 + 4.5 received, so 5.5 - 4 gives +1.5, and the line received as 0 drops out of the line
  // count but not out of the sent total. Where no line has a sent_qty, the approved 8 + 40 stands
  // in for it: 9 - 48 gives -39. With neither, the total sent is 0.
  const std::vector<Case> cases = {
      {"not received",
       {{"lines", json::array({line(kBeans, {{"sent_qty", 5}, {"received_qty", 5}})})}},
       ""},
      {"as sent",
       {{"received_at", at},
        {"lines", json::array({line(kBeans, {{"sent_qty", 10}, {"received_qty", 10}}),
                               line(kCookies, {{"sent_qty", 10}, {"received_qty", 10}})})}},
       "Received 2 lines • 20 units"},
      {"a shortage of 6 reads as -6 with an ASCII sign",
       {{"received_at", at},
        {"lines", json::array({line(kBeans, {{"sent_qty", 10}, {"received_qty", 4}}),
                               line(kCookies, {{"sent_qty", 10}, {"received_qty", 10}})})}},
       "Received 2 lines • 14 units (-6 vs sent)"},
      {"an overage, and lines received as 0 are not counted",
       {{"received_at", at},
        {"lines", json::array({line(kBeans, {{"sent_qty", 1}, {"received_qty", 1}}),
                               line(kCookies, {{"sent_qty", 3}, {"received_qty", 0}}),
                               line(kBeans, {{"item_id", "9"},
                                             {"line_origin_stage", "branch_receipt"},
                                             {"sent_qty", 0},
                                             {"received_qty", 4.5}})})}},
       "Received 2 lines • 5.5 units (+1.5 vs sent)"},
      {"no sent_qty anywhere: the approved total is what was sent",
       {{"received_at", at},
        {"lines", json::array({line(kBeans, {{"approved_qty", 8}, {"received_qty", 8}}),
                               line(kCookies, {{"approved_qty", 40}, {"received_qty", 1}})})}},
       "Received 2 lines • 9 units (-39 vs sent)"},
      {"one line of one unit, nothing sent at all",
       {{"received_at", at}, {"lines", json::array({line(kBeans, {{"received_qty", 1}})})}},
       "Received 1 line • 1 unit (+1 vs sent)"},
  };
  for (const auto& c : cases) EXPECT_EQ(orderActionSummary(c.order).received, c.expected) << c.name;
}

// ---- waiting panel ----

TEST(OrderDetailWaiting, TheFirstRowOfTheViewersPartsWins) {
  struct Case {
    std::string status;
    // The parts the viewer plays for this order; more than one can be true at once.
    bool branch, driver, manager;
    std::optional<std::string> title;  // nullopt: no panel
    std::string tone, icon;
  };
  // The parts are tried in the order branch, driver, manager, and a part without a row for the
  // status falls through to the next. "Picked Up by Driver" has no driver row, so a driver who is
  // also a manager gets the manager's text, and a driver who is also the branch gets no panel.
  const std::vector<Case> cases = {
      {"Pending Area Manager Review", true, false, false, "Awaiting Area Manager review", "neutral",
       "clock"},
      {"Approved by Area Manager", true, false, false, "Awaiting Store Manager approval", "neutral",
       "clock"},
      {"Preparing", true, false, false, "Warehouse is preparing your order", "warehouse",
       "spinner"},
      {"Ready for Pickup", true, true, true, "Packed · Awaiting driver pickup", "warehouse",
       "package"},
      // Branch rows come before the driver's.
      {"Driver Assigned", true, true, false,
       "Driver assigned · Warehouse will start preparing soon", "warehouse", "clock"},
      {"Driver Assigned", false, true, true, "Heads-up · Origin team hasn't started yet",
       "warehouse", "clock"},
      // The driver's rows come before the manager's.
      {"Out for Delivery", false, true, true, "In transit · Branch will confirm receipt", "transit",
       "truck"},
      {"Out for Delivery", false, false, true, "In transit to branch", "transit", "truck"},
      {"Picked Up by Driver", false, true, true, "In transit to branch", "transit", "truck"},
      {"Delivered to Branch", false, true, false, "Delivered · Awaiting branch confirmation",
       "arrival", "package"},
      // No row for these viewers at these statuses.
      {"Picked Up by Driver", true, true, false, std::nullopt, "", ""},
      {"Pending Store Manager Review", false, false, true, std::nullopt, "", ""},
      {"Preparing", false, false, false, std::nullopt, "", ""},
      // Finished or rejected orders wait for nobody.
      {"Rejected by Area Manager", true, true, true, std::nullopt, "", ""},
      {"Rejected", true, true, true, std::nullopt, "", ""},
      {"Closed", true, true, true, std::nullopt, "", ""},
      {"Received by Branch", true, true, true, std::nullopt, "", ""},
      {"Received", true, true, true, std::nullopt, "", ""},
  };
  for (const auto& c : cases) {
    const auto panel = waitingPanelFor(c.status, c.branch, c.driver, c.manager);
    // The flags print as 0 or 1, so a failure reads like "Preparing b0 d1 m0" and identifies its
    // row.
    const std::string label = c.status + " b" + std::to_string(c.branch) + " d" +
                              std::to_string(c.driver) + " m" + std::to_string(c.manager);
    // Rows without a panel end here, because the checks below read through the optional.
    if (!c.title) {
      EXPECT_FALSE(panel) << label;
      continue;
    }
    // ASSERT, since reading a title from an empty optional is undefined behaviour.
    ASSERT_TRUE(panel) << label;
    EXPECT_EQ(panel->title, *c.title) << label;
    EXPECT_EQ(panel->tone, c.tone) << label;
    EXPECT_EQ(panel->icon, c.icon) << label;
  }
  // Same title, different words for the branch and for the fulfilment side.
  EXPECT_EQ(waitingPanelFor("Pending Area Manager Review", true, false, true)->subtitle,
            "Your order has been submitted. The Area Manager will review it shortly.");
  EXPECT_EQ(waitingPanelFor("Pending Area Manager Review", false, false, true)->subtitle,
            "The Area Manager assigned to this branch needs to review the request.");
}

TEST(OrderDetailWaiting, ThePanelRendersItsToneAndATurningSpinner) {
  // Runs the full path: waitingPanelFor chooses the panel, waitingPanelView turns it into template
  // data, and render produces the HTML. The tone ends up in a class name, and the spinner icon
  // gets an extra class that makes it turn.
  const std::string preparing =
      web::render("components/orders/waiting_panel",
                  web::waitingPanelView(waitingPanelFor("Preparing", false, true, false)));
  EXPECT_TRUE(has(preparing, "hv-waiting-warehouse"));
  EXPECT_TRUE(has(preparing, "bi-arrow-repeat hv-waiting-icon hv-spin"));
  EXPECT_TRUE(has(preparing, "Warehouse is loading · Be ready"));
  const std::string transit =
      web::render("components/orders/waiting_panel",
                  web::waitingPanelView(waitingPanelFor("Out for Delivery", false, false, true)));
  EXPECT_TRUE(has(transit, "hv-waiting-transit"));
  EXPECT_TRUE(has(transit, "bi-truck"));
  EXPECT_FALSE(has(transit, "hv-spin"));
  // An order without a panel goes through the same view and template. The output may hold only
  // spaces and newlines, so a page can include the template without checking first.
  EXPECT_EQ(web::render("components/orders/waiting_panel", web::waitingPanelView(std::nullopt))
                .find_first_not_of(" \n"),
            std::string::npos);
}

// ---- timeline ----

json event(const std::string& status, const std::string& at, const std::string& by = "") {
  json e = {{"status", status}, {"by_email", by}};
  if (!at.empty()) e["at"] = at;
  return e;
}

// Reduces events to their statuses so that order and count are compared in one go. value() throws
// on an element that is not an object, so a stray entry that got through would fail the test too.
std::vector<std::string> statuses(const json& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(e.value("status", ""));
  return out;
}

// The stored events are out of order on purpose, with Closed ahead of the approval, so the result
// has to be sorted as well as completed.
TEST(OrderDetailTimeline, DriverStepsMissingFromTheTimelineAreDerivedInTimeOrder) {
  // Closed before assignments and acceptances were written as events.
  const json order = {
      {"reviewed_by_email", "sm@example.com"},
      {"assigned_driver_email", "driver@example.com"},
      {"assigned_driver_at", "2026-04-26T11:00:00Z"},
      {"driver_pickup_at", "2026-04-26T13:00:00Z"},
      {"status_timeline",
       json::array({event("Pending Area Manager Review", "2026-04-26T08:00:00Z"),
                    event("Closed", "2026-04-26T15:00:00Z"),
                    event("Approved by Store Manager", "2026-04-26T10:00:00Z"),
                    event("Picked Up by Driver", "2026-04-26T13:00:00Z", "driver@example.com")})}};
  // The stored times are 08:00, 15:00, 10:00 and 13:00. The assignment at 11:00 falls between the
  // approval and the pickup. The acceptance is derived from a pickup with no acceptance stored,
  // and must stand before that pickup.
  const json events = orderTimelineEvents(order);
  EXPECT_EQ(statuses(events),
            (std::vector<std::string>{"Pending Area Manager Review", "Approved by Store Manager",
                                      "Driver Assigned", "Driver Accepted", "Picked Up by Driver",
                                      "Closed"}));
  const json& assigned = events[2];
  EXPECT_EQ(assigned["derived"], true);
  EXPECT_EQ(assigned["at"], "2026-04-26T11:00:00Z");
  // The order does not record who made the assignment in a field of its own, so the reviewer is
  // shown as its author and the driver appears only in the note.
  EXPECT_EQ(assigned["by_email"], "sm@example.com");
  EXPECT_EQ(assigned["notes"], "Assigned to driver@example.com");
  const json& accepted = events[3];
  EXPECT_EQ(accepted["derived"], true);
  // The acceptance, by contrast, is the driver's own act and carries the driver's address.
  EXPECT_EQ(accepted["by_email"], "driver@example.com");
  EXPECT_EQ(accepted["notes"], "Driver accepted the assignment");
  // Stored events do not get the key at all, not even as false, so its presence alone marks a
  // derived step.
  EXPECT_FALSE(events[4].contains("derived"));
  // Nothing is written into the order itself.
  EXPECT_EQ(order["status_timeline"].size(), 4u);

  // Shown events fed back in are not derived a second time.
  json again = order;
  // The first result now plays the stored timeline. Its derived steps count as present, so a
  // second pass must give the same six statuses and no duplicates.
  again["status_timeline"] = events;
  EXPECT_EQ(statuses(orderTimelineEvents(again)), statuses(events));
}

TEST(OrderDetailTimeline, StoredDriverEventsAreNotDerivedAgain) {
  const json order = {
      {"assigned_driver_email", "driver@example.com"},
      {"assigned_driver_at", "2026-04-26T12:30:00Z"},  // the latest re-assignment
      {"driver_pickup_at", "2026-04-26T14:00:00Z"},
      {"status_timeline",
       json::array({event("Driver Assigned", "2026-04-26T11:00:00Z"),
                    event("Driver re-assigned at Preparing", "2026-04-26T12:30:00Z"),
                    event("Driver Accepted", "2026-04-26T14:00:00Z"),
                    event("Picked Up by Driver", "2026-04-26T14:00:00Z")})}};
  // The assignment stored at 11:00 no longer equals assigned_driver_at, which moved to 12:30 with
  // the re-assignment. Even so, no second assignment may appear.
  const json events = orderTimelineEvents(order);
  EXPECT_EQ(events.size(), 4u);
  for (const auto& e : events) EXPECT_FALSE(e.contains("derived")) << e.dump();
  // Only the pickup is missing its acceptance here.
  json noAccepted = order;
  // Index 2 is the Driver Accepted event. The derived one has to come back in exactly that place,
  // just ahead of the pickup of the same time.
  noAccepted["status_timeline"].erase(2);
  const json derived = orderTimelineEvents(noAccepted);
  EXPECT_EQ(statuses(derived),
            (std::vector<std::string>{"Driver Assigned", "Driver re-assigned at Preparing",
                                      "Driver Accepted", "Picked Up by Driver"}));
  EXPECT_EQ(derived[2]["derived"], true);
}

TEST(OrderDetailTimeline, TimesAreComparedAsInstantsAndUntimedEventsLead) {
  // As text, A's 12:00 sorts after B's 10:00, but with its +03:00 offset it is 09:00 UTC and comes
  // first. C, written with a space and no zone, is the same instant as B and keeps its stored
  // place after it. "yesterday" cannot be read as a time and counts as untimed, and the bare
  // string is dropped.
  const json order = {
      {"status_timeline", json::array({event("B", "2026-04-26T10:00:00Z"),
                                       event("A", "2026-04-26T12:00:00+03:00"),  // 09:00 UTC
                                       event("untimed 1", ""), event("C", "2026-04-26 10:00:00"),
                                       event("untimed 2", "yesterday"), "not an event"})}};
  EXPECT_EQ(statuses(orderTimelineEvents(order)),
            (std::vector<std::string>{"untimed 1", "untimed 2", "A", "B", "C"}));
  // An order without a timeline gives an empty list, not an error.
  EXPECT_TRUE(orderTimelineEvents(json::object()).empty());
}

// ---- stage quantity cell and variance display ----

TEST(OrderDetailCells, StageCellShowsPacksTheBaseHintAndTheStagesChange) {
  struct Case {
    const char* name;
    json line;
    json value;
    // What the stage did to the line: the kind of change, the amount in base units, and the short
    // name of the reviewer. Empty when there is nothing to compare.
    std::optional<StageDelta> delta;
    bool hint;
    // Expected
    bool empty;
    std::string text;
    json baseLine;
    bool struck;
    json pill;  // text or null
    std::string tone;
  };
  // 120 Pcs at 40 a box read "3 Box", with the pieces as a hint below; at 0 the hint would add
  // nothing and is dropped. The reduction stays in pieces, -40, although the value is in boxes. A
  // missing value shows a dash, unless the stage removed the line: then it reads as a struck 0 in
  // the muted tone, whatever tone was asked for. A quantity stored as text, "12.5", works like a
  // number.
  const std::vector<Case> cases = {
      {"packed value", kCookies, 120, std::nullopt, true, false, "3 Box", "= 120 Pcs", false,
       nullptr, "primary"},
      {"hint off", kCookies, 120, std::nullopt, false, false, "3 Box", nullptr, false, nullptr,
       "primary"},
      {"packed zero has no hint", kCookies, 0, std::nullopt, true, false, "0 Box", nullptr, false,
       nullptr, "primary"},
      {"reduced by a box", kCookies, 80, StageDelta{"reduced", -40, "SM"}, true, false, "2 Box",
       "= 80 Pcs", false, "\u221240", "primary"},
      {"plain line, unchanged", kBeans, "12.5", StageDelta{"unchanged", 0, "AM"}, true, false,
       "12.5", nullptr, false, nullptr, "primary"},
      {"not set, added at the stage", kBeans, nullptr, StageDelta{"added", 0, "SM"}, true, true,
       "—", nullptr, false, "Added by SM", "primary"},
      {"removed at the stage, not set", kCookies, nullptr, StageDelta{"removed", 0, "AM"}, true,
       false, "0 Box", nullptr, true, "Removed by AM", "muted"},
      {"removed with its 0", kBeans, 0, StageDelta{"removed", 0, "SM"}, true, false, "0", nullptr,
       true, "Removed by SM", "muted"},
  };
  for (const auto& c : cases) {
    // The view wraps its fields in a "stage_qty" object, the shape in which the item matrix below
    // holds its cells too.
    const json cell =
        web::stageQtyCellView(c.line, c.value, c.delta, "primary", c.hint)["stage_qty"];
    EXPECT_EQ(cell["empty"], c.empty) << c.name;
    EXPECT_EQ(cell["text"], c.text) << c.name;
    EXPECT_EQ(cell["base_line"], c.baseLine) << c.name;
    EXPECT_EQ(cell["struck"], c.struck) << c.name;
    EXPECT_EQ(c.pill.is_null() ? json(nullptr) : json(cell["pill"]["text"]), c.pill) << c.name;
    EXPECT_EQ(cell["tone"], c.tone) << c.name;
  }
  // An empty string counts as not set, just as null does, and the last argument replaces the usual
  // dash.
  EXPECT_EQ(
      web::stageQtyCellView(kBeans, "", std::nullopt, "loud", true, "Not set")["stage_qty"].value(
          "text", ""),
      "Not set");
  // A tone the view does not know becomes "default" and does not end up in the class name.
  EXPECT_EQ(web::stageQtyCellView(kBeans, 1, std::nullopt, "loud")["stage_qty"]["tone"], "default");

  // The hint argument is left out here and the pieces still appear, so the hint is on by default.
  const std::string html =
      web::render("components/orders/stage_qty_cell",
                  web::stageQtyCellView(kCookies, 80, StageDelta{"reduced", -40, "SM"}, "primary"));
  EXPECT_TRUE(has(html, "<span class=\"hv-qty-value\">2 Box</span>"));
  EXPECT_TRUE(has(html, "= 80 Pcs"));
  // The sign is the real minus character U+2212, not the ASCII hyphen that the action summaries
  // use. A search for "-40" would not find it.
  EXPECT_TRUE(has(html, "hv-tone-rose hv-diff-pill-sm\">\u221240</span>"));
}

TEST(OrderDetailCells, VarianceShowsTheSignedBaseQuantityAndItsPacks) {
  struct Case {
    json line;
    json delta;
    bool zero;
    std::string text;
    json packLine;
  };
  // The base quantity comes first and the packs below it: -40 / 40 is one box short, and 60 / 40
  // is 1.5 boxes over. Lines without a pack have no second line. Differences as small as 1e-12,
  // left by floating-point sums, count as zero, and so do null and unreadable text. Zero is shown
  // bare, without sign or unit.
  const std::vector<Case> cases = {
      {kCookies, -40, false, "\u221240 Pcs", "= \u22121 Box"},
      {kCookies, 60, false, "+60 Pcs", "= +1.5 Box"},
      {kBeans, 2.5, false, "+2.5 Kg", nullptr},
      {kBeans, -0.25, false, "\u22120.25 Kg", nullptr},
      {kBeans, 0, true, "0", nullptr},
      {kBeans, 1e-12, true, "0", nullptr},
      {kBeans, "abc", true, "0", nullptr},
      {kBeans, nullptr, true, "0", nullptr},
  };
  for (const auto& c : cases) {
    const json v = web::varianceDisplayView(c.line, c.delta)["variance"];
    EXPECT_EQ(v["zero"], c.zero) << c.delta;
    EXPECT_EQ(v["text"], c.text) << c.delta;
    EXPECT_EQ(v["pack_line"], c.packLine) << c.delta;
  }
  const std::string html =
      web::render("components/orders/variance_display", web::varianceDisplayView(kCookies, -40));
  // The colour class follows the sign; a negative difference is marked as a shortage.
  EXPECT_TRUE(has(html, "hv-variance-value-short"));
  EXPECT_TRUE(has(html, "\u221240 Pcs"));
  EXPECT_TRUE(has(html, "= \u22121 Box"));
}

// ---- item matrix ----

// Masters: the beans are now sold in 5 Kg bags, the cookies in boxes of 40.
ItemsById masters() {
  // Ids 1 and 2 match the item_id of kCookies and kBeans, which is how a line finds its master.
  // Items 7, 8 and 99 used below have none.
  return itemsById(json::array(
      {line(kCookies, {{"id", "1"}}),
       line(kBeans,
            {{"id", "2"}, {"is_packed", true}, {"pack_unit", "Bag"}, {"pieces_per_pack", 5}})}));
}

// Each line stands for one outcome, and the tests read the rows by position, so the order of the
// lines matters. The quantities are in base units, Kg or Pcs, even where the table shows packs.
json v2Order() {
  return {{"flow_version", "v2"},
          {"received_at", "2026-04-27T08:00:00Z"},
          {"lines", json::array({
                        // Snapshot not packed; the master is: shown in bags.
                        line(kBeans, {{"is_packed", false},
                                      {"requested_qty", 20},
                                      {"area_manager_qty", 20},
                                      {"approved_qty", 15},
                                      {"sent_qty", 15},
                                      {"received_qty", 15}}),
                        // Added by the area manager and short on receipt.
                        line(kCookies, {{"line_origin_stage", "area_manager"},
                                        {"requested_qty", 0},
                                        {"area_manager_qty", 80},
                                        {"approved_qty", 80},
                                        {"received_qty", 40}}),
                        // Removed by the store manager.
                        line(kBeans, {{"item_id", "7"},
                                      {"item_code", "ST-0070"},
                                      {"name_en", "Sugar Sticks"},
                                      {"unit", "Pcs"},
                                      {"requested_qty", 10},
                                      {"area_manager_qty", 10},
                                      {"approved_qty", 0},
                                      {"removed_by_stage", "store_manager"}}),
                        // Set to 0 by the area manager: unavailable.
                        line(kBeans, {{"item_id", "8"},
                                      {"item_code", "ST-0080"},
                                      {"name_en", "Oat Milk"},
                                      {"unit", "L"},
                                      {"requested_qty", 6},
                                      {"area_manager_qty", 0}}),
                    })}};
}

TEST(OrderDetailItemsTable, ProjectsTheMastersPackDataWithTheLinesOwnWinning) {
  const ItemsById m = masters();
  // The line says it is not packed but names no unit or pieces of its own, so the master's pack
  // replaces the flag too. Older lines thereby show the pack the item has now.
  const json fromMaster = web::projectMasterPack(line(kBeans, {{"is_packed", false}}), m);
  EXPECT_EQ(fromMaster["is_packed"], true);
  EXPECT_EQ(fromMaster["pack_unit"], "Bag");
  EXPECT_EQ(fromMaster["pieces_per_pack"], 5);
  // Each field is decided separately. The line's "Sack" stays, but 0 pieces per pack is no usable
  // value, so the master's 5 fills that gap.
  const json own = web::projectMasterPack(
      line(kBeans, {{"is_packed", false}, {"pack_unit", "Sack"}, {"pieces_per_pack", 0}}), m);
  EXPECT_EQ(own["pack_unit"], "Sack");
  EXPECT_EQ(own["pieces_per_pack"], 5);
  // An unknown or unpacked master leaves the snapshot alone.
  const json unknown = line(kCookies, {{"item_id", "99"}});
  // Compares the whole line, so even an added field would fail.
  EXPECT_EQ(web::projectMasterPack(unknown, m), unknown);
}

TEST(OrderDetailItemsTable, V2RowsShowEveryStageTintAndVariance) {
  const json table = web::orderItemsTableView(v2Order(), masters())["items_table"];
  EXPECT_EQ(table["title"], "Items (4)");
  std::vector<std::string> columns;
  for (const auto& c : table["columns"]) columns.push_back(c["label"]);
  // sent_qty has no column of its own, although the first line carries one. The legend below names
  // only the quantity stages, so Variance is missing from it.
  EXPECT_EQ(columns, (std::vector<std::string>{"#", "Item", "Unit", "Requested", "AM Revised",
                                               "SM Approved", "Received", "Variance"}));
  std::vector<std::string> legend;
  for (const auto& l : table["legend"]) legend.push_back(l["label"]);
  EXPECT_EQ(legend,
            (std::vector<std::string>{"Requested", "AM Revised", "SM Approved", "Received"}));

  const json& rows = table["rows"];
  // Stops here if a row is missing, because the checks below index all four.
  ASSERT_EQ(rows.size(), 4u);
  // Beans through the master's 5 Kg bags; reduced by the store manager; as sent.
  EXPECT_EQ(rows[0]["index"], 1);
  EXPECT_EQ(rows[0]["tint"], nullptr);
  // 20 Kg at 5 Kg a bag gives 4 bags, and the approved 15 Kg gives 3. The pill shows 15 - 20 = -5,
  // in Kg and not in bags.
  EXPECT_EQ(rows[0]["requested"]["stage_qty"]["text"], "4 Bag");
  EXPECT_EQ(rows[0]["approved"]["stage_qty"]["text"], "3 Bag");
  EXPECT_EQ(rows[0]["approved"]["stage_qty"]["pill"]["text"], "\u22125");
  EXPECT_EQ(rows[0]["identity"]["cell"]["pack_rule"]["text"], "5 Kg / Bag");
  // The outer key is the table column and the inner one the wrapper of the variance view, so the
  // name appears twice.
  EXPECT_EQ(rows[0]["variance"]["variance"]["zero"], true);
  // The area manager's line was never requested, and arrived short.
  EXPECT_EQ(rows[1]["requested"]["stage_qty"]["text"], "—");
  // The stored requested quantity is 0, but the cell shows a dash because the line started with
  // the area manager. Showing 0 would suggest that the branch had asked for none.
  EXPECT_EQ(rows[1]["am_revised"]["stage_qty"]["pill"]["text"], "Added by AM");
  EXPECT_EQ(rows[1]["tint"], "short");
  // This line has no sent_qty, so the approved quantity is the base: 40 received - 80 approved =
  // -40 Pcs.
  EXPECT_EQ(rows[1]["variance"]["variance"]["text"], "\u221240 Pcs");
  EXPECT_EQ(rows[1]["identity"]["cell"]["origin_chip"], "Added by AM");
  // Removed by the store manager; not received, so no variance.
  EXPECT_EQ(rows[2]["tint"], "removed");
  EXPECT_EQ(rows[2]["approved"]["stage_qty"]["struck"], true);
  // The order itself has a receipt time, but this line has no received quantity. Null leaves the
  // cell blank, where a computed 0 would claim that it arrived as sent.
  EXPECT_EQ(rows[2]["variance"], nullptr);
  // Zeroed by the area manager.
  EXPECT_EQ(rows[3]["tint"], "unavailable");
  EXPECT_EQ(rows[3]["identity"]["cell"]["unavailable_chip"], "Unavailable");
  // No one has approved a quantity for this line, so the cell counts as empty and not as 0.
  EXPECT_EQ(rows[3]["approved"]["stage_qty"]["empty"], true);
}

TEST(OrderDetailItemsTable, RendersV2AndLegacyColumns) {
  const std::string v2 = web::render("components/orders/order_items_table",
                                     web::orderItemsTableView(v2Order(), masters()));
  EXPECT_TRUE(has(v2, "Items (4)"));
  EXPECT_TRUE(has(v2, "<th scope=\"col\" class=\"text-end\">AM Revised</th>"));
  EXPECT_TRUE(has(v2, "<th scope=\"col\" class=\"text-end\">SM Approved</th>"));
  // data-label sits on the body cells, one for each of the four lines; the header cell does not
  // carry it.
  EXPECT_EQ(count(v2, "data-label=\"AM Revised\""), 4u);
  EXPECT_TRUE(has(v2, "hv-table-stack"));
  EXPECT_TRUE(has(v2, "class=\"hv-row-short\""));
  EXPECT_TRUE(has(v2, "class=\"hv-row-removed\""));
  // The reviewer-added line's Requested cell is the dash.
  EXPECT_TRUE(has(v2,
                  "data-label=\"Requested\" class=\"text-end\"><span class=\"hv-qty "
                  "hv-qty-default\"><span class=\"hv-qty-empty\">—</span>"));
  EXPECT_TRUE(has(v2, "= \u22121 Box"));

  // Taking out flow_version is enough to switch the table to the legacy columns. The two review
  // columns merge into a single Approved one.
  json legacy = v2Order();
  legacy.erase("flow_version");
  // 8 approved of 10 requested gives the -2 looked for below. No masters are passed this time, so
  // the beans stay in Kg.
  legacy["lines"] = json::array(
      {line(kBeans, {{"requested_qty", 10}, {"approved_qty", 8}, {"received_qty", 8}})});
  const std::string old =
      web::render("components/orders/order_items_table", web::orderItemsTableView(legacy, {}));
  EXPECT_FALSE(has(old, "AM Revised"));
  EXPECT_FALSE(has(old, "SM Approved"));
  EXPECT_TRUE(has(old, "<th scope=\"col\" class=\"text-end\">Approved</th>"));
  EXPECT_TRUE(has(old, "data-label=\"Approved\""));
  EXPECT_TRUE(has(old, "\u22122"));  // the legacy approval's reduction

  // The order has no lines key at all. That has to read as an empty list, with a message in place
  // of a table without rows.
  const std::string none = web::render("components/orders/order_items_table",
                                       web::orderItemsTableView({{"flow_version", "v2"}}, {}));
  EXPECT_TRUE(has(none, "Items (0)"));
  EXPECT_TRUE(has(none, "No items."));
  EXPECT_FALSE(has(none, "<table"));
}

// ---- actor cards, timeline, notes ----

const UsersByEmail kUsers = usersByEmail(json::array(
    {{{"email", "sara@example.com"}, {"full_name", "Sara Branch"}, {"role", "branch_staff"}},
     {{"email", "am@example.com"}, {"full_name", "Nora Haddad"}, {"role", "area_manager"}},
     {{"email", "sm@example.com"}, {"full_name", "Omar Store"}, {"role", "store_manager"}}}));
const BranchesById kBranches =
    branchesById(json::array({{{"id", "b1"}, {"name", "Olaya Kiosk"}, {"code", "OLY"}}}));

// The titles in card order, so one comparison checks both which cards are present and how they are
// arranged.
std::vector<std::string> cardTitles(const json& cards) {
  std::vector<std::string> out;
  for (const auto& c : cards) out.push_back(c["title"]);
  return out;
}

TEST(OrderDetailHistory, ActorCardsFollowTheFlowAndShowRejectionsInRed) {
  // The order stopped at the area manager, so it holds no store manager, driver or receipt fields.
  // Those cards must be missing, not blank.
  const json rejected = {{"flow_version", "v2"},
                         {"branch_id", "b1"},
                         {"status", "Rejected by Area Manager"},
                         {"submitted_by_email", "sara@example.com"},
                         {"submitted_at", "2026-04-26T08:15:00Z"},
                         {"area_manager_reviewed_by_email", "am@example.com"},
                         {"area_manager_reviewed_at", "2026-04-26T09:00:00Z"},
                         {"area_manager_rejection_reason", "Order again tomorrow"},
                         {"lines", json::array({line(kBeans, {{"requested_qty", 3}})})}};
  const json cards = web::orderActorCardsView(rejected, kUsers, kBranches)["actor_cards"];
  EXPECT_EQ(cardTitles(cards), (std::vector<std::string>{"Submitted by", "Area Manager"}));
  // The stored 08:15 UTC is shown three hours later, in local time.
  EXPECT_EQ(cards[0]["time"], "26 Apr 2026, 11:15 am");
  EXPECT_EQ(cards[0]["summary"], "Requested 1 item • 3 units");
  // The name is looked up in kUsers by the submitter's email; the order itself stores only the
  // address.
  EXPECT_EQ(cards[0]["actor"]["name"], "Sara Branch");
  EXPECT_EQ(cards[1]["tone"], "red");
  EXPECT_EQ(cards[1]["summary"], "Rejected: \"Order again tomorrow\"");

  // Carries all five people but leaves out several times, to show that a card depends on its
  // person and not on a time. The driver's address is not in kUsers, and the driver's card must
  // appear all the same.
  const json delivered = {{"flow_version", "v2"},
                          {"status", "Closed"},
                          {"submitted_by_email", "sara@example.com"},
                          {"area_manager_reviewed_by_email", "am@example.com"},
                          {"reviewed_by_email", "sm@example.com"},
                          {"assigned_driver_email", "driver@example.com"},
                          {"assigned_driver_at", "2026-04-26T10:00:00Z"},
                          {"driver_pickup_at", "2026-04-26T12:00:00Z"},
                          {"received_by_email", "sara@example.com"}};
  const json full = web::orderActorCardsView(delivered, kUsers, kBranches)["actor_cards"];
  EXPECT_EQ(cardTitles(full), (std::vector<std::string>{"Submitted by", "Area Manager",
                                                        "Store Manager", "Driver", "Received by"}));
  // No submitted_at is stored, so the time is a dash.
  EXPECT_EQ(full[0]["time"], "—");
  EXPECT_EQ(full[3]["time"], "26 Apr 2026, 03:00 pm");  // the pickup, not the assignment
  EXPECT_EQ(full[3]["summary"], "Assigned -> Picked up -> Delivered");
  EXPECT_EQ(full[2]["tone"], "default");

  // The same people under the legacy flow: the area manager and driver cards go away even though
  // their fields are filled, and the store manager's card is titled "Reviewed by".
  json legacy = delivered;
  legacy.erase("flow_version");
  EXPECT_EQ(cardTitles(web::orderActorCardsView(legacy, kUsers, kBranches)["actor_cards"]),
            (std::vector<std::string>{"Submitted by", "Reviewed by", "Received by"}));

  const std::string html = web::render("components/orders/actor_cards",
                                       web::orderActorCardsView(rejected, kUsers, kBranches));
  EXPECT_TRUE(has(html, "hv-actor-card-red"));
  // The reason is free text, so the template must escape it; the quotes around it come out as
  // entities.
  EXPECT_TRUE(has(html, "Rejected: &quot;Order again tomorrow&quot;"));
}

TEST(OrderDetailHistory, TimelineShowsTheLinkedRevisionOrTheNote) {
  // The four events cover a note without a revision, a linked revision, a revision on a rejection,
  // and a link whose revision does not exist.
  const json order = {
      {"status_timeline", json::array({{{"status", "Pending Area Manager Review"},
                                        {"at", "2026-04-26T08:00:00Z"},
                                        {"by_email", "sara@example.com"},
                                        {"by_branch_id", "b1"},
                                        {"notes", "Weekend stock"}},
                                       {{"status", "Approved by Area Manager"},
                                        {"at", "2026-04-26T09:00:00Z"},
                                        {"by_email", "am@example.com"},
                                        {"notes", "Revised 1 line"},
                                        {"revision_diff_id", "rev-1"}},
                                       {{"status", "Rejected by Store Manager"},
                                        {"at", "2026-04-26T10:00:00Z"},
                                        {"by_email", "sm@example.com"},
                                        {"notes", "Out of stock"},
                                        {"revision_diff_id", "rev-2"}},
                                       {{"status", "Closed"},
                                        {"at", "2026-04-26T11:00:00Z"},
                                        {"revision_diff_id", "gone"},
                                        {"notes", "Linked diff was never found"}}})}};
  // Keyed by the id that an event holds in revision_diff_id. "gone" is left out on purpose. rev-2
  // says "approved" although its event is a rejection, so the test can tell which of the two is
  // used.
  const std::unordered_map<std::string, json> revisions = {
      {"rev-1", {{"summary_text", "Revised 1 line · +2 net units"}, {"decision", "approved"}}},
      {"rev-2", {{"summary_text", "Rejected"}, {"decision", "approved"}}}};
  const json view = web::orderTimelineView(order, revisions, kUsers, kBranches)["timeline"];
  EXPECT_EQ(view["title"], "Status timeline");
  EXPECT_EQ(view["empty"], nullptr);
  const json& events = view["events"];
  ASSERT_EQ(events.size(), 4u);
  // A note is shown in quotation marks, added by the view.
  EXPECT_EQ(events[0]["note"], "\"Weekend stock\"");
  EXPECT_EQ(events[0]["revision"], nullptr);
  EXPECT_EQ(events[0]["badge"]["status"], "Pending Area Manager Review");
  EXPECT_EQ(events[1]["revision"]["summary"], "Revised 1 line · +2 net units");
  EXPECT_EQ(events[1]["revision"]["rejected"], false);
  // The revision's summary takes the place of the event's own note, which would say much the same
  // thing twice.
  EXPECT_EQ(events[1]["note"], nullptr);
  EXPECT_EQ(events[2]["revision"]["rejected"], true);  // by the status, not the decision
  // A link that leads nowhere falls back to the note, so the event does not lose its text.
  EXPECT_EQ(events[3]["note"], "\"Linked diff was never found\"");

  const std::string html = web::render("components/orders/order_timeline",
                                       web::orderTimelineView(order, revisions, kUsers, kBranches));
  EXPECT_TRUE(has(html, "Status timeline"));
  EXPECT_TRUE(has(html, "&quot;Weekend stock&quot;"));
  EXPECT_TRUE(has(html, "hv-revision hv-revision-rejected"));
  EXPECT_TRUE(has(html, "Nora Haddad"));
  // One badge for each event.
  EXPECT_EQ(count(html, "hv-badge-dot"), 4u);

  // With no events, lookups or people the template still renders and shows its own message.
  const std::string empty = web::render("components/orders/order_timeline",
                                        web::orderTimelineView(json::object(), {}, {}, {}));
  EXPECT_TRUE(has(empty, "No events yet."));
}

TEST(OrderDetailHistory, NotesListWhatIsSetAndLinkOnlySafePhotoAddresses) {
  // The branch note holds only spaces and must count as not set. The second photo address uses a
  // script scheme, which must not become a link or an image source.
  const json quiet = {{"branch_notes", "  "},
                      {"area_manager_rejection_reason", "Too early"},
                      {"driver_pickup_photo_url", "https://files.example.com/p.jpg"},
                      {"delivery_photo_url", "javascript:alert(1)"}};
  const json notes = web::orderNotesView(quiet)["notes"];
  EXPECT_EQ(notes["title"], "Notes & evidence");
  // A rejection reason alone is not a note.
  EXPECT_EQ(notes["none"], "No notes");
  ASSERT_EQ(notes["entries"].size(), 1u);
  EXPECT_EQ(notes["entries"][0]["label"], "AM rejection reason");
  EXPECT_EQ(notes["entries"][0]["alert"], true);
  // An address that cannot be linked keeps its place in the list, marked as not linkable, so the
  // reader still sees that one was recorded.
  ASSERT_EQ(notes["photos"].size(), 2u);
  EXPECT_EQ(notes["photos"][0]["linkable"], true);
  EXPECT_EQ(notes["photos"][1]["label"], "Branch receipt photo");
  EXPECT_EQ(notes["photos"][1]["linkable"], false);

  const std::string html = web::render("components/orders/order_notes", web::orderNotesView(quiet));
  EXPECT_TRUE(has(html, "<img src=\"https://files.example.com/p.jpg\""));
  EXPECT_FALSE(has(html, "href=\"javascript"));
  EXPECT_FALSE(has(html, "src=\"javascript"));
  EXPECT_TRUE(has(html, "javascript:alert(1)"));  // shown as text

  const json full = {{"branch_notes", "Call before"},
                     {"store_notes", "Packed in two crates"},
                     {"receive_notes", "One crate dented"}};
  // As soon as one real note is set, the "No notes" text is null. The photo list is empty but
  // still present.
  const json fullNotes = web::orderNotesView(full)["notes"];
  EXPECT_EQ(fullNotes["none"], nullptr);
  EXPECT_EQ(fullNotes["entries"].size(), 3u);
  EXPECT_EQ(fullNotes["photos"].size(), 0u);

  struct UrlCase {
    const char* url;
    bool showable;
  };
  // The scheme is compared without regard to case, so "HTTP:" passes. A path must start with a
  // single slash: browsers read "//" as the start of another host and treat a backslash like a
  // slash, so both forms would leave the site. A relative path and a lone "/" are refused as well.
  for (const auto& c : std::vector<UrlCase>{{"https://x.example/a.png", true},
                                            {"HTTP://x.example/a.png", true},
                                            {"/uploads/a.png", true},
                                            {"//evil.example/a.png", false},
                                            {"/\\evil.example/a.png", false},
                                            {"data:image/png;base64,AAAA", false},
                                            {"uploads/a.png", false},
                                            {"/", false}})
    EXPECT_EQ(web::isShowableUrl(c.url), c.showable) << c.url;
}

}  // namespace
}  // namespace harvella
