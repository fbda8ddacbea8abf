/*
 * Builds the Reports Center page for a request. Control enters at reportsPage, which settles the
 * report key and either hands over to the item ledger path or runs the chosen report itself. Both
 * paths compute their data inside a single read-only database call, then shape it outside that
 * call by adding one piece after another to a JSON view. Both also set HX-Push-Url, so the address
 * in the browser matches the filters the page was computed with.
 */
#include "pages/reports/reports.h"

#include "api/db.h"
#include "api/records.h"
#include "base/clock.h"
#include "base/text.h"
#include "components/common/components.h"
#include "lib/reports/report_catalog.h"
#include "pages/reports/item_ledger_view.h"
#include "pages/reports/reports_view.h"
#include "server/app.h"
#include "server/assets.h"
#include "server/http.h"
#include "services/report_engine.h"
#include "services/report_item_ledger.h"

namespace harvella::web {

using nlohmann::json;
namespace rp = harvella::reports;

namespace {

// Gathers all values sent under one name: itemIds=a&itemIds=b gives both a and b, and an absent
// name gives an empty vector.
std::vector<std::string> allOf(const http::Request& req, const std::string& name) {
  std::vector<std::string> out;
  const auto [from, to] = req.params.equal_range(name);
  for (auto it = from; it != to; ++it) out.push_back(it->second);
  return out;
}

json reportAssets(PageContext& ctx) {
  return {{"reports_css", ctx.assets.url("public", "reports.css")},
          {"reports_js", ctx.assets.url("public", "reports.js")}};
}

PageView itemLedgerPage(PageContext& ctx) {
  const json& user = ctx.user();
  const rp::ItemLedgerFilters asked =
      rp::readItemLedgerFilters([&](std::string_view n) { return ctx.req.param(std::string(n)); },
                                allOf(ctx.req, "itemIds"), allOf(ctx.req, "branchIds"), now());
  const std::string cursor = ctx.req.param("cursor");
  const auto result = ctx.app.db().readOnly("reports.item_ledger", [&](api::Records& r) {
    return rp::runItemLedger(r, user, asked, cursor);
  });
  json view = pageHeader("Reports Center",
                         "Operational reports with filters, previews, and branded exports",
                         "bi-bar-chart-line");
  // From here on the filters come from the result, not from what was asked, so links and address
  // describe the ledger that was computed. The catalog links carry only its window.
  addTo(view, reportCatalogView(user, "item_ledger", result.filters.window));
  addTo(view, itemLedgerView(result, cursor));
  // The cursor is encoded because a raw & or = in it would split the query string.
  ctx.res.setHeader("HX-Push-Url", itemLedgerHref(result.filters) +
                                       (cursor.empty() ? "" : "&cursor=" + percentEncode(cursor)));
  addTo(view, reportAssets(ctx));
  return {"Reports", "pages/reports/reports", view};
}

}  // namespace

PageView reportsPage(PageContext& ctx) {
  const json& user = ctx.user();
  const std::string key = rp::selectReport(user, ctx.req.param("report"));
  const rp::ReportFilters filters = rp::readReportFilters(
      [&](std::string_view n) { return ctx.req.param(std::string(n)); }, now());
  const std::string cursor = ctx.req.param("cursor");
  // The ledger leaves before the shared query because it reads its own filter set, with lists of
  // items and branches, and fills a different panel.
  if (key == "item_ledger") return itemLedgerPage(ctx);
  // The branch list is read in the same call as the report and leaves as a pair, since the filter
  // bar needs it after the call has ended.
  auto [result, branches] = ctx.app.db().readOnly("reports." + key, [&](api::Records& r) {
    std::vector<json> shops = r.select("branches", {.sort = "name", .limit = 0});
    rp::ReportResult res =
        rp::runReport(r, user, {.key = key, .filters = filters, .cursor = cursor});
    return std::make_pair(std::move(res), std::move(shops));
  });
  json view = pageHeader("Reports Center",
                         "Operational reports with filters, previews, and branded exports",
                         "bi-bar-chart-line");
  addTo(view, reportCatalogView(user, key, filters));
  addTo(view, reportFilterView(user, key, filters, branches));
  addTo(view, reportResultView(result, filters, cursor));
  // The address bar shows the filters as the server read them (a typed date
  // makes the range custom whatever preset the form still held).
  ctx.res.setHeader("HX-Push-Url", reportHref(key, filters) +
                                       (cursor.empty() ? "" : "&cursor=" + percentEncode(cursor)));
  addTo(view, reportAssets(ctx));
  return {"Reports", "pages/reports/reports", view};
}

}  // namespace harvella::web
