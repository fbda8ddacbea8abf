// The organisation-wide dashboards: operations (administrators and the
// remaining roles), the operations manager's with waste monitoring, and the
// driver's missions.
#include "base/saudi_time.h"
#include "base/text.h"
#include "components/admin/system_reset_banner.h"
#include "components/common/components.h"
#include "components/dashboard/dashboard_views.h"
#include "components/drivers/missions.h"
#include "lib/drivers/driver_mission.h"
#include "lib/people/permissions.h"
#include "lib/waste/waste_flow.h"
#include "pages/home/home_data.h"
#include "services/system_reset.h"

namespace harvella::web::home {

using dashboard::countWhere;
using dashboard::newest;
using dashboard::statusIn;
using nlohmann::json;
using waste::ACTIVE_WASTE_STATUSES;
using waste::DRIVER_ACTIVE_STATUSES;
using waste::NEEDS_DRIVER_STATUSES;
using waste::QUALITY_PENDING_STATUSES;

namespace {

// Links to the waste list filtered by one status: "Ready for Pickup" gives
// "/waste?status=Ready%20for%20Pickup". The result is json, and the counter lambda below takes it
// as a std::string through the library's implicit conversion.
json wasteFilter(std::string_view status) { return "/waste?status=" + percentEncode(status); }

}  // namespace

// Assembles the general operations page. Header, stock, exceptions and pipelines come first; the
// activity lists at the end follow a fixed sequence of reading the records, collecting the
// addresses in them, looking the people up and then building the rows.
Dashboard operationsDashboard(api::Records& r, const Context& c) {
  json blocks = json::array();
  blocks.push_back(block(
      "header", dash::header("Operations Dashboard", "System-wide activity across all branches")));
  // The administrators' "Done testing?" banner, with the last reset.
  if (isAdmin(c.user))
    blocks.push_back(block("system_banner", json{{"system_reset_banner",
                                                  systemResetBanner(c.user, lastSystemReset(r))}}));
  blocks.push_back(lowStockBlock(r, c));
  // Nothing submitted means no card at all, whereas the operations manager's page shows this card
  // at zero too.
  const int64_t te = countWhere(r, "transfer_exceptions", c.scope, {{"status", "Submitted"}});
  if (te > 0)
    blocks.push_back(block("cards", json::array({dash::transferExceptionsCard(te, false)})));
  // Exceptions are a fourth pipeline here; the other dashboards that show pipelines ask for three.
  blocks.push_back(pipelinesBlock(r, c, nullptr, {"orders", "transfers", "waste", "exceptions"}));
  blocks.push_back(block(
      "quick_actions",
      dash::quickActions(
          "Quick actions",
          {{"Review Orders", "Approve and dispatch", "/fulfillment", "bi-clipboard-check"},
           {"Store Orders", "Warehouse requests", "/store-orders", "bi-box-seam"},
           {"CK Orders", "Central Kitchen requests", "/ck-orders", "bi-egg-fried"},
           {"Exceptions", "Approve emergency orders", "/exceptions", "bi-exclamation-triangle"}})));

  const auto orders = newest(r, "orders", c.scope, {}, 6);
  // Receipts are not a table of their own here: they are orders that have reached Received or
  // Closed. An order can therefore show up in this list and under recent orders.
  const auto receipts = newest(r, "orders", c.scope, statusIn({"Received", "Closed"}), 5);
  const auto transfers = newest(r, "transfers", c.scope, {}, 6);
  const auto waste = newest(r, "waste", c.scope, {}, 5);
  const auto exceptions = newest(r, "exception_requests", c.scope, {}, 5);
  // read() must come after the last wantAll and before a row builder uses the result, since an
  // address collected later would not have been looked up.
  Actors a;
  a.wantAll(orders, {"submitted_by_email", "created_by"});
  // A receipt is about who confirmed it, so the receiver is asked for here besides the submitter.
  a.wantAll(receipts, {"received_by_email", "submitted_by_email"});
  a.wantAll(transfers, {"issued_by_email", "created_by"});
  a.wantAll(waste, {"submitted_by_email"});
  a.wantAll(exceptions, {"requested_by_email"});
  a.read(r);
  blocks.push_back(block(
      "activity",
      json::array(
          {dash::activityCard("Recent orders", "/fulfillment", "No orders yet",
                              orderRows(orders, c, a)),
           dash::activityCard("Recent transfers", "/transfers", "No transfers yet",
                              transferRows(transfers, c, a)),
           dash::activityCard("Recent receipts", "/receipts", "No recent receipts",
                              receiptRows(receipts, c, a)),
           dash::activityCard("Recent waste", "/waste", "No waste reports", wasteRows(waste, c, a)),
           dash::activityCard("Recent exceptions", "/exceptions", "No exception requests",
                              exceptionRows(exceptions, c, a))})));
  return {"pages/home/dashboard", {{"blocks", std::move(blocks)}}};
}

namespace {

// Builds the three parts of the waste monitor: counters, ageing reports and branches that report
// repeatedly. It does its own reads and needs nothing from the caller's lists or Actors, so its
// place among the blocks does not depend on them.
json wasteMonitor(api::Records& r, const Context& c) {
  // Every use below is a separate query, so the numbers can differ slightly if records change in
  // the meantime.
  auto count = [&](std::vector<std::string> statuses) {
    return countWhere(r, "waste", c.scope, statusIn(statuses));
  };
  const int64_t active = count(listOf(ACTIVE_WASTE_STATUSES));
  // These are candidates: the loop below decides by status which counter a report belongs to and
  // checks the exact day itself.
  const auto finished = dashboard::finishedToday(r, "waste", c.scope, c.now);
  const std::string today = saudiDateISO(c.now);
  int64_t closedToday = 0, rejectedToday = 0;
  // A report in another status falls through both branches and is not counted. "Approved" counts
  // as closed, and a rejection by the area manager or by Quality goes into the same number.
  for (const auto& w : finished) {
    const std::string s = textField(w, "status");
    if (s == "Closed" || s == "Approved") {
      const auto at = pipelines::closedAt(w);
      // The whole condition is worked out before the ? applies, so a report without a closing time
      // adds 0 and the empty value is not dereferenced. Days are Saudi days: a report closed at
      // 21:30 UTC on 9 May was closed at 00:30 on 10 May and counts for the 10th.
      closedToday += at && saudiDateISO(*at) == today ? 1 : 0;
    } else if (s == "Rejected by Area Manager" || s == "Rejected by Quality") {
      const auto at = pipelines::rejectedAt(w);
      // A rejection is dated by its own time, not by a closing time; without one it adds nothing.
      rejectedToday += at && saudiDateISO(*at) == today ? 1 : 0;
    }
  }
  // Filled through the pointer with the full number, while the list holds twelve rows at most:
  // with 20 reports overdue the counter says 20 and twelve rows are shown. It has its value only
  // after the call, so the counters are built later.
  int64_t agingTotal = 0;
  const auto aging = dashboard::readAgingWaste(r, c.now, 12, &agingTotal);
  // Fixes the icon and the argument order for the nine counters. The urgent flag is last and has a
  // default, so the ageing counter passes it and the others leave it out. The strings come by
  // value so that they can be moved into the card.
  auto counter = [](std::string label, int64_t v, std::string sub, std::string href,
                    std::string tone, bool urgent = false) {
    return dash::counterCard({.label = std::move(label),
                              .value = v,
                              .icon = "bi-trash3",
                              .tone = std::move(tone),
                              .sub = std::move(sub),
                              .urgent = urgent,
                              .href = std::move(href)});
  };
  // The counters based on a date or an age get an empty link, because no single status describes
  // them. Those for one status pass the same text to the count and to wasteFilter, and the two
  // must be changed together.
  json counters = json::array({
      counter("Total in progress", active, "From submission to receipt", "/waste", "blue"),
      counter("Pending AM review", count({"Pending Area Manager Review"}), "Awaiting Area Manager",
              wasteFilter("Pending Area Manager Review"), "amber"),
      counter("No driver yet", count(listOf(NEEDS_DRIVER_STATUSES)), "Approved → assign driver",
              wasteFilter("Approved by Area Manager"), "rose"),
      counter("Driver assigned", count({"Driver Assigned"}), "Branch must mark ready",
              wasteFilter("Driver Assigned"), "indigo"),
      counter("Awaiting Quality", count(listOf(QUALITY_PENDING_STATUSES)),
              "Picked up → Quality to receive", wasteFilter("Picked Up by Driver"), "blue"),
      counter("Closed today", closedToday, "Stock deducted today", "", "emerald"),
      counter("Ready for pickup", count({"Ready for Pickup"}), "Driver should collect",
              wasteFilter("Ready for Pickup"), "fuchsia"),
      counter("Aging / stuck", agingTotal, "Past SLA threshold", "", "rose", true),
      counter("Rejected today", rejectedToday, "AM or Quality rejected", "", "slate"),
  });
  json agingRows = json::array();
  for (const auto& w : aging) {
    // A missing field or one that is not an array gives 0. contains() must be tested first, since
    // reading an absent key of a const json with [] is undefined behaviour.
    const auto lines = w.contains("lines") && w["lines"].is_array() ? w["lines"].size() : 0;
    // A record without age_hours shows "0h", one with 30 shows "30h". The typed default makes
    // value() return a 64-bit integer.
    json row = {
        {"reference", textField(w, "reference_number")},
        {"age", std::to_string(w.value("age_hours", int64_t{0})) + "h"},
        {"meta", textField(w, "branch_name") + " · " + formatSaudiDate(textField(w, "waste_date")) +
                     " · " + std::to_string(lines) + " item(s)"},
        {"href", "/waste/" + textField(w, "id")}};
    // Adds the badge's keys to the row and replaces one of the same name, so the badge must keep
    // clear of the row's own keys.
    row.update(statusBadge(textField(w, "status")));
    agingRows.push_back(std::move(row));
  }
  json repeated = json::array();
  // The window is 7 × 24 = 168 hours back from c.now, not a calendar week: on a Wednesday at 10:00
  // it starts the Wednesday before at 10:00.
  for (const auto& rw : dashboard::readRepeatedWaste(r, c.now - std::chrono::hours(7 * 24), 3, 8)) {
    // The directory's name wins over the one that came with the result, unless it is empty. A
    // branch the directory does not know keeps the result's name and shows no code.
    std::string name = rw.branchName, code;
    if (auto it = c.branches.find(rw.branchId); it != c.branches.end()) {
      if (auto n = textField(it->second, "name"); !n.empty()) name = n;
      code = textField(it->second, "code");
    }
    // Code B07 with four reports gives "B07 · 4 reports this week" and the tag "4×"; without a
    // code and with one report the line is "1 report this week".
    repeated.push_back({{"name", name},
                        {"line", (code.empty() ? "" : code + " · ") + std::to_string(rw.count) +
                                     (rw.count == 1 ? " report" : " reports") + " this week"},
                        {"tag", std::to_string(rw.count) + "×"},
                        {"href", "/waste"}});
  }
  return {{"counters", std::move(counters)},
          {"aging", dash::activityCard("Aging requests · past SLA", "/waste",
                                       "All requests are within their SLA — nothing stuck.",
                                       std::move(agingRows))},
          {"repeated", dash::activityCard("Repeated waste · last 7 days", "",
                                          "No branches above the repeat threshold this week.",
                                          std::move(repeated))}};
}

}  // namespace

// Shows what needs action first, then the pipelines, the waste monitor, the review queues and
// recent activity. The lists are read ahead of the blocks that show them, so that one Actors
// lookup serves both activity blocks.
Dashboard operationsManagerDashboard(api::Records& r, const Context& c) {
  json blocks = json::array();
  blocks.push_back(block("header", dash::header(dash::welcomeTitle(c.user),
                                                "Operations Manager — full system oversight")));
  const int64_t te = countWhere(r, "transfer_exceptions", c.scope, {{"status", "Submitted"}});
  // Counts orders whose variance has not been acknowledged. An open one can hold null or an empty
  // string as its time of acknowledgement, so both are accepted; testing for one would leave out
  // orders stored the other way.
  const int64_t variance = countWhere(r, "orders", c.scope,
                                      {{"has_variance", true},
                                       {"$or", json::array({{{"variance_acknowledged_at", nullptr}},
                                                            {{"variance_acknowledged_at", ""}}})}});
  const int64_t exceptions =
      countWhere(r, "exception_requests", c.scope, {{"status", "Submitted"}});
  // wasteMonitor counts the same statuses in the same scope for "No driver yet", so the two
  // numbers agree unless a report changes between the reads.
  const int64_t needsDriver =
      countWhere(r, "waste", c.scope, statusIn(listOf(NEEDS_DRIVER_STATUSES)));
  blocks.push_back(block("heading", json{{"text", "Action required"}}));
  // These cards stay in place at zero, which is what the wording for the empty case is for. The
  // driver card gets its own texts here, while the branch dashboard leaves them to the defaults.
  blocks.push_back(
      block("cards", json::array({dash::transferExceptionsCard(te, true),
                                  dash::alertCard({.label = "Receipt variance",
                                                   .count = variance,
                                                   .sub = "Sent ≠ received — investigate",
                                                   .emptySub = "All receipts match",
                                                   .tone = "rose",
                                                   .href = "/store-orders?variance=1"}),
                                  dash::alertCard({.label = "Branch exceptions",
                                                   .count = exceptions,
                                                   .sub = "Emergency order requests",
                                                   .emptySub = "No emergencies",
                                                   .tone = "amber",
                                                   .href = "/exceptions"}),
                                  dash::wasteAwaitingDriverCard(
                                      needsDriver, "Approved → needs pickup", "All scheduled")})));
  blocks.push_back(pipelinesBlock(r, c, "Pipeline overview", {"orders", "transfers", "waste"}));

  // Wider than the area manager's queue, which takes one status: this runs from submission to
  // receipt by the store team. The count and the list share it, so they select the same orders.
  const std::vector<std::string> reviewStatuses = {
      "Submitted", "Pending Area Manager Review", "Approved by Area Manager",
      "Pending Store Manager Review", "Received by Store Team"};
  // The total goes into the card's title while the list stops at eight, so 23 waiting orders read
  // "Orders pending review (23)" above eight rows.
  const int64_t reviewCount = countWhere(r, "orders", c.scope, statusIn(reviewStatuses));
  const auto reviewOrders = newest(r, "orders", c.scope, statusIn(reviewStatuses), 8);
  const int64_t wasteReviewCount =
      countWhere(r, "waste", c.scope, {{"status", "Pending Area Manager Review"}});
  const auto wasteReview =
      newest(r, "waste", c.scope, {{"status", "Pending Area Manager Review"}}, 8);
  // Read without a status condition, so an order under review may appear both in the queue and
  // among the recent ones.
  const auto orders = newest(r, "orders", c.scope, {}, 8);
  const auto transfers = newest(r, "transfers", c.scope, {}, 8);
  const auto waste = newest(r, "waste", c.scope, {}, 6);
  const auto requests = newest(r, "exception_requests", c.scope, {}, 6);
  // Addresses from six lists are collected before the one read(). A list added to the page later
  // needs its own wantAll here, ahead of that call.
  Actors a;
  a.wantAll(reviewOrders, {"submitted_by_email", "created_by"});
  a.wantAll(orders, {"submitted_by_email", "created_by"});
  a.wantAll(wasteReview, {"submitted_by_email"});
  a.wantAll(waste, {"submitted_by_email"});
  a.wantAll(transfers, {"issued_by_email", "created_by"});
  a.wantAll(requests, {"requested_by_email"});
  a.read(r);

  blocks.push_back(block("monitor", wasteMonitor(r, c)));
  blocks.push_back(block("heading", json{{"text", "Pending review queues"}}));
  // The queue dates its orders by DateOf::Submitted, while the recent orders further down leave
  // the choice to the default.
  blocks.push_back(block(
      "activity",
      json::array(
          {dash::activityCard("Orders pending review (" + std::to_string(reviewCount) + ")",
                              "/fulfillment", "No orders waiting for review",
                              orderRows(reviewOrders, c, a, DateOf::Submitted)),
           dash::activityCard("Waste awaiting AM review (" + std::to_string(wasteReviewCount) + ")",
                              "/waste?status=Pending%20Area%20Manager%20Review",
                              "No waste pending review", wasteRows(wasteReview, c, a))})));
  blocks.push_back(block("heading", json{{"text", "Recent activity"}}));
  blocks.push_back(block(
      "activity",
      json::array(
          {dash::activityCard("Recent orders", "/store-orders", "No orders yet",
                              orderRows(orders, c, a)),
           dash::activityCard("Recent transfers", "/transfers", "No transfers yet",
                              transferRows(transfers, c, a, DateOf::Issued)),
           dash::activityCard("Recent waste", "/waste", "No waste reports", wasteRows(waste, c, a)),
           dash::activityCard("Recent exception requests", "/exceptions", "No exception requests",
                              exceptionRows(requests, c, a))})));
  blocks.push_back(block(
      "quick_actions",
      dash::quickActions(
          "Quick actions",
          {{"Transfer Exceptions", "Approve cross-area", "/transfer-exceptions", "bi-shuffle"},
           {"Fulfillment", "Order pipeline", "/fulfillment", "bi-clipboard-check"},
           {"Transfers", "All branches", "/transfers", "bi-arrow-left-right"},
           {"Exceptions", "Emergency requests", "/exceptions", "bi-exclamation-triangle"},
           {"Waste", "Pipeline & approvals", "/waste", "bi-trash3"},
           {"Stock", "System-wide inventory", "/stock", "bi-boxes"},
           {"Receipts", "Branch confirmations", "/receipts", "bi-box-arrow-in-down"},
           {"Reports", "Analytics & exports", "/reports", "bi-graph-up"}})));
  return {"pages/home/dashboard", {{"blocks", std::move(blocks)}}};
}

// Reads the driver's open orders, transfers and waste, turns them into missions and sorts those
// into four groups by step. The counters and the sections are both made from these groups, so the
// numbers match the cards.
Dashboard driverDashboard(api::Records& r, const Context& c) {
  // Compared for equality with assigned_driver_email, so capitals and surrounding spaces are
  // removed first.
  const std::string email = lowerTrimmed(textField(c.user, "email"));
  // A driver reads their own missions only, whatever their branches.
  auto mine = [&](std::string_view table, json where) {
    // allOf keeps the caller's condition beside the driver's address. The newest come first and
    // the limit is 200 per table, so beyond that the oldest assignments are the ones left out.
    api::ListQuery q;
    q.where = dashboard::allOf({std::move(where), {{"assigned_driver_email", email}}});
    q.sort = "-created_at";
    q.limit = 200;
    q.countInstead = {"lines"};
    return r.select(table, q);
  };
  // Orders must also have flow_version "v2"; transfers and waste carry no such condition.
  // "Delivered to Branch" is included, so a delivered order stays on the driver's page until its
  // status moves on.
  const auto orders =
      mine("orders", dashboard::allOf({{{"flow_version", "v2"}},
                                       statusIn({"Driver Assigned", "Preparing", "Ready for Pickup",
                                                 "Picked Up by Driver", "Out for Delivery",
                                                 "Delivered to Branch"})}));
  // Transfers have their own status words, "Picked Up" and "In Transit", where orders say "Picked
  // Up by Driver" and "Out for Delivery", so the two lists cannot be shared.
  const auto transfers = mine(
      "transfers",
      statusIn({"Driver Assigned", "Preparing", "Ready for Pickup", "Picked Up", "In Transit"}));
  const auto waste = mine("waste", statusIn(listOf(DRIVER_ACTIVE_STATUSES)));
  // The arguments go orders, waste, transfers, which is not the order of the reads above. The
  // three lists have the same type, so a swapped pair would still compile.
  const auto groups =
      driver::groupMissionsByStep(driver::buildMissions(orders, waste, transfers, email));
  auto cards = [&](const std::vector<driver::Mission>& list, std::string_view variant) {
    json out = json::array();
    for (const auto& m : list) out.push_back(missionCardView(m, variant, c.now));
    return out;
  };
  // The text for an empty section is null once there are cards, while the second line is passed on
  // either way. emptySub may be a null pointer and has to be tested, because a json string cannot
  // be made from one.
  auto section = [&](const char* title, const char* sub, const char* empty, const char* emptySub,
                     const std::vector<driver::Mission>& list, std::string_view variant,
                     bool urgent) {
    json s = {{"title", title},
              {"sub", sub},
              {"urgent", urgent},
              {"empty", list.empty() ? json(empty) : json(nullptr)},
              {"empty_sub", emptySub ? json(emptySub) : json(nullptr)},
              {"cards", cards(list, variant)}};
    return s;
  };
  // The sizes are unsigned, and a braced initialiser does not accept them for a signed 64-bit
  // value without this cast.
  auto n = [](const std::vector<driver::Mission>& l) { return static_cast<int64_t>(l.size()); };
  json blocks = json::array();
  blocks.push_back(block("header", dash::header(dash::welcomeTitle(c.user),
                                                "Driver missions · pickup, deliver, confirm")));
  // The counters take the sizes of the groups that fill the sections below: three loads ready show
  // as 3 here and as three cards there. The ready counter is the one marked urgent and pulsing.
  blocks.push_back(block("cards", json::array({dash::counterCard({.label = "Ready now",
                                                                  .value = n(groups.ready),
                                                                  .icon = "bi-box-seam",
                                                                  .tone = "rose",
                                                                  .urgent = true,
                                                                  .href = "/driver",
                                                                  .pulse = true}),
                                               dash::counterCard({.label = "In transit",
                                                                  .value = n(groups.intransit),
                                                                  .icon = "bi-truck",
                                                                  .tone = "indigo",
                                                                  .href = "/driver"}),
                                               dash::counterCard({.label = "Preparing",
                                                                  .value = n(groups.preparing),
                                                                  .icon = "bi-hourglass-split",
                                                                  .tone = "amber",
                                                                  .href = "/driver"}),
                                               dash::counterCard({.label = "Coming up",
                                                                  .value = n(groups.coming),
                                                                  .icon = "bi-calendar-event",
                                                                  .tone = "blue",
                                                                  .href = "/driver"})})));
  // The sections follow the order of the counters, with the loads to pick up first. That section
  // alone is urgent and has a second line for the empty case; the others pass nullptr, which
  // becomes null in the view.
  blocks.push_back(block(
      "missions",
      json::array({section("Ready now", "Highest priority — go pick up",
                           "Nothing ready to pick up right now",
                           "A card appears here the moment a load is packed and waiting.",
                           groups.ready, "ready", true),
                   section("In transit", "Drive to destination", "No active missions in transit",
                           nullptr, groups.intransit, "intransit", false),
                   section("Preparing", "Origin team is loading — be ready soon",
                           "Nothing being prepared right now", nullptr, groups.preparing,
                           "preparing", false),
                   section("Coming up", "Assigned — origin team hasn't started yet",
                           "No upcoming missions", nullptr, groups.coming, "coming", false)})));
  return {"pages/home/dashboard", {{"blocks", std::move(blocks)}}};
}

}  // namespace harvella::web::home
