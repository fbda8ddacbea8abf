// The dashboards of the people at and over the branches: the branch
// dashboard (branch managers and staff) and the area manager's.
#include <algorithm>

#include "base/saudi_time.h"
#include "base/text.h"
#include "components/common/components.h"
#include "components/dashboard/dashboard_views.h"
#include "lib/active_requests/active_requests.h"
#include "lib/people/permissions.h"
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

namespace {

// The assigned branches the directory knows, by name.
std::vector<json> assignedBranches(const Context& c) {
  // An id that c.branches does not hold is skipped, so the result can be shorter than the person's
  // id list, or empty. Callers number the chips by the order returned here.
  std::vector<json> out;
  for (const auto& id : getAssignedBranchIds(c.user))
    if (auto it = c.branches.find(id); it != c.branches.end()) out.push_back(it->second);
  // Both sides are lower-cased so that case does not decide the order: byte order alone would put
  // "Zahra" before "airport".
  std::sort(out.begin(), out.end(), [](const json& a, const json& b) {
    return asciiLower(textField(a, "name")) < asciiLower(textField(b, "name"));
  });
  return out;
}

json branchChip(const json& b, size_t position) {
  const std::string name = textField(b, "name"), code = textField(b, "code");
  // The position counts from 1 and is padded to two digits: 3 becomes "03", 12 stays "12", and 100
  // would keep its three digits.
  const std::string pos = (position < 10 ? "0" : "") + std::to_string(position);
  // A missing code becomes null, and the title then leaves out the brackets: "North (N1)" with a
  // code, "North" without. The id goes into a query string, so it is percent-encoded.
  return {{"name", name},
          {"code", code.empty() ? json(nullptr) : json(code)},
          {"title", code.empty() ? name : name + " (" + code + ")"},
          {"position", pos},
          {"href", "/stock?branch=" + percentEncode(textField(b, "id"))}};
}

// The order statuses that count as awaiting the branch's confirmation. The counter card and the
// task rows both filter by this list, so a status added here changes both.
const std::vector<std::string> kPendingReceipt = {"Dispatched", "Ready for Dispatch",
                                                  "Picked Up by Driver", "Out for Delivery",
                                                  "Delivered to Branch"};

}  // namespace

