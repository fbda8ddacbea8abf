/*
 * Turns e-mails and JSON rows into the names, role labels and branches that people are shown with.
 * The directories are indexed once by usersByEmail and branchesById, and resolveActor looks a
 * person up in them, filling gaps from the fallback values it is given. actorToJson then flattens
 * the result for a view. Fields are read through helpers that turn missing or blank values into
 * empty text, so each fallback is a plain test for emptiness.
 */
#include "lib/people/display_names.h"

#include <algorithm>
#include <cctype>

#include "base/text.h"
#include "lib/people/permissions.h"

namespace harvella {

namespace {

using nlohmann::json;

// The trimmed text of a string field; empty when missing or not text.
std::string trimmedField(const json& obj, const char* key) {
  // Rows may hold null or another type in any field; all of that reads as empty, so callers need
  // only one test.
  if (!obj.is_object()) return {};
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return {};
  return std::string(trimView(it->get_ref<const std::string&>()));
}

std::string emailLocalPart(std::string_view email) {
  email = trimView(email);
  // Without an at-sign find gives npos and the whole text is kept. A text that starts with one
  // gives an empty result, which callers turn into "Unknown".
  return std::string(trimView(email.substr(0, email.find('@'))));
}

// The user's own name: display name, else full name, else the legacy
// `user_full_name`; empty when none is set.
std::string ownName(const json& user) {
  for (const char* key : {"display_name", "full_name", "user_full_name"}) {
    std::string name = trimmedField(user, key);
    if (!name.empty()) return name;
  }
  return {};
}

std::string labelOrKey(std::string_view role) {
  if (auto label = labelForRole(role)) return std::string(*label);
  return std::string(role);
}

std::optional<ActorBranch> branchFrom(const BranchesById& branches, const std::string& id) {
  if (id.empty()) return std::nullopt;
  auto it = branches.find(id);
  // An id the directory lacks gives no branch at all, while a known branch without a name or code
  // gives empty texts.
  if (it == branches.end()) return std::nullopt;
  return ActorBranch{id, trimmedField(it->second, "name"), trimmedField(it->second, "code")};
}

}  // namespace

UsersByEmail usersByEmail(const json& users) {
  UsersByEmail index;
  if (!users.is_array()) return index;
  for (const auto& user : users) {
    std::string email = asciiLower(trimmedField(user, "email"));
    // emplace leaves an existing key alone, which is why the first row wins. Keys are lower-cased,
    // so lookups must lower-case too, as resolveActor does.
    if (!email.empty()) index.emplace(email, user);
  }
  return index;
}

BranchesById branchesById(const json& branches) {
  BranchesById index;
  if (!branches.is_array()) return index;
  for (const auto& branch : branches) {
    std::string id = trimmedField(branch, "id");
    // Ids are trimmed but keep their case, unlike the e-mail keys.
    if (!id.empty()) index.emplace(id, branch);
  }
  return index;
}

std::string getDisplayName(const json& user) {
  if (!user.is_object()) return "Unknown";
  std::string name = ownName(user);
  if (name.empty()) name = emailLocalPart(trimmedField(user, "email"));
  return name.empty() ? "Unknown" : name;
}

std::string getRoleLabel(const json& user) {
  if (!user.is_object()) return {};
  // The row's own role is taken first; getAppRole is asked only when that field is blank.
  if (auto own = trimmedField(user, "app_role"); !own.empty()) return labelOrKey(own);
  auto role = getAppRole(user);
  if (!role) return {};
  return labelOrKey(*role);
}

std::optional<Actor> resolveActor(std::string_view email, const UsersByEmail& users,
                                  const BranchesById& branches, std::string_view fallbackName,
                                  std::string_view fallbackRole, std::string_view actingBranchId) {
  email = trimView(email);
  fallbackName = trimView(fallbackName);
  fallbackRole = trimView(fallbackRole);
  // Both texts are trimmed before this test, so blanks alone count as nothing given.
  if (email.empty() && fallbackName.empty()) return std::nullopt;

  // Points into the caller's map, so it is used only within this call.
  const json* user = nullptr;
  if (!email.empty()) {
    auto it = users.find(asciiLower(email));
    if (it != users.end()) user = &it->second;
  }

  Actor actor;
  actor.email = std::string(email);

  // getDisplayName returns at least "Unknown", so the steps below matter only when no directory
  // row with an e-mail was found.
  if (user && !trimmedField(*user, "email").empty()) actor.name = getDisplayName(*user);
  if (actor.name.empty()) actor.name = std::string(fallbackName);
  if (actor.name.empty()) actor.name = emailLocalPart(email);
  if (actor.name.empty()) actor.name = "Unknown";

  // The directory user's role counts when it is set; a missing one falls back
  // to the record's own snapshot.
  if (user && !trimmedField(*user, "app_role").empty()) {
    actor.roleLabel = labelOrKey(trimmedField(*user, "app_role"));
  } else if (!fallbackRole.empty()) {
    actor.roleLabel = labelOrKey(fallbackRole);
  }

  actor.branch = branchFrom(branches, std::string(trimView(actingBranchId)));
  // An acting branch that is blank or not in the directory falls back to the user's assignment,
  // but only when there is exactly one. With two or more there is no telling which applies, and
  // the branch stays unset.
  if (!actor.branch && user) {
    auto assigned = getAssignedBranchIds(*user);
    if (assigned.size() == 1) actor.branch = branchFrom(branches, assigned.front());
  }
  return actor;
}

json actorToJson(const Actor& actor) {
  json out = {{"email", actor.email}, {"name", actor.name}, {"roleLabel", actor.roleLabel}};
  if (actor.branch) {
    out["branch"] = {
        {"id", actor.branch->id}, {"name", actor.branch->name}, {"code", actor.branch->code}};
  } else {
    // The key is written even without a branch, so readers can test for null.
    out["branch"] = nullptr;
  }
  return out;
}

std::set<std::string> peopleNamedIn(const nlohmann::json& record,
                                    std::initializer_list<const char*> keys) {
  std::set<std::string> emails;
  // Keys are lower-cased and trimmed to match the usersByEmail index. Blank values all collapse
  // into one empty entry, which the single erase at the end removes.
  for (const char* key : keys) emails.insert(lowerTrimmed(textField(record, key)));
  if (record.is_object())
    if (auto it = record.find("status_timeline"); it != record.end() && it->is_array())
      for (const auto& e : *it) emails.insert(lowerTrimmed(textField(e, "by_email")));
  emails.erase("");
  return emails;
}

}  // namespace harvella
