/*
 * Decides who may act on a waste report by combining its stored status with the user's role and
 * branches. Predicates that take a report test its status first, so no role helps at the wrong
 * stage. Filing has no report yet, so those checks work from the user and a branch id.
 */
#include "lib/waste/waste_flow.h"

#include <algorithm>

#include "base/text.h"
#include "lib/items/pack_units.h"
#include "lib/nav/nav.h"
#include "lib/people/permissions.h"

namespace harvella::waste {

using nlohmann::json;

namespace {

std::string statusOf(const json& waste) { return textField(waste, "status"); }

// A report without a branch id matches no one, which leaves its review and driver assignment to
// administrators.
bool inBranch(const json& user, const json& waste) {
  const std::string branchId = textField(waste, "branch_id");
  if (branchId.empty()) return false;
  const auto ids = getAssignedBranchIds(user);
  return std::find(ids.begin(), ids.end(), branchId) != ids.end();
}

}  // namespace

std::string_view wasteStatus(std::string_view key) {
  for (const auto& s : WASTE_STATUSES)
    if (s.key == key) return s.status;
  return {};
}

bool isWasteReason(std::string_view reason) {
  return std::find(WASTE_REASONS.begin(), WASTE_REASONS.end(), reason) != WASTE_REASONS.end();
}

bool canReviewAsAreaManager(const json& user, const json& waste) {
  if (!waste.is_object() || statusOf(waste) != status::kPendingAM) return false;
  return isAdmin(user) || (isAreaManager(user) && inBranch(user, waste));
}

bool canAssignDriver(const json& user, const json& waste) {
  if (!waste.is_object() || !inGroup(NEEDS_DRIVER_STATUSES, statusOf(waste))) return false;
  if (isAdmin(user)) return true;
  return (isAreaManager(user) || isBranchUser(user)) && inBranch(user, waste);
}

bool canConfirmPickup(const json& user, const json& waste) {
  if (!waste.is_object() || statusOf(waste) != status::kDriverAssigned) return false;
  if (!isDriver(user)) return false;
  const std::string mine = lowerTrimmed(textField(user, "email"));
  // Without the empty check, a user and a report that both lack an e-mail would compare equal and
  // pass. Administrators get no bypass here.
  return !mine.empty() && mine == lowerTrimmed(textField(waste, "assigned_driver_email"));
}

bool canQualityReceive(const json& user, const json& waste) {
  if (!waste.is_object() || !inGroup(QUALITY_PENDING_STATUSES, statusOf(waste))) return false;
  return isQuality(user) && !isDriver(user);
}

bool canQualityReject(const json& user, const json& waste) {
  return canQualityReceive(user, waste);
}

bool isAreaManagerSubmittingForOwnBranch(const json& user, std::string_view branchId) {
  if (!isAreaManager(user) || branchId.empty()) return false;
  const auto ids = getAssignedBranchIds(user);
  return std::find(ids.begin(), ids.end(), branchId) != ids.end();
}

bool canSubmitWasteFor(const json& user, std::string_view branchId) {
  if (!getAppRole(user) || branchId.empty()) return false;
  if (!canOpenPage(user, page::kWaste)) return false;
  // An administrator who also passes isQuality may still file; one who passes isDriver may not.
  if (isDriver(user) || (isQuality(user) && !isAdmin(user))) return false;
  return canSeeBranch(user, branchId);
}

// Works on a copy, so the caller has to store the returned list.
json appendTimeline(const json& waste, json event, const std::string& at) {
  json timeline = fieldOf(waste, "status_timeline");
  if (!timeline.is_array()) timeline = json::array();
  if (!event.is_object()) event = json::object();
  // Needs the object check above, since a string key on an array or text throws. An `at` already
  // in the event is overwritten.
  event["at"] = at;
  timeline.push_back(std::move(event));
  return timeline;
}

}  // namespace harvella::waste
