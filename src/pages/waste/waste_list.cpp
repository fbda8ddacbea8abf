// The waste list.
#include <algorithm>

#include "api/db.h"
#include "api/records.h"
#include "base/saudi_time.h"
#include "base/text.h"
#include "components/common/components.h"
#include "lib/items/pack_units.h"
#include "lib/nav/nav.h"
#include "lib/people/permissions.h"
#include "lib/waste/waste_flow.h"
#include "pages/waste/waste_pages.h"
#include "server/app.h"
#include "server/http.h"
#include "server/web_session.h"

namespace harvella::web {

using nlohmann::json;

namespace {

// An exact, case-sensitive match against the workflow's own table. Both the page and the query
// call it, so a status typed into the address is dropped unless the workflow knows it.
bool knownWasteStatus(const std::string& s) {
  for (const auto& w : waste::WASTE_STATUSES)
    if (w.status == s) return true;
  return false;
}

// The statuses offered as tabs: where reports wait, and where they end.
constexpr std::array<std::string_view, 6> kTabs = {
    waste::status::kPendingAM, waste::status::kApprovedByAM, waste::status::kDriverAssigned,
    waste::status::kPickedUp,  waste::status::kClosed,       waste::status::kRejectedByQuality};

// Shapes one report for the rows template. A report with no date and 3 counted lines gets a meta
// text ending in "· — · 3 items".
json wasteRow(const json& w) {
  // The query counts the lines instead of reading them (lines_count).
  const json& count = fieldOf(w, "lines_count");
  // A missing or non-numeric count shows as 0 items instead of throwing.
  const int64_t n = count.is_number() ? count.get<int64_t>() : 0;
  const std::string date = textField(w, "waste_date");
  json row = {{"id", textField(w, "id")},
              {"href", "/waste/" + textField(w, "id")},
              {"reference", textField(w, "reference_number")},
              {"meta", textField(w, "branch_name") + " · " +
                           (date.empty() ? std::string("—") : formatSaudiDate(date)) + " · " +
                           std::to_string(n) + " items"},
              {"status", textField(w, "status")}};
  // statusBadge returns an object that wraps the badge, so its inner "badge" value is lifted out
  // to sit directly on the row.
  row["badge"] = statusBadge(textField(w, "status"))["badge"];
  return row;
}

}  // namespace

// Builds the query without running it. Branch scope and status are collected as separate
// conditions and joined with $and, so a status filter narrows the user's branches and never
// replaces them.
api::ListQuery wasteListQuery(const json& user, const std::string& status, int64_t page) {
  json conditions = json::array();
  // No value here means no branch limit. A list, even an empty one, still adds the $in condition,
  // so a user with no branches is not treated as unrestricted.
  if (auto ids = allowedBranchIds(user)) {
    json in = json::array();
    for (const auto& id : *ids) in.push_back(id);
    conditions.push_back({{"branch_id", {{"$in", in}}}});
  }
  if (knownWasteStatus(status)) conditions.push_back({{"status", status}});
  api::ListQuery q;
  // With no conditions the filter is an empty object rather than an $and over nothing.
  q.where = conditions.empty() ? json::object() : json{{"$and", conditions}};
  q.sort = "-created_at";
  q.limit = kWasteListPageSize;
  // Pages count from 1 and anything lower is raised to 1. With 50 rows a page, page 3 gives offset
  // (3 - 1) * 50 = 100 and a count limit of 1100.
  q.offset = (std::max<int64_t>(page, 1) - 1) * kWasteListPageSize;
  q.countLimit = q.offset + 1000;
  // A row shows how many lines a report has, never the lines or the timeline.
  q.countInstead = {"lines", "status_timeline"};
  return q;
}

// Cleans the parameters first, then reads the rows, then builds the view from the same cleaned
// status, so heading, tabs and links agree with what was queried.
PageView wasteListPage(PageContext& ctx) {
  const json& user = ctx.user();
  std::string status = trim(ctx.req.param("status"));
  // An unknown status becomes the plain list here, matching wasteListQuery, which would ignore it
  // anyway. Without this the page would claim a filter that was not applied.
  if (!knownWasteStatus(status)) status.clear();
  const int64_t page = pageNumber(ctx.req.param("page"));
  const api::Page rows = ctx.app.db().readOnly("waste.list", [&](api::Records& r) {
    return r.page("waste", wasteListQuery(user, status, page));
  });

  json list = json::array();
  for (const auto& w : rows.rows) list.push_back(wasteRow(w));
  std::vector<ActionButton> actions;
  if (!isQuality(user) && !isDriver(user))
    actions.push_back(
        {.label = "New Waste Report", .icon = "bi-plus-lg", .primary = true, .href = "/waste/new"});
  json view = pageHeader(
      "Waste & Damaged Goods",
      status.empty() ? "Branch → Area Manager → Driver → Quality" : "Filtered by status: " + status,
      "bi-trash3", actions);
  json tabs = json::array({{{"label", "All"}, {"href", "/waste"}, {"active", status.empty()}}});
  for (auto s : kTabs)
    tabs.push_back({{"label", s},
                    {"href", "/waste?status=" + urlEncode(std::string(s))},
                    {"active", s == status}});
  // The filter is encoded once and shared by the pager links and the refresh address, so moving
  // through pages keeps the chosen status.
  const std::string query = status.empty() ? "" : "status=" + urlEncode(status);
  std::string refresh = "/waste";
  if (!query.empty()) refresh += "?" + query;
  view.update({{"tabs", tabs},
               {"filtered", !status.empty()},
               {"status", status},
               {"rows", list},
               {"empty", list.empty()},
               {"refresh", refresh}});
  view.update(pager("/waste", query, page, kWasteListPageSize, rows.total, "#waste-list",
                    rows.totalIsAtLeast));
  return {"Waste & Damaged Goods", "pages/waste/waste_list", view};
}

}  // namespace harvella::web
