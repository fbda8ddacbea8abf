// Audit Log: the permanent record of critical actions, newest first, one
// page at a time, searched in SQL.
#include "pages/audit/audit.h"

#include "api/db.h"
#include "api/records.h"
#include "base/text.h"
#include "components/common/components.h"
#include "lib/people/display_names.h"
#include "pages/audit/audit_view.h"
#include "server/app.h"

namespace harvella::web {

using nlohmann::json;

PageView auditPage(PageContext& ctx) {
  const std::string q = ctx.req.param("q");
  const int64_t page = pageNumber(ctx.req.param("page"));
  auto [rows, users, branches] = ctx.app.db().readOnly("audit_log.page", [&](api::Records& r) {
    // People whose directory name matches the search are found by their e-mail.
    std::vector<std::string> personEmails;
    if (!trim(q).empty())
      for (const auto& u :
           r.select("users", {.limit = 200, .search = {{"full_name", "display_name"}, trim(q)}}))
        personEmails.push_back(textField(u, "email"));
    api::Page found = r.page("audit_log", auditQuery(q, personEmails, page));
    // Names and branches of the rows shown only.
    json emails = json::array(), branchIds = json::array();
    for (const auto& row : found.rows) {
      if (!textField(row, "user_email").empty()) emails.push_back(row["user_email"]);
      if (!textField(row, "branch_id").empty()) branchIds.push_back(row["branch_id"]);
    }
    json people = json::array(), shops = json::array();
    if (!emails.empty())
      for (auto& u : r.select("users", {.where = {{"email", {{"$in", emails}}}}, .limit = 0}))
        people.push_back(std::move(u));
    if (!branchIds.empty())
      for (auto& b : r.select("branches", {.where = {{"id", {{"$in", branchIds}}}}, .limit = 0}))
        shops.push_back(std::move(b));
    return std::make_tuple(std::move(found), std::move(people), std::move(shops));
  });
  json view = auditLogView(rows, usersByEmail(users), branchesById(branches), q, page);
  view.update(pageHeader("Audit Log", "Permanent record of critical actions", "bi-journal-text"));
  return {"Audit Log", "pages/audit/audit", view};
}

}  // namespace harvella::web
