#include "services/area_manager_lookup.h"

#include <spdlog/spdlog.h>

#include "api/db.h"

namespace harvella {

using nlohmann::json;

std::vector<json> loadAllUsers(api::Db& db) { return db.table("users").list("-created_at", 0); }

std::vector<std::string> resolveAreaManagerEmailsForBranch(
    api::Db& db, std::string_view branchId, const std::optional<std::vector<json>>& users) {
  if (branchId.empty()) return {};
  if (users) return areaManagerEmailsFromUsers(branchId, *users);
  return areaManagerEmailsFromUsers(branchId, loadAllUsers(db));
}

std::vector<std::string> fetchBranchAreaManagerEmails(api::Db& db, std::string_view branchId) {
  if (branchId.empty()) return {};
  try {
    std::optional<json> branch;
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

}  // namespace harvella
