// How people are named on screens and documents.
//
// A user is a `users` row (or the signed-in profile) as a JSON object; a
// branch is a `branches` row. The directories are the shared cached lists,
// indexed once with usersByEmail / branchesById.
#pragma once

#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

namespace harvella {

// Users keyed by lower-cased e-mail; branches keyed by id.
using UsersByEmail = std::unordered_map<std::string, nlohmann::json>;
using BranchesById = std::unordered_map<std::string, nlohmann::json>;

// Indexes a JSON array of `users` rows by lower-cased e-mail (rows without an
// e-mail are left out; the first row of an e-mail wins).
UsersByEmail usersByEmail(const nlohmann::json& users);

// Indexes a JSON array of `branches` rows by id (rows without an id are left
// out).
BranchesById branchesById(const nlohmann::json& branches);

// The lower-cased e-mails a record names: its `keys` and the `by_email` of
// each `status_timeline` entry (blanks left out): the people a record page
// labels.
std::set<std::string> peopleNamedIn(const nlohmann::json& record,
                                    std::initializer_list<const char*> keys);

// The first non-blank of `display_name`, `full_name`, `user_full_name` and the
// part of `email` before the at-sign; "Unknown" when there is none or no user.
std::string getDisplayName(const nlohmann::json& user);

// The label of the user's effective role (getAppRole), the raw key when it
// has no label, an empty text without a user.
std::string getRoleLabel(const nlohmann::json& user);

struct ActorBranch {
  std::string id;
  std::string name;
  std::string code;
};

struct Actor {
  std::string email;
  std::string name;
  std::string roleLabel;  // may be empty
  std::optional<ActorBranch> branch;
};

// Resolves the person behind an e-mail for display. nullopt when there is
// neither an e-mail nor a fallback name.
//   name:      the directory user's own name (display/full name), else
//              `fallbackName`, else the part of the e-mail before the
//              at-sign, else "Unknown";
//   roleLabel: the label of the directory user's role, else of
//              `fallbackRole`; the raw key when it has no label; else empty;
//   branch:    the acting branch when given and in the directory, else the
//              directory user's only assigned branch when it is in the
//              directory, else none.
std::optional<Actor> resolveActor(std::string_view email, const UsersByEmail& users,
                                  const BranchesById& branches, std::string_view fallbackName = {},
                                  std::string_view fallbackRole = {},
                                  std::string_view actingBranchId = {});

// The actor as a plain view-model object: `email`, `name`, `roleLabel` and
// `branch` (`id`, `name`, `code`, or null).
nlohmann::json actorToJson(const Actor& actor);

}  // namespace harvella
