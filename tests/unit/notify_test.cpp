// The fan-out's rules without storage: every event's audience and texts, the
// rows of one notification, the push request, and that nothing in it ever
// throws into the calling workflow.
#include "lib/notify/notify.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "lib/notify/notify_inbox.h"
#include "pages/notifications/notifications_view.h"

namespace harvella {
namespace {

using nlohmann::json;
using Set = std::set<std::string>;

// A directory of two branches and a sink that keeps what is sent.
struct Recorder {
  // Kept in the order of the calls, which the cases rely on when one event sends two
  // notifications, one to the carrier and one to the branch.
  std::vector<NotifyParams> sent;
  std::map<std::string, Emails> teams = {{"b1", {"bm1@x.sa", "BS1@x.sa "}}, {"b2", {"bm2@x.sa"}}};
  // Both callbacks hold a pointer to this Recorder, so it must outlive the Notifier and stay where
  // it is. The tests keep it as a local variable and use the notifier while it is in scope.
  Notifier notifier() {
    return Notifier(
        [this](const std::string& branch) {
          auto it = teams.find(branch);
          // An unknown branch has an empty team, which is an ordinary answer and not a failure. A
          // directory that throws is tested separately.
          return it == teams.end() ? Emails{} : it->second;
        },
        [this](const NotifyParams& p) { sent.push_back(p); });
  }
};

// What one notification amounts to once its rows are built.
struct Sent {
  // The cases fill this struct by position, and these fields are all strings, so changing their
  // order would still compile and silently compare, say, a title with a message. Change the order
  // here only together with summarise and the case table.
  std::string event, priority, category, link, branch, title, message, icon;
  // Sets, because the event cases check who is reached and not in what order. The order of rows
  // has a test of its own further down.
  Set emails, roles;  // roles besides the administrators'
};

// Sends the parameters through buildRows, the step that cleans and completes the audience, and
// reads the result back. The expected addresses are therefore the final ones, trimmed, lower-cased
// and without duplicates, not the ones the event function passed in.
Sent summarise(const NotifyParams& p) {
  Sent s{p.event_type, p.priority, p.category, p.link, p.branch_id,
         p.title,      p.message,  p.icon,     {},     {}};
  for (const auto& row : buildRows(p)) {
    // A row is addressed either to one person or to a role. The two administrator roles are
    // dropped here since buildRows adds them to every notification, and repeating them in each
    // expected case would hide the roles the event itself chose.
    if (!row.isRoleRow())
      s.emails.insert(row.recipient_email);
    else if (row.recipient_role != "admin" && row.recipient_role != "super_admin")
      s.roles.insert(row.recipient_role);
  }
  return s;
}

// The base order for the order events. Submitter, driver and branch team have different addresses,
// so an expected set shows exactly which of them an event reached.
const json kOrder = {{"id", "o1"},
                     {"reference_number", "STO-REQ-20260426-003"},
                     {"order_type", "Store Order"},
                     {"branch_id", "b1"},
                     {"branch_name", "Olaya"},
                     {"submitted_by_email", "sub@x.sa"},
                     {"assigned_driver_email", "drv@x.sa"}};

// Takes the record by value and changes the copy, so the shared constants stay as they are. update
// replaces the fields that exist and adds the others, as with assigned_area_manager_email, which
// kTransfer does not have.
json with(json record, const json& fields) {
  record.update(fields);
  return record;
}

// The order type decides two things in the cases below: the pickup place, Central Kitchen instead
// of Central Warehouse, and the role addressed, ck_manager instead of store_manager.
const json kCkOrder = with(kOrder, {{"order_type", "Central Kitchen Order"}});
// The field is present but blank, and a blank driver must count as no driver.
const json kNoDriver = with(kOrder, {{"assigned_driver_email", ""}});
// Goes from b1 to b2, and the two teams have different addresses, so a case can tell whether an
// event reached the sender, the receiver or both. The delivery method is driver but none is
// assigned, which leaves the transfer without a carrier.
const json kTransfer = {{"id", "t1"},
                        {"reference_number", "TRF-20260426-001"},
                        {"from_branch_id", "b1"},
                        {"from_branch_name", "Olaya"},
                        {"to_branch_id", "b2"},
                        {"to_branch_name", "Malqa"},
                        {"issued_by_email", "iss@x.sa"},
                        {"delivery_method", "driver"},
                        {"assigned_driver_email", ""}};
// The two lines are empty objects because the messages use their number only, as in "(2 items)".
const json kWaste = {{"id", "w1"},
                     {"reference_number", "WST-20260426-002"},
                     {"branch_id", "b1"},
                     {"branch_name", "Olaya"},
                     {"submitted_by_email", "sub@x.sa"},
                     {"lines", json::array({json::object(), json::object()})}};
// The review notes end up in the rejection text: "was rejected: too late".
const json kException = {{"id", "e1"},
                         {"reference_number", "EXC-20260426-001"},
                         {"branch_id", "b1"},
                         {"branch_name", "Olaya"},
                         {"order_type", "Central Kitchen Order"},
                         {"requested_by_email", "req@x.sa"},
                         {"review_notes", "too late"}};
// Has no id, as its link is the fixed list page /transfer-exceptions. The notes are a single
// space, so the rejection text must end at "was rejected", without a colon and an empty reason.
const json kTransferException = {{"reference_number", "TRF-EXC-20260426-001"},
                                 {"from_branch_id", "b1"},
                                 {"from_branch_name", "Olaya"},
                                 {"to_branch_id", "b2"},
                                 {"to_branch_name", "Malqa"},
                                 {"requested_by_email", "req@x.sa"},
                                 {"review_notes", " "}};
// Stands for the area managers of the branch, whom the caller passes in; the branch directory of
// Recorder does not hold this address.
const Emails kAm = {"am@x.sa"};

// Appends the items one by one instead of passing a nested brace list to json. The library turns a
// brace list into an object when its elements all look like name and value pairs, so building the
// array explicitly keeps a list of one line a list.
json lines(std::initializer_list<json> names) {
  json out = json::array();
  for (const auto& n : names) out.push_back(n);
  return out;
}
// Five lines, so the summary has to cut after three names and count the other two. The third has a
// blank name and must show its item code, LID-01, in its place.
const json kFiveLines = lines({{{"name_en", "Milk"}},
                               {{"name_en", "Cups"}},
                               {{"name_en", ""}, {"item_code", "LID-01"}},
                               {{"name_en", "Sugar"}},
                               {{"name_en", "Beans"}}});

struct Case {
  std::string name;
  // The table entries are lambdas with an auto& parameter, which becomes const Notifier& here. The
  // event functions can therefore be called through a constant notifier.
  std::function<void(const Notifier&)> call;
  // The number of entries is checked as well, so an event that sends one notification too many
  // fails even if the first one is right.
  std::vector<Sent> expected;  // in order; empty: nothing is sent
};

// Spliced into the expected texts below. They repeat the reference numbers of the records above,
// so a change to a record must be made here too.
const std::string O = "STO-REQ-20260426-003", T = "TRF-20260426-001", W = "WST-20260426-002",
                  E = "EXC-20260426-001", TE = "TRF-EXC-20260426-001";
// The links are built from the id fields of the records: o1, t1 and w1.
const std::string OL = "/orders/o1", TL = "/transfers/t1", WL = "/waste/w1";
const Set kTeam1 = {"bm1@x.sa", "bs1@x.sa"};

// Union of two audiences. The first set is a copy, so kTeam1 is left alone, and an address found
// in both appears once.
Set plus(Set a, const Set& b) {
  a.insert(b.begin(), b.end());
  return a;
}

// Built on the first call and kept, so the returned reference stays valid for the rest of the run.
// The driver is not part of the branch audience; the events that reach the driver name that
// address separately.
const std::vector<Case>& cases() {
  const Set branch = plus(kTeam1, {"sub@x.sa"});  // branchAudience of kOrder
  // Each entry gives a name, the call and the expected notifications, whose values follow the
  // field order of Sent. Empty address and role sets do not mean that nobody is told: the
  // notification still goes to the administrators, as with a stock alert. An empty list of
  // notifications means that the sink is not called at all.
  static const std::vector<Case> all = {
      // --- orders
      {"order pending area manager",
       [](auto& n) { notifyOrderPendingAreaManager(n, kOrder, kAm); },
       {{"order_pending_area_manager",
         "high",
         "order",
         OL,
         "b1",
         "Order awaiting Area Manager review",
         "Olaya submitted " + O,
         "",
         plus(branch, {"am@x.sa"}),
         {"store_manager"}}}},
      {"order approved by area manager",
       [](auto& n) { notifyOrderApprovedByAreaManager(n, kOrder); },
       {{"order_approved_by_area_manager",
         "high",
         "order",
         OL,
         "b1",
         "Approved by Area Manager",
         O + " approved — now awaiting warehouse review",
         "",
         branch,
         {"store_manager"}}}},
      {"order rejected by area manager",
       [](auto& n) { notifyOrderRejectedByAreaManager(n, kOrder, " Too much milk "); },
       {{"order_rejected_by_area_manager",
         "high",
         "order",
         OL,
         "b1",
         "Rejected by Area Manager",
         O + " rejected: Too much milk",
         "",
         branch,
         {}}}},
      {"order approved by store manager",
       [](auto& n) { notifyOrderApprovedByStoreManager(n, kOrder, kAm); },
       {{"order_approved_by_store_manager",
         "normal",
         "order",
         OL,
         "b1",
         "Approved by Store Manager",
         O + " approved — preparing for dispatch",
         "",
         plus(branch, {"am@x.sa"}),
         {"store_manager"}}}},
      {"kitchen order rejected by store manager without a reason",
       [](auto& n) { notifyOrderRejectedByStoreManager(n, kCkOrder, "", kAm); },
       {{"order_rejected_by_store_manager",
         "high",
         "order",
         OL,
         "b1",
         "Rejected by Store Manager",
         O + " rejected",
         "",
         plus(branch, {"am@x.sa"}),
         {"ck_manager"}}}},
      {"driver assigned: the driver first, then the branch",
       [](auto& n) { notifyDriverAssigned(n, kOrder, "DRV@x.sa", kAm); },
       {{"driver_assigned",
         "normal",
         "order",
         OL,
         "b1",
         "Mission assigned · Store Order",
         O + " — heads-up: pickup from Central Warehouse, deliver to Olaya. We'll notify you when "
             "the load is being prepared.",
         "",
         {"drv@x.sa"},
         {}},
        {"driver_assigned_branch",
         "normal",
         "order",
         OL,
         "b1",
         "Driver assigned to your order",
         O + " — driver will pick up once it's ready",
         "",
         plus(branch, {"am@x.sa"}),
         {}}}},
      {"kitchen order preparing",
       [](auto& n) { notifyOrderPreparing(n, kCkOrder); },
       {{"order_preparing_for_driver",
         "high",
         "order",
         OL,
         "b1",
         "Preparing · " + O,
         "Central Kitchen has started preparing your load. Be ready — pickup is coming soon.",
         "",
         {"drv@x.sa"},
         {}}}},
      {"preparing without a driver sends nothing",
       [](auto& n) { notifyOrderPreparing(n, kNoDriver); },
       {}},
      {"ready for pickup with a driver",
       [](auto& n) { notifyOrderReadyForPickup(n, kOrder); },
       {{"order_ready_for_pickup",
         "urgent",
         "order",
         OL,
         "b1",
         "Ready for pickup · go now",
         O + " is packed and waiting at Central Warehouse. Deliver to Olaya.",
         "",
         {"drv@x.sa"},
         {"store_manager"}}}},
      {"ready for pickup without a driver",
       [](auto& n) { notifyOrderReadyForPickup(n, kNoDriver); },
       {{"order_ready_for_pickup",
         "urgent",
         "order",
         OL,
         "b1",
         "Order ready for driver assignment",
         O + " for Olaya is packed — assign a driver",
         "",
         {},
         {"store_manager"}}}},
      {"order picked up",
       [](auto& n) { notifyOrderPickedUp(n, kOrder, kAm); },
       {{"order_picked_up",
         "high",
         "order",
         OL,
         "b1",
         "Driver picked up — in transit",
         O + " — collected from Central Warehouse, on the way to Olaya",
         "",
         plus(branch, {"am@x.sa", "drv@x.sa"}),
         {"store_manager"}}}},
      {"order delivered",
       [](auto& n) { notifyOrderDelivered(n, kOrder, kAm); },
       {{"order_delivered",
         "urgent",
         "order",
         OL,
         "b1",
         "Driver delivered to your branch",
         O + " arrived — please confirm receipt with photo",
         "",
         plus(branch, {"am@x.sa"}),
         {}}}},
      {"branch receipt confirmed",
       [](auto& n) { notifyBranchReceiptConfirmed(n, kOrder, kAm); },
       {{"branch_receipt_confirmed",
         "normal",
         "order",
         OL,
         "b1",
         "Branch confirmed receipt",
         "Olaya confirmed receipt of " + O,
         "",
         {"am@x.sa", "drv@x.sa"},
         {"store_manager", "store_staff"}}}},
      {"five items unavailable name three and count the rest",
       [](auto& n) { notifyOrderItemsUnavailable(n, kOrder, kFiveLines, kAm, "Area Manager"); },
       {{"order_items_unavailable",
         "urgent",
         "order",
         OL,
         "b1",
         "Items unavailable on " + O,
         "Area Manager marked 5 item(s) unavailable: Milk, Cups, LID-01 +2 more — they will NOT "
         "be sent to Olaya",
         "AlertTriangle",
         plus(branch, {"am@x.sa"}),
         {"store_manager", "operations_manager"}}}},
      {"one item unavailable, marked by the default",
       [](auto& n) {
         // The last argument is left out, so the message must name the Store Manager as the one
         // who marked the item. The empty list of area managers leaves just the branch audience. A
         // single name gets no "more" count.
         notifyOrderItemsUnavailable(n, kOrder, lines({{{"name_en", "Milk"}}}), {});
       },
       {{"order_items_unavailable",
         "urgent",
         "order",
         OL,
         "b1",
         "Items unavailable on " + O,
         "Store Manager marked 1 item(s) unavailable: Milk — they will NOT be sent to Olaya",
         "AlertTriangle",
         branch,
         {"store_manager", "operations_manager"}}}},
      {"no unavailable lines send nothing",
       [](auto& n) { notifyOrderItemsUnavailable(n, kOrder, json::array(), kAm); },
       {}},
      {"receipt variance without a summary",
       [](auto& n) {
         // A variance with a blank summary still has to be reported, using the fixed sentence
         // about differing quantities. The submitter is not among the recipients here: the set is
         // the branch team and the area manager.
         notifyOrderReceiptVariance(n, kOrder, {{"has_variance", true}, {"summary_text", ""}}, kAm);
       },
       {{"order_receipt_variance",
         "urgent",
         "order",
         OL,
         "b1",
         "Receipt variance detected",
         O + " (Olaya) — Quantities differ from what was sent",
         "AlertTriangle",
         plus(kTeam1, {"am@x.sa"}),
         {"store_manager", "operations_manager"}}}},
      {"receipt variance with its summary",
       [](auto& n) {
         // The same event with a summary, which replaces the fixed sentence. For a kitchen order
         // ck_manager takes the place of store_manager, while operations_manager stays.
         notifyOrderReceiptVariance(
             n, kCkOrder, {{"has_variance", true}, {"summary_text", "2 lines short"}}, {});
       },
       {{"order_receipt_variance",
         "urgent",
         "order",
         OL,
         "b1",
         "Receipt variance detected",
         O + " (Olaya) — 2 lines short",
         "AlertTriangle",
         kTeam1,
         {"ck_manager", "operations_manager"}}}},
      {"no variance sends nothing",
       [](auto& n) {
         // The flag must be the boolean true. The text "true" does not count, so a record with the
         // wrong type sends nothing and causes no error. Both calls share one recorder, so a
         // message from either of them would fail the case.
         notifyOrderReceiptVariance(n, kOrder, {{"has_variance", "true"}}, kAm);
         notifyOrderReceiptVariance(n, kOrder, {{"has_variance", false}}, kAm);
       },
       {}},
      {"ready for dispatch",
       [](auto& n) { notifyOrderReadyForDispatch(n, kOrder); },
       {{"order_ready_for_dispatch",
         "normal",
         "order",
         OL,
         "b1",
         "Ready for dispatch",
         O + " is ready to be dispatched to Olaya",
         "",
         branch,
         {"store_manager"}}}},
      {"dispatched",
       [](auto& n) { notifyOrderDispatched(n, kOrder); },
       {{"order_dispatched",
         "high",
         "order",
         OL,
         "b1",
         "Order dispatched",
         O + " is on its way to Olaya — confirm receipt when it arrives",
         "",
         branch,
         {}}}},
      {"receipt confirmed (legacy)",
       [](auto& n) { notifyReceiptConfirmed(n, kCkOrder); },
       {{"receipt_confirmed",
         "low",
         "order",
         OL,
         "b1",
         "Delivery confirmed",
         "Olaya received " + O,
         "",
         {},
         {"ck_manager", "ck_staff"}}}},
      {"any other status change",
       [](auto& n) { notifyOrderStatusChange(n, kOrder, "Received by Branch"); },
       {{"order_received_by_branch",
         "normal",
         "order",
         OL,
         "b1",
         "Order Received by Branch",
         O + " is now Received by Branch",
         "",
         branch,
         {}}}},
      {"order submitted",
       [](auto& n) { notifyOrderSubmitted(n, kCkOrder); },
       {{"order_submitted",
         "high",
         "order",
         OL,
         "b1",
         "New Central Kitchen Order",
         "Olaya submitted " + O,
         "",
         {},
         {"ck_manager", "ck_staff"}}}},
      {"order partially approved",
       [](auto& n) { notifyOrderApproved(n, kOrder, true); },
       {{"order_partially_approved",
         "normal",
         "order",
         OL,
         "b1",
         "Order partially approved",
         O + " has been partially approved",
         "",
         branch,
         {}}}},
      {"order approved",
       [](auto& n) { notifyOrderApproved(n, kOrder, false); },
       {{"order_approved",
         "normal",
         "order",
         OL,
         "b1",
         "Order approved",
         O + " has been approved",
         "",
         branch,
         {}}}},
      // --- transfers
      {"transfer pending area manager",
       [](auto& n) { notifyTransferPendingAreaManager(n, kTransfer, kAm); },
       {{"transfer_pending_area_manager",
         "high",
         "transfer",
         TL,
         "b1",
         "Transfer awaiting Area Manager review",
         T + ": Olaya → Malqa",
         "",
         plus(kTeam1, {"am@x.sa", "iss@x.sa"}),
         {}}}},
      {"transfer items removed",
       [](auto& n) {
         // Four lines give three names and "+1 more". The notification belongs to the receiving
         // branch b2, yet both teams and the issuer are told. The caller names nobody as the
         // remover, so the text uses the Area Manager.
         notifyTransferItemsRemoved(n, kTransfer,
                                    lines({{{"name_en", "Milk"}},
                                           {{"name_en", "Cups"}},
                                           {{"name_en", "Lids"}},
                                           {{"name_en", "Tea"}}}));
       },
       {{"transfer_items_removed",
         "urgent",
         "transfer",
         TL,
         "b2",
         "Items removed from " + T,
         "Area Manager removed 4 item(s) removed: Milk, Cups, Lids +1 more — they will NOT be "
         "transferred to Malqa",
         "AlertTriangle",
         plus(kTeam1, {"bm2@x.sa", "iss@x.sa"}),
         {"operations_manager"}}}},
      {"no removed lines send nothing",
       [](auto& n) { notifyTransferItemsRemoved(n, kTransfer, json::array()); },
       {}},
      {"transfer rejected by area manager",
       [](auto& n) { notifyTransferRejectedByAreaManager(n, kTransfer, "no stock"); },
       {{"transfer_rejected_by_area_manager",
         "high",
         "transfer",
         TL,
         "b1",
         "Transfer rejected by Area Manager",
         T + " rejected: no stock",
         "",
         plus(kTeam1, {"iss@x.sa"}),
         {}}}},
      {"transfer awaiting delivery method",
       [](auto& n) { notifyTransferApprovedAwaitingDelivery(n, kTransfer, kAm); },
       {{"transfer_awaiting_delivery_method",
         "high",
         "transfer",
         TL,
         "b1",
         "Transfer approved — choose delivery method",
         T + ": select Area Manager delivery or assign a driver",
         "",
         plus(kTeam1, {"am@x.sa", "iss@x.sa"}),
         {}}}},
      {"area manager will deliver the transfer",
       [](auto& n) { notifyTransferAreaManagerAssigned(n, kTransfer, "am@x.sa"); },
       {{"transfer_area_manager_assigned",
         "high",
         "transfer",
         TL,
         "b1",
         "Transfer mission · you'll deliver it",
         T + ": pickup from Olaya, deliver to Malqa",
         "",
         {"am@x.sa"},
         {}},
        {"transfer_area_manager_assigned_branch",
         "normal",
         "transfer",
         TL,
         "b1",
         "Area Manager will deliver the transfer",
         T + " — branch will prepare for AM pickup",
         "",
         plus(kTeam1, {"iss@x.sa"}),
         {}}}},
      {"driver assigned to a transfer",
       [](auto& n) { notifyTransferDriverAssigned(n, kTransfer, "drv@x.sa", kAm); },
       {{"transfer_driver_assigned",
         "normal",
         "transfer",
         TL,
         "b1",
         "Mission assigned · Internal Transfer",
         T + " — heads-up: pickup from Olaya, deliver to Malqa. We'll ping you when it's being "
             "prepared.",
         "",
         {"drv@x.sa"},
         {}},
        {"transfer_driver_assigned_branch",
         "normal",
         "transfer",
         TL,
         "b1",
         "Driver assigned to transfer",
         T + " — driver will pick up once it's ready",
         "",
         plus(kTeam1, {"am@x.sa", "iss@x.sa"}),
         {}}}},
      {"transfer preparing for the area manager who carries it",
       [](auto& n) {
         // The carrier follows from delivery_method: with area_manager the address comes from
         // assigned_area_manager_email, and the blank driver field of the base record plays no
         // part.
         notifyTransferPreparing(n, with(kTransfer, {{"delivery_method", "area_manager"},
                                                     {"assigned_area_manager_email", "am@x.sa"}}));
       },
       {{"transfer_preparing",
         "high",
         "transfer",
         TL,
         "b1",
         "Preparing · " + T,
         "Olaya has started preparing your transfer. Be ready — pickup is coming soon.",
         "",
         {"am@x.sa"},
         {}}}},
      {"transfer preparing without a carrier sends nothing",
       [](auto& n) {
         // Two ways of having no carrier. In the first the method is driver and the driver is
         // blank. In the second the method is area_manager with no area manager set, and the
         // driver's address must not be used in its place. Getting ready for pickup behaves
         // differently: it is sent even without a carrier.
         notifyTransferPreparing(n, kTransfer);
         notifyTransferPreparing(n, with(kTransfer, {{"delivery_method", "area_manager"},
                                                     {"assigned_driver_email", "drv@x.sa"}}));
       },
       {}},
      {"transfer ready for pickup without a carrier still reaches the administrators",
       [](auto& n) { notifyTransferReadyForPickup(n, kTransfer); },
       {{"transfer_ready_for_pickup",
         "urgent",
         "transfer",
         TL,
         "b1",
         "Ready for pickup · go now",
         T + " is packed and waiting at Olaya. Deliver to Malqa.",
         "",
         {},
         {}}}},
      {"transfer picked up",
       [](auto& n) { notifyTransferPickedUp(n, kTransfer); },
       {{"transfer_picked_up",
         "high",
         "transfer",
         TL,
         "b2",
         "Transfer picked up — in transit",
         T + ": collected from Olaya, on the way to Malqa",
         "",
         plus(kTeam1, {"bm2@x.sa", "iss@x.sa"}),
         {}}}},
      {"transfer delivered",
       [](auto& n) { notifyTransferDelivered(n, kTransfer); },
       {{"transfer_delivered",
         "urgent",
         "transfer",
         TL,
         "b2",
         "Transfer delivered to your branch",
         T + " arrived from Olaya — please confirm receipt with photo",
         "",
         {"bm2@x.sa"},
         {}}}},
      {"transfer received",
       [](auto& n) { notifyTransferReceived(n, kTransfer); },
       {{"transfer_received",
         "low",
         "transfer",
         TL,
         "b1",
         "Transfer received",
         T + " was received by Malqa",
         "",
         plus(kTeam1, {"iss@x.sa"}),
         {}}}},
      {"transfer created",
       [](auto& n) { notifyTransferCreated(n, kTransfer); },
       {{"transfer_in_transit",
         "high",
         "transfer",
         TL,
         "b2",
         "Transfer in transit",
         T + ": Olaya → Malqa — confirm on arrival",
         "",
         {"bm2@x.sa"},
         {}}}},
      // --- transfer exceptions
      {"transfer exception submitted",
       [](auto& n) { notifyTransferExceptionSubmitted(n, kTransferException); },
       {{"transfer_exception_submitted",
         "high",
         "exception",
         "/transfer-exceptions",
         "b1",
         "Cross-area transfer exception",
         TE + ": Olaya → Malqa — needs your approval",
         "",
         {},
         {"operations_manager"}}}},
      {"transfer exception approved",
       [](auto& n) { notifyTransferExceptionApproved(n, kTransferException); },
       {{"transfer_exception_approved",
         "high",
         "exception",
         "/transfer-exceptions",
         "b1",
         "Transfer exception approved",
         TE + " approved — you can now create the transfer to Malqa",
         "",
         {"req@x.sa"},
         {}}}},
      {"transfer exception rejected with blank notes",
       [](auto& n) { notifyTransferExceptionRejected(n, kTransferException); },
       {{"transfer_exception_rejected",
         "normal",
         "exception",
         "/transfer-exceptions",
         "b1",
         "Transfer exception rejected",
         TE + " was rejected",
         "",
         {"req@x.sa"},
         {}}}},
      // --- waste
      {"waste pending area manager",
       [](auto& n) { notifyWastePendingAreaManager(n, kWaste, kAm); },
       {{"waste_pending_area_manager",
         "high",
         "waste",
         WL,
         "b1",
         "Waste awaiting Area Manager review",
         "Olaya submitted " + W + " (2 items)",
         "",
         plus(kTeam1, {"am@x.sa", "sub@x.sa"}),
         {}}}},
      {"one-line waste says item",
       [](auto& n) {
         // One line must give the singular, "(1 item)", where the base record gives "(2 items)".
         // Without area managers the set is the team and the submitter.
         notifyWastePendingAreaManager(n, with(kWaste, {{"lines", lines({json::object()})}}), {});
       },
       {{"waste_pending_area_manager",
         "high",
         "waste",
         WL,
         "b1",
         "Waste awaiting Area Manager review",
         "Olaya submitted " + W + " (1 item)",
         "",
         plus(kTeam1, {"sub@x.sa"}),
         {}}}},
      {"waste approved by area manager",
       [](auto& n) { notifyWasteApprovedByAreaManager(n, kWaste); },
       {{"waste_approved_by_area_manager",
         "urgent",
         "waste",
         WL,
         "b1",
         "Waste approved — assign a driver",
         W + " approved by Area Manager — assign a driver to pick it up",
         "",
         plus(kTeam1, {"sub@x.sa"}),
         {}}}},
      {"waste rejected by area manager",
       [](auto& n) { notifyWasteRejectedByAreaManager(n, kWaste, "blurry photo"); },
       {{"waste_rejected_by_area_manager",
         "high",
         "waste",
         WL,
         "b1",
         "Waste rejected by Area Manager",
         W + " rejected: blurry photo",
         "",
         plus(kTeam1, {"sub@x.sa"}),
         {}}}},
      {"driver assigned to waste",
       [](auto& n) { notifyWasteDriverAssigned(n, kWaste, "drv@x.sa", kAm); },
       {{"waste_driver_assigned",
         "urgent",
         "waste",
         WL,
         "b1",
         "New waste mission assigned",
         W + " — pickup from Olaya, deliver to Quality Warehouse",
         "",
         {"drv@x.sa"},
         {}},
        {"waste_driver_assigned_branch",
         "normal",
         "waste",
         WL,
         "b1",
         "Driver assigned to waste pickup",
         W + " — driver will pick up shortly",
         "",
         plus(kTeam1, {"am@x.sa"}),
         {}}}},
      {"waste picked up",
       [](auto& n) { notifyWastePickedUp(n, kWaste); },
       {{"waste_picked_up",
         "high",
         "waste",
         WL,
         "b1",
         "Waste picked up — en route to Quality",
         W + " picked up from Olaya",
         "",
         plus(kTeam1, {"sub@x.sa"}),
         {"quality"}}}},
      {"waste pending quality",
       [](auto& n) { notifyWastePendingQuality(n, kWaste); },
       {{"waste_pending_quality",
         "urgent",
         "waste",
         WL,
         "b1",
         "Waste delivered — Quality review",
         W + " from Olaya arrived — please inspect",
         "",
         {},
         {"quality"}}}},
      {"waste approved",
       [](auto& n) { notifyWasteApproved(n, kWaste); },
       {{"waste_approved",
         "normal",
         "waste",
         WL,
         "b1",
         "Waste approved",
         W + " has been approved by Quality — stock deducted",
         "",
         plus(kTeam1, {"sub@x.sa"}),
         {}}}},
      {"waste rejected",
       [](auto& n) { notifyWasteRejected(n, kWaste, "not waste"); },
       {{"waste_rejected",
         "high",
         "waste",
         WL,
         "b1",
         "Waste rejected",
         W + " was rejected by Quality: not waste",
         "",
         plus(kTeam1, {"sub@x.sa"}),
         {}}}},
      {"waste submitted",
       [](auto& n) { notifyWasteSubmitted(n, kWaste); },
       {{"waste_submitted",
         "high",
         "waste",
         WL,
         "b1",
         "Waste awaiting approval",
         "Olaya submitted " + W + " (2 items)",
         "",
         {},
         {"quality"}}}},
      // --- exception requests
      {"kitchen exception submitted",
       [](auto& n) { notifyExceptionSubmitted(n, kException); },
       {{"exception_submitted",
         "high",
         "exception",
         "/exceptions",
         "b1",
         "Exception request pending",
         "Olaya requested Central Kitchen Order outside window — " + E,
         "",
         {},
         {"store_manager", "ck_manager"}}}},
      {"store exception submitted",
       [](auto& n) {
         // With a store order ck_manager is no longer addressed; the kitchen case above reaches
         // store_manager and ck_manager both.
         notifyExceptionSubmitted(n, with(kException, {{"order_type", "Store Order"}}));
       },
       {{"exception_submitted",
         "high",
         "exception",
         "/exceptions",
         "b1",
         "Exception request pending",
         "Olaya requested Store Order outside window — " + E,
         "",
         {},
         {"store_manager"}}}},
      {"exception approved",
       [](auto& n) { notifyExceptionApproved(n, kException); },
       {{"exception_approved",
         "high",
         "exception",
         "/exceptions",
         "b1",
         "Exception approved",
         E + " approved — you may now place central kitchen order",
         "",
         plus(kTeam1, {"req@x.sa"}),
         {}}}},
      {"exception rejected",
       [](auto& n) { notifyExceptionRejected(n, kException); },
       {{"exception_rejected",
         "normal",
         "exception",
         "/exceptions",
         "b1",
         "Exception rejected",
         E + " was rejected: too late",
         "",
         plus(kTeam1, {"req@x.sa"}),
         {}}}},
      // --- stock
      {"stock decrease",
       [](auto& n) {
         // The quantity in the record is positive and the sign comes from adjustment_type. A
         // decrease is written with the minus character U+2212 and not with a hyphen, so 2.5
         // becomes that character followed by 2.5.
         notifyAdjustmentCreated(n, {{"branch_id", "b1"},
                                     {"branch_name", "Olaya"},
                                     {"name_en", "Milk"},
                                     {"adjustment_type", "Decrease"},
                                     {"quantity", 2.5},
                                     {"unit", "L"},
                                     {"reference_number", "ADJ-20260426-004"}});
       },
       {{"adjustment_created",
         "low",
         "adjustment",
         "/adjustments",
         "b1",
         "Stock decrease",
         "Olaya: Milk \u22122.5 L (ADJ-20260426-004)",
         "",
         {},
         {}}}},
      {"stock increase",
       [](auto& n) {
         // An increase gets a plus sign, and a whole quantity is printed without decimals: "+40
         // Pcs".
         notifyAdjustmentCreated(n, {{"branch_id", "b1"},
                                     {"branch_name", "Olaya"},
                                     {"name_en", "Cups"},
                                     {"adjustment_type", "Increase"},
                                     {"quantity", 40},
                                     {"unit", "Pcs"},
                                     {"reference_number", "ADJ-20260426-005"}});
       },
       {{"adjustment_created",
         "low",
         "adjustment",
         "/adjustments",
         "b1",
         "Stock increase",
         "Olaya: Cups +40 Pcs (ADJ-20260426-005)",
         "",
         {},
         {}}}},
      {"low stock",
       [](auto& n) { notifyStockAlert(n, "b1", "Olaya", "Milk", 3, "L"); },
       {{"stock_alert",
         "urgent",
         "stock",
         "/stock",
         "b1",
         "Low stock alert",
         "Olaya: Milk is low (3 L remaining)",
         "",
         {},
         {}}}},
  };
  // Returns the stored list itself; the caller loops over it without copying the cases.
  return all;
}

TEST(NotifyEvents, EachEventSaysWhatToWhom) {
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.name);
    // A new recorder for each case, so that the count below holds the notifications of this one
    // call.
    Recorder rec;
    // The notifier is a temporary that ends with this statement. What was sent is read straight
    // afterwards, so the callbacks must have run by the time the event function returns.
    c.call(rec.notifier());
    // Guards the indexing below, which would run past the end of sent if too few arrived. ASSERT
    // leaves the whole test, so the cases after a wrong count are not run.
    ASSERT_EQ(rec.sent.size(), c.expected.size());
    for (size_t i = 0; i < c.expected.size(); ++i) {
      const Sent got = summarise(rec.sent[i]);
      const Sent& want = c.expected[i];
      // Compared one field at a time, so a failure names the field and the other fields are still
      // checked.
      EXPECT_EQ(got.event, want.event);
      EXPECT_EQ(got.priority, want.priority);
      EXPECT_EQ(got.category, want.category);
      EXPECT_EQ(got.link, want.link);
      EXPECT_EQ(got.branch, want.branch);
      EXPECT_EQ(got.title, want.title);
      EXPECT_EQ(got.message, want.message);
      EXPECT_EQ(got.icon, want.icon);
      EXPECT_EQ(got.emails, want.emails);
      EXPECT_EQ(got.roles, want.roles);
    }
  }
}

