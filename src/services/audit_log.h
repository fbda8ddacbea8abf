// Writes of the audit log and revision records. Both happen after the action
// they describe and never fail it.
#pragma once
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "lib/audit/audit.h"

namespace harvella::api {
class Db;
}

namespace harvella {

// Writes one audit row; logs "Audit log failed:" and returns normally on
// failure. Returns whether the row was written.
bool logAudit(api::Db& db, const nlohmann::json& user, const AuditEntry& e);

// Never raises; a failed write logs "recordRevisionDiff failed:".
RevisionResult recordRevisionDiff(api::Db& db, const nlohmann::json& user, const RevisionInput& in);

// The revision diffs of one record, newest first, read by its indexed
// `entity_id` (empty for an empty id). Storage failures raise api::DbError.
std::vector<nlohmann::json> revisionDiffsFor(api::Db& db, const std::string& entityId);

}  // namespace harvella
