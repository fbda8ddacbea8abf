// Users: the list with its search, the edit and invite dialogs, and the two
// synchronisation buttons. Everything here is for administrators only.
#include "pages/master/users.h"

#include <spdlog/spdlog.h>

#include <set>

#include "api/auth.h"
#include "api/db.h"
#include "api/errors.h"
#include "api/records.h"
#include "base/errors.h"
#include "base/text.h"
#include "components/common/components.h"
#include "lib/audit/audit.h"
#include "lib/people/permissions.h"
#include "lib/people/user_form.h"
#include "pages/form_binding.h"
#include "pages/master/people_view.h"
#include "server/app.h"
#include "server/templates.h"
#include "server/web_session.h"
#include "services/audit_log.h"
#include "services/sync_area_managers.h"
#include "services/sync_drivers.h"
#include "services/user_syncs.h"

namespace harvella::web {

using nlohmann::json;

namespace {

// Event names sent back with a finished change. Saving or inviting sends all three, because the
// user row, the branches' lists and the driver copy can change together; each sync button sends
// just its own.
constexpr const char* kUsersChanged = "users-changed";
constexpr const char* kBranchesChanged = "branches-changed";
constexpr const char* kDriversChanged = "drivers-changed";
// Used for the query's limit, its offset and the pager alike; if they differed, pages would skip
// or repeat rows.
constexpr int64_t kUsersPageSize = 50;

// Reads outside any transaction. saveUserAction does not use it: it selects the branches inside
// its own transaction, so that validation and write see the same data.
std::vector<json> allBranches(PageContext& ctx) {
  return ctx.app.db().table("branches").list("-created_at", 0);
}

// The set of existing ids that validateUserEdit gets along with a posted edit.
std::set<std::string> branchIds(const std::vector<json>& branches) {
  std::set<std::string> ids;
  for (const auto& b : branches) ids.insert(textField(b, "id"));
  return ids;
}

// Shared by the save and the redraw after a refusal, so both read the posted fields the same way.
UserEditInput editFrom(const http::Request& q) { return bindForm<UserEditInput>(q); }

// A `selected` that matches no key leaves every option unselected; renderEditForm passes
// role_unknown to the template for a role that is not known.
json roleOptions(const std::string& selected) {
  json out = json::array();
  for (const auto& r : ROLE_LABELS)
    out.push_back({{"value", std::string(r.key)},
                   {"label", std::string(r.label)},
                   {"selected", r.key == selected}});
  return out;
}

// Built from the existing branches, so a ticked id without a branch gets no entry: with branches
// b1 and b2 and ticks b2 and b9, b2 is checked and b9 does not appear. `index` is the position in
// the list.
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

// The editable values come from `in`, and the stored user gives just the id, subtitle and
// placeholder. That way a refused post is drawn with what was typed, not with what is stored.
// `formOnly` is false when the dialog opens and true when it is drawn again.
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
  // A row without a role reads as branch staff, the same default the edit dialog starts from.
  std::string role = textField(user, "app_role");
  if (role.empty()) role = std::string(role::kBranchStaff);
  // A role without a label is shown by its raw key, so the audit text never loses it.
  const auto label = labelForRole(role);
  std::string out = label ? std::string(*label) : role;
  std::string codes;
  for (const auto& id : getAssignedBranchIds(user)) {
    // Starts as the id and is replaced by the branch's code when there is one, so a deleted branch
    // or one without a code still shows up in the summary.
    std::string code = id;
    for (const auto& b : branches)
      if (textField(b, "id") == id && !textField(b, "code").empty()) code = textField(b, "code");
    codes += (codes.empty() ? "" : ", ") + code;
  }
  // Without branches the role stands alone, with no trailing separator.
  return codes.empty() ? out : out + " · " + codes;
}

// Branches are compared as sets, so order and repeats do not count: b1, b2 equals b2, b1, b2.
// `role` defaults to null on both sides, so a row that lacks it equals one that holds null.
bool assignmentChanged(const json& before, const json& after) {
  const auto a = getAssignedBranchIds(before), b = getAssignedBranchIds(after);
  return textField(before, "app_role") != textField(after, "app_role") ||
         std::set<std::string>(a.begin(), a.end()) != std::set<std::string>(b.begin(), b.end()) ||
         before.value("role", json()) != after.value("role", json());
}

// Called after the transaction has returned, so a change that was rolled back leaves no entry.
// `branches` supplies the codes for both summaries.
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

}  // namespace

