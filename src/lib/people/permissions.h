// Roles and branch scope of the signed-in user.
//
// The user is the profile the session layer holds: the `users` row plus the
// account's `id` and `email`, as a JSON object. Anything that is not a JSON
// object (null included) means "no user". Every function here is pure: no
// storage, no clock.
//
// Scope rule: administrators, operations managers and the central teams see
// every branch; branch managers and staff, area managers and drivers see only
// their assigned branches. A role this server does not know gets the least
// privilege: it is scoped to its assigned branches and has no admin rights.
#pragma once

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace harvella {

namespace role {
inline constexpr std::string_view kSuperAdmin = "super_admin";
inline constexpr std::string_view kAdmin = "admin";
inline constexpr std::string_view kOperationsManager = "operations_manager";
inline constexpr std::string_view kAreaManager = "area_manager";
inline constexpr std::string_view kStoreManager = "store_manager";
inline constexpr std::string_view kStoreStaff = "store_staff";
inline constexpr std::string_view kCkManager = "ck_manager";
inline constexpr std::string_view kCkStaff = "ck_staff";
inline constexpr std::string_view kBranchManager = "branch_manager";
inline constexpr std::string_view kBranchStaff = "branch_staff";
inline constexpr std::string_view kDriver = "driver";
inline constexpr std::string_view kQuality = "quality";
inline constexpr std::string_view kAuditor = "auditor";
}  // namespace role

// Every role key, in the order the users screen lists them.
inline constexpr std::array<std::string_view, 13> APP_ROLES = {
    role::kSuperAdmin,  role::kAdmin,        role::kOperationsManager,
    role::kAreaManager, role::kStoreManager, role::kStoreStaff,
    role::kCkManager,   role::kCkStaff,      role::kBranchManager,
    role::kBranchStaff, role::kDriver,       role::kQuality,
    role::kAuditor,
};

struct RoleLabel {
  std::string_view key;
  std::string_view label;
};

inline constexpr std::array<RoleLabel, 13> ROLE_LABELS = {{
    {role::kSuperAdmin, "Super Admin"},
    {role::kAdmin, "Admin"},
    {role::kOperationsManager, "Operations Manager"},
    {role::kAreaManager, "Area Manager"},
    {role::kStoreManager, "Store Manager"},
    {role::kStoreStaff, "Store Staff"},
    {role::kCkManager, "Central Kitchen Manager"},
    {role::kCkStaff, "Central Kitchen Staff"},
    {role::kBranchManager, "Branch Manager"},
    {role::kBranchStaff, "Branch Staff"},
    {role::kDriver, "Driver"},
    {role::kQuality, "Quality Team"},
    {role::kAuditor, "Auditor"},
}};

// True for one of the thirteen role keys.
bool isKnownRole(std::string_view role);

// The display label of a role key; nullopt for a key without one.
std::optional<std::string_view> labelForRole(std::string_view role);

// The effective role: nullopt without a user; `super_admin` when the legacy
// `role` field is "admin"; else a non-empty `app_role`; else `branch_staff`.
// An unknown `app_role` is returned as it is (the predicates below treat it
// with least privilege).
std::optional<std::string> getAppRole(const nlohmann::json& user);

bool isAdmin(const nlohmann::json& user);                      // super_admin, admin
bool isAreaManager(const nlohmann::json& user);                // area_manager
bool isOperationsManager(const nlohmann::json& user);          // operations_manager
bool canReviewTransferExceptions(const nlohmann::json& user);  // operations_manager, admins
bool isStoreManager(const nlohmann::json& user);               // store_manager
bool isCKManager(const nlohmann::json& user);                  // ck_manager
bool isDriver(const nlohmann::json& user);                     // driver
bool isStoreTeam(const nlohmann::json& user);                  // admins, store_manager, store_staff
bool isCKTeam(const nlohmann::json& user);                     // admins, ck_manager, ck_staff
bool isQuality(const nlohmann::json& user);                    // admins, quality
// branch_manager, branch_staff, area_manager, driver — and any unknown role.
bool isBranchScoped(const nlohmann::json& user);
bool isBranchUser(const nlohmann::json& user);  // branch_manager, branch_staff

// The user's `assigned_branch_ids` (its non-empty text entries); empty when
// the field is missing or not an array, or without a user.
std::vector<std::string> getAssignedBranchIds(const nlohmann::json& user);

// False without a user; true for a user who is not branch-scoped; else true
// when the id is among the assigned branches.
bool canSeeBranch(const nlohmann::json& user, std::string_view branchId);

// nullopt means "all branches" (a user who is not branch-scoped); else the
// assigned branch ids, possibly none. Without a user: an empty list.
std::optional<std::vector<std::string>> allowedBranchIds(const nlohmann::json& user);

// True when the user is an area manager with an e-mail, a branch record is
// given, and the branch's `id` is among the user's assigned branches or the
// user's e-mail is in the branch's legacy `area_manager_emails` (compared
// without regard to case).
bool isAreaManagerOfBranch(const nlohmann::json& user, const nlohmann::json& branch);

}  // namespace harvella
