/*
 * Answers who may act on an order at its present status, from the JSON of the user, the order and
 * its branch alone. A stage predicate joins two tests: flow and status, through v2At, legacyAt or
 * isAwaitingBranchReceipt, and then the user's role. Both flows use names such as "Submitted" and
 * "Preparing", so the flow test is what keeps a legacy order out of the v2 steps and the other way
 * round. awaitingActionFor runs the v2 predicates in a fixed order and reports the first that
 * holds.
 */
#include "lib/orders/order_flow.h"

#include <algorithm>
#include <initializer_list>

#include "base/text.h"
#include "lib/items/pack_units.h"
#include "lib/people/permissions.h"

namespace harvella {

using nlohmann::json;

namespace {

std::string statusOf(const json& order) { return textField(order, "status"); }

bool statusIsOneOf(const json& order, std::initializer_list<std::string_view> statuses) {
  const std::string s = statusOf(order);
  return std::find(statuses.begin(), statuses.end(), s) != statuses.end();
}

// A v2 order at one of the statuses.
bool v2At(const json& order, std::initializer_list<std::string_view> statuses) {
  return isV2(order) && statusIsOneOf(order, statuses);
}

bool legacyAt(const json& order, std::initializer_list<std::string_view> statuses) {
  // isV2 is false for a missing order as well, so the object test is needed to keep a missing
  // order from counting as a legacy one.
  return order.is_object() && !isV2(order) && statusIsOneOf(order, statuses);
}

bool isAssignedDriver(const json& user, const json& order) {
  if (!isDriver(user)) return false;
  const std::string mine = lowerTrimmed(textField(user, "email"));
  // Without the empty test, a driver profile that has no e-mail would match an order that has no
  // driver yet, since both sides would be empty text.
  return !mine.empty() && mine == lowerTrimmed(textField(order, "assigned_driver_email"));
}

// The legacy warehouse team of the order's type.
bool isLegacyWarehouseTeam(const json& user, const json& order) {
  // Stricter than isFulfillmentTeam: on a kitchen order, belonging to the store team does not
  // count here.
  return fulfillmentRole(order) == "store" ? isStoreTeam(user) : isCKTeam(user);
}

bool isBranchUserOf(const json& user, const json& order) {
  return isBranchUser(user) && canSeeBranch(user, textField(order, "branch_id"));
}

}  // namespace

bool hasLineQty(const json& line, std::string_view key) {
  const json& v = fieldOf(line, key);
  if (v.is_null()) return false;
  // Blank text counts as unset, but the number 0 and other text count as set. A stage that
  // deliberately put a line at 0 is therefore told apart from one that has not touched it.
  if (v.is_string()) return !trimView(v.get_ref<const std::string&>()).empty();
  return true;
}

std::string lineOriginStage(const json& line) {
  const std::string o = textField(line, "line_origin_stage");
  // A line with no stored stage is taken as ordered by the branch, so the review stages treat it
  // as someone else's line and not as one of their own additions.
  return o.empty() ? "branch" : o;
}

bool isBranchReceiptStatus(std::string_view status) {
  return std::find(BRANCH_RECEIPT_STATUSES.begin(), BRANCH_RECEIPT_STATUSES.end(), status) !=
         BRANCH_RECEIPT_STATUSES.end();
}

bool isV2(const json& order) { return textField(order, "flow_version") == "v2"; }

std::string_view fulfillmentRole(const json& order) {
  return textField(order, "order_type") == order_type::kStore ? "store" : "ck";
}

bool isFulfillmentManager(const json& user, const json& order) {
  if (isAdmin(user) || isStoreManager(user)) return true;
  return fulfillmentRole(order) == "ck" && isCKManager(user);
}

bool isFulfillmentTeam(const json& user, const json& order) {
  if (isStoreTeam(user)) return true;
  return fulfillmentRole(order) == "ck" && isCKTeam(user);
}

bool canAreaManagerReview(const json& user, const json& order, const json& branch) {
  // The status is tested before the role, so an administrator is refused too once the order has
  // left this stage.
  if (!v2At(order, {order_status::kPendingAreaManagerReview})) return false;
  return isAdmin(user) || isAreaManagerOfBranch(user, branch);
}

bool canStoreManagerReview(const json& user, const json& order) {
  return v2At(order, {order_status::kPendingStoreManagerReview}) &&
         isFulfillmentManager(user, order);
}

bool canAssignDriver(const json& user, const json& order) {
  return v2At(order, {order_status::kApprovedByStoreManager, order_status::kDriverAssigned,
                      order_status::kPreparing, order_status::kReadyForPickup}) &&
         isFulfillmentManager(user, order);
}

bool canMarkPreparing(const json& user, const json& order) {
  return v2At(order, {order_status::kDriverAssigned}) && isFulfillmentTeam(user, order);
}

bool canMarkReadyForPickup(const json& user, const json& order) {
  return v2At(order, {order_status::kPreparing}) && isFulfillmentTeam(user, order);
}

bool canDriverPickup(const json& user, const json& order) {
  return v2At(order, {order_status::kReadyForPickup}) &&
         (isAdmin(user) || isAssignedDriver(user, order));
}

bool canDriverMarkOutForDelivery(const json& user, const json& order) {
  return v2At(order, {order_status::kPickedUpByDriver}) &&
         (isAdmin(user) || isAssignedDriver(user, order));
}

bool canDriverMarkDelivered(const json& user, const json& order) {
  return v2At(order, {order_status::kPickedUpByDriver, order_status::kOutForDelivery}) &&
         isAdmin(user);
}

bool canBranchConfirmReceipt(const json& user, const json& order) {
  return isAwaitingBranchReceipt(order) && (isAdmin(user) || isBranchUserOf(user, order));
}

bool isAwaitingBranchReceipt(const json& order) {
  // Both canBranchConfirmReceipt and the waiting hint rest on this test, so a status added to
  // BRANCH_RECEIPT_STATUSES reaches both.
  return isV2(order) && isBranchReceiptStatus(statusOf(order));
}

std::optional<std::string_view> awaitingActionFor(const json& user, const json& order,
                                                  const json& branch) {
  // The order of the tests decides when several hold. At "Preparing" a store manager passes both
  // canAssignDriver and canMarkReadyForPickup and gets "assign_driver", while store staff fail the
  // manager test and get "mark_ready". An administrator gets "driver_deliver" at "Picked Up by
  // Driver", and "branch_receipt" at "Delivered to Branch".
  if (canAreaManagerReview(user, order, branch)) return "area_manager_review";
  if (canStoreManagerReview(user, order)) return "store_manager_review";
  if (canAssignDriver(user, order)) return "assign_driver";
  if (canMarkPreparing(user, order)) return "mark_preparing";
  if (canMarkReadyForPickup(user, order)) return "mark_ready";
  if (canDriverPickup(user, order)) return "driver_pickup";
  if (canDriverMarkDelivered(user, order)) return "driver_deliver";
  if (canBranchConfirmReceipt(user, order)) return "branch_receipt";
  return std::nullopt;
}

double effectiveOrderQty(const json& line) {
  // The latest stage that set a value wins, zero included: requested 10, area manager 8 and
  // approved 0 gives 0, while a blank approved quantity gives 8.
  if (hasLineQty(line, "approved_qty")) return numberOr0(fieldOf(line, "approved_qty"));
  if (hasLineQty(line, "area_manager_qty")) return numberOr0(fieldOf(line, "area_manager_qty"));
  return numberOr0(fieldOf(line, "requested_qty"));
}

bool canLegacyAcknowledge(const json& user, const json& order) {
  return legacyAt(order, {order_status::kSubmitted}) && isLegacyWarehouseTeam(user, order);
}

bool canLegacyStartPreparing(const json& user, const json& order) {
  return legacyAt(order, {order_status::kReceivedByStoreTeam}) &&
         isLegacyWarehouseTeam(user, order);
}

bool canLegacyMarkReadyForDispatch(const json& user, const json& order) {
  return legacyAt(order, {order_status::kApproved, order_status::kPartiallyApproved}) &&
         isLegacyWarehouseTeam(user, order);
}

bool canLegacyDispatch(const json& user, const json& order) {
  return legacyAt(order, {order_status::kReadyForDispatch}) && isLegacyWarehouseTeam(user, order);
}

bool canLegacyConfirmReceipt(const json& user, const json& order) {
  // Has no administrator clause of its own, unlike canBranchConfirmReceipt for the v2 flow.
  return legacyAt(order, {order_status::kDispatched}) && isBranchUserOf(user, order);
}

}  // namespace harvella