// Reads what the branch's people need and lays it out as blocks, kept in the order they are
// pushed. Orders and waste lists go through c.scope, while the active request and the incoming
// transfers go by the assigned ids, so a change to one way of scoping does not reach the other.
Dashboard branchDashboard(api::Records& r, const Context& c) {
  // This need not be an object, as there may be no primary branch; its fields are read in this
  // function after an is_object() test.
  const json primary = primaryBranch(c);
  const auto assigned = assignedBranches(c);
  // Taken from the records found, not from the user's raw list, so ids unknown to the directory
  // drop out of the queries that use it.
  std::vector<std::string> assignedIds;
  for (const auto& b : assigned) assignedIds.push_back(textField(b, "id"));

  json blocks = json::array();
  const std::string subtitle = primary.is_object()
                                   ? textField(primary, "name") + " · " + textField(primary, "code")
                                   : std::string("Your branch");
  blocks.push_back(block("header", dash::header(dash::welcomeTitle(c.user), subtitle)));
  // With no known branch the strip is left out altogether. One branch gets the singular wording;
  // three give "Operating 3 branches".
  if (!assigned.empty()) {
    json chips = json::array();
    for (size_t i = 0; i < assigned.size(); ++i) chips.push_back(branchChip(assigned[i], i + 1));
    const bool one = assigned.size() == 1;
    blocks.push_back(
        block("branch_strip",
              {{"heading", one ? "Your assigned branch" : "Your assigned branches"},
               {"line", one ? std::string("You operate this branch")
                            : "Operating " + std::to_string(assigned.size()) + " branches"},
               {"chips", std::move(chips)}}));
  }
  blocks.push_back(lowStockBlock(r, c));

  // The active request: among every in-flight record of the person's
  // branches, not among the chain's newest.
  const dashboard::Scope mine{.branches = assignedIds};
  // Orders, transfers and waste compete for a single card, so the three lists are read with the
  // same scope before one record is picked.
  const auto active = active_requests::pickActiveRequest(
      dashboard::inFlight(r, "orders", mine), dashboard::inFlight(r, "transfers", mine),
      dashboard::inFlight(r, "waste", mine), assignedIds);
  blocks.push_back(block("active_request", dash::activeRequestCard(active)));
  blocks.push_back(pipelinesBlock(r, c, "Workflow pipelines", {"orders", "transfers", "waste"}));

  // The count covers the matching orders in full, while the list stops at three: with seven orders
  // to confirm the card says 7 and three tasks appear. Both calls must keep the same filter, or
  // card and tasks would disagree.
  const int64_t receiptsCount = countWhere(r, "orders", c.scope, statusIn(kPendingReceipt));
  const auto receipts = newest(r, "orders", c.scope, statusIn(kPendingReceipt), 3);
  // The destination condition does the scoping here, which is why the two reads pass an empty
  // scope. Without it they would take in transfers on their way to other people's branches.
  const json incomingWhere = {{"status", "In Transit"}, {"to_branch_id", {{"$in", assignedIds}}}};
  const int64_t incomingCount = countWhere(r, "transfers", {}, incomingWhere);
  const auto incoming = newest(r, "transfers", {}, incomingWhere, 3);
  const json needsDriver = statusIn(listOf(NEEDS_DRIVER_STATUSES));
  const int64_t needsDriverCount = countWhere(r, "waste", c.scope, needsDriver);
  const auto wasteNeedsDriver = newest(r, "waste", c.scope, needsDriver, 3);
  const auto wasteInProgress = newest(
      r, "waste", c.scope,
      statusIn({"Pending Area Manager Review", "Pending Quality Review", "Submitted to Quality"}),
      2);

  json cards = json::array();
  // Null when there is no store window to show. The same object is used twice, inside a card and
  // as the view's own "sw" entry at the end, so it is copied into the card and must not be moved
  // from.
  json window = storeWindowBlock(c);
  if (!window.is_null()) cards.push_back({{"store_window", true}, {"sw", window}});
  cards.push_back(dash::counterCard({.label = "Pending Receipts",
                                     .value = receiptsCount,
                                     .icon = "bi-box-arrow-in-down",
                                     .tone = "blue",
                                     .sub = "Orders awaiting your confirmation",
                                     .urgent = true,
                                     .href = "/receipts"}));
  cards.push_back(dash::counterCard({.label = "Incoming Transfers",
                                     .value = incomingCount,
                                     .icon = "bi-truck",
                                     .tone = "violet",
                                     .sub = "In transit to your branch",
                                     .urgent = true,
                                     .href = "/receipts"}));
  cards.push_back(dash::wasteAwaitingDriverCard(needsDriverCount));
  blocks.push_back(block("cards", std::move(cards)));

  // The order of the pushes is the order of the list: closing window, receipts, transfers, missing
  // sales, waste without a driver, waste in progress. With the limits used above that makes at
  // most 1 + 3 + 3 + 1 + 3 + 2 = 13 rows.
  json tasks = json::array();
  if (auto t = dash::windowClosingTask(primary, c.now)) tasks.push_back(*t);
  // Left empty without a primary branch; the receipt tasks then show the branch name stored on the
  // order.
  const std::string primaryName = primary.is_object() ? textField(primary, "name") : "";
  for (const auto& o : receipts)
    tasks.push_back(
        dash::task("receipt", "Confirm receipt: " + textField(o, "reference_number"),
                   textField(o, "order_type") + " · " +
                       (primaryName.empty() ? textField(o, "branch_name") : primaryName),
                   "", "/orders/" + textField(o, "id")));
  for (const auto& t : incoming)
    tasks.push_back(dash::task(
        "transfer", "Confirm incoming transfer: " + textField(t, "reference_number"),
        "From " + textField(t, "from_branch_name"), "", "/transfers/" + textField(t, "id")));
  // The first test guards the second: without a primary branch there is no id to look up, and the
  // reminder is shown anyway. The day is the Saudi one, three hours ahead of UTC: at 22:30 UTC on
  // 4 March the sale of 5 March is looked for.
  if (!primary.is_object() ||
      !dashboard::hasSaleOn(r, textField(primary, "id"), saudiDateISO(c.now)))
    tasks.push_back(dash::task("sales", "Record today's sales",
                               "Daily sales entry not submitted yet", "", "/sales/new"));
  for (const auto& w : wasteNeedsDriver)
    tasks.push_back(dash::task(
        "waste", "Assign driver for waste: " + textField(w, "reference_number"),
        "Approved by Area Manager — awaiting driver", "Urgent", "/waste/" + textField(w, "id")));
  for (const auto& w : wasteInProgress)
    tasks.push_back(
        dash::task("waste_progress", "Waste in progress: " + textField(w, "reference_number"),
                   "Status: " + textField(w, "status"), "", "/waste/" + textField(w, "id")));

  json recent = json::array();
  for (const auto& o : newest(r, "orders", c.scope, {}, 6)) {
    json row = {
        {"reference", textField(o, "reference_number")},
        {"meta", textField(o, "branch_name") + " · " + formatSaudiDate(textField(o, "created_at"))},
        {"href", "/orders/" + textField(o, "id")}};
    // Merges the badge's keys into the row. update() overwrites a key that exists already, so the
    // badge must not use reference, meta or href.
    row.update(statusBadge(textField(o, "status")));
    recent.push_back(std::move(row));
  }
  // Both arrays are moved away here, so rows have to be added before this point.
  blocks.push_back(
      block("task_pair", {{"tasks", dash::taskList(std::move(tasks))},
                          {"recent", dash::activityCard("Recent orders", "/store-orders",
                                                        "No orders yet", std::move(recent))}}));
  blocks.push_back(
      block("quick_actions",
            dash::quickActions(
                "Primary actions",
                {{"Create Store Order", "Warehouse supplies", "/store-orders/new", "bi-box-seam"},
                 {"Create CK Order", "Bakery, desserts, coffee", "/ck-orders/new", "bi-egg-fried"},
                 {"Confirm Receipts", "Orders & transfers", "/receipts", "bi-box-arrow-in-down"},
                 {"Record Sales", "Daily, weekly, monthly", "/sales/new", "bi-receipt"}})));
  blocks.push_back(block(
      "quick_actions",
      dash::quickActions(
          "More actions",
          {{"New Transfer", "Send to another branch", "/transfers/new", "bi-arrow-left-right"},
           {"Report Waste", "Submit to Quality", "/waste/new", "bi-trash3"},
           {"Exception Request", "Order outside schedule", "/exceptions/new",
            "bi-exclamation-triangle"},
           {"Current Stock", "Your branch inventory", "/stock", "bi-boxes"}})));
  json view = {{"blocks", std::move(blocks)}, {"sw", window}};
  return {"pages/home/dashboard", std::move(view)};
}

