/*
 * Turns audit rows into what the table shows and search text into a database query. The page first
 * asks for the query, fetches one page of rows with it, then hands those rows and the people and
 * branches they mention to the list view. The in-memory match and the query look at the same six
 * fields, so a field added to one must be added to the other.
 */
#include "pages/audit/audit_view.h"

#include <cctype>

#include "api/filter.h"
#include "base/saudi_time.h"
#include "base/text.h"
#include "components/common/components.h"
#include "components/history/actor_label.h"
#include "lib/people/permissions.h"
#include "server/web_session.h"

namespace harvella::web {

using nlohmann::json;

namespace {

std::string orDash(const std::string& s) { return s.empty() ? "—" : s; }

// The row's own name snapshot, else the directory user's full name.
std::string personName(const json& row, const UsersByEmail& users) {
  // The snapshot wins, so a later rename in the directory leaves this row's name as it was. The
  // directory is looked up by the lowercased e-mail, and a person found in neither place gives an
  // empty name.
  std::string name = trimmedField(row, "user_full_name");
  if (!name.empty()) return name;
  auto it = users.find(asciiLower(trimmedField(row, "user_email")));
  return it == users.end() ? std::string() : trimmedField(it->second, "full_name");
}

}  // namespace

bool auditRowMatches(const json& row, const UsersByEmail& users, std::string_view q) {
  const std::string needle = asciiLower(trimView(q));
  if (needle.empty()) return true;
  for (const std::string& hay :
       {trimmedField(row, "user_email"), personName(row, users), trimmedField(row, "module"),
        trimmedField(row, "action"), trimmedField(row, "reference_number"),
        trimmedField(row, "branch_name")})
    if (asciiLower(hay).find(needle) != std::string::npos) return true;
  return false;
}

json auditRowView(const json& row, const UsersByEmail& users, const BranchesById& branches) {
  const std::string email = trimmedField(row, "user_email");
  const std::string role = trimmedField(row, "user_role");
  const std::string branchName = trimmedField(row, "branch_name");
  const std::string branchCode = trimmedField(row, "branch_code");
  const std::string branchId = trimmedField(row, "branch_id");
  const std::string name = trimmedField(row, "user_full_name");

  // A role that has no label is shown by its stored name.
  std::string roleLabel = role;
  if (auto label = labelForRole(role)) roleLabel = std::string(*label);
  // The code appears only behind a name, as in "Olaya Street Kiosk (OLY)"; a row with a code and
  // no name shows a dash.
  std::string branch = branchName;
  if (!branch.empty() && !branchCode.empty()) branch += " (" + branchCode + ")";
  std::string summary = trimmedField(row, "new_value_summary");
  if (summary.empty()) summary = trimmedField(row, "notes");

  // Blank texts become a dash, except `id`, which stays blank, and `action`, which becomes null.
  json view = {{"id", trimmedField(row, "id")},
               {"time", orDash(formatSaudi(trimmedField(row, "action_at")))},
               {"role", orDash(roleLabel)},
               {"branch", orDash(branch)},
               {"module", orDash(trimmedField(row, "module"))},
               {"action", trimmedField(row, "action").empty() ? json(nullptr)
                                                              : json(trimmedField(row, "action"))},
               {"reference", orDash(trimmedField(row, "reference_number"))},
               {"summary", orDash(summary)},
               {"email", orDash(email)}};
  ActorLabelOptions opts;
  opts.compact = true;
  // Merged last, so a key of the actor label replaces one of the same name set above.
  view.update(actorLabel({email, name, role, branchId}, users, branches, opts));
  return view;
}

api::ListQuery auditQuery(const std::string& q, const std::vector<std::string>& personEmails,
                          int64_t page) {
  // Page 3 skips (3 - 1) * 50 = 100 rows and counts up to 1100. A page below 1 is read as page 1,
  // which keeps the offset from going negative.
  api::ListQuery query{.sort = "-action_at",
                       .limit = kAuditPageSize,
                       .offset = (std::max<int64_t>(page, 1) - 1) * kAuditPageSize};
  // Counting a long history on every view is a walk of all of it: the pager
  // counts a thousand rows past the page and then says "1000+".
  query.countLimit = query.offset + 1000;
  const std::string needle(trimView(q));
  if (needle.empty()) return query;
  const std::string pattern = api::containsPattern(needle);
  json any = json::array();
  for (const char* f :
       {"user_email", "user_full_name", "module", "action", "reference_number", "branch_name"})
    any.push_back({{f, {{"$ilike", pattern}}}});
  // Catches rows without a name snapshot, whose person can be matched only through the directory.
  if (!personEmails.empty()) any.push_back({{"user_email", {{"$in", personEmails}}}});
  query.where = {{"$or", any}};
  return query;
}

json auditLogView(const api::Page& rows, const UsersByEmail& users, const BranchesById& branches,
                  const std::string& q, int64_t page) {
  json out = json::array();
  for (const auto& row : rows.rows) out.push_back(auditRowView(row, users, branches));
  const std::string needle(trimView(q));
  // Holds the search but not the page number, and is encoded so that a "&" typed in the search
  // stays part of it.
  const std::string query = needle.empty() ? std::string() : "q=" + urlEncode(needle);
  // `q` goes back as typed, while the links carry the trimmed text.
  return {{"q", q},
          {"rows", out},
          {"empty", out.empty()},
          {"query", query},
          {"pager", pager("/audit", query, page, kAuditPageSize, rows.total, "#audit-list",
                          rows.totalIsAtLeast)["pager"]}};
}

}  // namespace harvella::web
