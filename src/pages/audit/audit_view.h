// The Audit Log list as data: the search and the rows of the table.
#pragma once
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "api/record_types.h"
#include "api/records.h"
#include "lib/people/display_names.h"

namespace harvella::web {

// Whether an audit row matches the search text: case-insensitively, the
// e-mail, the person's name (the row's `user_full_name`, else the directory
// user's `full_name`), the module, the action, the reference or the branch
// name contains the trimmed text. A blank text matches every row.
bool auditRowMatches(const nlohmann::json& row, const UsersByEmail& users, std::string_view q);

// One table row's view model.
nlohmann::json auditRowView(const nlohmann::json& row, const UsersByEmail& users,
                            const BranchesById& branches);

inline constexpr int64_t kAuditPageSize = 50;

// The SQL side of auditRowMatches: one page of the log, newest first, whose
// e-mail, name, module, action, reference or branch name contains `q`, or
// whose person is one of `personEmails` (directory users whose name matches).
api::ListQuery auditQuery(const std::string& q, const std::vector<std::string>& personEmails,
                          int64_t page);

// The list's view model: `q`, `rows` (the rows given, in order), `empty`,
// `query` (for the list's refresh) and the pager.
nlohmann::json auditLogView(const api::Page& rows, const UsersByEmail& users,
                            const BranchesById& branches, const std::string& q, int64_t page);

}  // namespace harvella::web
