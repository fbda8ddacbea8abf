// The rows of the audit log and of revision records, as plain values. The
// writes are services/audit_log.h.
#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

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
}  // namespace harvella