TEST(NotifyEvents, NeverThrowIntoTheWorkflow) {
  int sinkCalls = 0;
  // The lookup of the branch team throws while the sink works and counts its calls, which shows
  // whether the event survives a failed read.
  const Notifier failingDirectory(
      [](const std::string&) -> Emails { throw std::runtime_error("[users.list] timeout"); },
      [&](const NotifyParams&) { ++sinkCalls; });
  // A failed audience read leaves the rest of the audience.
  notifyOrderDelivered(failingDirectory, kOrder, kAm);
  // The order still names its submitter and the caller still passes the area manager, so one
  // notification must go out without the team. Sending none, or giving up at the failed lookup,
  // would both leave the count at 0.
  ASSERT_EQ(sinkCalls, 1);

  // The opposite failure: the audience is found, but storing the notification throws.
  const Notifier failingWrite([](const std::string&) { return Emails{"bm1@x.sa"}; },
                              [](const NotifyParams&) { throw std::runtime_error("disk full"); });
  EXPECT_NO_THROW(notifyOrderDelivered(failingWrite, kOrder, kAm));
  // Called directly and not through an event function, so the exception has to be held back inside
  // notifyUsers itself. A caller that builds its own parameters gets the same protection.
  EXPECT_NO_THROW(failingWrite.notifyUsers({}));

  // Records of the wrong shape are the caller's bug, not a failed action.
  Recorder rec;
  // The order is an array where an object is expected, and the lines are a number, a text and
  // null. Reading a field by name from such values makes the JSON library throw, and that must not
  // reach the caller.
  EXPECT_NO_THROW(notifyOrderItemsUnavailable(rec.notifier(), json::array({1, 2}),
                                              json::array({1, "x", nullptr}), kAm));
  // A plain text in place of the record, so there is not a single field to read.
  EXPECT_NO_THROW(notifyAdjustmentCreated(rec.notifier(), json("not a record")));
  // Here lines is a number. The text needs the number of lines, so a value that is not a list has
  // to be survived as well.
  EXPECT_NO_THROW(notifyWastePendingAreaManager(rec.notifier(), {{"lines", 3}}, kAm));
}

