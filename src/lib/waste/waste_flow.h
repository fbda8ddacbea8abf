// Waste reports: the status vocabulary, the status groups and who may act on
// a report at its current status.
//
// The waste screens, the driver missions and the dashboards ask these
// predicates instead of testing roles themselves, and every waste action asks
// the same predicate again on the stored report before it writes
// (workflow/waste_actions.h). All functions are pure: `user` is the signed-in
// profile (lib/people/permissions.h) and `waste` a `waste` row, both as JSON. They
// never throw; anything that is not an object counts as missing.
#pragma once

#include <array>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace harvella::waste {

namespace status {
inline constexpr std::string_view kDraft = "Draft";
inline constexpr std::string_view kPendingAM = "Pending Area Manager Review";
inline constexpr std::string_view kApprovedByAM = "Approved by Area Manager";
inline constexpr std::string_view kRejectedByAM = "Rejected by Area Manager";
inline constexpr std::string_view kDriverAssigned = "Driver Assigned";
inline constexpr std::string_view kReadyForPickup = "Ready for Pickup";
inline constexpr std::string_view kPickedUp = "Picked Up by Driver";
inline constexpr std::string_view kReceivedByQuality = "Received by Quality";
inline constexpr std::string_view kRejectedByQuality = "Rejected by Quality";
inline constexpr std::string_view kClosed = "Closed";
// Older rows only.
inline constexpr std::string_view kLegacyPendingDriver = "Pending Driver Assignment";
inline constexpr std::string_view kLegacyPendingQuality = "Pending Quality Review";
inline constexpr std::string_view kLegacySubmittedToQuality = "Submitted to Quality";
inline constexpr std::string_view kLegacyApproved = "Approved";
}  // namespace status

struct WasteStatus {
  std::string_view key;
  std::string_view status;
  bool written;  // whether the current screens write it
};

// Every status a report may hold, by key, in the order of the workflow.
inline constexpr std::array<WasteStatus, 14> WASTE_STATUSES = {{
    {"draft", status::kDraft, false},
    {"pendingAM", status::kPendingAM, true},
    {"approvedByAM", status::kApprovedByAM, true},
    {"rejectedByAM", status::kRejectedByAM, true},
    {"driverAssigned", status::kDriverAssigned, true},
    {"readyForPickup", status::kReadyForPickup, false},
    {"pickedUp", status::kPickedUp, true},
    {"receivedByQuality", status::kReceivedByQuality, false},
    {"rejectedByQuality", status::kRejectedByQuality, true},
    {"closed", status::kClosed, true},
    {"legacyPendingDriver", status::kLegacyPendingDriver, false},
    {"legacyPendingQuality", status::kLegacyPendingQuality, false},
    {"legacySubmittedToQuality", status::kLegacySubmittedToQuality, false},
    {"legacyApproved", status::kLegacyApproved, false},
}};

// The status text of a key; empty for an unknown key.
std::string_view wasteStatus(std::string_view key);

// Reports still moving ("Received by Quality" is not: it passes straight on
// to "Closed").
inline constexpr std::array<std::string_view, 8> ACTIVE_WASTE_STATUSES = {
    status::kPendingAM,
    status::kApprovedByAM,
    status::kDriverAssigned,
    status::kReadyForPickup,
    status::kPickedUp,
    status::kLegacyPendingDriver,
    status::kLegacyPendingQuality,
    status::kLegacySubmittedToQuality};
inline constexpr std::array<std::string_view, 2> NEEDS_DRIVER_STATUSES = {
    status::kApprovedByAM, status::kLegacyPendingDriver};
inline constexpr std::array<std::string_view, 2> AWAITING_HANDOVER_STATUSES = {
    status::kDriverAssigned, status::kReadyForPickup};
inline constexpr std::array<std::string_view, 3> DRIVER_ACTIVE_STATUSES = {
    status::kDriverAssigned, status::kReadyForPickup, status::kPickedUp};
inline constexpr std::array<std::string_view, 3> QUALITY_PENDING_STATUSES = {
    status::kPickedUp, status::kLegacyPendingQuality, status::kLegacySubmittedToQuality};
inline constexpr std::array<std::string_view, 4> TERMINAL_WASTE_STATUSES = {
    status::kClosed, status::kRejectedByAM, status::kRejectedByQuality, status::kLegacyApproved};

template <size_t N>
bool inGroup(const std::array<std::string_view, N>& group, std::string_view s) {
  for (auto g : group)
    if (g == s) return true;
  return false;
}

// The reasons a line may give, as stored.
inline constexpr std::array<std::string_view, 5> WASTE_REASONS = {
    "Expired", "Damaged", "Wrong storage", "Returned by customer", "Production defect"};
bool isWasteReason(std::string_view reason);

// The area manager's review: the report awaits it and the user is an
// administrator, or an area manager assigned to the report's branch.
bool canReviewAsAreaManager(const nlohmann::json& user, const nlohmann::json& waste);
// The report needs a driver and the user is an administrator, or is assigned
// to the branch as an area manager, branch manager or branch staff.
bool canAssignDriver(const nlohmann::json& user, const nlohmann::json& waste);
// The pickup at the branch: the user is a driver, the report's assigned
// driver (e-mails compared without regard to case), and it is "Driver
// Assigned".
bool canConfirmPickup(const nlohmann::json& user, const nlohmann::json& waste);
// The quality team's decision (approve or reject): the report is with the
// quality team and the user passes isQuality. Drivers never pass.
bool canQualityReceive(const nlohmann::json& user, const nlohmann::json& waste);
bool canQualityReject(const nlohmann::json& user, const nlohmann::json& waste);
// An area manager reporting for one of their own branches: the report skips
// the review.
bool isAreaManagerSubmittingForOwnBranch(const nlohmann::json& user, std::string_view branchId);
// Whether the user may file a report for the branch: they see the branch and
// are neither a driver nor a (non-administrator) member of the quality team.
bool canSubmitWasteFor(const nlohmann::json& user, std::string_view branchId);

// The report's `status_timeline` (an empty list when it has none) followed by
// `event` with `at` set to the given time.
nlohmann::json appendTimeline(const nlohmann::json& waste, nlohmann::json event,
                              const std::string& at);

}  // namespace harvella::waste
