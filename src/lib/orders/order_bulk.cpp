/*
 * Decides which orders belong in a user's fulfilment queue and turns one bulk action into a plan
 * for each order, without loading or writing anything. planBulkStep asks inFulfillmentQueue first,
 * then the status test that also offers the button, then a role test, and returns either a skip
 * reason or a patch. A finished plan holds the new events twice: alone in `events`, and appended
 * to the stored ones in the patch's `status_timeline`. The audit line and the result text are
 * built by separate calls, from the outcome the caller passes in.
 */
#include "lib/orders/order_bulk.h"

#include <algorithm>
#include <vector>

#include "base/text.h"
#include "lib/items/pack_units.h"
#include "lib/people/permissions.h"
#include "lib/workflow/step_plan.h"

namespace harvella {

using nlohmann::json;
namespace st = order_status;

namespace {

template <size_t N>
bool among(const std::array<std::string_view, N>& list, std::string_view s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

BulkPlan skipped(BulkSkip why, const std::string& from) {
  BulkPlan p;
  p.skip = why;
  p.fromStatus = from;
  return p;
}

std::string_view noteOf(BulkAction a) {
  return a == BulkAction::Approve ? "Bulk approve" : "Bulk mark_ready";
}

}  // namespace

bool queueShowsStoreOrders(const json& user) { return isStoreTeam(user) || isAreaManager(user); }

bool queueShowsKitchenOrders(const json& user) {
  return isCKTeam(user) || isAreaManager(user) || isStoreManager(user);
}

bool inFulfillmentQueue(const json& user, const json& order) {
  if (!order.is_object() || !among(FULFILLMENT_QUEUE_STATUSES, textField(order, "status")))
    return false;
  if (!canSeeBranch(user, textField(order, "branch_id"))) return false;
  // An order with a missing or unknown type counts as "ck" here, so it shows up on the kitchen
  // side of the queue.
  return fulfillmentRole(order) == "store" ? queueShowsStoreOrders(user)
                                           : queueShowsKitchenOrders(user);
}

std::optional<BulkAction> bulkActionFromKey(std::string_view key) {
  if (key == "approve") return BulkAction::Approve;
  if (key == "mark_ready") return BulkAction::MarkReady;
  return std::nullopt;
}

bool bulkApproveOffered(std::string_view s) {
  return s == st::kSubmitted || s == st::kPendingAreaManagerReview ||
         s == st::kPendingStoreManagerReview;
}

bool bulkMarkReadyOffered(std::string_view s) {
  return s == st::kApprovedByStoreManager || s == st::kApproved || s == st::kPreparing;
}

BulkPlan planBulkStep(BulkAction action, const json& user, const json& order, const json& branch,
                      const std::string& now) {
  // Read before the first test so that a skipped plan can still report the status the order was
  // found in.
  const std::string from = textField(order, "status");
  if (!inFulfillmentQueue(user, order)) return skipped(BulkSkip::NotInQueue, from);
  const bool offered =
      action == BulkAction::Approve ? bulkApproveOffered(from) : bulkMarkReadyOffered(from);
  // Being in the queue is not enough: "Out for Delivery" is listed there, yet neither action
  // starts from it, so it ends here as NoBulkStep.
  if (!offered) return skipped(BulkSkip::NoBulkStep, from);

  const bool v2 = isV2(order);
  std::string to;
  std::vector<std::string_view> eventStatuses;
  json stamps = json::object();
  const std::string email = textField(user, "email");
  if (action == BulkAction::Approve && from == st::kSubmitted) {
    // The legacy acknowledgement row; a v2 order is never stored as
    // "Submitted".
    if (v2) return skipped(BulkSkip::NoBulkStep, from);
    if (!isStoreManager(user) && !isAdmin(user)) return skipped(BulkSkip::NotAllowed, from);
    to = st::kApproved;
    eventStatuses = {st::kApproved};
  } else if (!v2) {
    // From here on the order is v2. The review predicates are false for legacy orders, so without
    // this branch such an order would be reported as NotAllowed instead of LegacyOrder.
    return skipped(BulkSkip::LegacyOrder, from);
  } else if (action == BulkAction::Approve && from == st::kPendingAreaManagerReview) {
    if (!canAreaManagerReview(user, order, branch)) return skipped(BulkSkip::NotAllowed, from);
    to = st::kPendingStoreManagerReview;
    // One approval leaves two events: the decision itself, then the stage the order now waits at.
    // The last event matches the stored status.
    eventStatuses = {st::kApprovedByAreaManager, st::kPendingStoreManagerReview};
    stamps = {{"area_manager_reviewed_by_email", email}, {"area_manager_reviewed_at", now}};
  } else if (action == BulkAction::Approve) {
    if (!canStoreManagerReview(user, order)) return skipped(BulkSkip::NotAllowed, from);
    to = st::kApprovedByStoreManager;
    eventStatuses = {st::kApprovedByStoreManager};
    stamps = {{"reviewed_by_email", email}, {"reviewed_at", now}};
  } else {
    // "Approved" is legacy only and was skipped above.
    if (from != st::kApprovedByStoreManager && from != st::kPreparing)
      return skipped(BulkSkip::NoBulkStep, from);
    // Asks for the team directly because canMarkReadyForPickup accepts "Preparing" alone, while
    // this step also starts from "Approved by Store Manager".
    if (!isFulfillmentTeam(user, order)) return skipped(BulkSkip::NotAllowed, from);
    to = st::kReadyForPickup;
    eventStatuses = {st::kReadyForPickup};
  }

  BulkPlan p;
  p.fromStatus = from;
  p.toStatus = to;
  for (auto s : eventStatuses)
    p.events.push_back(
        {{"status", s}, {"at", now}, {"by_email", email}, {"notes", noteOf(action)}});
  // The patch replaces the whole timeline, so the stored events have to be carried along: three
  // stored events and an area manager approval give five. A timeline that is not an array starts
  // again from empty.
  json timeline = fieldOf(order, "status_timeline");
  if (!timeline.is_array()) timeline = json::array();
  for (const auto& e : p.events) timeline.push_back(e);
  // Assigned first, because this replaces the whole patch object; the status and the timeline are
  // then added to it. For steps without reviewer fields it is an empty object.
  p.patch = stamps;
  p.patch["status"] = to;
  p.patch["status_timeline"] = std::move(timeline);
  return p;
}

AuditEntry bulkAuditEntry(BulkAction action, const json& order, const std::string& toStatus) {
  const bool approve = action == BulkAction::Approve;
  AuditEntry e = auditEntryOf(order, "fulfillment", "Order");
  e.action = approve ? "bulk_approve" : "bulk_mark_ready";
  e.new_value_summary = toStatus;
  e.notes =
      approve ? "Bulk approve via Fulfillment queue" : "Bulk mark_ready via Fulfillment queue";
  return e;
}

std::string bulkResultText(int updated, int skippedCount) {
  // With 3 updated and 1 skipped this gives "3 order(s) updated · 1 skipped"; the escaped bytes
  // are the middle dot in UTF-8.
  std::string text = std::to_string(updated) + " order(s) updated";
  if (skippedCount > 0) text += " \xC2\xB7 " + std::to_string(skippedCount) + " skipped";
  return text;
}

}  // namespace harvella
