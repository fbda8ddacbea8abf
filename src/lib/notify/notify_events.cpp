// The workflow events: for each, its audience, texts, category, priority,
// link and event type. Each function builds what it sends from the record it
// is given and never throws.
#include <spdlog/spdlog.h>

#include <initializer_list>
#include <nlohmann/json.hpp>

#include "base/text.h"
#include "lib/notify/notify.h"
#include "lib/people/permissions.h"

namespace harvella {

using nlohmann::json;

namespace {

// Turns workflow records into NotifyParams and hands them to Notifier::notifyUsers. An event
// function runs its body inside safely, derives a Subject (category, link, branch) from the record
// and calls Subject::say with the event type, priority, texts and audience. Audience lists are
// joined here without cleaning: buildRows later trims them, drops empty and repeated entries and
// adds the administrators, so an empty address is harmless and an event without roles still
// reaches the administrators. The functions keep no state between calls, and callers get no result
// back.
constexpr const char* kAlert = "AlertTriangle";

std::string field(const json& record, const char* key) { return textField(record, key); }

// Keeps the order of the lists and any repeats or empty strings in them; a sink that does not go
// through buildRows receives them as they are.
Emails concat(std::initializer_list<Emails> lists) {
  Emails out;
  for (const auto& l : lists) out.insert(out.end(), l.begin(), l.end());
  return out;
}

// Emails and Roles are the same vector type, so concat serves both; the second name just tells the
// reader what the list holds.
Roles concatRoles(std::initializer_list<Roles> lists) { return concat(lists); }

// "base" or "base: detail" when the detail is not blank.
std::string withDetail(const std::string& base, const std::string& detail) {
  // "R-12 rejected" with the reason " late " gives "R-12 rejected: late"; a reason of blanks
  // leaves "R-12 rejected", without a dangling colon.
  const std::string d = trim(detail);
  return d.empty() ? base : base + ": " + d;
}

// Runs one event function's body; a failure in it (a malformed record) is
// logged, never passed to the workflow that called it.
template <class F>
void safely(const char* name, F&& body) {
  // A return inside body ends just that body, which is how event functions skip sending. In a
  // function that sends twice, an exception while building the second message leaves the first one
  // already sent.
  try {
    body();
  } catch (const std::exception& e) {
    spdlog::warn("Notify failed: {}: {}", name, e.what());
  } catch (...) {
    spdlog::warn("Notify failed: {}", name);
  }
}

// What every notification about one record shares.
struct Subject {
  // Stored with the row and repeated in the push request; it has no part in choosing recipients.
  std::string category;
  // A path inside the application. Some subjects build it from the record id, others point to a
  // fixed list page.
  std::string link;
  // Goes into the stored row and the push tag. It selects no recipients by itself: branch users
  // are addressed only when a caller looks them up and passes their e-mails.
  std::string branchId;

