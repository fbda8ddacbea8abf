#include "pages/reports/reports.h"

#include "api/db.h"
#include "api/records.h"
#include "base/clock.h"
#include "components/common/components.h"
#include "lib/reports/report_catalog.h"
#include "pages/reports/reports_view.h"
#include "server/app.h"
#include "server/assets.h"
#include "server/http.h"
#include "services/report_engine.h"

namespace harvella::web {

using nlohmann::json;
namespace rp = harvella::reports;

PageView reportsPage(PageContext& ctx) {
  const json& user = ctx.user();
  const std::string key = rp::selectReport(user, ctx.req.param("report"));
  const rp::ReportFilters filters = rp::readReportFilters(
      [&](std::string_view n) { return ctx.req.param(std::string(n)); }, now());
  const std::string cursor = ctx.req.param("cursor");
  auto [result, branches] = ctx.app.db().readOnly("reports." + key, [&](api::Records& r) {
    std::vector<json> shops = r.select("branches", {.sort = "name", .limit = 0});
    rp::ReportResult res = rp::runReport(r, user, {.key = key, .filters = filters, .cursor = cursor});
    return std::make_pair(std::move(res), std::move(shops));
  });
  json view = pageHeader("Reports Center", "Operational reports with filters, previews, and branded exports",
                         "bi-bar-chart-line");
  addTo(view, reportCatalogView(user, key, filters));
  addTo(view, reportFilterView(user, key, filters, branches));
  addTo(view, reportResultView(result, filters, cursor));
  // The address bar shows the filters as the server read them (a typed date
  // makes the range custom whatever preset the form still held).
  ctx.res.setHeader("HX-Push-Url", reportHref(key, filters) +
                                       (cursor.empty() ? "" : "&cursor=" + rp::urlEncode(cursor)));
  view["reports_css"] = ctx.assets.url("public", "reports.css");
  return {"Reports", "pages/reports/reports", view};
}

}  // namespace harvella::web
