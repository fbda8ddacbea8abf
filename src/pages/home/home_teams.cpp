// The central teams' dashboards: the store manager's and the central
// kitchen manager's, and the quality team's.
#include "base/saudi_time.h"
#include "base/text.h"
#include "components/common/components.h"
#include "components/dashboard/dashboard_views.h"
#include "lib/orders/order_flow.h"
#include "lib/waste/waste_flow.h"
#include "pages/home/home_data.h"

namespace harvella::web::home {

using dashboard::countWhere;
using dashboard::newest;
using dashboard::statusIn;
using nlohmann::json;
using waste::ACTIVE_WASTE_STATUSES;
using waste::DRIVER_ACTIVE_STATUSES;
using waste::NEEDS_DRIVER_STATUSES;
using waste::QUALITY_PENDING_STATUSES;

// One builder serves two managers. With `kitchen` set, the scope is narrowed to central kitchen
// orders, and the transfer exceptions card, the transfers pipeline and the Store Orders link are
// left out; the Transfers link stays for both.
Dashboard storeManagerDashboard(api::Records& r, const Context& base, bool kitchen) {
  // The context arrives const, so the kitchen narrowing goes on a copy. The code below has to read
  // through `c`; a count or list taken with `base` would miss the narrowing.
  Context c = base;
  if (kitchen) c.scope.orderType = std::string(order_type::kCentralKitchen);
  json blocks = json::array();
  blocks.push_back(block(
      "header", dash::header(dash::welcomeTitle(c.user),
                             kitchen ? "Central Kitchen Dashboard" : "Store Manager Dashboard")));
  // One filter feeds both exception cards and the exception list, so they select the same status.
  // The cards count every match, the list stops at 5.
  const json submitted = {{"status", "Submitted"}};
  json cards = json::array(
      {dash::alertCard(
           {.label = "Awaiting your review",
            .count = countWhere(r, "orders", c.scope, {{"status", "Pending Store Manager Review"}}),
            .sub = "Pending Store Manager Review",
            .tone = "blue",
            .href = "/fulfillment"}),
       dash::alertCard({.label = "Pending Exceptions",
                        .count = countWhere(r, "exception_requests", c.scope, submitted),
                        .sub = "Awaiting your decision",
                        .tone = "rose",
                        .href = "/exceptions"})});
  if (!kitchen)
    cards.push_back(dash::transferExceptionsCard(
        countWhere(r, "transfer_exceptions", c.scope, submitted), false));
  blocks.push_back(block("cards", std::move(cards)));

  // The stage ids limit the order pipeline to the stretch from store manager review to receipt.
  // The transfers section passes none and takes the empty default.
  json sections = json::array({pipelineSectionFor(
      r, c, "orders", "",
      {"pending_sm", "preparing", "ready_for_pickup", "in_transit", "awaiting_receipt"})});
  if (!kitchen) sections.push_back(pipelineSectionFor(r, c, "transfers"));
  blocks.push_back(block("pipelines", {{"title", nullptr}, {"sections", std::move(sections)}}));

  std::vector<dash::QuickAction> actions = {
      {"Order Fulfillment", "Review & approve", "/fulfillment", "bi-clipboard-check"}};
  if (!kitchen)
    actions.push_back({"Store Orders", "Warehouse requests", "/store-orders", "bi-box-seam"});
  actions.push_back({"CK Orders", "Central Kitchen", "/ck-orders", "bi-egg-fried"});
  actions.push_back({"Transfers", "Between branches", "/transfers", "bi-arrow-left-right"});
  blocks.push_back(block("quick_actions", dash::quickActions("Quick actions", actions)));

  const auto exceptions = newest(r, "exception_requests", c.scope, submitted, 5);
  std::vector<json> actionable;
  // Fills the list status by status, so orders awaiting review come first and later statuses get
  // the room left. With 5 pending and 2 approved, Preparing is asked for at most 1 (8 - 7).
  for (const char* s : {"Pending Store Manager Review", "Approved by Store Manager", "Preparing",
                        "Ready for Pickup"}) {
    // Stops before the subtraction below can reach zero: the sizes are unsigned, and the result is
    // used as the read's limit.
    if (actionable.size() >= 8) break;
    for (auto& o : newest(r, "orders", c.scope, {{"status", s}}, 8 - actionable.size()))
      actionable.push_back(std::move(o));
  }
  // Recent orders are not filtered by status nor compared with `actionable`, so one order may
  // stand in both cards.
  const auto recent = newest(r, "orders", c.scope, {}, 8);
  // The e-mails of both lists are gathered first and read together. A list added to this page must
  // go through `wantAll` before `read`, or its people are not among those looked up.
  Actors a;
  a.wantAll(actionable, {"submitted_by_email", "created_by"});
  a.wantAll(recent, {"submitted_by_email", "created_by"});
  a.read(r);
  json rows = json::array();
  for (const auto& e : exceptions) {
    // Exception rows are built by hand and don't use `a`: the actor slot holds the branch, order
    // type and requested date instead of a person.
    json row = {{"reference", "Exception · " + textField(e, "reference_number")},
                {"actor", textField(e, "branch_name") + " · " + textField(e, "order_type") +
                              " · for " + textField(e, "requested_for_date")},
                {"meta", nullptr},
                {"href", "/exceptions"}};
    row.update(statusBadge(textField(e, "status")));
    rows.push_back(std::move(row));
  }
  // Exceptions were pushed first, so up to 5 of them stand above up to 8 orders. These orders are
  // dated by submission, the recent ones by creation, the default of `orderRows`.
  for (auto& row : orderRows(actionable, c, a, DateOf::Submitted)) rows.push_back(std::move(row));
  blocks.push_back(
      block("activity",
            json::array({dash::activityCard("Awaiting your action", "/fulfillment",
                                            "All caught up — nothing pending", std::move(rows)),
                         dash::activityCard("Recent orders", "/fulfillment", "No orders yet",
                                            orderRows(recent, c, a))})));
  return {"pages/home/dashboard", {{"blocks", std::move(blocks)}}};
}

// Builds the waste overview from counts and lists read in one scope. The pending count is taken
// once and shown twice, on the first card and in the activity title, so the two agree.
Dashboard qualityDashboard(api::Records& r, const Context& c) {
  const std::vector<std::string> pending = listOf(QUALITY_PENDING_STATUSES);
  const int64_t awaiting = countWhere(r, "waste", c.scope, statusIn(pending));
  const std::string today = saudiDateISO(c.now);
  int64_t closedToday = 0;
  for (const auto& w : dashboard::finishedToday(r, "waste", c.scope, c.now)) {
    const std::string s = textField(w, "status");
    const auto at = pipelines::closedAt(w);
    // The conditional binds more loosely than &&, so a record adds 1 only if its status fits, it
    // has a closing time and that time falls on today's Saudi date. `at` is tested before it is
    // dereferenced.
    closedToday += (s == "Closed" || s == "Approved") && at && saudiDateISO(*at) == today ? 1 : 0;
  }
  std::vector<std::string> active = listOf(ACTIVE_WASTE_STATUSES);
  // `listOf` returns a new vector, so adding Draft widens this count alone and leaves the shared
  // status list as it is.
  active.emplace_back("Draft");
  const int64_t totalActive = countWhere(r, "waste", c.scope, statusIn(active));
  const std::string inspect = "/waste?status=Picked%20Up%20by%20Driver";

  json blocks = json::array();
  blocks.push_back(
      block("header", dash::header(dash::welcomeTitle(c.user),
                                   "Quality oversight · waste pipeline & inspections")));
  blocks.push_back(
      block("cards", json::array({dash::counterCard({.label = "Awaiting inspection",
                                                     .value = awaiting,
                                                     .icon = "bi-clipboard2-pulse",
                                                     .tone = "rose",
                                                     .sub = "Physically arrived at Quality",
                                                     .urgent = true,
                                                     .href = inspect}),
                                  dash::counterCard({.label = "Closed today",
                                                     .value = closedToday,
                                                     .icon = "bi-check2-circle",
                                                     .tone = "emerald",
                                                     .sub = "Stock deducted today",
                                                     .href = "/waste?status=Closed"}),
                                  dash::counterCard({.label = "Total active",
                                                     .value = totalActive,
                                                     .icon = "bi-activity",
                                                     .tone = "blue",
                                                     .sub = "In the pipeline",
                                                     .href = "/waste"})})));
  blocks.push_back(
      block("pipelines",
            {{"title", nullptr},
             {"sections", json::array({pipelineSectionFor(r, c, "waste", "Waste pipeline")})}}));
  // The rows stop at 12 while the title carries the full count: with 30 waiting, the card says 30
  // above 12 rows.
  const auto list = newest(r, "waste", c.scope, statusIn(pending), 12);
  Actors a;
  a.wantAll(list, {"assigned_driver_email", "submitted_by_email"});
  a.read(r);
  blocks.push_back(
      block("activity", json::array({dash::activityCard(
                            "Awaiting your inspection · " + std::to_string(awaiting), inspect,
                            "Nothing waiting at Quality", qualityRows(list, c, a))})));
  return {"pages/home/dashboard", {{"blocks", std::move(blocks)}}};
}

}  // namespace harvella::web::home