  // Leaving out emails and roles gives a notification for the administrators alone. The C strings
  // are copied into the result, so they need to live only until say returns. The icon stays empty;
  // a caller that wants one sets it on the returned params.
  NotifyParams say(const char* eventType, const char* priority, std::string title,
                   std::string message, Emails emails = {}, Roles roles = {}) const {
    NotifyParams p;
    p.emails = std::move(emails);
    p.roles = std::move(roles);
    p.title = std::move(title);
    p.message = std::move(message);
    p.category = category;
    p.event_type = eventType;
    p.priority = priority;
    p.link = link;
    p.branch_id = branchId;
    return p;
  }
};

// An order with the id "41" links to "/orders/41". The texts use reference_number instead, so the
// two fields are not interchangeable.
Subject orderSubject(const json& order) {
  return {"order", "/orders/" + field(order, "id"), field(order, "branch_id")};
}

// A transfer has two branches but a row stores one, so the caller names the field to use:
// "from_branch_id" files the event under the sending branch, "to_branch_id" under the receiving
// one.
Subject transferSubject(const json& transfer, const char* branchField) {
  return {"transfer", "/transfers/" + field(transfer, "id"), field(transfer, branchField)};
}

// Waste records have a single branch, so unlike transferSubject this needs no choice of field.
Subject wasteSubject(const json& waste) {
  return {"waste", "/waste/" + field(waste, "id"), field(waste, "branch_id")};
}

}  // namespace

// --- orders -----------------------------------------------------------------------------

void notifyOrderPendingAreaManager(const Notifier& n, const json& order,
                                   const Emails& areaManagerEmails) {
  safely("notifyOrderPendingAreaManager", [&] {
    // Kept in a variable because its branch id is also needed for the audience lookup below.
    const Subject s = orderSubject(order);
    n.notifyUsers(
        s.say("order_pending_area_manager", "high", "Order awaiting Area Manager review",
              field(order, "branch_name") + " submitted " + field(order, "reference_number"),
              concat({areaManagerEmails,
                      n.branchUserEmails(s.branchId),
                      {field(order, "submitted_by_email")}}),
              fulfillmentManagerRoles(field(order, "order_type"))));
  });
}

void notifyOrderApprovedByAreaManager(const Notifier& n, const json& order) {
  safely("notifyOrderApprovedByAreaManager", [&] {
    // The branch hears the result while the managers on the fulfilment side get the next step:
    // store_manager for a "Store Order", ck_manager for any other type.
    n.notifyUsers(orderSubject(order).say(
        "order_approved_by_area_manager", "high", "Approved by Area Manager",
        field(order, "reference_number") + " approved — now awaiting warehouse review",
        branchAudience(n, order), fulfillmentManagerRoles(field(order, "order_type"))));
  });
}

void notifyOrderRejectedByAreaManager(const Notifier& n, const json& order,
                                      const std::string& reason) {
  safely("notifyOrderRejectedByAreaManager", [&] {
    // No fulfilment roles are passed, so besides the submitter and the branch's users just the
    // administrators hear of it. A blank reason leaves the message ending at "rejected".
    n.notifyUsers(orderSubject(order).say(
        "order_rejected_by_area_manager", "high", "Rejected by Area Manager",
        withDetail(field(order, "reference_number") + " rejected", reason),
        branchAudience(n, order)));
  });
}

void notifyOrderApprovedByStoreManager(const Notifier& n, const json& order,
                                       const Emails& areaManagerEmails) {
  safely("notifyOrderApprovedByStoreManager", [&] {
    // An area manager who is also in the branch audience appears twice in the joined list;
    // buildRows reduces that to one row.
    n.notifyUsers(orderSubject(order).say(
        "order_approved_by_store_manager", "normal", "Approved by Store Manager",
        field(order, "reference_number") + " approved — preparing for dispatch",
        concat({branchAudience(n, order), areaManagerEmails}),
        fulfillmentManagerRoles(field(order, "order_type"))));
  });
}

void notifyOrderRejectedByStoreManager(const Notifier& n, const json& order,
                                       const std::string& reason, const Emails& areaManagerEmails) {
  safely("notifyOrderRejectedByStoreManager", [&] {
    // Wider than the area manager's rejection: the area managers and the fulfilment managers are
    // addressed as well as the branch.
    n.notifyUsers(orderSubject(order).say(
        "order_rejected_by_store_manager", "high", "Rejected by Store Manager",
        withDetail(field(order, "reference_number") + " rejected", reason),
        concat({branchAudience(n, order), areaManagerEmails}),
        fulfillmentManagerRoles(field(order, "order_type"))));
  });
}

void notifyDriverAssigned(const Notifier& n, const json& order, const std::string& driverEmail,
                          const Emails& areaManagerEmails) {
  safely("notifyDriverAssigned", [&] {
    const Subject s = orderSubject(order);
    const std::string ref = field(order, "reference_number");
    // The driver comes from the argument, not from the order's assigned_driver_email, so the
    // message follows what the caller passes even if the record holds another address.
    n.notifyUsers(s.say(
        "driver_assigned", "normal", "Mission assigned · " + field(order, "order_type"),
        ref + " — heads-up: pickup from " + orderOrigin(order) + ", deliver to " +
            field(order, "branch_name") + ". We'll notify you when the load is being prepared.",
        {driverEmail}));
    // The separate event type keeps the push tags apart: for branch "b7" they are
    // "driver_assigned-b7" and "driver_assigned_branch-b7". Administrators receive both
    // notifications.
    n.notifyUsers(s.say("driver_assigned_branch", "normal", "Driver assigned to your order",
                        ref + " — driver will pick up once it's ready",
                        concat({branchAudience(n, order), areaManagerEmails})));
  });
}

void notifyOrderPreparing(const Notifier& n, const json& order) {
  safely("notifyOrderPreparing", [&] {
    const std::string driver = trimmedField(order, "assigned_driver_email");
    // Without this return the empty address would be dropped later and the administrators alone
    // would be told to be ready for a pickup.
    if (driver.empty()) return;
    n.notifyUsers(orderSubject(order).say(
        "order_preparing_for_driver", "high", "Preparing · " + field(order, "reference_number"),
        orderOrigin(order) + " has started preparing your load. Be ready — pickup is coming soon.",
        {driver}));
  });
}

void notifyOrderReadyForPickup(const Notifier& n, const json& order) {
  safely("notifyOrderReadyForPickup", [&] {
    const Subject s = orderSubject(order);
    const std::string ref = field(order, "reference_number");
    const std::string driver = trimmedField(order, "assigned_driver_email");
    // Binding a reference is fine although the argument is a temporary string, because the
    // function returns one of the namespace-scope role lists.
    const Roles& managers = fulfillmentManagerRoles(field(order, "order_type"));
    // Both branches send the same event type and priority to the same managers. Only the wording
    // and the driver's address differ, so code that filters on the event type cannot tell the two
    // cases apart.
    if (!driver.empty()) {
      n.notifyUsers(s.say("order_ready_for_pickup", "urgent", "Ready for pickup · go now",
                          ref + " is packed and waiting at " + orderOrigin(order) +
                              ". Deliver to " + field(order, "branch_name") + ".",
                          {driver}, managers));
    } else {
      // With no driver to send, the text turns into a request to the managers to assign one. The
      // empty braces fill the emails position so that managers lands in roles.
      n.notifyUsers(
          s.say("order_ready_for_pickup", "urgent", "Order ready for driver assignment",
                ref + " for " + field(order, "branch_name") + " is packed — assign a driver", {},
                managers));
    }
  });
}

void notifyOrderPickedUp(const Notifier& n, const json& order, const Emails& areaManagerEmails) {
  safely("notifyOrderPickedUp", [&] {
    // The driver is added by the address on the order. If none is assigned the field adds an empty
    // entry, which buildRows drops, so no test is needed here.
    n.notifyUsers(orderSubject(order).say(
        "order_picked_up", "high", "Driver picked up — in transit",
        field(order, "reference_number") + " — collected from " + orderOrigin(order) +
            ", on the way to " + field(order, "branch_name"),
        concat(
            {branchAudience(n, order), areaManagerEmails, {field(order, "assigned_driver_email")}}),
        fulfillmentManagerRoles(field(order, "order_type"))));
  });
}

void notifyOrderDelivered(const Notifier& n, const json& order, const Emails& areaManagerEmails) {
  safely("notifyOrderDelivered", [&] {
    // Asks the branch to act, so it goes to the branch audience and the area managers; no
    // fulfilment role is passed.
    n.notifyUsers(orderSubject(order).say(
        "order_delivered", "urgent", "Driver delivered to your branch",
        field(order, "reference_number") + " arrived — please confirm receipt with photo",
        concat({branchAudience(n, order), areaManagerEmails})));
  });
}

void notifyBranchReceiptConfirmed(const Notifier& n, const json& order,
                                  const Emails& areaManagerEmails) {
  safely("notifyBranchReceiptConfirmed", [&] {
    // Reports back to the sending side: area managers, the driver and the whole fulfilment team,
    // staff included. The branch's own users are not looked up, as the confirmation came from
    // there.
    n.notifyUsers(orderSubject(order).say(
        "branch_receipt_confirmed", "normal", "Branch confirmed receipt",
        field(order, "branch_name") + " confirmed receipt of " + field(order, "reference_number"),
        concat({areaManagerEmails, {field(order, "assigned_driver_email")}}),
        fulfillmentRoles(field(order, "order_type"))));
  });
}

void notifyOrderItemsUnavailable(const Notifier& n, const json& order, const json& unavailableLines,
                                 const Emails& areaManagerEmails, const std::string& markedBy) {
  safely("notifyOrderItemsUnavailable", [&] {
    // Checked before anything is built, because itemsSummary would otherwise report an empty or
    // non-array value as "0 item(s)".
    if (!unavailableLines.is_array() || unavailableLines.empty()) return;
    const Subject s = orderSubject(order);
    // The default argument covers only a call that leaves markedBy out; this covers a caller that
    // passes an empty or blank name.
    const std::string who = trim(markedBy).empty() ? "Store Manager" : trim(markedBy);
    // With a blank markedBy and the lines Milk and Rice, the message starts "Store Manager marked
    // 2 item(s) unavailable: Milk, Rice". Operations managers are added by role on top of the
    // fulfilment managers.
    NotifyParams p =
        s.say("order_items_unavailable", "urgent",
              "Items unavailable on " + field(order, "reference_number"),
              who + " marked " + itemsSummary(unavailableLines, " item(s) unavailable: ") +
                  " — they will NOT be sent to " + field(order, "branch_name"),
              concat({areaManagerEmails,
                      n.branchUserEmails(s.branchId),
                      {field(order, "submitted_by_email")}}),
              concatRoles({fulfillmentManagerRoles(field(order, "order_type")),
                           {std::string(role::kOperationsManager)}}));
    // say has no parameter for the icon, so it is set on the params before they are sent.
    p.icon = kAlert;
    n.notifyUsers(p);
  });
}

void notifyOrderReceiptVariance(const Notifier& n, const json& order, const json& variance,
                                const Emails& areaManagerEmails) {
  safely("notifyOrderReceiptVariance", [&] {
    // is_object comes first because value() throws on other JSON types. Comparing with json(true)
    // accepts just the boolean: a 1 or the string "true" is unequal and sends nothing, without an
    // exception.
    if (!variance.is_object() || variance.value("has_variance", json(false)) != json(true)) return;
    const Subject s = orderSubject(order);
    std::string summary = field(variance, "summary_text");
    // A missing or blank summary would leave the message ending after the dash, so a general
    // sentence takes its place.
    if (trim(summary).empty()) summary = "Quantities differ from what was sent";
    // The submitter is not added by address here, so they are reached only as a branch user, an
    // area manager or through a role.
    NotifyParams p = s.say(
        "order_receipt_variance", "urgent", "Receipt variance detected",
        field(order, "reference_number") + " (" + field(order, "branch_name") + ") — " + summary,
        concat({areaManagerEmails, n.branchUserEmails(s.branchId)}),
        concatRoles({fulfillmentManagerRoles(field(order, "order_type")),
                     {std::string(role::kOperationsManager)}}));
    p.icon = kAlert;
    n.notifyUsers(p);
  });
}

void notifyOrderReadyForDispatch(const Notifier& n, const json& order) {
  safely("notifyOrderReadyForDispatch", [&] {
    // Told to both ends: the branch audience by e-mail, and by role the managers who fulfil this
    // order type.
    n.notifyUsers(orderSubject(order).say(
        "order_ready_for_dispatch", "normal", "Ready for dispatch",
        field(order, "reference_number") + " is ready to be dispatched to " +
            field(order, "branch_name"),
        branchAudience(n, order), fulfillmentManagerRoles(field(order, "order_type"))));
  });
}

void notifyOrderDispatched(const Notifier& n, const json& order) {
  safely("notifyOrderDispatched", [&] {
    // Goes to the branch audience without roles, since confirming receipt is the branch's step.
    n.notifyUsers(orderSubject(order).say("order_dispatched", "high", "Order dispatched",
                                          field(order, "reference_number") + " is on its way to " +
                                              field(order, "branch_name") +
                                              " — confirm receipt when it arrives",
                                          branchAudience(n, order)));
  });
}

void notifyReceiptConfirmed(const Notifier& n, const json& order) {
  safely("notifyReceiptConfirmed", [&] {
    // Addressed by role alone, to the full fulfilment team with its staff. The branch appears in
    // the text but its users are not looked up.
    n.notifyUsers(orderSubject(order).say(
        "receipt_confirmed", "low", "Delivery confirmed",
        field(order, "branch_name") + " received " + field(order, "reference_number"), {},
        fulfillmentRoles(field(order, "order_type"))));
  });
}

void notifyOrderStatusChange(const Notifier& n, const json& order, const std::string& newStatus) {
  safely("notifyOrderStatusChange", [&] {
    // Needs a named string because say takes a const char*; the buffer must stay alive during the
    // call. "In Transit" gives the event type "order_in_transit".
    const std::string eventType = orderStatusEventType(newStatus);
    // The texts use newStatus as passed, with its capitals: "Order In Transit". It is not compared
    // with the status stored in the order.
    n.notifyUsers(orderSubject(order).say(eventType.c_str(), "normal", "Order " + newStatus,
                                          field(order, "reference_number") + " is now " + newStatus,
                                          branchAudience(n, order)));
  });
}

void notifyOrderSubmitted(const Notifier& n, const json& order) {
  safely("notifyOrderSubmitted", [&] {
    // The order type goes into the title, so a "Store Order" reads "New Store Order", and also
    // picks the team that receives it. No branch user is addressed.
    n.notifyUsers(orderSubject(order).say(
        "order_submitted", "high", "New " + field(order, "order_type"),
        field(order, "branch_name") + " submitted " + field(order, "reference_number"), {},
        fulfillmentRoles(field(order, "order_type"))));
  });
}

void notifyOrderApproved(const Notifier& n, const json& order, bool partial) {
  safely("notifyOrderApproved", [&] {
    const std::string ref = field(order, "reference_number");
    // partial changes the event type, title and wording together; the audience and the priority
    // stay the same in both cases.
    n.notifyUsers(orderSubject(order).say(
        partial ? "order_partially_approved" : "order_approved", "normal",
        partial ? "Order partially approved" : "Order approved",
        ref + (partial ? " has been partially approved" : " has been approved"),
        branchAudience(n, order)));
  });
}

// --- transfers ----------------------------------------------------------------------------

std::string transferCarrier(const json& transfer) {
  // delivery_method decides, not which address happens to be filled. A transfer switched from a
  // driver to an area manager therefore ignores a driver address still on the record. An unknown
  // or empty method gives no carrier.
  const std::string method = field(transfer, "delivery_method");
  if (method == "driver") return trimmedField(transfer, "assigned_driver_email");
  if (method == "area_manager") return trimmedField(transfer, "assigned_area_manager_email");
  return {};
}

namespace {

// Also used for transfer exception requests, which carry the same two name fields. Branches North
// and South give "North → South".
std::string fromTo(const json& t) {
  return field(t, "from_branch_name") + " → " + field(t, "to_branch_name");
}

// Goes through the Notifier, so a blank branch id or a failed read gives an empty list and the
// rest of the audience is still notified.
Emails sourceTeam(const Notifier& n, const json& t) {
  return n.branchUserEmails(field(t, "from_branch_id"));
}

// The receiving counterpart of sourceTeam, with the same behaviour on a blank id or failed read.
Emails destinationTeam(const Notifier& n, const json& t) {
  return n.branchUserEmails(field(t, "to_branch_id"));
}

// Returns one entry even if the field is empty; the empty string is dropped when the rows are
// built, so callers join it without a test.
Emails issuer(const json& t) { return {field(t, "issued_by_email")}; }

}  // namespace

void notifyTransferPendingAreaManager(const Notifier& n, const json& transfer,
                                      const Emails& areaManagerEmails) {
  safely("notifyTransferPendingAreaManager", [&] {
    // The receiving branch is not addressed at this stage: area managers, the sending team and the
    // issuer are, and the message names both ends.
    n.notifyUsers(transferSubject(transfer, "from_branch_id")
                      .say("transfer_pending_area_manager", "high",
                           "Transfer awaiting Area Manager review",
                           field(transfer, "reference_number") + ": " + fromTo(transfer),
                           concat({areaManagerEmails, sourceTeam(n, transfer), issuer(transfer)})));
  });
}

void notifyTransferItemsRemoved(const Notifier& n, const json& transfer, const json& removedLines) {
  safely("notifyTransferItemsRemoved", [&] {
    // An empty removal list is no event, so the function stops before the two team lookups.
    if (!removedLines.is_array() || removedLines.empty()) return;
    // Filed under the receiving branch, which will get less than planned, while both teams and the
    // issuer are addressed. Operations managers are added by role.
    NotifyParams p =
        transferSubject(transfer, "to_branch_id")
            .say("transfer_items_removed", "urgent",
                 "Items removed from " + field(transfer, "reference_number"),
                 "Area Manager removed " + itemsSummary(removedLines, " item(s) removed: ") +
                     " — they will NOT be transferred to " + field(transfer, "to_branch_name"),
                 concat({issuer(transfer), sourceTeam(n, transfer), destinationTeam(n, transfer)}),
                 {std::string(role::kOperationsManager)});
    p.icon = kAlert;
    n.notifyUsers(p);
  });
}

void notifyTransferRejectedByAreaManager(const Notifier& n, const json& transfer,
                                         const std::string& reason) {
  safely("notifyTransferRejectedByAreaManager", [&] {
    // The reason is appended only if it is not blank. The receiving team is not in the audience.
    n.notifyUsers(transferSubject(transfer, "from_branch_id")
                      .say("transfer_rejected_by_area_manager", "high",
                           "Transfer rejected by Area Manager",
                           withDetail(field(transfer, "reference_number") + " rejected", reason),
                           concat({issuer(transfer), sourceTeam(n, transfer)})));
  });
}

void notifyTransferApprovedAwaitingDelivery(const Notifier& n, const json& transfer,
                                            const Emails& areaManagerEmails) {
  safely("notifyTransferApprovedAwaitingDelivery", [&] {
    // The same people as for the review request, this time asked to choose. The choice ends up in
    // delivery_method, which transferCarrier reads for the later steps.
    n.notifyUsers(transferSubject(transfer, "from_branch_id")
                      .say("transfer_awaiting_delivery_method", "high",
                           "Transfer approved — choose delivery method",
                           field(transfer, "reference_number") +
                               ": select Area Manager delivery or assign a driver",
                           concat({issuer(transfer), sourceTeam(n, transfer), areaManagerEmails})));
  });
}

void notifyTransferAreaManagerAssigned(const Notifier& n, const json& transfer,
                                       const std::string& areaManagerEmail) {
  safely("notifyTransferAreaManagerAssigned", [&] {
    const Subject s = transferSubject(transfer, "from_branch_id");
    const std::string ref = field(transfer, "reference_number");
    // Addressed to the area manager passed in, not to the one stored on the transfer. An empty
    // argument would leave the administrators as the sole recipients.
    n.notifyUsers(s.say("transfer_area_manager_assigned", "high",
                        "Transfer mission · you'll deliver it",
                        ref + ": pickup from " + field(transfer, "from_branch_name") +
                            ", deliver to " + field(transfer, "to_branch_name"),
                        {areaManagerEmail}));
    // Sent as an event of its own, so its push tag differs from the mission above although both
    // carry the same branch id.
    n.notifyUsers(s.say("transfer_area_manager_assigned_branch", "normal",
                        "Area Manager will deliver the transfer",
                        ref + " — branch will prepare for AM pickup",
                        concat({issuer(transfer), sourceTeam(n, transfer)})));
  });
}

void notifyTransferDriverAssigned(const Notifier& n, const json& transfer,
                                  const std::string& driverEmail, const Emails& areaManagerEmails) {
  safely("notifyTransferDriverAssigned", [&] {
    const Subject s = transferSubject(transfer, "from_branch_id");
    const std::string ref = field(transfer, "reference_number");
    // Covers the driver alone. The area managers passed in are not told here but in the second
    // notification.
    n.notifyUsers(s.say(
        "transfer_driver_assigned", "normal", "Mission assigned · Internal Transfer",
        ref + " — heads-up: pickup from " + field(transfer, "from_branch_name") + ", deliver to " +
            field(transfer, "to_branch_name") + ". We'll ping you when it's being prepared.",
        {driverEmail}));
    // If the driver is also in one of these lists they get both notifications, because repeats are
    // removed within one notification, not across two.
    n.notifyUsers(s.say("transfer_driver_assigned_branch", "normal", "Driver assigned to transfer",
                        ref + " — driver will pick up once it's ready",
                        concat({issuer(transfer), sourceTeam(n, transfer), areaManagerEmails})));
  });
}

void notifyTransferPreparing(const Notifier& n, const json& transfer) {
  safely("notifyTransferPreparing", [&] {
    const std::string carrier = transferCarrier(transfer);
    // The text speaks to the person collecting the goods, so with no carrier there is nobody to
    // say it to, and returning also keeps the administrators from receiving it.
    if (carrier.empty()) return;
    n.notifyUsers(transferSubject(transfer, "from_branch_id")
                      .say("transfer_preparing", "high",
                           "Preparing · " + field(transfer, "reference_number"),
                           field(transfer, "from_branch_name") +
                               " has started preparing your transfer. Be ready — pickup is "
                               "coming soon.",
                           {carrier}));
  });
}

void notifyTransferReadyForPickup(const Notifier& n, const json& transfer) {
  safely("notifyTransferReadyForPickup", [&] {
    // The carrier is passed without a test: an empty one becomes an empty entry that buildRows
    // drops, which leaves the two administrator rows. Do not copy the early return from
    // notifyTransferPreparing, or those would be lost.
    n.notifyUsers(transferSubject(transfer, "from_branch_id")
                      .say("transfer_ready_for_pickup", "urgent", "Ready for pickup · go now",
                           field(transfer, "reference_number") + " is packed and waiting at " +
                               field(transfer, "from_branch_name") + ". Deliver to " +
                               field(transfer, "to_branch_name") + ".",
                           {transferCarrier(transfer)}));
  });
}

void notifyTransferPickedUp(const Notifier& n, const json& transfer) {
  safely("notifyTransferPickedUp", [&] {
    // From here the transfer is filed under the receiving branch, and both teams hear of it along
    // with the issuer. The carrier gets no message for being the carrier.
    n.notifyUsers(transferSubject(transfer, "to_branch_id")
                      .say("transfer_picked_up", "high", "Transfer picked up — in transit",
                           field(transfer, "reference_number") + ": collected from " +
                               field(transfer, "from_branch_name") + ", on the way to " +
                               field(transfer, "to_branch_name"),
                           concat({issuer(transfer), sourceTeam(n, transfer),
                                   destinationTeam(n, transfer)})));
  });
}

void notifyTransferDelivered(const Notifier& n, const json& transfer) {
  safely("notifyTransferDelivered", [&] {
    // Asks for a confirmation that the receiving branch has to give, so its team is the whole
    // e-mail audience; the issuer and the sending team are addressed by notifyTransferReceived.
    n.notifyUsers(transferSubject(transfer, "to_branch_id")
                      .say("transfer_delivered", "urgent", "Transfer delivered to your branch",
                           field(transfer, "reference_number") + " arrived from " +
                               field(transfer, "from_branch_name") +
                               " — please confirm receipt with photo",
                           destinationTeam(n, transfer)));
  });
}

void notifyTransferReceived(const Notifier& n, const json& transfer) {
  safely("notifyTransferReceived", [&] {
    // Closes the loop for the sending side, so it is filed under the sending branch again and
    // leaves out the receiving team.
    n.notifyUsers(transferSubject(transfer, "from_branch_id")
                      .say("transfer_received", "low", "Transfer received",
                           field(transfer, "reference_number") + " was received by " +
                               field(transfer, "to_branch_name"),
                           concat({issuer(transfer), sourceTeam(n, transfer)})));
  });
}

void notifyTransferCreated(const Notifier& n, const json& transfer) {
  safely("notifyTransferCreated", [&] {
    // The stored event type is "transfer_in_transit", not a name built from the function's, so
    // search for that string when tracing rows back to this code.
    n.notifyUsers(transferSubject(transfer, "to_branch_id")
                      .say("transfer_in_transit", "high", "Transfer in transit",
                           field(transfer, "reference_number") + ": " + fromTo(transfer) +
                               " — confirm on arrival",
                           destinationTeam(n, transfer)));
  });
}

// --- transfer exceptions ----------------------------------------------------------------------

namespace {
// The link has no record id and opens the list page, so the reference number in the text is what
// identifies the request. The row is filed under the sending branch.
Subject transferExceptionSubject(const json& request) {
  return {"exception", "/transfer-exceptions", field(request, "from_branch_id")};
}
}  // namespace

void notifyTransferExceptionSubmitted(const Notifier& n, const json& request) {
  safely("notifyTransferExceptionSubmitted", [&] {
    // Addressed by role alone. OPS_REVIEWERS already holds the administrator roles that buildRows
    // adds, so the result is three rows, not five.
    n.notifyUsers(transferExceptionSubject(request).say(
        "transfer_exception_submitted", "high", "Cross-area transfer exception",
        field(request, "reference_number") + ": " + fromTo(request) + " — needs your approval", {},
        OPS_REVIEWERS));
  });
}

void notifyTransferExceptionApproved(const Notifier& n, const json& request) {
  safely("notifyTransferExceptionApproved", [&] {
    // Goes to the requester by address, since creating the transfer is their next step; neither
    // branch team is looked up.
    n.notifyUsers(transferExceptionSubject(request).say(
        "transfer_exception_approved", "high", "Transfer exception approved",
        field(request, "reference_number") + " approved — you can now create the transfer to " +
            field(request, "to_branch_name"),
        {field(request, "requested_by_email")}));
  });
}

void notifyTransferExceptionRejected(const Notifier& n, const json& request) {
  safely("notifyTransferExceptionRejected", [&] {
    // The explanation comes from review_notes on the stored request, not from an argument, so the
    // record must already hold the notes when this is called.
    n.notifyUsers(transferExceptionSubject(request).say(
        "transfer_exception_rejected", "normal", "Transfer exception rejected",
        withDetail(field(request, "reference_number") + " was rejected",
                   field(request, "review_notes")),
        {field(request, "requested_by_email")}));
  });
}

// --- waste ------------------------------------------------------------------------------------

namespace {

// For records with a single branch_id; the exception request events further down use it too.
Emails branchTeam(const Notifier& n, const json& w) {
  return n.branchUserEmails(field(w, "branch_id"));
}

// Like issuer, this may hold one empty string when the field has no value, which buildRows
// removes.
Emails submitter(const json& w) { return {field(w, "submitted_by_email")}; }

std::string wasteSubmittedMessage(const json& w) {
  // The contains test must come first: reading a missing key from a const JSON object is
  // undefined. One line gives "(1 item)", and a record without a lines array gives "(0 items)".
  const size_t count = w.contains("lines") && w["lines"].is_array() ? w["lines"].size() : 0;
  return field(w, "branch_name") + " submitted " + field(w, "reference_number") + " (" +
         std::to_string(count) + (count == 1 ? " item)" : " items)");
}

}  // namespace

void notifyWastePendingAreaManager(const Notifier& n, const json& waste,
                                   const Emails& areaManagerEmails) {
  safely("notifyWastePendingAreaManager", [&] {
    // Shares its message with notifyWasteSubmitted but goes to named people instead of the Quality
    // roles.
    n.notifyUsers(wasteSubject(waste).say(
        "waste_pending_area_manager", "high", "Waste awaiting Area Manager review",
        wasteSubmittedMessage(waste),
        concat({areaManagerEmails, branchTeam(n, waste), submitter(waste)})));
  });
}

void notifyWasteApprovedByAreaManager(const Notifier& n, const json& waste) {
  safely("notifyWasteApprovedByAreaManager", [&] {
    // The message asks for a driver, so it goes to those who can act at the branch: the submitter
    // and the branch's users.
    n.notifyUsers(wasteSubject(waste).say(
        "waste_approved_by_area_manager", "urgent", "Waste approved — assign a driver",
        field(waste, "reference_number") +
            " approved by Area Manager — assign a driver to pick it up",
        concat({submitter(waste), branchTeam(n, waste)})));
  });
}

void notifyWasteRejectedByAreaManager(const Notifier& n, const json& waste,
                                      const std::string& reason) {
  safely("notifyWasteRejectedByAreaManager", [&] {
    // The reason is an argument and is added only when it is not blank. It goes to the same people
    // as the approval.
    n.notifyUsers(wasteSubject(waste).say(
        "waste_rejected_by_area_manager", "high", "Waste rejected by Area Manager",
        withDetail(field(waste, "reference_number") + " rejected", reason),
        concat({submitter(waste), branchTeam(n, waste)})));
  });
}

void notifyWasteDriverAssigned(const Notifier& n, const json& waste, const std::string& driverEmail,
                               const Emails& areaManagerEmails) {
  safely("notifyWasteDriverAssigned", [&] {
    const Subject s = wasteSubject(waste);
    const std::string ref = field(waste, "reference_number");
    // The driver comes from the argument. The destination is fixed text, so the waste record is
    // read for the pickup branch alone.
    n.notifyUsers(s.say(
        "waste_driver_assigned", "urgent", "New waste mission assigned",
        ref + " — pickup from " + field(waste, "branch_name") + ", deliver to Quality Warehouse",
        {driverEmail}));
    // The submitter is not added by address and hears of it as one of the branch's users, if they
    // are one.
    n.notifyUsers(s.say("waste_driver_assigned_branch", "normal", "Driver assigned to waste pickup",
                        ref + " — driver will pick up shortly",
                        concat({branchTeam(n, waste), areaManagerEmails})));
  });
}

void notifyWastePickedUp(const Notifier& n, const json& waste) {
  safely("notifyWastePickedUp", [&] {
    // Adds the Quality roles to the branch side, so Quality learns of the load before
    // notifyWastePendingQuality asks for the inspection.
    n.notifyUsers(wasteSubject(waste).say(
        "waste_picked_up", "high", "Waste picked up — en route to Quality",
        field(waste, "reference_number") + " picked up from " + field(waste, "branch_name"),
        concat({submitter(waste), branchTeam(n, waste)}), QUALITY_TEAM));
  });
}

void notifyWastePendingQuality(const Notifier& n, const json& waste) {
  safely("notifyWastePendingQuality", [&] {
    // The inspection is Quality's task, so the empty braces leave out the e-mails and the roles
    // carry the message. The branch hears again once there is a result.
    n.notifyUsers(wasteSubject(waste).say(
        "waste_pending_quality", "urgent", "Waste delivered — Quality review",
        field(waste, "reference_number") + " from " + field(waste, "branch_name") +
            " arrived — please inspect",
        {}, QUALITY_TEAM));
  });
}

void notifyWasteApproved(const Notifier& n, const json& waste) {
  safely("notifyWasteApproved", [&] {
    // The text says that the stock has been deducted, so call this only after the deduction is
    // stored.
    n.notifyUsers(wasteSubject(waste).say(
        "waste_approved", "normal", "Waste approved",
        field(waste, "reference_number") + " has been approved by Quality — stock deducted",
        concat({submitter(waste), branchTeam(n, waste)})));
  });
}

void notifyWasteRejected(const Notifier& n, const json& waste, const std::string& notes) {
  safely("notifyWasteRejected", [&] {
    // The notes are an argument here, while exception rejections read review_notes from the
    // record. Blank notes leave the sentence without a colon.
    n.notifyUsers(wasteSubject(waste).say(
        "waste_rejected", "high", "Waste rejected",
        withDetail(field(waste, "reference_number") + " was rejected by Quality", notes),
        concat({submitter(waste), branchTeam(n, waste)})));
  });
}

void notifyWasteSubmitted(const Notifier& n, const json& waste) {
  safely("notifyWasteSubmitted", [&] {
    // Goes straight to Quality by role, with the text notifyWastePendingAreaManager uses.
    n.notifyUsers(wasteSubject(waste).say("waste_submitted", "high", "Waste awaiting approval",
                                          wasteSubmittedMessage(waste), {}, QUALITY_TEAM));
  });
}

// --- exception requests -----------------------------------------------------------------------

namespace {
// Links to the general exceptions page and files the row under the requesting branch. Transfer
// exceptions share the category, so the link and the event type tell the two kinds apart.
Subject exceptionSubject(const json& request) {
  return {"exception", "/exceptions", field(request, "branch_id")};
}
}  // namespace

void notifyExceptionSubmitted(const Notifier& n, const json& request) {
  safely("notifyExceptionSubmitted", [&] {
    // Copied because the list may be extended below and the shared constant must stay as it is.
    Roles roles = STORE_MANAGER_ROLES;
    // Store managers are addressed for any order type; kitchen managers join them for a "Central
    // Kitchen Order". That makes 3 + 3 = 6 entries with both administrator roles repeated, which
    // buildRows turns into four rows.
    if (field(request, "order_type") == "Central Kitchen Order")
      roles.insert(roles.end(), CK_MANAGER_ROLES.begin(), CK_MANAGER_ROLES.end());
    n.notifyUsers(exceptionSubject(request).say(
        "exception_submitted", "high", "Exception request pending",
        field(request, "branch_name") + " requested " + field(request, "order_type") +
            " outside window — " + field(request, "reference_number"),
        {}, roles));
  });
}

void notifyExceptionApproved(const Notifier& n, const json& request) {
  safely("notifyExceptionApproved", [&] {
    // The order type is lower-cased to fit inside the sentence: "Store Order" ends the message as
    // "you may now place store order". The requester and the branch's team are both addressed, as
    // either may place it.
    n.notifyUsers(exceptionSubject(request).say(
        "exception_approved", "high", "Exception approved",
        field(request, "reference_number") + " approved — you may now place " +
            asciiLower(field(request, "order_type")),
        concat({{field(request, "requested_by_email")}, branchTeam(n, request)})));
  });
}

void notifyExceptionRejected(const Notifier& n, const json& request) {
  safely("notifyExceptionRejected", [&] {
    // Same audience as the approval. The explanation is taken from the stored review_notes and
    // left out when blank.
    n.notifyUsers(exceptionSubject(request).say(
        "exception_rejected", "normal", "Exception rejected",
        withDetail(field(request, "reference_number") + " was rejected",
                   field(request, "review_notes")),
        concat({{field(request, "requested_by_email")}, branchTeam(n, request)})));
  });
}

// --- stock ----------------------------------------------------------------------------------

void notifyAdjustmentCreated(const Notifier& n, const json& adjustment) {
  safely("notifyAdjustmentCreated", [&] {
    const std::string type = field(adjustment, "adjustment_type");
    // value() throws on anything but an object, hence the test. A missing quantity becomes null,
    // which quantityText turns into an empty string.
    const json quantity = adjustment.is_object() ? adjustment.value("quantity", json()) : json();
    // The branch id is stored with the row, but no team lookup follows, so the branch's users are
    // not addressed.
    const Subject s{"adjustment", "/adjustments", field(adjustment, "branch_id")};
    // The exact type "Increase" gives a plus and any other type the minus sign U+2212, not a
    // hyphen. An "Increase" of 5 kg reads "+5 kg" under the title "Stock increase". The quantity
    // is printed as stored, so a negative one would show two signs.
    n.notifyUsers(s.say("adjustment_created", "low", "Stock " + asciiLower(type),
                        field(adjustment, "branch_name") + ": " + field(adjustment, "name_en") +
                            " " + (type == "Increase" ? "+" : "\u2212") + quantityText(quantity) +
                            " " + field(adjustment, "unit") + " (" +
                            field(adjustment, "reference_number") + ")"));
  });
}

void notifyStockAlert(const Notifier& n, const std::string& branchId, const std::string& branchName,
                      const std::string& itemName, double currentStock, const std::string& unit) {
  safely("notifyStockAlert", [&] {
    // Built from the arguments because there is no record for an alert; the link opens the general
    // stock page.
    const Subject s{"stock", "/stock", branchId};
    // No threshold is checked and repeats are not held back, so the caller decides when stock is
    // low and how often to say so. Wrapping the double in JSON reuses quantityText: 3.0 reads "3"
    // and 2.5 reads "2.5".
    n.notifyUsers(s.say("stock_alert", "urgent", "Low stock alert",
                        branchName + ": " + itemName + " is low (" +
                            quantityText(json(currentStock)) + " " + unit + " remaining)"));
  });
}

}  // namespace harvella
