// The Branches and Users lists as data.
#pragma once
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace harvella::web {

// The branches table, in the given order: code, name, type, store order
// days (short names in day order), area managers, CK daily, delivery, active.
nlohmann::json branchesListView(const std::vector<nlohmann::json>& branches);

// The users table (one page, already searched in SQL: see usersQuery), with
// each user's role pill and branch chips resolved against `branches`;
// `total` counts every user the search matches (-1: the rows given).
nlohmann::json usersListView(const std::vector<nlohmann::json>& users,
                             const std::vector<nlohmann::json>& branches, const std::string& q,
                             int64_t total = -1);

// Initials of the first two words of the display name, else the full name,
// else the e-mail; upper case.
std::string userInitials(const nlohmann::json& user);

// The visible name: display name, else full name, else the e-mail's part
// before the at-sign, else "—".
std::string userVisibleName(const nlohmann::json& user);

}  // namespace harvella::web
