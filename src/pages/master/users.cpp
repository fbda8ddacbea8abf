// Users: the list with its search, the edit and invite dialogs, and the two
// synchronisation buttons. Everything here is for administrators only.
#include "pages/master/users.h"

#include <spdlog/spdlog.h>

#include <set>

#include "api/auth.h"
#include "api/errors.h"
#include "components/common/components.h"
#include "lib/audit.h"
#include "lib/permissions.h"
#include "lib/sync_area_managers.h"
#include "lib/sync_drivers.h"
#include "lib/text.h"
#include "lib/user_form.h"
#include "pages/master/people_shared.h"
#include "pages/master/people_view.h"
#include "server/templates.h"
#include "server/web_session.h"

namespace harvella::web {

using nlohmann::json;

namespace {

constexpr const char* kUsersChanged = "users-changed";
constexpr const char* kBranchesChanged = "branches-changed";
constexpr const char* kDriversChanged = "drivers-changed";
std::vector<json> allUsers(PageContext& ctx) {
  return ctx.app.db().table("users").list("-created_at", 0);
}

std::vector<json> allBranches(PageContext& ctx) {
  return ctx.app.db().table("branches").list("-created_at", 0);
}

std::set<std::string> branchIds(const std::vector<json>& branches) {
  std::set<std::string> ids;
  for (const auto& b : branches) ids.insert(textField(b, "id"));
  return ids;
}

UserEditInput editFrom(const http::Request& q) {
  return {q.param("display_name"), q.param("app_role"), paramValues(q, "assigned_branch_ids")};
}

json roleOptions(const std::string& selected) {
  json out = json::array();
  for (const auto& r : ROLE_LABELS)
    out.push_back({{"value", std::string(r.key)},
                   {"label", std::string(r.label)},
                   {"selected", r.key == selected}});
  return out;
}

json branchOptions(const std::vector<json>& branches, const std::vector<std::string>& ticked) {
  json out = json::array();
  for (size_t i = 0; i < branches.size(); ++i) {
    const std::string id = textField(branches[i], "id");
    out.push_back({{"id", id},
                   {"index", i},
                   {"name", textField(branches[i], "name")},
                   {"code", textField(branches[i], "code")},
                   {"checked", std::find(ticked.begin(), ticked.end(), id) != ticked.end()}});
  }
  return out;
}

std::string renderEditForm(PageContext& ctx, const json& user, const UserEditInput& in,
                           const std::vector<json>& branches, bool formOnly) {
  const std::string fullName = textField(user, "full_name");
  json view = {
      {"csrf", ctx.csrf},
      {"form_only", formOnly},
      {"id", textField(user, "id")},
      {"subtitle", fullName.empty() ? textField(user, "email") : fullName},
      {"display_name", in.display_name},
      {"placeholder", fullName.empty() ? std::string("Short name shown across the app") : fullName},
      {"roles", roleOptions(in.app_role)},
      {"role_unknown", !isKnownRole(in.app_role)},
      {"branches", branchOptions(branches, in.assigned_branch_ids)},
      {"has_branches", !branches.empty()}};
  return render("pages/master/user_edit", view);
}

// "Area Manager · BR01, BR02": the role and branches of a users row.
std::string assignmentSummary(const json& user, const std::vector<json>& branches) {
  std::string role = textField(user, "app_role");
  if (role.empty()) role = std::string(role::kBranchStaff);
  const auto label = labelForRole(role);
  std::string out = label ? std::string(*label) : role;
  std::string codes;
  for (const auto& id : getAssignedBranchIds(user)) {
    std::string code = id;
    for (const auto& b : branches)
      if (textField(b, "id") == id && !textField(b, "code").empty()) code = textField(b, "code");
    codes += (codes.empty() ? "" : ", ") + code;
  }
  return codes.empty() ? out : out + " · " + codes;
}

bool assignmentChanged(const json& before, const json& after) {
  const auto a = getAssignedBranchIds(before), b = getAssignedBranchIds(after);
  return textField(before, "app_role") != textField(after, "app_role") ||
         std::set<std::string>(a.begin(), a.end()) != std::set<std::string>(b.begin(), b.end()) ||
         before.value("role", json()) != after.value("role", json());
}

// Brings the branches' area manager lists and the driver copy in step with
// a saved user. The user row is already saved, so nothing here fails the
// edit; returns how many of these writes failed.
int syncAfterUserChange(api::Db& db, const json& before, const json& saved) {
  const auto plan = syncsForUserChange(before, saved);
  int failed = 0;
  if (!plan.areaManagerBranchIds.empty()) {
    try {
      failed += syncBranchesForUserChange(db, plan.areaManagerBranchIds).failed;
    } catch (const std::exception& e) {
      spdlog::error("area manager sync after editing {} failed: {}", textField(saved, "email"),
                    e.what());
      failed += static_cast<int>(plan.areaManagerBranchIds.size());
    }
  }
  if (plan.driver) {
    // A display name emptied in this edit still names the driver in pickers.
    json driverSource = saved;
    if (textField(saved, "display_name").empty() && !textField(before, "display_name").empty())
      driverSource["display_name"] = before["display_name"];
    if (syncDriverForUser(db, driverSource, plan.oldRole) == DriverSync::Failed) ++failed;
  }
  return failed;
}

void auditAssignment(PageContext& ctx, const std::string& action, const json& before,
                     const json& after, const std::vector<json>& branches) {
  AuditEntry e;
  e.module = "Users";
  e.action = action;
  e.entity_name = "User";
  e.entity_id = textField(after, "id");
  e.reference_number = textField(after, "email");
  e.old_value_summary = assignmentSummary(before, branches);
  e.new_value_summary = assignmentSummary(after, branches);
  logAudit(ctx.app.db(), ctx.user(), e);
}

constexpr const char* kSyncHint =
    "Some area manager or driver records could not be updated; use Sync AM → Branches or Sync "
    "Drivers.";

}  // namespace

PageView usersPage(PageContext& ctx) {
  if (!isAdmin(ctx.user())) {
    json view = pageHeader("Users", "Assign roles and branches", "bi-people");
    view["denied"] = kAdminRequired;
    return {"Users", "pages/master/users", view};
  }
  const std::string q = ctx.req.param("q");
  json view = usersListView(allUsers(ctx), allBranches(ctx), q);
  view["query"] = q.empty() ? std::string() : "?q=" + urlEncode(q);
  const std::string actions =
      "<div class=\"d-flex flex-wrap gap-2\">"
      "<button type=\"button\" class=\"btn btn-outline-secondary\" "
      "hx-post=\"/master/users/sync-area-managers\" hx-swap=\"none\" "
      "data-hv-busy-label=\"Syncing…\"><i class=\"bi bi-arrow-repeat\" aria-hidden=\"true\"></i> "
      "Sync AM → Branches</button>"
      "<button type=\"button\" class=\"btn btn-outline-secondary\" "
      "hx-post=\"/master/users/sync-drivers\" hx-swap=\"none\" data-hv-busy-label=\"Syncing…\">"
      "<i class=\"bi bi-truck\" aria-hidden=\"true\"></i> Sync Drivers</button>"
      "<button type=\"button\" class=\"btn btn-primary\" hx-get=\"/master/users/invite\" "
      "hx-target=\"#hv-modal-slot\"><i class=\"bi bi-envelope-plus\" aria-hidden=\"true\"></i> "
      "Invite User</button></div>";
  view.update(pageHeader("Users", "Assign roles and branches", "bi-people", actions));
  return {"Users", "pages/master/users", view};
}

std::string userEditFragment(PageContext& ctx) {
  if (refusedUnlessAdmin(ctx)) return "";
  auto user = ctx.app.db().table("users").get(ctx.match.params.at("id"));
  if (!user) throw PageLoadError("users", "This user no longer exists.");
  UserEditInput in{textField(*user, "display_name"), textField(*user, "app_role"),
                   getAssignedBranchIds(*user)};
  if (in.app_role.empty()) in.app_role = std::string(role::kBranchStaff);
  return renderEditForm(ctx, *user, in, allBranches(ctx), false);
}

void saveUserAction(PageContext& ctx) {
  if (refusedUnlessAdmin(ctx)) return;
  auto& db = ctx.app.db();
  const std::string id = ctx.match.params.at("id");
  const UserEditInput in = editFrom(ctx.req);
  std::optional<json> before;
  std::vector<json> branches;
  // The dialog stays open: answer with it re-rendered as posted.
  auto fail = [&](const std::string& message) {
    if (before) {
      ctx.res.html(422, renderEditForm(ctx, *before, in, branches, true));
      triggerToast(ctx.res, "error", message.empty() ? "Failed" : message, "", "user-save");
    } else {
      ctx.res.status = 404;
      triggerToast(ctx.res, "error", message.empty() ? "Failed" : message, "", "user-save",
                   {kUsersChanged, "hv-modal-close"});
    }
  };
  try {
    before = db.table("users").get(id);
    if (!before) return fail("This user no longer exists.");
    branches = allBranches(ctx);
    if (auto refusal = validateUserEdit(in, branchIds(branches))) return fail(*refusal);
    auto saved = db.table("users").update(id, userEditPayload(in));
    if (!saved) {
      before.reset();
      return fail("This user no longer exists.");
    }
    const int syncFailures = syncAfterUserChange(db, *before, *saved);
    if (assignmentChanged(*before, *saved))
      auditAssignment(ctx, "update", *before, *saved, branches);
    ctx.res.setHeader("HX-Reswap", "none");
    triggerToast(ctx.res, "success", "User updated", syncFailures ? kSyncHint : "", "user-save",
                 {kUsersChanged, kBranchesChanged, kDriversChanged, "hv-modal-close"});
  } catch (const api::DbError& e) {
    fail(e.what());
  }
}

std::string userInviteFragment(PageContext& ctx) {
  if (refusedUnlessAdmin(ctx)) return "";
  json access = json::array();
  for (const auto& [value, label] : PLATFORM_ACCESS)
    access.push_back({{"value", value}, {"label", label}, {"selected", value == "user"}});
  json view = {{"csrf", ctx.csrf},
               {"access", access},
               {"roles", roleOptions(std::string(role::kBranchStaff))},
               {"branches", branchOptions(allBranches(ctx), {})}};
  view["has_branches"] = !view["branches"].empty();
  return render("pages/master/user_invite", view);
}

void inviteUserAction(PageContext& ctx) {
  if (refusedUnlessAdmin(ctx)) return;
  auto& db = ctx.app.db();
  const std::string email = api::Auth::normaliseEmail(ctx.req.param("email"));
  if (!isValidInviteEmail(email)) {
    triggerToast(ctx.res, "error", "Enter a valid email", "", "user-invite");
    return;
  }
  auto fail = [&](const std::string& message) {
    triggerToast(ctx.res, "error",
                 "Invite failed: " + (message.empty() ? "Unknown error" : message), "",
                 "user-invite", {kUsersChanged});
  };
  const UserEditInput wanted{"", ctx.req.param("app_role"),
                             paramValues(ctx.req, "assigned_branch_ids")};
  std::vector<json> branches;
  try {
    branches = allBranches(ctx);
    if (auto refusal = validateUserEdit(wanted, branchIds(branches))) return fail(*refusal);
    ctx.app.auth().inviteUser(email);
  } catch (const std::exception& e) {
    return fail(e.what());
  }

  // An already registered person gets the chosen role and branches now; a
  // new person's row only exists after the first sign-in.
  try {
    auto rows = db.table("users").filter({{"email", email}}, "-created_at", 1);
    if (!rows.empty()) {
      const json before = rows.front();
      json payload = {{"app_role", wanted.app_role},
                      {"assigned_branch_ids", uniqueBranchIds(wanted.assigned_branch_ids)}};
      // The platform access choice is not stored: no screen writes `role`.
      if (auto saved = db.table("users").update(textField(before, "id"), payload)) {
        syncAfterUserChange(db, before, *saved);
        if (assignmentChanged(before, *saved))
          auditAssignment(ctx, "invite", before, *saved, branches);
      }
    } else {
      AuditEntry e;
      e.module = "Users";
      e.action = "invite";
      e.entity_name = "User";
      e.reference_number = email;
      e.new_value_summary = "Invitation sent";
      logAudit(db, ctx.user(), e);
    }
  } catch (const std::exception& e) {
    spdlog::warn("invite {}: role and branches not applied: {}", email, e.what());
  }
  triggerToast(ctx.res, "success", "Invitation sent to " + email, "", "user-invite",
               {kUsersChanged, kBranchesChanged, kDriversChanged});
}

void syncAreaManagersAction(PageContext& ctx) {
  if (refusedUnlessAdmin(ctx)) return;
  try {
    const auto r = resyncAllBranchesAreaManagers(ctx.app.db());
    triggerToast(ctx.res, "success", "Area Manager assignments synced to branches",
                 r.failed ? std::to_string(r.failed) + " branches could not be updated" : "",
                 "sync-am", {kBranchesChanged});
  } catch (const std::exception& e) {
    const std::string m = e.what();
    triggerToast(ctx.res, "error", m.empty() ? "Sync failed" : m, "", "sync-am");
  }
}

void syncDriversAction(PageContext& ctx) {
  if (refusedUnlessAdmin(ctx)) return;
  try {
    const auto r = resyncAllDrivers(ctx.app.db());
    triggerToast(ctx.res, "success", "Drivers synced",
                 r.failed ? std::to_string(r.failed) + " drivers could not be updated" : "",
                 "sync-drivers", {kDriversChanged});
  } catch (const std::exception& e) {
    const std::string m = e.what();
    triggerToast(ctx.res, "error", m.empty() ? "Sync failed" : m, "", "sync-drivers");
  }
}

}  // namespace harvella::web
