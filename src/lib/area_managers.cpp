/*
 * Finds the e-mails of a branch's area managers from two sources: the user rows and the list
 * stored on the branch. The user-based path filters by role and assigned branch and normalises
 * each address, while the stored list keeps its spelling. The combined lookup starts with the
 * stored list, adds users not yet on it and turns failures into a shorter or empty result.
 */
#include "lib/area_managers.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cctype>

#include "api/db.h"
#include "lib/permissions.h"

namespace harvella {

using nlohmann::json;

namespace {

// Trims the ends and lower-cases the rest; a value that is not a string, or only whitespace, gives
// an empty string, which addUnique then drops.
std::string normalisedEmail(const json& value) {
  if (!value.is_string()) return {};
  const auto& s = value.get_ref<const std::string&>();
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(" \t\r\n");
  std::string out = s.substr(b, e - b + 1);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

void addUnique(std::vector<std::string>& list, std::string value) {
  if (value.empty()) return;
  if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(std::move(value));
}

}  // namespace

std::vector<json> loadAllUsers(api::Db& db) { return db.table("users").list("-created_at", 0); }

bool hasAreaManagerRole(const json& user) {
  // The object check must come first, since value() throws on any other JSON type. It also covers
  // the e-mail read in areaManagerEmailsFromUsers, which follows this test.
  return user.is_object() && user.value("app_role", json()) == role::kAreaManager;
}

std::vector<std::string> areaManagerEmailsFromUsers(std::string_view branchId,
                                                    const std::vector<json>& users) {
  std::vector<std::string> out;
  if (branchId.empty()) return out;
  for (const auto& user : users) {
    if (!hasAreaManagerRole(user)) continue;
    const auto branches = getAssignedBranchIds(user);
    if (std::find(branches.begin(), branches.end(), branchId) == branches.end()) continue;
    addUnique(out, normalisedEmail(user.value("email", json())));
  }
  return out;
}

std::vector<std::string> branchAreaManagerEmails(const json& branch) {
  std::vector<std::string> out;
  if (!branch.is_object()) return out;
  auto it = branch.find("area_manager_emails");
  if (it == branch.end() || !it->is_array()) return out;
  for (const auto& e : *it) {
    if (!e.is_string()) continue;
    const auto& s = e.get_ref<const std::string&>();
    if (s.find_first_not_of(" \t\r\n") == std::string::npos) continue;
    // Duplicates are compared exactly and stored untrimmed, so two spellings that differ only in
    // case both stay.
    if (std::find(out.begin(), out.end(), s) == out.end()) out.push_back(s);
  }
  return out;
}

std::vector<std::string> resolveAreaManagerEmailsForBranch(
    api::Db& db, std::string_view branchId, const std::optional<std::vector<json>>& users) {
  if (branchId.empty()) return {};
  // An empty list still counts as given and yields no managers; only an absent one loads the users
  // table.
  if (users) return areaManagerEmailsFromUsers(branchId, *users);
  return areaManagerEmailsFromUsers(branchId, loadAllUsers(db));
}

std::vector<std::string> fetchBranchAreaManagerEmails(api::Db& db, std::string_view branchId) {
  if (branchId.empty()) return {};
  try {
    std::optional<json> branch;
    // The inner try limits a failed branch read to the stored list; the users are still searched
    // afterwards.
    try {
      branch = db.table("branches").get(std::string(branchId));
    } catch (const std::exception& e) {
      spdlog::warn("area managers: branch {} could not be read: {}", branchId, e.what());
    }
    std::vector<std::string> out =
        branch ? branchAreaManagerEmails(*branch) : std::vector<std::string>{};
    for (auto& email : resolveAreaManagerEmailsForBranch(db, branchId)) {
      // Only the stored side needs normalising, as the derived e-mails already are. On a match the
      // stored spelling stays and the derived one is dropped.
      const bool known = std::any_of(out.begin(), out.end(), [&](const std::string& s) {
        return normalisedEmail(s) == email;
      });
      if (!known) out.push_back(std::move(email));
    }
    return out;
  } catch (const std::exception& e) {
    spdlog::warn("area managers of branch {} could not be resolved: {}", branchId, e.what());
    // A failure while loading users also discards stored e-mails already gathered, so callers get
    // all or nothing from this path.
    return {};
  }
}

}  // namespace harvella
