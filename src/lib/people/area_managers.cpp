/*
 * Works out which e-mails manage a branch and which other branches share those managers. There are
 * two sources: users rows, matched by role and assigned branch ids, and the list stored on the
 * branch itself. The functions only compute from the rows passed in and write nothing back.
 * E-mails from users come out normalised while stored ones keep their spelling, so code that
 * compares the two has to normalise both sides.
 */
#include "lib/people/area_managers.h"

#include <algorithm>
#include <cctype>

#include "lib/people/permissions.h"

namespace harvella {

using nlohmann::json;

namespace {

// Anything but a string, and a string of blanks, gives an empty text, which addUnique then drops.
// A row without an e-mail therefore needs no check of its own.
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

// Compares exactly, so e-mails must be normalised before they get here. The linear search keeps
// the order of first appearance.
void addUnique(std::vector<std::string>& list, std::string value) {
  if (value.empty()) return;
  if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(std::move(value));
}

}  // namespace

bool hasAreaManagerRole(const json& user) {
  // value() throws on anything but an object, hence the test before it. A missing role reads as
  // null and matches nothing.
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
    // Entries are kept as stored, untrimmed and in their own case, so two that differ only in case
    // both stay.
    if (std::find(out.begin(), out.end(), s) == out.end()) out.push_back(s);
  }
  return out;
}

std::vector<std::string> mergeAreaManagerEmails(std::vector<std::string> stored,
                                                std::vector<std::string> derived) {
  // Stored entries keep their place and spelling. Each added e-mail joins the list the next one is
  // checked against, so repeats among the derived ones collapse too.
  for (auto& email : derived) {
    const std::string key = normalisedEmail(email);
    const bool known = std::any_of(stored.begin(), stored.end(),
                                   [&](const std::string& s) { return normalisedEmail(s) == key; });
    if (!known) stored.push_back(std::move(email));
  }
  return stored;
}

std::vector<std::string> uniqueBranchIds(const std::vector<std::string>& ids) {
  std::vector<std::string> out;
  for (const auto& id : ids)
    if (!id.empty() && std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
  return out;
}

// The old ids count as much as the new ones, because a branch the user has left must lose the
// e-mail. From A, B to B, C the result is A, B, C.
std::vector<std::string> branchesTouchedByUserChange(const json& before, const json& after) {
  auto ids = getAssignedBranchIds(before);
  auto more = getAssignedBranchIds(after);
  ids.insert(ids.end(), more.begin(), more.end());
  return uniqueBranchIds(ids);
}

std::map<std::string, std::vector<std::string>> areaManagerEmailsByBranch(
    const std::vector<std::string>& branchIds, const std::vector<json>& users) {
  std::map<std::string, std::vector<std::string>> out;
  // A branch without a manager still gets an entry, with an empty list, so the caller can tell
  // "none" from "not asked".
  for (const auto& id : uniqueBranchIds(branchIds)) out[id] = areaManagerEmailsFromUsers(id, users);
  return out;
}

SiblingBranches siblingBranchesOf(const json& branch, const std::vector<json>& areaManagerUsers,
                                  const std::vector<json>& branches) {
  SiblingBranches out;
  const std::string branchId = branch.is_object() && branch.value("id", json()).is_string()
                                   ? branch["id"].get<std::string>()
                                   : std::string();
  if (branchId.empty()) return out;
  out.areaManagerEmails = areaManagerEmailsFromUsers(branchId, areaManagerUsers);
  // Both sources must be in the list before the branches are scanned below, since that scan
  // matches against it.
  for (const auto& e : branchAreaManagerEmails(branch))
    addUnique(out.areaManagerEmails, normalisedEmail(e));
  auto addSibling = [&](const std::string& id) {
    if (id != branchId) addUnique(out.siblingBranchIds, id);
  };
  // First link: the other branches assigned to a manager of this one. A manager without an e-mail
  // still contributes branches here.
  for (const auto& u : areaManagerUsers) {
    if (!hasAreaManagerRole(u)) continue;
    const auto ids = getAssignedBranchIds(u);
    if (std::find(ids.begin(), ids.end(), branchId) == ids.end()) continue;
    for (const auto& id : ids) addSibling(id);
  }
  // Second link: branches whose stored list names one of the same managers. The manager list does
  // not grow in this loop, so siblings of siblings are not pulled in.
  for (const auto& b : branches) {
    if (!b.is_object() || !b.value("id", json()).is_string()) continue;
    for (const auto& e : branchAreaManagerEmails(b)) {
      const std::string email = normalisedEmail(e);
      if (std::find(out.areaManagerEmails.begin(), out.areaManagerEmails.end(), email) !=
          out.areaManagerEmails.end()) {
        addSibling(b["id"].get<std::string>());
        // One shared manager is enough.
        break;
      }
    }
  }
  return out;
}

}  // namespace harvella
