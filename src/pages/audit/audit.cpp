// Audit Log: the permanent record of critical actions, newest first.
#include "pages/audit/audit.h"

#include "components/common/components.h"
#include "lib/display_names.h"
#include "pages/audit/audit_view.h"

namespace harvella::web {

using nlohmann::json;

namespace {
constexpr int64_t kAuditLimit = 500;
constexpr int64_t kUsersLimit = 1000;
constexpr int64_t kBranchesLimit = 200;
}  // namespace

PageView auditPage(PageContext& ctx) {
  auto& db = ctx.app.db();
  auto rows = db.table("audit_log").list("-action_at", kAuditLimit);
  auto users = usersByEmail(json(db.table("users").list("-created_at", kUsersLimit)));
  auto branches = branchesById(json(db.table("branches").list("-created_at", kBranchesLimit)));
  json view = auditLogView(rows, users, branches, ctx.req.param("q"));
  view.update(pageHeader("Audit Log", "Permanent record of critical actions", "bi-journal-text"));
  return {"Audit Log", "pages/audit/audit", view};
}

}  // namespace harvella::web
