// The administrators' user edit and invitation: what they accept, what they
// write and which derived records they bring up to date.
#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace harvella {

struct UserEditInput {
  std::string display_name;
  std::string app_role;
  std::vector<std::string> assigned_branch_ids;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(UserEditInput, display_name, app_role,
                                                assigned_branch_ids)

// The message that refuses the edit (an unknown role, a branch that does
// not exist), or nullopt. `branchIds` are the ids of the stored branches.
std::optional<std::string> validateUserEdit(const UserEditInput& in,
                                            const std::set<std::string>& branchIds);

// The write: `app_role`, `assigned_branch_ids` (without empty values and
// duplicates) and `display_name` (trimmed, or null when empty).
nlohmann::json userEditPayload(const UserEditInput& in);

// What a saved user edit must bring up to date.
struct UserChangeSyncs {
  // The union of the old and the new branches, when the old or the new
  // `app_role` is area_manager; empty otherwise.
  std::vector<std::string> areaManagerBranchIds;
  // The old or the new `app_role` is driver.
  bool driver = false;
  std::string oldRole;  // the `app_role` before the edit ("" when missing)
};
UserChangeSyncs syncsForUserChange(const nlohmann::json& before, const nlohmann::json& after);

// A run of characters that are neither blanks nor at-signs, an at-sign,
// another such run, a dot and a third such run.
bool isValidInviteEmail(const std::string& email);

// "Regular User" = "user", "Platform Admin" = "admin".
inline const std::vector<std::pair<std::string, std::string>> PLATFORM_ACCESS = {
    {"user", "Regular User"}, {"admin", "Platform Admin"}};

}  // namespace harvella
