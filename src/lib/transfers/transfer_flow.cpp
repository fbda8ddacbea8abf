/*
 * Decides who may take the next step on a transfer, and which stage and waiting text a user sees.
 * The permission checks refuse input that is not an object, then test the status where the step
 * depends on it, then the roles, whose order matters because the first match decides. deriveStage
 * asks these same checks, and waitingMessage matches the "waiting_" keys it builds, so a stage
 * renamed in one has to be renamed in the other.
 */
#include "lib/transfers/transfer_flow.h"

#include <algorithm>

#include "base/text.h"
#include "lib/people/permissions.h"

namespace harvella {

using nlohmann::json;
namespace ts = transfer_status;

namespace {

bool isUser(const json& user) { return user.is_object(); }

std::string statusOf(const json& transfer) { return textField(transfer, "status"); }

bool assignedTo(const json& user, const std::string& branchId) {
  // Without this test a transfer lacking a branch id would match an empty entry in the user's
  // list.
  if (branchId.empty()) return false;
  const auto ids = getAssignedBranchIds(user);
  return std::find(ids.begin(), ids.end(), branchId) != ids.end();
}

bool present(const json& record, std::string_view key) {
  if (!record.is_object()) return false;
  auto it = record.find(key);
  if (it == record.end() || it->is_null()) return false;
  return !(it->is_string() && it->get_ref<const std::string&>().empty());
}

}  // namespace

bool sameEmail(std::string_view a, std::string_view b) {
  const std::string x = lowerTrimmed(a), y = lowerTrimmed(b);
  // Two blank addresses must not match: otherwise a user without an email would pass as the
  // carrier of a transfer that has none assigned.
  return !x.empty() && x == y;
}

bool isV2Transfer(const json& transfer) { return textField(transfer, "flow_version") == "v2"; }

bool isFinishedTransfer(const json& transfer) {
  const std::string s = statusOf(transfer);
  return s == ts::kReceived || s == ts::kClosed;
}

bool stockMovedAlready(const json& transfer) { return present(transfer, "stock_moved_at"); }

bool canSelectDeliveryMethod(const json& user, const json& transfer, const json& fromBranch) {
  if (!isUser(user) || !transfer.is_object()) return false;
  const std::string s = statusOf(transfer);
  if (s != ts::kPendingDeliveryMethod && s != ts::kApprovedByAreaManager) return false;
  // Drivers are refused before the wider roles are tested, so a profile that counts as both gets
  // no access here.
  if (isDriver(user)) return false;
  if (isAdmin(user) || isOperationsManager(user)) return true;
  return isAreaManagerOfBranch(user, fromBranch);
}

bool canRunSourceBranchActions(const json& user, const json& transfer, const json& fromBranch) {
  if (!isUser(user) || !transfer.is_object()) return false;
  if (isDriver(user)) return false;
  if (isAdmin(user) || isOperationsManager(user)) return true;
  if (isAreaManagerOfBranch(user, fromBranch)) return true;
  // Takes the branch id from the transfer itself, so assigned staff pass even while `fromBranch`
  // is null.
  return assignedTo(user, textField(transfer, "from_branch_id"));
}

bool canConfirmPickup(const json& user, const json& transfer) {
  if (!isUser(user) || !transfer.is_object()) return false;
  // Tested before the delivery method, so an administrator passes even when no method or carrier
  // is set.
  if (isAdmin(user)) return true;
  const std::string method = textField(transfer, "delivery_method");
  const std::string email = textField(user, "email");
  if (method == delivery_method::kDriver)
    return sameEmail(email, textField(transfer, "assigned_driver_email"));
  if (method == delivery_method::kAreaManager)
    return sameEmail(email, textField(transfer, "assigned_area_manager_email"));
  return false;
}

bool canConfirmReceipt(const json& user, const json& transfer) {
  if (!isUser(user) || !transfer.is_object()) return false;
  const std::string s = statusOf(transfer);
  if (s != ts::kInTransit && s != ts::kPickedUp) return false;
  // The status alone is not enough: planConfirmPickup stamps this field together with "In
  // Transit", and a row without it has no recorded pickup to receive.
  if (!present(transfer, "sender_pickup_at")) return false;
  if (isAdmin(user) || isOperationsManager(user)) return true;
  // Comes after the administrator and operations manager test and before the branch test, so an
  // area manager is refused even when the destination is among their assigned branches.
  if (isDriver(user) || isAreaManager(user)) return false;
  return assignedTo(user, textField(transfer, "to_branch_id"));
}

bool canReviewTransfer(const json& user, const json& transfer, const json& fromBranch) {
  if (!isUser(user) || !transfer.is_object()) return false;
  if (statusOf(transfer) != ts::kPendingAreaManagerReview) return false;
  return isAdmin(user) || isAreaManagerOfBranch(user, fromBranch);
}

std::string deriveStage(const json& transfer, const json& user, const json& fromBranch) {
  if (!transfer.is_object()) return "";
  const std::string s = statusOf(transfer);
  // Names the stage for both sides of a step: "ready" for a user who may act, "waiting_ready" for
  // anyone else.
  auto pick = [](bool allowed, const char* stage) {
    return allowed ? std::string(stage) : std::string("waiting_") + stage;
  };
  if (s == ts::kApprovedByAreaManager || s == ts::kPendingDeliveryMethod)
    return pick(canSelectDeliveryMethod(user, transfer, fromBranch), "delivery_method");
  // A stage is named after the step to take next, not the status reached: "Driver Assigned" leads
  // to "preparing", and "Preparing" leads to "ready".
  if (s == ts::kAreaManagerAssigned || s == ts::kDriverAssigned)
    return pick(canRunSourceBranchActions(user, transfer, fromBranch), "preparing");
  if (s == ts::kPreparing)
    return pick(canRunSourceBranchActions(user, transfer, fromBranch), "ready");
  // canConfirmPickup does not look at the status, so this comparison is what ties the pickup stage
  // to "Ready for Pickup".
  if (s == ts::kReadyForPickup) return pick(canConfirmPickup(user, transfer), "pickup");
  if (s == ts::kPickedUp || s == ts::kInTransit)
    return pick(canConfirmReceipt(user, transfer), "receive");
  return "";
}

std::string waitingMessage(std::string_view stage, const json& transfer) {
  const std::string from = textField(transfer, "from_branch_name");
  if (stage == "waiting_preparing") return from + " hasn't started preparing yet.";
  if (stage == "waiting_ready")
    return from + " is preparing the load — they'll mark it ready soon.";
  // Any method other than "driver", a missing one included, gets the Area Manager text.
  if (stage == "waiting_pickup")
    return textField(transfer, "delivery_method") == delivery_method::kDriver
               ? "Waiting on the driver to pick up."
               : "Waiting on the Area Manager to pick up.";
  if (stage == "waiting_receive")
    return "Waiting on " + textField(transfer, "to_branch_name") + " to confirm receipt.";
  if (stage == "waiting_delivery_method")
    return "A delivery method is still to be chosen by the Area Manager of " + from +
           ", an Operations Manager or an Admin.";
  return "";
}

bool canViewTransfer(const json& user, const json& transfer) {
  if (!isUser(user) || !transfer.is_object()) return false;
  const std::string email = textField(user, "email");
  // Settles the answer for drivers: being assigned to one of the two branches does not open a
  // transfer to them.
  if (isDriver(user)) return sameEmail(email, textField(transfer, "assigned_driver_email"));
  if (!isBranchScoped(user)) return true;
  return assignedTo(user, textField(transfer, "from_branch_id")) ||
         assignedTo(user, textField(transfer, "to_branch_id")) ||
         sameEmail(email, textField(transfer, "assigned_area_manager_email"));
}

std::string carrierChip(const json& transfer) {
  const std::string method = textField(transfer, "delivery_method");
  if (method == delivery_method::kDriver) return "Driver delivers";
  if (method == delivery_method::kAreaManager) return "AM delivers";
  return "";
}

}  // namespace harvella
