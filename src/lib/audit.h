// The audit log and revision records of what people did. Both writes happen
// after the action they describe and never fail it.
#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace harvella::api {
class Db;
}

namespace harvella {

struct AuditEntry {
  std::string module;
  std::string action;
  std::string entity_name;
  std::string entity_id;
  std::string reference_number;
  std::string branch_id;
  std::string branch_name;
  std::string branch_code;
  std::string old_value_summary;
  std::string new_value_summary;
  std::string notes;
};

// The row logAudit writes: identity, role and time come from the signed-in
// user (the session's profile) and the server clock, never from a form.
nlohmann::json auditRow(const nlohmann::json& user, const AuditEntry& e);

// Writes one audit row; logs "Audit log failed:" and returns normally on
// failure. Returns whether the row was written.
bool logAudit(api::Db& db, const nlohmann::json& user, const AuditEntry& e);

struct RevisionInput {
  std::string workflow;  // "order", "transfer", "waste", "exception"
  nlohmann::json record;
  std::string stage;
  std::string decision;
  std::string decision_reason;
  std::string before_status;
  std::string after_status;
  nlohmann::json line_diffs = nlohmann::json::array();
  nlohmann::json request_diffs = nlohmann::json::array();
};

struct RevisionResult {
  std::optional<std::string> id;  // nullopt when the write failed
  std::string summary;
  nlohmann::json totals;
  nlohmann::json line_diffs;
  nlohmann::json request_diffs;
};

nlohmann::json revisionRow(const nlohmann::json& user, const RevisionInput& in);
// Never raises; a failed write logs "recordRevisionDiff failed:".
RevisionResult recordRevisionDiff(api::Db& db, const nlohmann::json& user, const RevisionInput& in);

// The revision diffs of one record, newest first, read by its indexed
// `entity_id` (empty for an empty id). Storage failures raise api::DbError.
std::vector<nlohmann::json> revisionDiffsFor(api::Db& db, const std::string& entityId);

}  // namespace harvella
