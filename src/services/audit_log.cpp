/*
 * Stores audit rows and revision diffs, and reads the diffs of a record back. The two writers
 * build their row inside the try block, so a failure in building it is logged and swallowed just
 * like a failed insert, while the reader lets exceptions through.
 */
#include "services/audit_log.h"

#include <spdlog/spdlog.h>

#include "api/db.h"
#include "base/fields.h"

namespace harvella {

using nlohmann::json;

bool logAudit(api::Db& db, const json& user, const AuditEntry& e) {
  try {
    db.table("audit_log").create(auditRow(user, e));
    return true;
  } catch (const std::exception& ex) {
    spdlog::warn("Audit log failed: {}", ex.what());
  } catch (...) {
    spdlog::warn("Audit log failed: unknown error");
  }
  return false;
}

RevisionResult recordRevisionDiff(api::Db& db, const json& user, const RevisionInput& in) {
  // The result starts with the caller's own diffs, so these come back even when nothing is stored.
  RevisionResult out{std::nullopt, "", json::object(), in.line_diffs, in.request_diffs};
  try {
    json row = revisionRow(user, in);
    // Summary and totals are copied before the insert: if that fails, they are still filled and
    // only `id` stays empty.
    out.summary = row[field::revision_diffs::summary_text].get<std::string>();
    out.totals = row[field::revision_diffs::totals];
    out.id = db.table("revision_diffs").create(row)[field::revision_diffs::id].get<std::string>();
  } catch (const std::exception& ex) {
    spdlog::warn("recordRevisionDiff failed: {}", ex.what());
  } catch (...) {
    spdlog::warn("recordRevisionDiff failed: unknown error");
  }
  return out;
}

std::vector<json> revisionDiffsFor(api::Db& db, const std::string& entityId) {
  if (entityId.empty()) return {};
  // One row per review stage: a record never comes near this bound.
  constexpr int64_t kLimit = 500;
  return db.table("revision_diffs")
      .filter({{field::revision_diffs::entity_id, entityId}}, "-created_at", kLimit);
}

}  // namespace harvella
