/*
 * Turns a user's JSON profile into permission answers and branch lists. getAppRole settles one
 * effective role, and the role predicates compare it through roleIsOneOf, which gives false when
 * there is no user. canSeeBranch and allowedBranchIds first ask isBranchScoped and read the
 * assigned ids only for a scoped user. Nothing is cached, so a changed profile counts from the
 * next call.
 */
#include "lib/people/permissions.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>

#include "base/text.h"

namespace harvella {

namespace {

using nlohmann::json;

bool hasUser(const json& user) { return user.is_object(); }

bool roleIsOneOf(const json& user, std::initializer_list<std::string_view> roles) {
  auto role = getAppRole(user);
  if (!role) return false;
  return std::find(roles.begin(), roles.end(), *role) != roles.end();
}

}  // namespace

bool isKnownRole(std::string_view role) {
  return std::find(APP_ROLES.begin(), APP_ROLES.end(), role) != APP_ROLES.end();
}

std::optional<std::string_view> labelForRole(std::string_view role) {
  for (const auto& entry : ROLE_LABELS) {
    if (entry.key == role) return entry.label;
  }
  return std::nullopt;
}

std::optional<std::string> getAppRole(const json& user) {
  if (!hasUser(user)) return std::nullopt;
  // The legacy field wins over `app_role`: a profile with `role` "admin" and `app_role` "driver"
  // is super_admin, and isDriver is false for it.
  if (textField(user, "role") == "admin") return std::string(role::kSuperAdmin);
  std::string appRole = textField(user, "app_role");
  if (!appRole.empty()) return appRole;
  // The default is a branch-scoped role, so a profile without a role sees only its assigned
  // branches.
  return std::string(role::kBranchStaff);
}

bool isAdmin(const json& user) { return roleIsOneOf(user, {role::kSuperAdmin, role::kAdmin}); }

bool isAreaManager(const json& user) { return roleIsOneOf(user, {role::kAreaManager}); }

bool isOperationsManager(const json& user) { return roleIsOneOf(user, {role::kOperationsManager}); }

bool canReviewTransferExceptions(const json& user) {
  return roleIsOneOf(user, {role::kOperationsManager, role::kSuperAdmin, role::kAdmin});
}

bool isStoreManager(const json& user) { return roleIsOneOf(user, {role::kStoreManager}); }

bool isCKManager(const json& user) { return roleIsOneOf(user, {role::kCkManager}); }

bool isDriver(const json& user) { return roleIsOneOf(user, {role::kDriver}); }

bool isStoreTeam(const json& user) {
  return roleIsOneOf(user,
                     {role::kSuperAdmin, role::kAdmin, role::kStoreManager, role::kStoreStaff});
}

bool isCKTeam(const json& user) {
  return roleIsOneOf(user, {role::kSuperAdmin, role::kAdmin, role::kCkManager, role::kCkStaff});
}

bool isQuality(const json& user) {
  return roleIsOneOf(user, {role::kSuperAdmin, role::kAdmin, role::kQuality});
}

bool isBranchScoped(const json& user) {
  auto role = getAppRole(user);
  if (!role) return false;
  // Keys match exactly: "Driver" is unknown and therefore scoped, while "auditor" is known, is not
  // in the list below and so is unscoped.
  if (!isKnownRole(*role)) return true;  // least privilege for a role we do not know
  return *role == role::kBranchManager || *role == role::kBranchStaff ||
         *role == role::kAreaManager || *role == role::kDriver;
}

bool isBranchUser(const json& user) {
  return roleIsOneOf(user, {role::kBranchManager, role::kBranchStaff});
}

std::vector<std::string> getAssignedBranchIds(const json& user) {
  std::vector<std::string> ids;
  if (!hasUser(user)) return ids;
  auto it = user.find("assigned_branch_ids");
  if (it == user.end() || !it->is_array()) return ids;
  for (const auto& id : *it) {
    // The type test must come first, because get_ref throws on a value that is not a string.
    if (id.is_string() && !id.get_ref<const std::string&>().empty()) {
      ids.push_back(id.get<std::string>());
    }
  }
  return ids;
}

bool canSeeBranch(const json& user, std::string_view branchId) {
  if (!hasUser(user)) return false;
  if (!isBranchScoped(user)) return true;
  // Only scoped users get here; an unscoped user has already passed, even for a record with no
  // branch id.
  if (branchId.empty()) return false;
  auto ids = getAssignedBranchIds(user);
  return std::find(ids.begin(), ids.end(), branchId) != ids.end();
}

std::optional<std::vector<std::string>> allowedBranchIds(const json& user) {
  // No user sees no branch (rather than "all").
  if (!hasUser(user)) return std::vector<std::string>{};
  // nullopt and an empty list are opposites: the first means no branch limit, the second means no
  // branch at all.
  if (!isBranchScoped(user)) return std::nullopt;
  return getAssignedBranchIds(user);
}

bool isAreaManagerOfBranch(const json& user, const json& branch) {
  // Administrators get false here too, since isAreaManager accepts the area_manager role alone.
  if (!isAreaManager(user)) return false;
  std::string email = lowerTrimmed(textField(user, "email"));
  // The e-mail is required even when the branch would match by its id.
  if (email.empty() || !branch.is_object()) return false;

  std::string branchId = textField(branch, "id");
  if (!branchId.empty()) {
    auto ids = getAssignedBranchIds(user);
    if (std::find(ids.begin(), ids.end(), branchId) != ids.end()) return true;
  }

  auto legacy = branch.find("area_manager_emails");
  if (legacy == branch.end() || !legacy->is_array()) return false;
  return std::any_of(legacy->begin(), legacy->end(), [&](const json& e) {
    return e.is_string() && lowerTrimmed(e.get_ref<const std::string&>()) == email;
  });
}

}  // namespace harvella
