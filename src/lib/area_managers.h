// Who manages a branch. The source of truth is the users: an area manager's
// `assigned_branch_ids` are the branches they manage. Branch users may not
// list users, so each branch carries a copy of its area managers' e-mails
// (`area_manager_emails`, kept in step by lib/sync_area_managers).
#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace harvella::api {
class Db;
}

namespace harvella {

// Every users row, newest first. The derived lists are computed over all
// users, never over a newest-N window.
std::vector<nlohmann::json> loadAllUsers(api::Db& db);

// True for a users row whose own `app_role` is `area_manager`.
bool hasAreaManagerRole(const nlohmann::json& user);

// The e-mails (trimmed, lower-cased, without empty values and duplicates, in
// the users' order) of the users whose `app_role` is `area_manager` and whose
// `assigned_branch_ids` contain the branch. Empty for an empty branch id.
std::vector<std::string> areaManagerEmailsFromUsers(std::string_view branchId,
                                                    const std::vector<nlohmann::json>& users);

// The branch's own `area_manager_emails` (empty values dropped); empty for a
// missing branch or a field that is not a list. This is what a branch user
// can read.
std::vector<std::string> branchAreaManagerEmails(const nlohmann::json& branch);

// As areaManagerEmailsFromUsers over the given users, or over every user
// when none are given. Empty for an empty branch id. Read failures raise.
std::vector<std::string> resolveAreaManagerEmailsForBranch(
    api::Db& db, std::string_view branchId,
    const std::optional<std::vector<nlohmann::json>>& users = std::nullopt);

// The union (without duplicates) of the branch's stored list and the list
// derived from the users, for addressing area managers. A failed branch read
// counts as no branch; any other failure gives an empty list. Never raises.
std::vector<std::string> fetchBranchAreaManagerEmails(api::Db& db, std::string_view branchId);

}  // namespace harvella