TEST(NotifyRows, AudienceIsDeduplicatedAndAlwaysHoldsTheAdministrators) {
  // No one named: the administrators' two role rows still go out.
  auto rows = buildRows({.title = "t", .message = "m", .event_type = "e"});
  // The size is asserted first because the next lines index both rows.
  ASSERT_EQ(rows.size(), 2u);
  // The order is fixed: admin first, then super_admin.
  EXPECT_EQ(rows[0].recipient_role, "admin");
  EXPECT_EQ(rows[1].recipient_role, "super_admin");
  // No category and no priority were given, so both come from defaults, "system" and "normal".
  EXPECT_EQ(rows[0].category, "system");
  EXPECT_EQ(rows[0].priority, "normal");

  // One person named twice (case, spaces) and blanks: one direct row. An
  // administrator named by e-mail also keeps the administrators' role row.
  rows = buildRows({.emails = {"Sara@X.sa", " sara@x.sa", "", "  ", "admin@x.sa"},
                    .roles = {"quality", "", "admin", "quality"}});
  // Flattens the rows into one list of texts, with a prefix for role rows, so that the order and
  // the kind of each row are compared in one step.
  std::vector<std::string> got;
  for (const auto& r : rows)
    got.push_back(r.isRoleRow() ? "role:" + r.recipient_role : r.recipient_email);
  // Direct rows come first, in the order in which each address first appeared. The roles follow as
  // given, without the blank and the second quality. admin was named by the caller and keeps its
  // place; super_admin was missing and is added at the end.
  EXPECT_EQ(got, (std::vector<std::string>{"sara@x.sa", "admin@x.sa", "role:quality", "role:admin",
                                           "role:super_admin"}));
}

