/*
 * Checks and shapes an administrator's edit of a user, and works out which derived records the
 * edit affects. Validation and payload both pass the branch ids through uniqueBranchIds, so the
 * ids checked are the ids written.
 */
#include "lib/people/user_form.h"

#include <algorithm>
#include <cctype>

#include "base/text.h"
#include "lib/people/area_managers.h"
#include "lib/people/permissions.h"

namespace harvella {

using nlohmann::json;

namespace {

// Reads the stored `app_role` itself. getAppRole would turn a missing role into branch_staff and
// let a legacy admin hide a change to or from driver or area_manager.
std::string rawRole(const json& user) {
  if (!user.is_object()) return {};
  auto it = user.find("app_role");
  return it != user.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool isRun(char c) { return c != '@' && !std::isspace(static_cast<unsigned char>(c)); }

}  // namespace

std::optional<std::string> validateUserEdit(const UserEditInput& in,
                                            const std::set<std::string>& branchIds) {
  if (!isKnownRole(in.app_role)) return "Choose a role";
  for (const auto& id : uniqueBranchIds(in.assigned_branch_ids))
    if (!branchIds.count(id)) return "A chosen branch no longer exists";
  return std::nullopt;
}

json userEditPayload(const UserEditInput& in) {
  const std::string name = trim(in.display_name);
  return {{"app_role", in.app_role},
          {"assigned_branch_ids", uniqueBranchIds(in.assigned_branch_ids)},
          {"display_name", name.empty() ? json() : json(name)}};
}

UserChangeSyncs syncsForUserChange(const json& before, const json& after) {
  UserChangeSyncs s;
  s.oldRole = rawRole(before);
  const std::string newRole = rawRole(after);
  if (s.oldRole == role::kAreaManager || newRole == role::kAreaManager)
    s.areaManagerBranchIds = branchesTouchedByUserChange(before, after);
  s.driver = s.oldRole == role::kDriver || newRole == role::kDriver;
  return s;
}

bool isValidInviteEmail(const std::string& email) {
  // After the at-sign: some dot with at least one character on either side
  // (the runs themselves may hold further dots).
  const auto at = email.find('@');
  if (at == std::string::npos || at == 0) return false;
  if (!std::all_of(email.begin(), email.begin() + at, isRun)) return false;
  const std::string rest = email.substr(at + 1);
  if (rest.size() < 3 || !std::all_of(rest.begin(), rest.end(), isRun)) return false;
  // Searching from index 1 leaves a character before the dot, and the comparison demands one after
  // it: "b.c" gives 1 < 2 and passes, "bc." gives 2 < 2 and fails. Without a dot, npos is larger
  // than any size, so the test fails.
  return rest.find('.', 1) < rest.size() - 1;
}

}  // namespace harvella
