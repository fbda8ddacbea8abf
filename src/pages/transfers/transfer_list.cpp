/*
 * Turns the list request into one database query and draws the result as rows, status tabs and a
 * pager. transfersPage cleans the status, search and page number first, then uses those same
 * values for the query, the header, the tabs and the pager links, so all of them describe one
 * filter. transferListQuery narrows by the user's role before it adds the requested filter, and
 * the two are joined with "$and", so a status from the address can only reduce what the user sees.
 */
#include "pages/transfers/transfer_list.h"

#include <algorithm>

#include "api/db.h"
#include "api/records.h"
#include "base/saudi_time.h"
#include "base/text.h"
#include "components/common/components.h"
#include "lib/people/permissions.h"
#include "lib/transfers/transfer_flow.h"
#include "server/app.h"
#include "server/web_session.h"

namespace harvella::web {

using nlohmann::json;

namespace {

// The query and the pager must both get this value; if they differed, the page links would not
// line up with the row offsets.
constexpr int64_t kPageSize = 50;

// Two statuses are accepted besides the stored ones, so a filter on them still works although the
// stored list drives the tabs.
bool knownStatus(const std::string& s) {
  return std::find(TRANSFER_STORED_STATUSES.begin(), TRANSFER_STORED_STATUSES.end(), s) !=
             TRANSFER_STORED_STATUSES.end() ||
         s == transfer_status::kSubmitted || s == transfer_status::kReceived;
}

// Date and carrier are added to the route text only when they are known, so a transfer without
// them reads just "A → B".
json rowView(const json& t) {
  std::string line = textField(t, "from_branch_name") + " → " + textField(t, "to_branch_name");
  const std::string date = textField(t, "transfer_date");
  if (!date.empty()) line += " · " + formatSaudiDate(date);
  const std::string method = textField(t, "delivery_method");
  if (method == delivery_method::kDriver) line += " · Driver";
  if (method == delivery_method::kAreaManager) line += " · AM delivers";
  json row = {{"id", textField(t, "id")},
              {"href", "/transfers/" + textField(t, "id")},
              {"reference", textField(t, "reference_number")},
              {"route", line},
              {"status", textField(t, "status")}};
  row["badge"] = statusBadge(textField(t, "status"))["badge"];
  return row;
}

}  // namespace

api::ListQuery transferListQuery(const json& user, const std::string& status, const std::string& q,
                                 int64_t page, int64_t pageSize) {
  json conditions = json::array();
  const std::string email = textField(user, "email");
  if (isDriver(user)) {
    // A driver with no e-mail is matched against a control character. An empty string would
    // instead match transfers whose driver field is stored empty.
    conditions.push_back({{"assigned_driver_email", email.empty() ? "\x01" : email}});
  } else if (auto ids = allowedBranchIds(user)) {
    // An empty id list still adds this condition, so a branch-scoped user with no branches is not
    // treated as unrestricted.
    json in = json::array();
    for (const auto& id : *ids) in.push_back(id);
    json any =
        json::array({{{"from_branch_id", {{"$in", in}}}}, {{"to_branch_id", {{"$in", in}}}}});
    if (!email.empty()) any.push_back({{"assigned_area_manager_email", email}});
    conditions.push_back({{"$or", any}});
  }
  // An unknown status adds no condition, so the list stays unfiltered instead of coming back
  // empty.
  if (knownStatus(status)) conditions.push_back({{"status", status}});
  // Page 3 at 50 rows starts at offset 100; page 0 or a negative page is raised to 1 and starts at
  // 0.
  api::ListQuery out{.where = conditions.empty() ? json::object() : json{{"$and", conditions}},
                     .sort = "-created_at",
                     .limit = pageSize,
                     .offset = (std::max<int64_t>(page, 1) - 1) * pageSize};
  // The rows show neither the lines nor the timeline: they are stepped over,
  // not parsed. The pager counts a thousand past the page, then says "1000+".
  out.countInstead = {"lines", "removed_lines", "status_timeline"};
  out.countLimit = out.offset + 1000;
  if (!trim(q).empty())
    out.search = {.fields = {"reference_number", "from_branch_name", "to_branch_name"},
                  .text = trim(q)};
  return out;
}

PageView transfersPage(PageContext& ctx) {
  // An unknown status becomes empty here, so the header, tabs and pager agree with the query,
  // which ignores it too.
  const std::string status = knownStatus(ctx.req.param("status")) ? ctx.req.param("status") : "";
  const std::string q = trim(ctx.req.param("q"));
  const int64_t page = pageNumber(ctx.req.param("page"));
  const api::Page rows = ctx.app.db().readOnly("transfers.list", [&](api::Records& r) {
    return r.page("transfers", transferListQuery(ctx.user(), status, q, page, kPageSize));
  });

  json view = pageHeader(
      "Internal Transfers",
      status.empty() ? "Branch-to-branch stock movement" : "Filtered by status: " + status,
      "bi-arrow-left-right",
      {{.label = "New Transfer", .icon = "bi-plus-lg", .primary = true, .href = "/transfers/new"}});
  view["path"] = "/transfers";
  view["q"] = q;
  view["status"] = status;
  if (!status.empty()) view["clear_href"] = "/transfers";
  json tabs = json::array({{{"label", "All"}, {"href", "/transfers"}, {"active", status.empty()}}});
  for (auto s : TRANSFER_STORED_STATUSES)
    tabs.push_back({{"label", std::string(s)},
                    {"href", "/transfers?status=" + urlEncode(std::string(s))},
                    {"active", status == s}});
  view["tabs"] = std::move(tabs);
  json list = json::array();
  for (const auto& t : rows.rows) list.push_back(rowView(t));
  view["rows"] = std::move(list);
  view["empty"] = rows.rows.empty();
  // The status message wins when both a status and a search are set.
  if (rows.rows.empty()) {
    if (!status.empty())
      view["empty_title"] = "No transfers with status \"" + status + "\"";
    else if (!q.empty())
      view["empty_title"] = "No transfers match your search";
    else {
      view["empty_title"] = "No transfers yet";
      view["empty_text"] = "Create a branch-to-branch transfer to begin.";
    }
  }
  // Builds the filter part of the page links, for instance "status=A&q=b", or "q=b" with no
  // leading "&" when only a search is set.
  std::string query;
  if (!status.empty()) query += "status=" + urlEncode(status);
  if (!q.empty()) query += (query.empty() ? "" : "&") + std::string("q=") + urlEncode(q);
  view.update(pager("/transfers", query, page, kPageSize, rows.total, "#transfers-list",
                    rows.totalIsAtLeast));
  return {"Internal Transfers", "pages/transfers/transfer_list", view};
}

}  // namespace harvella::web