TEST(NotifyRows, StoredDocumentOfDirectAndRoleRows) {
  // One address and no roles give a direct row at index 0, followed by the row for admin at index
  // 1, which are the two kinds compared below.
  auto rows = buildRows({.emails = {"a@x.sa"},
                         .title = "T",
                         .message = "M",
                         .category = "waste",
                         .event_type = "waste_rejected",
                         .priority = "high",
                         .link = "/waste/w1",
                         .icon = "AlertTriangle",
                         .branch_id = "b1"});
  // The whole document is compared, so a field too many fails the test as well. A direct row
  // therefore carries no recipient_role, and a new notification starts out as unread.
  const json direct = notificationPayload(rows[0]);
  EXPECT_EQ(direct, json({{"title", "T"},
                          {"message", "M"},
                          {"category", "waste"},
                          {"event_type", "waste_rejected"},
                          {"priority", "high"},
                          {"link", "/waste/w1"},
                          {"icon", "AlertTriangle"},
                          {"branch_id", "b1"},
                          {"read", false},
                          {"recipient_email", "a@x.sa"}}));
  const json role = notificationPayload(rows[1]);
  // A role row keeps recipient_email as a blank text and does not leave it out, unlike branch_id
  // and icon. The visibility tests below build their role rows in the same shape.
  EXPECT_EQ(role["recipient_email"], "");
  EXPECT_EQ(role["recipient_role"], "admin");
  // Without a branch or an icon the fields are left out, not blank.
  const json bare = notificationPayload(buildRows({.title = "T"})[0]);
  EXPECT_FALSE(bare.contains("branch_id"));
  EXPECT_FALSE(bare.contains("icon"));
}

