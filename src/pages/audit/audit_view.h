// The Audit Log list as data: the search and the rows of the table.
#pragma once
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "lib/display_names.h"

namespace harvella::web {

// Whether an audit row matches the search text: case-insensitively, the
// e-mail, the person's name (the row's `user_full_name`, else the directory
// user's `full_name`), the module, the action, the reference or the branch
// name contains the trimmed text. A blank text matches every row.
bool auditRowMatches(const nlohmann::json& row, const UsersByEmail& users, std::string_view q);

// One table row's view model.
nlohmann::json auditRowView(const nlohmann::json& row, const UsersByEmail& users,
                            const BranchesById& branches);

// The list's view model: `q`, `rows` (matching rows in the order given),
// `empty`, `query` (for the list's refresh).
nlohmann::json auditLogView(const std::vector<nlohmann::json>& rows, const UsersByEmail& users,
                            const BranchesById& branches, const std::string& q);

}  // namespace harvella::web
