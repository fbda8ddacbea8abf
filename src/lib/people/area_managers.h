// Who manages a branch. The source of truth is the users: an area manager's
// `assigned_branch_ids` are the branches they manage. Branch users may not
// list users, so each branch carries a copy of its area managers' e-mails
// (`area_manager_emails`, kept in step by services/sync_area_managers; the reads are
// services/area_manager_lookup.h).
#pragma once
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace harvella {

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

// The branch's stored list followed by the derived e-mails it lacks
// (compared trimmed and lower-cased): whom to address as the branch's area
// managers.
std::vector<std::string> mergeAreaManagerEmails(std::vector<std::string> stored,
                                                std::vector<std::string> derived);

// The branch ids without empty values and duplicates, in their first order.
std::vector<std::string> uniqueBranchIds(const std::vector<std::string>& ids);

// The branches a user edit touches: the union of the old and the new
// assigned branch ids.
std::vector<std::string> branchesTouchedByUserChange(const nlohmann::json& before,
                                                     const nlohmann::json& after);

// Each listed branch's new `area_manager_emails`, derived from the users.
std::map<std::string, std::vector<std::string>> areaManagerEmailsByBranch(
    const std::vector<std::string>& branchIds, const std::vector<nlohmann::json>& users);

// A branch's siblings: the other branches under its area managers (those
// whose users rows assign them the branch, and those named in the branch's
// own `area_manager_emails`), and those managers' e-mails, lower-cased.
struct SiblingBranches {
  std::vector<std::string> siblingBranchIds;  // without the branch itself
  std::vector<std::string> areaManagerEmails;
};
// `areaManagerUsers` are users rows (others are skipped), `branches` every
// branch (their stored lists link them to the same managers).
SiblingBranches siblingBranchesOf(const nlohmann::json& branch,
                                  const std::vector<nlohmann::json>& areaManagerUsers,
                                  const std::vector<nlohmann::json>& branches);

}  // namespace harvella
