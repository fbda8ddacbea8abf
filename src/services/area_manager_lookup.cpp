/*
 * Finds the area managers of a branch and the branches that share them. One path reads through Db
 * and merges the branch's stored e-mails with those derived from the users; the other reads
 * through the caller's Records. The matching rules are applied by the functions called here, so
 * this code only supplies them with complete lists, hence the limits of 0.
 */
#include "services/area_manager_lookup.h"

#include <spdlog/spdlog.h>

#include "api/db.h"
#include "api/records.h"
#include "lib/people/permissions.h"

namespace harvella {

using nlohmann::json;

std::vector<json> loadAllUsers(api::Db& db) { return db.table("users").list("-created_at", 0); }

std::vector<std::string> resolveAreaManagerEmailsForBranch(
    api::Db& db, std::string_view branchId, const std::optional<std::vector<json>>& users) {
  if (branchId.empty()) return {};
  // A given list is used even when it is empty; only std::nullopt leads to a read of the users.
  if (users) return areaManagerEmailsFromUsers(branchId, *users);
  return areaManagerEmailsFromUsers(branchId, loadAllUsers(db));
}

std::vector<std::string> fetchBranchAreaManagerEmails(api::Db& db, std::string_view branchId) {
  if (branchId.empty()) return {};
  try {
    std::optional<json> branch;
    // The inner try keeps the two sources apart: if the branch cannot be read, the e-mails derived
    // from the users are still returned.
    try {
      branch = db.table("branches").get(std::string(branchId));
    } catch (const std::exception& e) {
      spdlog::warn("area managers: branch {} could not be read: {}", branchId, e.what());
    }
    return mergeAreaManagerEmails(
        branch ? branchAreaManagerEmails(*branch) : std::vector<std::string>{},
        resolveAreaManagerEmailsForBranch(db, branchId));
  } catch (const std::exception& e) {
    spdlog::warn("area managers of branch {} could not be resolved: {}", branchId, e.what());
    return {};
  }
}

SiblingBranches siblingBranchesForBranch(api::Records& r, const json& branch) {
  const auto managers =
      r.select("users", {.where = {{"app_role", std::string(role::kAreaManager)}}, .limit = 0});
  const auto branches = r.select("branches", {.sort = "-created_date", .limit = 0});
  return siblingBranchesOf(branch, managers, branches);
}

}  // namespace harvella