PageView usersPage(PageContext& ctx) {
  const std::string q = ctx.req.param("q");
  // Pages count from 1: page 3 starts at offset (3 - 1) * 50 = 100.
  const int64_t page = pageNumber(ctx.req.param("page"));
  const api::ListQuery query{.sort = "-created_at",
                             .limit = kUsersPageSize,
                             .offset = (page - 1) * kUsersPageSize,
                             .search = {{"full_name", "display_name", "email"}, trim(q)}};
  // One transaction for both reads, so the branches shown against the users belong to the same
  // moment.
  auto [users, branches] = ctx.app.db().readOnly("users.page", [&](api::Records& r) {
    return std::make_pair(r.page("users", query), r.select("branches", {.limit = 0}));
  });
  json view = usersListView(users.rows, branches, q, users.total);
  // Kept without the question mark because pager() takes the bare query; view["query"] adds it.
  // The search itself uses the trimmed text, while the links carry `q` as typed.
  const std::string search = q.empty() ? std::string() : "q=" + urlEncode(q);
  view["query"] = search.empty() ? std::string() : "?" + search;
  view["pager"] =
      pager("/master/users", search, page, kUsersPageSize, users.total, "#users-list")["pager"];
  view.update(pageHeader("Users", "Assign roles and branches", "bi-people",
                         {{.label = "Sync AM → Branches",
                           .icon = "bi-arrow-repeat",
                           .post = "/master/users/sync-area-managers",
                           .busyLabel = "Syncing…"},
                          {.label = "Sync Drivers",
                           .icon = "bi-truck",
                           .post = "/master/users/sync-drivers",
                           .busyLabel = "Syncing…"},
                          {.label = "Invite User",
                           .icon = "bi-envelope-plus",
                           .primary = true,
                           .dialog = "/master/users/invite"}}));
  return {"Users", "pages/master/users", view};
}

std::string userEditFragment(PageContext& ctx) {
  auto user = ctx.app.db().table("users").get(ctx.param("id"));
  // A page load error here, while userEditAgain and saveUserAction throw NotFoundError for the
  // same missing user.
  if (!user) throw PageLoadError("users", "This user no longer exists.");
  UserEditInput in{textField(*user, "display_name"), textField(*user, "app_role"),
                   getAssignedBranchIds(*user)};
  // Without this the dialog would open with no role selected for a user who has none stored.
  if (in.app_role.empty()) in.app_role = std::string(role::kBranchStaff);
  return renderEditForm(ctx, *user, in, allBranches(ctx), false);
}

// The error map is not used: the form is rebuilt from the posted fields. The user is read again
// for the subtitle and placeholder, which are not taken from the post.
std::string userEditAgain(PageContext& ctx, const std::map<std::string, std::string>&) {
  auto user = ctx.app.db().table("users").get(ctx.param("id"));
  if (!user) throw NotFoundError("This user no longer exists.");
  return renderEditForm(ctx, *user, editFrom(ctx.req), allBranches(ctx), true);
}

void saveUserAction(PageContext& ctx) {
  auto& db = ctx.app.db();
  const std::string id = ctx.param("id");
  const UserEditInput in = editFrom(ctx.req);
  // The user, the branches' area manager lists and the driver copy change
  // together or not at all.
  auto [before, saved, branches] = db.transact("users.update(" + id + ")", [&](api::Records& r) {
    // Read for update before anything is checked, so `stored` is the state this save replaces. It
    // serves as the old side for both the sync and the audit entry.
    auto stored = r.getForUpdate("users", id);
    if (!stored) throw NotFoundError("This user no longer exists.");
    auto all = r.select("branches", {.limit = 0});
    // Throwing inside the transaction, before the first write, leaves the user and the lists
    // untouched. The ids are checked against the branches read in this same transaction.
    if (auto refusal = validateUserEdit(in, branchIds(all))) throw UserError(*refusal, 422);
    json row = r.update("users", id, userEditPayload(in));
    // Needs the old row as well as the new one: a branch that was unticked appears in the old row
    // alone.
    syncAfterUserChange(r, *stored, row);
    return std::make_tuple(*stored, row, all);
  });
  // Changing just the display name saves without an audit entry, since assignmentChanged looks at
  // role and branches.
  if (assignmentChanged(before, saved)) auditAssignment(ctx, "update", before, saved, branches);
  closeDialogWith(ctx.res, "User updated", "", "user-save",
                  {kUsersChanged, kBranchesChanged, kDriversChanged});
}