TEST(NotifyPush, RequestCarriesTheAudienceAndTheTag) {
  // One request covers all the rows of a notification: the addresses and the roles are gathered
  // from them into two lists, and the texts are shared.
  auto req = webPushRequest(buildRows({.emails = {"a@x.sa"},
                                       .roles = {"quality"},
                                       .title = "T",
                                       .message = "M",
                                       .event_type = "waste_picked_up",
                                       .priority = "high",
                                       .branch_id = "b1"}));
  EXPECT_EQ(req.emails, Emails{"a@x.sa"});
  // Includes the administrator roles although the caller named only quality, because the request
  // is made from the finished rows and not from the original parameters.
  EXPECT_EQ(req.roles, (Roles{"quality", "admin", "super_admin"}));
  EXPECT_EQ(req.body, "M");
  // No link was given, so the push opens the start page instead of having an empty address.
  EXPECT_EQ(req.url, "/");
  // The tag joins the event type and the branch with a hyphen, so the same event at another branch
  // gets a different tag.
  EXPECT_EQ(req.tag, "waste_picked_up-b1");
  EXPECT_EQ(req.category, "system");

  // Without a branch an x takes its place, so the tag does not end in a bare hyphen. Without an
  // event type there is no tag at all.
  EXPECT_EQ(pushTag("stock_alert", ""), "stock_alert-x");
  EXPECT_EQ(pushTag("", "b1"), std::nullopt);
}

