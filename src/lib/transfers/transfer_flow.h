// Branch-to-branch transfers: the statuses and who may act on a transfer at
// its current status.
//
// The transfer screens ask these predicates instead of testing roles, and
// every transfer action asks the same predicate again on the stored transfer
// before it writes (workflow/transfer_actions.h). All functions are pure:
// `user` is the signed-in profile (lib/people/permissions.h), `transfer` a
// `transfers` row and `fromBranch` the source's `branches` row (null while not
// loaded), all as JSON. Anything that is not an object counts as missing.
#pragma once

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace harvella {

namespace transfer_status {
inline constexpr std::string_view kPendingAreaManagerReview = "Pending Area Manager Review";
inline constexpr std::string_view kRejectedByAreaManager = "Rejected by Area Manager";
inline constexpr std::string_view kApprovedByAreaManager = "Approved by Area Manager";
inline constexpr std::string_view kPendingDeliveryMethod = "Pending Delivery Method";
inline constexpr std::string_view kAreaManagerAssigned = "Area Manager Assigned";
inline constexpr std::string_view kDriverAssigned = "Driver Assigned";
inline constexpr std::string_view kPreparing = "Preparing";
inline constexpr std::string_view kReadyForPickup = "Ready for Pickup";
inline constexpr std::string_view kPickedUp = "Picked Up";
inline constexpr std::string_view kInTransit = "In Transit";
inline constexpr std::string_view kReceivedByDestination = "Received by Destination Branch";
inline constexpr std::string_view kClosed = "Closed";
// Older rows.
inline constexpr std::string_view kSubmitted = "Submitted";
inline constexpr std::string_view kReceived = "Received";
}  // namespace transfer_status

namespace delivery_method {
inline constexpr std::string_view kAreaManager = "area_manager";
inline constexpr std::string_view kDriver = "driver";
}  // namespace delivery_method

// Everything after approval that needs operational handling.
inline constexpr std::array<std::string_view, 8> TRANSFER_OPERATIONAL_STATUSES = {
    transfer_status::kPendingDeliveryMethod,
    transfer_status::kAreaManagerAssigned,
    transfer_status::kDriverAssigned,
    transfer_status::kPreparing,
    transfer_status::kReadyForPickup,
    transfer_status::kPickedUp,
    transfer_status::kInTransit,
    transfer_status::kReceivedByDestination,
};

// The statuses preparation may start from.
inline constexpr std::array<std::string_view, 2> PREPARING_GATE = {
    transfer_status::kAreaManagerAssigned,
    transfer_status::kDriverAssigned,
};

// The statuses a transfer is stored with by this workflow, in route order:
// the list's status tabs.
inline constexpr std::array<std::string_view, 9> TRANSFER_STORED_STATUSES = {
    transfer_status::kPendingAreaManagerReview,
    transfer_status::kPendingDeliveryMethod,
    transfer_status::kAreaManagerAssigned,
    transfer_status::kDriverAssigned,
    transfer_status::kPreparing,
    transfer_status::kReadyForPickup,
    transfer_status::kInTransit,
    transfer_status::kClosed,
    transfer_status::kRejectedByAreaManager,
};

// `flow_version` is "v2"; false for a missing transfer. Legacy rows take no
// action.
bool isV2Transfer(const nlohmann::json& transfer);

// "Received" and "Closed": the finished states of read-only views.
bool isFinishedTransfer(const nlohmann::json& transfer);

// True when `stock_moved_at` is set (not null, not empty text).
bool stockMovedAlready(const nlohmann::json& transfer);

// "Pending Delivery Method" or "Approved by Area Manager"; then an
// administrator, an operations manager or an area manager of the source.
// Never a driver, never branch staff.
bool canSelectDeliveryMethod(const nlohmann::json& user, const nlohmann::json& transfer,
                             const nlohmann::json& fromBranch);

// An administrator, an operations manager or an area manager of the source;
// otherwise a user assigned to the source branch. Never a driver. Status is
// not looked at: the steps add their own.
bool canRunSourceBranchActions(const nlohmann::json& user, const nlohmann::json& transfer,
                               const nlohmann::json& fromBranch);

// An administrator; else the named carrier (`assigned_driver_email` for
// method "driver", `assigned_area_manager_email` for "area_manager"),
// compared without case. Status is not looked at.
bool canConfirmPickup(const nlohmann::json& user, const nlohmann::json& transfer);

// "In Transit" or "Picked Up" with `sender_pickup_at` set; then an
// administrator or operations manager, or a user assigned to the destination
// who is neither a driver nor an area manager.
bool canConfirmReceipt(const nlohmann::json& user, const nlohmann::json& transfer);

// "Pending Area Manager Review" and an administrator or an area manager of
// the source. Operations managers do not review.
bool canReviewTransfer(const nlohmann::json& user, const nlohmann::json& transfer,
                       const nlohmann::json& fromBranch);

// The action card of the detail screen: "delivery_method", "preparing",
// "ready", "pickup", "receive", their "waiting_…" forms, or "" when the
// status has none (review, rejected, closed, legacy).
std::string deriveStage(const nlohmann::json& transfer, const nlohmann::json& user,
                        const nlohmann::json& fromBranch);

// The "Next step" text of a waiting stage; "" for any other stage.
std::string waitingMessage(std::string_view stage, const nlohmann::json& transfer);

// Who may open a transfer (the list shows the same rows): a driver the loads
// they are named for; a branch-scoped user transfers from or to one of their
// branches, plus the loads they carry as area manager; everyone else all.
bool canViewTransfer(const nlohmann::json& user, const nlohmann::json& transfer);

// "Driver delivers" / "AM delivers" once a carrier is chosen, else "".
std::string carrierChip(const nlohmann::json& transfer);

// True when `email` equals the other, ignoring case and surrounding blanks;
// false when either is blank.
bool sameEmail(std::string_view a, std::string_view b);

}  // namespace harvella
