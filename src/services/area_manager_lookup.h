// Reads of who manages a branch (the rules are lib/people/area_managers.h).
#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/people/area_managers.h"

namespace harvella::api {
class Db;
class Records;
}  // namespace harvella::api

namespace harvella {

// Every users row, newest first. The derived lists are computed over all
// users, never over a newest-N window.
std::vector<nlohmann::json> loadAllUsers(api::Db& db);

// As areaManagerEmailsFromUsers over the given users, or over every user
// when none are given. Empty for an empty branch id. Read failures raise.
std::vector<std::string> resolveAreaManagerEmailsForBranch(
    api::Db& db, std::string_view branchId,
    const std::optional<std::vector<nlohmann::json>>& users = std::nullopt);

// The union (without duplicates) of the branch's stored list and the list
// derived from the users, for addressing area managers. A failed branch read
// counts as no branch; any other failure gives an empty list. Never raises.
std::vector<std::string> fetchBranchAreaManagerEmails(api::Db& db, std::string_view branchId);

// siblingBranchesOf for a stored branch, over the area-manager users and
// the branches as they are now, in the caller's transaction.
SiblingBranches siblingBranchesForBranch(api::Records& r, const nlohmann::json& branch);

}  // namespace harvella