std::string userInviteFragment(PageContext& ctx) {
  json access = json::array();
  // "user" is preselected. This choice is drawn in the dialog, but inviteUserAction does not store
  // it.
  for (const auto& [value, label] : PLATFORM_ACCESS)
    access.push_back({{"value", value}, {"label", label}, {"selected", value == "user"}});
  json view = {{"csrf", ctx.csrf},
               {"toast_ids", ctx.toastIds},
               {"access", access},
               {"roles", roleOptions(std::string(role::kBranchStaff))},
               {"branches", branchOptions(allBranches(ctx), {})}};
  view["has_branches"] = !view["branches"].empty();
  return render("pages/master/user_invite", view);
}

void inviteUserAction(PageContext& ctx) {
  auto& db = ctx.app.db();
  // Normalised first, because the same text is validated, invited and then matched exactly against
  // the `email` of the users rows.
  const std::string email = api::Auth::normaliseEmail(ctx.req.param("email"));
  if (!isValidInviteEmail(email)) throw UserError("Enter a valid email");
  const UserEditInput wanted = bindForm<UserEditInput>(ctx.req);
  const std::vector<json> branches = allBranches(ctx);
  // Checked before the invitation goes out, since sending it is not part of a transaction and
  // cannot be rolled back.
  if (auto refusal = validateUserEdit(wanted, branchIds(branches)))
    throw UserError("Invite failed: " + *refusal);
  try {
    // A new person's users row is made at their first sign-in, with the
    // role and branches chosen here.
    ctx.app.auth().inviteUser(
        email, api::InviteGrants{wanted.app_role, uniqueBranchIds(wanted.assigned_branch_ids)});
  } catch (const api::AuthError& e) {
    throw UserError("Invite failed: " + std::string(e.what()));
  }

  // An already registered person gets the chosen role and branches now,
  // with the branches' lists and the driver copy.
  try {
    // Returns the old and new row of a registered person, or nothing when no users row has this
    // email. The two cases are audited differently below.
    auto change =
        db.transact("users.invite", [&](api::Records& r) -> std::optional<std::pair<json, json>> {
          auto rows = r.select("users", {.where = {{"email", email}}, .limit = 1});
          if (rows.empty()) return std::nullopt;
          const json before = rows.front();
          // The platform access choice is not stored: no screen writes `role`.
          json saved =
              r.update("users", textField(before, "id"),
                       {{"app_role", wanted.app_role},
                        {"assigned_branch_ids", uniqueBranchIds(wanted.assigned_branch_ids)}});
          syncAfterUserChange(r, before, saved);
          return std::make_pair(before, saved);
        });
    // A registered person whose role and branches stay the same gets no audit entry; the plain
    // "Invitation sent" entry is for people without a row.
    if (change && assignmentChanged(change->first, change->second))
      auditAssignment(ctx, "invite", change->first, change->second, branches);
    if (!change) {
      AuditEntry e;
      e.module = "Users";
      e.action = "invite";
      e.entity_name = "User";
      e.reference_number = email;
      e.new_value_summary = "Invitation sent";
      logAudit(db, ctx.user(), e);
    }
  } catch (const std::exception& e) {
    // The invitation has already been sent, so a failure here is logged and the success toast
    // still follows.
    spdlog::warn("invite {}: role and branches not applied: {}", email, e.what());
  }
  triggerToast(ctx.res, "success", "Invitation sent to " + email, "", "user-invite",
               {kUsersChanged, kBranchesChanged, kDriversChanged});
}

void syncAreaManagersAction(PageContext& ctx) {
  try {
    // A partial failure still counts as success: with r.failed at 2 the toast adds "2 branches
    // could not be updated", and the branch lists refresh for those that did change.
    const auto r = resyncAllBranchesAreaManagers(ctx.app.db());
    triggerToast(ctx.res, "success", "Area Manager assignments synced to branches",
                 r.failed ? std::to_string(r.failed) + " branches could not be updated" : "",
                 "sync-am", {kBranchesChanged});
  } catch (const std::exception& e) {
    // An exception with an empty message would give a blank toast, hence the fallback. No refresh
    // event is sent on this path.
    const std::string m = e.what();
    triggerToast(ctx.res, "error", m.empty() ? "Sync failed" : m, "", "sync-am");
  }
}

void syncDriversAction(PageContext& ctx) {
  try {
    // Same outcome rules as the area manager sync, with the drivers' event instead of the
    // branches'.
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