TEST(NotifyText, SummariesAndEventTypes) {
  // The second argument is the wording between the count and the names, including its spaces and
  // colon. The count covers all five lines, three of them are named and the rest become "+2 more".
  EXPECT_EQ(itemsSummary(kFiveLines, " item(s) removed: "),
            "5 item(s) removed: Milk, Cups, LID-01 +2 more");
  // Exactly three lines is the limit: all of them are named and no "+0 more" may follow.
  EXPECT_EQ(
      itemsSummary(lines({{{"name_en", "A"}}, {{"name_en", "B"}}, {{"name_en", "C"}}}), " x: "),
      "3 x: A, B, C");
  // The status is lowered, its spaces become underscores and "order_" is put in front. In the next
  // check two spaces and a tab show that a run of blanks gives a single underscore.
  EXPECT_EQ(orderStatusEventType("Received by Branch"), "order_received_by_branch");
  EXPECT_EQ(orderStatusEventType("Out  for\tDelivery"), "order_out_for_delivery");
  // A whole number stored as a double loses its decimals, so 2.0 prints as 2, while 0.1 must print
  // in its short form and not with rounding digits.
  EXPECT_EQ(quantityText(json(2.0)), "2");
  EXPECT_EQ(quantityText(json(0.1)), "0.1");
  EXPECT_EQ(quantityText(json(-3)), "-3");
}

