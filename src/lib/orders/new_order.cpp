/*
 * Builds the JSON record of a newly submitted order and a one-line summary of it. The
 * byAreaManager flag decides whether the order starts at the area manager's review or skips to the
 * store manager's. The record and the summary each take that flag separately, so callers must pass
 * both the same value or the text will contradict the status.
 */
#include "lib/orders/new_order.h"

#include <algorithm>

#include "base/text.h"
#include "lib/items/pack_units.h"
#include "lib/people/permissions.h"

namespace harvella {

using nlohmann::json;

namespace {

// Statuses and timeline events of a new order.
constexpr const char* kDraft = "Draft";
constexpr const char* kSubmitted = "Submitted";
constexpr const char* kPendingAreaManager = "Pending Area Manager Review";
constexpr const char* kApprovedByAreaManager = "Approved by Area Manager";
constexpr const char* kPendingStoreManager = "Pending Store Manager Review";
constexpr const char* kAutoApproved = "Auto-approved (submitted by Area Manager)";

json timelineEvent(const std::string& status, const std::string& at, const std::string& email,
                   const std::string& branchId) {
  return {{"status", status}, {"at", at}, {"by_email", email}, {"by_branch_id", branchId}};
}

}  // namespace

bool isOwnBranchOfAreaManager(const json& user, const std::string& branchId) {
  if (!isAreaManager(user)) return false;
  const auto allowed = allowedBranchIds(user);
  // No list at all means no branch restriction, while an empty list matches no branch.
  return !allowed || std::find(allowed->begin(), allowed->end(), branchId) != allowed->end();
}

json newOrderRecord(const OrderKind& kind, const json& branch, const json& user,
                    const OrderGate& gate, json lines, const std::string& notes,
                    const std::string& reference, const std::string& at, bool byAreaManager) {
  const std::string branchId = textField(branch, "id");
  const std::string email = textField(user, "email");
  // Every event carries the same time, so only the array order tells the sequence. A normal order
  // gets three entries, ending in the area manager's review; an auto-approved one gets four, with
  // the approval third.
  json timeline = json::array(
      {timelineEvent(kDraft, at, email, branchId), timelineEvent(kSubmitted, at, email, branchId)});
  if (byAreaManager) {
    json approved = timelineEvent(kApprovedByAreaManager, at, email, branchId);
    approved["notes"] = kAutoApproved;
    timeline.push_back(approved);
  }
  // One value feeds both the last timeline entry and the order's status, which keeps the two in
  // agreement.
  const char* status = byAreaManager ? kPendingStoreManager : kPendingAreaManager;
  timeline.push_back(timelineEvent(status, at, email, branchId));
  json order = {{"reference_number", reference},
                {"order_type", std::string(kind.orderType)},
                {"flow_version", "v2"},
                {"branch_id", branchId},
                {"branch_code", textField(branch, "code")},
                {"branch_name", textField(branch, "name")},
                {"requested_date", gate.today},
                {"delivery_date", gate.tomorrow},
                {"status", status},
                {"lines", std::move(lines)},
                {"submitted_by_email", email},
                {"submitted_at", at},
                {"branch_notes", notes},
                {"is_exception", gate.usesException},
                {"status_timeline", std::move(timeline)}};
  // These keys exist only on auto-approved orders; on others they are absent rather than null. The
  // submitter is also recorded as the reviewer, at the submission time.
  if (byAreaManager) {
    order["area_manager_reviewed_by_email"] = email;
    order["area_manager_reviewed_at"] = at;
    order["area_manager_notes"] = kAutoApproved;
  }
  return order;
}

std::string submissionSummary(const json& order, bool byAreaManager) {
  // Counts entries, not quantities: two lines of ten packs each give "2 line(s)".
  const size_t n = fieldOf(order, "lines").size();
  return std::to_string(n) + " line(s), delivery " + textField(order, "delivery_date") +
         (byAreaManager ? " → Store Manager (auto-approved by AM)" : " → Area Manager");
}

}  // namespace harvella
