// Store and kitchen orders: the status vocabularies and who may act on an
// order at its current status.
//
// Every order screen, the driver missions and the dashboards ask these
// predicates instead of testing roles themselves, and every order action asks
// the same predicate again on the stored order before it writes
// (workflow/order_actions.h). All functions are pure: `user` is the signed-in
// profile (lib/people/permissions.h), `order` an `orders` row and `branch` the
// order's `branches` row (null while not loaded), all as JSON. They read
// nothing else and never throw; anything that is not an object counts as
// missing.
#pragma once

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace harvella {

namespace order_status {
inline constexpr std::string_view kDraft = "Draft";
inline constexpr std::string_view kSubmitted = "Submitted";
inline constexpr std::string_view kPendingAreaManagerReview = "Pending Area Manager Review";
inline constexpr std::string_view kRejectedByAreaManager = "Rejected by Area Manager";
inline constexpr std::string_view kApprovedByAreaManager = "Approved by Area Manager";
inline constexpr std::string_view kPendingStoreManagerReview = "Pending Store Manager Review";
inline constexpr std::string_view kRejectedByStoreManager = "Rejected by Store Manager";
inline constexpr std::string_view kApprovedByStoreManager = "Approved by Store Manager";
inline constexpr std::string_view kDriverAssigned = "Driver Assigned";
inline constexpr std::string_view kPreparing = "Preparing";
inline constexpr std::string_view kReadyForPickup = "Ready for Pickup";
inline constexpr std::string_view kPickedUpByDriver = "Picked Up by Driver";
inline constexpr std::string_view kOutForDelivery = "Out for Delivery";
inline constexpr std::string_view kDeliveredToBranch = "Delivered to Branch";
inline constexpr std::string_view kReceivedByBranch = "Received by Branch";
inline constexpr std::string_view kClosed = "Closed";
// The legacy flow's own statuses.
inline constexpr std::string_view kReceivedByStoreTeam = "Received by Store Team";
inline constexpr std::string_view kApproved = "Approved";
inline constexpr std::string_view kPartiallyApproved = "Partially Approved";
inline constexpr std::string_view kReadyForDispatch = "Ready for Dispatch";
inline constexpr std::string_view kDispatched = "Dispatched";
inline constexpr std::string_view kReceived = "Received";
// Timeline-only events.
inline constexpr std::string_view kDriverAccepted = "Driver Accepted";
inline constexpr std::string_view kDriverReassignedAt = "Driver re-assigned at ";
}  // namespace order_status

namespace order_type {
inline constexpr std::string_view kStore = "Store Order";
inline constexpr std::string_view kCentralKitchen = "Central Kitchen Order";
}  // namespace order_type

// The current flow ("v2"), in canonical order.
inline constexpr std::array<std::string_view, 16> V2_STATUSES = {
    order_status::kDraft,
    order_status::kSubmitted,
    order_status::kPendingAreaManagerReview,
    order_status::kRejectedByAreaManager,
    order_status::kApprovedByAreaManager,
    order_status::kPendingStoreManagerReview,
    order_status::kRejectedByStoreManager,
    order_status::kApprovedByStoreManager,
    order_status::kDriverAssigned,
    order_status::kPreparing,
    order_status::kReadyForPickup,
    order_status::kPickedUpByDriver,
    order_status::kOutForDelivery,
    order_status::kDeliveredToBranch,
    order_status::kReceivedByBranch,
    order_status::kClosed,
};

// The legacy flow that older orders still follow.
inline constexpr std::array<std::string_view, 10> V1_STATUSES = {
    order_status::kDraft,
    order_status::kSubmitted,
    order_status::kReceivedByStoreTeam,
    order_status::kPreparing,
    order_status::kApproved,
    order_status::kPartiallyApproved,
    order_status::kReadyForDispatch,
    order_status::kDispatched,
    order_status::kReceived,
    order_status::kClosed,
};

// The v2 list, then the v1 statuses it lacks: what the order lists filter by.
inline constexpr std::array<std::string_view, 22> ALL_STATUSES = {
    order_status::kDraft,
    order_status::kSubmitted,
    order_status::kPendingAreaManagerReview,
    order_status::kRejectedByAreaManager,
    order_status::kApprovedByAreaManager,
    order_status::kPendingStoreManagerReview,
    order_status::kRejectedByStoreManager,
    order_status::kApprovedByStoreManager,
    order_status::kDriverAssigned,
    order_status::kPreparing,
    order_status::kReadyForPickup,
    order_status::kPickedUpByDriver,
    order_status::kOutForDelivery,
    order_status::kDeliveredToBranch,
    order_status::kReceivedByBranch,
    order_status::kClosed,
    order_status::kReceivedByStoreTeam,
    order_status::kApproved,
    order_status::kPartiallyApproved,
    order_status::kReadyForDispatch,
    order_status::kDispatched,
    order_status::kReceived,
};

// In transit with the branch as the next actor. The receipt step and the
// "awaiting the branch" hint key off this one list.
inline constexpr std::array<std::string_view, 3> BRANCH_RECEIPT_STATUSES = {
    order_status::kPickedUpByDriver,
    order_status::kOutForDelivery,
    order_status::kDeliveredToBranch,
};

// True when the status is one of BRANCH_RECEIPT_STATUSES.
bool isBranchReceiptStatus(std::string_view status);

// `flow_version` is "v2"; false for a missing order.
bool isV2(const nlohmann::json& order);

// "store" for a "Store Order", "ck" for any other `order_type` (a missing one
// included).
std::string_view fulfillmentRole(const nlohmann::json& order);

// The warehouse-side approver: administrators; store managers on both order
// types; central-kitchen managers on kitchen orders.
bool isFulfillmentManager(const nlohmann::json& user, const nlohmann::json& order);

// Anyone on the fulfilment side: the store team (administrators, store
// manager and staff) on both types; the central-kitchen team on kitchen
// orders.
bool isFulfillmentTeam(const nlohmann::json& user, const nlohmann::json& order);

// The stage predicates. Each is false for a legacy order and false unless the
// order's status is the one its step starts from.
//
// "Pending Area Manager Review": an administrator (even without the branch
// record); else an area manager of the given branch (isAreaManagerOfBranch).
bool canAreaManagerReview(const nlohmann::json& user, const nlohmann::json& order,
                          const nlohmann::json& branch);
// "Pending Store Manager Review": isFulfillmentManager.
bool canStoreManagerReview(const nlohmann::json& user, const nlohmann::json& order);
// "Approved by Store Manager", "Driver Assigned", "Preparing" or "Ready for
// Pickup": isFulfillmentManager. The driver can change until pickup.
bool canAssignDriver(const nlohmann::json& user, const nlohmann::json& order);
// "Driver Assigned": isFulfillmentTeam.
bool canMarkPreparing(const nlohmann::json& user, const nlohmann::json& order);
// "Preparing": isFulfillmentTeam.
bool canMarkReadyForPickup(const nlohmann::json& user, const nlohmann::json& order);
// "Ready for Pickup": an administrator; else the driver whose e-mail is the
// order's `assigned_driver_email` (compared without case; an empty one
// matches nobody).
bool canDriverPickup(const nlohmann::json& user, const nlohmann::json& order);
// "Picked Up by Driver": as canDriverPickup.
bool canDriverMarkOutForDelivery(const nlohmann::json& user, const nlohmann::json& order);
// "Picked Up by Driver" or "Out for Delivery": administrators only (an
// override; the branch's receipt is what ends the transit).
bool canDriverMarkDelivered(const nlohmann::json& user, const nlohmann::json& order);
// Any of BRANCH_RECEIPT_STATUSES: an administrator; else a branch manager or
// staff member who can see the order's branch.
bool canBranchConfirmReceipt(const nlohmann::json& user, const nlohmann::json& order);

// A v2 order in one of BRANCH_RECEIPT_STATUSES, whoever looks at it.
bool isAwaitingBranchReceipt(const nlohmann::json& order);

// The key of the first step the user may take now, tested in this order:
// "area_manager_review", "store_manager_review", "assign_driver",
// "mark_preparing", "mark_ready", "driver_pickup", "driver_deliver",
// "branch_receipt"; nullopt when none. Out for delivery is optional and never
// awaited.
std::optional<std::string_view> awaitingActionFor(const nlohmann::json& user,
                                                  const nlohmann::json& order,
                                                  const nlohmann::json& branch);

// The most current approved quantity of a line: `approved_qty` when it is
// neither null, missing nor empty text, else `area_manager_qty` by the same
// test, else `requested_qty`; each as a number (0 when not one). 0 counts as
// a value. The receipt's default received quantity.
double effectiveOrderQty(const nlohmann::json& line);

// Whether a stage has set the line's quantity `key`: neither null, missing
// nor empty text.
bool hasLineQty(const nlohmann::json& line, std::string_view key);
// The stage that added the line; "branch" for the lines the branch ordered.
std::string lineOriginStage(const nlohmann::json& line);

// The legacy warehouse steps, open to the store team on store orders and to
// the central-kitchen team on kitchen orders, each at its own status:
// "Submitted" (acknowledge), "Received by Store Team" (start preparing),
// "Approved" or "Partially Approved" (ready for dispatch), "Ready for
// Dispatch" (dispatch). False for a v2 order.
bool canLegacyAcknowledge(const nlohmann::json& user, const nlohmann::json& order);
bool canLegacyStartPreparing(const nlohmann::json& user, const nlohmann::json& order);
bool canLegacyMarkReadyForDispatch(const nlohmann::json& user, const nlohmann::json& order);
bool canLegacyDispatch(const nlohmann::json& user, const nlohmann::json& order);
// A legacy order in "Dispatched": a branch manager or staff member who can
// see the order's branch.
bool canLegacyConfirmReceipt(const nlohmann::json& user, const nlohmann::json& order);

}  // namespace harvella