// --- who sees a row ---------------------------------------------------------------------

json aUser(const std::string& role, const json& branches = json::array(),
           const std::string& email = "me@x.sa") {
  return {{"email", email}, {"app_role", role}, {"assigned_branch_ids", branches}};
}

json aRow(const json& fields) {
  // Starts as a role row, with a blank address as it is stored. Fields passed in replace the
  // blank, which is how the direct rows of the table are made.
  json row = {{"recipient_email", ""}};
  row.update(fields);
  return row;
}

TEST(NotifyVisibility, DirectRowsByEmailRoleRowsByRoleAndBranch) {
  const json branchA = aUser("branch_manager", {"A"});
  const json storeManager = aUser("store_manager", {"A"});
  // Both role fields are set and disagree. The older role field wins and makes this user a
  // super_admin, despite app_role saying store_staff.
  const json legacyAdmin = {{"email", "root@x.sa"}, {"role", "admin"}, {"app_role", "store_staff"}};
  const json adminOfA = aUser("admin", {"A"});
  // Has the right role for a quality row but a blank address, which separates the rule about
  // e-mail from the rule about roles.
  const json noEmail = aUser("quality", json::array(), "");
  // A default-constructed json is null, which stands for nobody being signed in.
  const json none;
  struct Case {
    std::string name;
    // A reference, so the users must be variables that live as long as the table, as the ones
    // above do.
    const json& user;
    json row;
    bool visible;
  };
  // A direct row is decided by the address alone, and its branch does not matter. A role row needs
  // the same role, and for branch roles also a branch that is theirs or blank: with branch A
  // assigned, a row for B is hidden and one without a branch is shown. Store managers and
  // administrators are not limited by branch. Role names are matched as they stand, so a
  // super_admin does not see a row addressed to admin.
  const Case cases[] = {
      {"role row of my branch", branchA,
       aRow({{"recipient_role", "branch_manager"}, {"branch_id", "A"}}), true},
      {"role row without a branch", branchA, aRow({{"recipient_role", "branch_manager"}}), true},
      {"role row with a blank branch", branchA,
       aRow({{"recipient_role", "branch_manager"}, {"branch_id", ""}}), true},
      {"role row of another branch", branchA,
       aRow({{"recipient_role", "branch_manager"}, {"branch_id", "B"}}), false},
      {"direct row about another branch", branchA,
       aRow({{"recipient_email", "me@x.sa"}, {"branch_id", "B"}}), true},
      {"someone else's direct row", branchA, aRow({{"recipient_email", "you@x.sa"}}), false},
      {"e-mails compare exactly", branchA, aRow({{"recipient_email", "ME@x.sa"}}), false},
      {"another role's row", branchA, aRow({{"recipient_role", "branch_staff"}}), false},
      {"a store manager sees every branch", storeManager,
       aRow({{"recipient_role", "store_manager"}, {"branch_id", "B"}}), true},
      {"legacy admin is a super admin", legacyAdmin,
       aRow({{"recipient_role", "super_admin"}, {"branch_id", "B"}}), true},
      {"roles compare exactly", legacyAdmin, aRow({{"recipient_role", "admin"}}), false},
      {"an administrator is never narrowed by branch", adminOfA,
       aRow({{"recipient_role", "admin"}, {"branch_id", "B"}}), true},
      {"no e-mail, no notifications", noEmail, aRow({{"recipient_role", "quality"}}), false},
      {"no user", none, aRow({{"recipient_role", "quality"}}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The user is first reduced to what matters for reading, and the row is then tested against
    // that. No storage is involved, so the rule can be checked on its own.
    EXPECT_EQ(isForReader(c.row, inboxReader(c.user)), c.visible);
  }
}

// --- the bell and the entries ---------------------------------------------------------------

TEST(NotifyView, BellCounterAndEntryLook) {
  // Zero gives an empty text, so no 0 appears on the bell. Up to 99 the number is shown as it is,
  // and from 100 on it becomes "99+".
  EXPECT_EQ(web::bellCountText(0), "");
  EXPECT_EQ(web::bellCountText(99), "99");
  EXPECT_EQ(web::bellCountText(100), "99+");
  EXPECT_EQ(web::bellCountText(150), "99+");
  // The second argument is the limit of the count. Below it the number is exact; once it is
  // reached, a plus sign says that there may be more, so 1000 of 1000 reads "1000+ unread".
  EXPECT_EQ(web::unreadText(150, 1000), "150 unread");
  EXPECT_EQ(web::unreadText(1000, 1000), "1000+ unread");

  // The time is stored in UTC and shown three hours later: 12:48 becomes 03:48 pm on the same day.
  // The action address is built from the id, so n1 gives /notifications/n1/read.
  const json urgent = web::notificationEntryView({{"id", "n1"},
                                                  {"priority", "urgent"},
                                                  {"category", "waste"},
                                                  {"read", false},
                                                  {"created_at", "2026-04-26T12:48:00.000000Z"}},
                                                 true);
  EXPECT_EQ(urgent["stripe"], "urgent");
  EXPECT_EQ(urgent["urgent"], true);
  EXPECT_EQ(urgent["unread"], true);
  EXPECT_EQ(urgent["icon"], "bi-trash3");
  EXPECT_EQ(urgent["time"], "26 Apr 2026, 03:48 pm");
  EXPECT_EQ(urgent["action"], "/notifications/n1/read");
  // The category is unknown and there is no created_at. The entry must still be built, with the
  // general bell icon and the muted tone, and a normal priority leaves the stripe blank.
  const json plain = web::notificationEntryView(
      {{"id", "n2"}, {"priority", "normal"}, {"category", "odd"}, {"read", true}}, false);
  EXPECT_EQ(plain["stripe"], "");
  EXPECT_EQ(plain["unread"], false);
  EXPECT_EQ(plain["icon"], "bi-bell");
  EXPECT_EQ(plain["tone"], "muted");

  // The bell caps the count in the same way as bellCountText, so 150 unread shows as "99+".
  const json bell = web::bellView(150, true);
  EXPECT_EQ(bell["count"], "99+");
  EXPECT_EQ(bell["urgent"], true);
  // The urgent flag is set here on purpose: with nothing unread the counter stays hidden all the
  // same.
  EXPECT_EQ(web::bellView(0, true)["has_count"], false);
}

TEST(NotifyView, PageTabsAndHeader) {
  // Passes no entries but an unread count of 3. The subtitle and the badge must follow that count
  // and not the number of entries on the page.
  const json view = web::inboxPageView({}, InboxTab::Unread, 3, 0, false, 1);
  EXPECT_EQ(view["header"]["subtitle"], "3 unread");
  // The action to mark everything as read is offered because something is unread; with a count of
  // zero further down, has_actions is false.
  EXPECT_EQ(view["header"]["actions"][0]["post"], "/notifications/read-all");
  // The labels are collected in order, since the checks below find the Unread tab by its index, 1.
  std::vector<std::string> labels;
  for (const auto& t : view["tabs"]) labels.push_back(t["label"]);
  EXPECT_EQ(labels, (std::vector<std::string>{"All", "Unread", "Orders", "Transfers", "Waste",
                                              "Exceptions"}));
  EXPECT_EQ(view["tabs"][1]["active"], true);
  EXPECT_EQ(view["tabs"][1]["badge"], "3");
  // The list is empty although three are unread, so the page needs its text for an empty list in
  // this state too.
  EXPECT_EQ(view["empty"]["title"], "No notifications");

  const json caughtUp = web::inboxPageView({}, InboxTab::All, 0, 0, false, 1);
  EXPECT_EQ(caughtUp["header"]["subtitle"], "All caught up");
  EXPECT_EQ(caughtUp["header"]["has_actions"], false);
  // With nothing unread the badge field is left out entirely and is not set to a blank or to 0.
  EXPECT_FALSE(caughtUp["tabs"][1].contains("badge"));
}

}  // namespace
}  // namespace harvella
