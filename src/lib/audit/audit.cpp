/*
 * Builds the rows for the audit log and for revision records as plain JSON, without storing them.
 * The acting user is passed apart from the entry, so identity and role are never read from the
 * entry's fields. A revision row also gets its totals and summary computed here from the diffs, so
 * the stored text and numbers agree.
 */
#include "lib/audit/audit.h"

#include "base/clock.h"
#include "lib/audit/revisions.h"
#include "lib/people/permissions.h"

namespace harvella {

using nlohmann::json;

namespace {
// Reads a string or gives "" for anything else. The contains() check has to come first, because
// operator[] on a const JSON object requires the key to exist.
std::string text(const json& j, const char* key) {
  return j.is_object() && j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : "";
}
}  // namespace

json auditRow(const json& user, const AuditEntry& e) {
  // A user without an e-mail is logged as "system", in both the e-mail and the role.
  const bool hasUser = user.is_object() && !text(user, "email").empty();
  std::string name = text(user, "display_name");
  if (name.empty()) name = text(user, "full_name");
  auto role = hasUser ? getAppRole(user) : std::nullopt;
  return {{"user_email", hasUser ? text(user, "email") : "system"},
          {"user_full_name", name},
          {"user_role", role ? *role : "system"},
          {"module", e.module},
          {"action", e.action},
          {"entity_name", e.entity_name},
          {"entity_id", e.entity_id},
          {"reference_number", e.reference_number},
          {"branch_id", e.branch_id},
          {"branch_name", e.branch_name},
          {"branch_code", e.branch_code},
          {"old_value_summary", e.old_value_summary},
          {"new_value_summary", e.new_value_summary},
          {"notes", e.notes},
          {"action_at", toIsoUtc(now())}};
}

json revisionRow(const json& user, const RevisionInput& in) {
  const std::size_t requestCount = in.request_diffs.is_array() ? in.request_diffs.size() : 0;
  json totals = totalsFromLineDiffs(in.line_diffs, requestCount);
  // Needs the totals from the step above; the decision words the summary only when nothing
  // changed.
  const std::string summary = summaryText(totals, in.request_diffs, in.decision);
  const json& r = in.record;
  std::string branchId = text(r, "branch_id"), branchName = text(r, "branch_name");
  // Records without a `branch_id`, such as transfers with two ends, are filed under the sending
  // branch. Id and name switch together so that they never describe different branches.
  if (branchId.empty()) {
    branchId = text(r, "from_branch_id");
    branchName = text(r, "from_branch_name");
  }
  // Without a role the row stores "system", while the label is looked up with an empty role.
  auto role = getAppRole(user);
  json row = {{"workflow", in.workflow},
              {"entity_id", text(r, "id")},
              {"reference_number", text(r, "reference_number")},
              {"branch_id", branchId},
              {"branch_name", branchName},
              {"stage", in.stage},
              {"actor_email", text(user, "email")},
              {"actor_role", role ? *role : "system"},
              {"actor_role_label", roleShortLabel(role ? *role : "")},
              {"decision", in.decision},
              {"before_status", in.before_status},
              {"after_status", in.after_status},
              {"line_diffs", in.line_diffs},
              {"request_diffs", in.request_diffs},
              {"totals", totals},
              {"summary_text", summary}};
  // The key is left out when there is no reason, rather than stored as an empty string.
  if (!in.decision_reason.empty()) row["decision_reason"] = in.decision_reason;
  return row;
}

}  // namespace harvella