// Lays out what waits for the area manager's review, then the pipelines and recent activity.
// Counts run while the cards are being built; the activity lists are read first and turned into
// rows afterwards, because the row builders take the filled Actors.
Dashboard areaManagerDashboard(api::Records& r, const Context& c) {
  const auto assigned = assignedBranches(c);
  json blocks = json::array();
  blocks.push_back(
      block("header", dash::header(dash::welcomeTitle(c.user),
                                   "Area Manager dashboard · " + std::to_string(assigned.size()) +
                                       (assigned.size() == 1 ? " branch" : " branches"))));
  if (!assigned.empty()) {
    json chips = json::array();
    for (size_t i = 0; i < assigned.size(); ++i) chips.push_back(branchChip(assigned[i], i + 1));
    blocks.push_back(
        block("coverage", {{"count", std::to_string(assigned.size()) +
                                         (assigned.size() == 1 ? " Branch" : " Branches")},
                           {"chips", std::move(chips)}}));
  }
  const json pendingAM = {{"status", "Pending Area Manager Review"}};
  // Lower-cased and trimmed, so capitals or stray spaces in the profile do not make the equality
  // test below miss.
  const std::string email = lowerTrimmed(textField(c.user, "email"));
  // Selects by requester, not by branch, hence the empty scope: an exception the person asked for
  // counts whichever branch it concerns.
  auto mineIn = [&](const char* status) {
    return countWhere(r, "transfer_exceptions", {},
                      {{"requested_by_email", email}, {"status", status}});
  };
  // The total shown later is the sum of these three, so 2, 5 and 1 give 8, and an exception in
  // another status is not in it.
  const int64_t teSubmitted = mineIn("Submitted"), teApproved = mineIn("Approved"),
                teRejected = mineIn("Rejected");
  auto pill = [](const char* label, int64_t n) {
    return json{{"label", label}, {"count", n}, {"zero", n == 0}};
  };
  blocks.push_back(block("heading", json{{"text", "Awaiting your review"}}));
  // The last entry is a plain object under its own key because it shows three numbers instead of
  // one. The statuses in the links are encoded by hand, %20 for a space, and must match the status
  // text used in the counts.
  blocks.push_back(block(
      "cards",
      json::array(
          {dash::alertCard({.label = "Orders to review",
                            .count = countWhere(r, "orders", c.scope, pendingAM),
                            .sub = "Pending your approval",
                            .emptySub = "All caught up",
                            .tone = "blue",
                            .href = "/fulfillment"}),
           dash::alertCard({.label = "Transfers to review",
                            .count = countWhere(r, "transfers", c.scope, pendingAM),
                            .sub = "Review & approve to dispatch",
                            .tone = "violet",
                            .href = "/transfers?status=Pending%20Area%20Manager%20Review"}),
           dash::alertCard({.label = "Waste to review",
                            .count = countWhere(r, "waste", c.scope, pendingAM),
                            .sub = "Approve or reject branch waste",
                            .emptySub = "No waste pending",
                            .tone = "rose",
                            .href = "/waste?status=Pending%20Area%20Manager%20Review"}),
           dash::alertCard(
               {.label = "Pending exceptions",
                .count = countWhere(r, "exception_requests", c.scope, {{"status", "Submitted"}}),
                .sub = "Branch emergency requests",
                .emptySub = "No emergencies",
                .tone = "amber",
                .href = "/exceptions"}),
           {{"te_summary",
             {{"label", "Your transfer exceptions"},
              {"total", teSubmitted + teApproved + teRejected},
              {"green", teApproved > 0},
              {"pills", json::array({pill("Submitted", teSubmitted), pill("Approved", teApproved),
                                     pill("Rejected", teRejected)})},
              {"href", "/transfer-exceptions"}}}}})));
  blocks.push_back(pipelinesBlock(r, c, nullptr, {"orders", "transfers", "waste"}));

  // Pending and recent lists are read separately. An order awaiting review may be in both, but an
  // older one would be lost if the reviews were picked out of the eight newest.
  const auto orderReviews = newest(r, "orders", c.scope, pendingAM, 8);
  const auto transferReviews = newest(r, "transfers", c.scope, pendingAM, 8);
  const auto orders = newest(r, "orders", c.scope, {}, 8);
  const auto transfers = newest(r, "transfers", c.scope, {}, 8);
  const auto waste = newest(r, "waste", c.scope, {}, 6);
  // Gathers the e-mail addresses found in the records so that the people can be looked up
  // together. The order matters: the wantAll calls come before read, and read before the row
  // builders that take it.
  Actors a;
  a.wantAll(orderReviews, {"submitted_by_email", "created_by"});
  a.wantAll(orders, {"submitted_by_email", "created_by"});
  // Transfers name the issuer where orders name the submitter, so the field lists differ by table.
  a.wantAll(transferReviews, {"issued_by_email", "created_by"});
  a.wantAll(transfers, {"issued_by_email", "created_by"});
  a.wantAll(waste, {"submitted_by_email"});
  a.read(r);
  blocks.push_back(block(
      "activity",
      json::array(
          {dash::activityCard("Pending order reviews", "/fulfillment", "All caught up",
                              orderRows(orderReviews, c, a)),
           dash::activityCard("Pending transfer reviews", "/transfers", "No pending transfers",
                              transferRows(transferReviews, c, a, DateOf::Issued)),
           dash::activityCard("Recent orders", "/store-orders", "No orders yet",
                              orderRows(orders, c, a)),
           dash::activityCard("Recent transfers", "/transfers", "No transfers yet",
                              transferRows(transfers, c, a)),
           dash::activityCard("Recent waste", "/waste", "No waste reports",
                              wasteRows(waste, c, a))})));
  blocks.push_back(
      block("quick_actions",
            dash::quickActions(
                "Quick actions",
                {{"Order reviews", "Approve & dispatch", "/fulfillment", "bi-clipboard-check"},
                 {"Transfers", "Between branches", "/transfers", "bi-arrow-left-right"},
                 {"Waste oversight", "Branch waste reports", "/waste", "bi-trash3"},
                 {"Stock", "Across your branches", "/stock", "bi-boxes"}})));
  return {"pages/home/dashboard", {{"blocks", std::move(blocks)}}};
}

}  // namespace harvella::web::home
