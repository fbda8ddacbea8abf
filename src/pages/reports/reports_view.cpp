/*
 * Shapes the Reports Center data into the JSON its templates read, without touching the database
 * or the request. The catalog, the filter bar and the result are built separately, each under its
 * own top-level key, so the page can merge them into one view. The filters are the common thread:
 * reportHref turns them into an address, which the catalog links and the paging reuse so that
 * moving between reports or pages keeps them.
 */
#include "pages/reports/reports_view.h"

#include "base/saudi_time.h"
#include "components/common/components.h"
#include "components/reports/report_views.h"
#include "lib/reports/report_catalog.h"

namespace harvella::web {

using nlohmann::json;
namespace rp = harvella::reports;

namespace {

// Turns a list of values into select options, marking the one equal to the current filter.
json options(const std::vector<std::string_view>& values, const std::string& selected,
             bool withAll) {
  json out = json::array();
  // The "All" choice is sent as an empty value, while the filter itself holds rp::kAll, so
  // selection is tested against kAll and not against the empty string.
  if (withAll) out.push_back({{"value", ""}, {"label", "All"}, {"selected", selected == rp::kAll}});
  for (auto v : values) {
    // A list may carry its own "All"; skipping it keeps the choice from appearing twice when
    // withAll has already added it.
    if (v == "All") continue;
    out.push_back({{"value", v}, {"label", v}, {"selected", selected == v}});
  }
  return out;
}

template <size_t N>
std::vector<std::string_view> list(const std::string_view (&a)[N]) {
  // N is deduced from the array, so a + N is its end and a longer list needs no change here.
  return {a, a + N};
}

}  // namespace

std::string reportHref(const std::string& key, const rp::ReportFilters& f) {
  // With key "x" and the query "a=1" this gives /reports?report=x&a=1; with an empty query it
  // stops after the key, leaving no trailing &.
  const std::string q = rp::filterQuery(f);
  return "/reports?report=" + key + (q.empty() ? "" : "&" + q);
}

json reportCatalogView(const json& user, const std::string& selected, const rp::ReportFilters& f) {
  // The groups are built from the reports visible to this user, and the "available" count is taken
  // from the same list, before grouping.
  const auto visible = rp::getVisibleReports(user);
  json groups = json::array();
  for (const auto& g : rp::groupReports(visible)) {
    json items = json::array();
    for (const auto* r : g.reports)
      items.push_back({{"key", r->key},
                       {"label", r->label},
                       {"description", r->description},
                       {"icon", r->icon},
                       {"priority", rp::isPriorityFor(*r, user)},
                       {"selected", r->key == selected},
                       {"href", reportHref(std::string(r->key), f)}});
    groups.push_back({{"label", g.group->label}, {"reports", items}});
  }
  return {{"catalog",
           {{"available", std::to_string(visible.size()) + " available"}, {"groups", groups}}}};
}

json reportFilterView(const json& user, const std::string& key, const rp::ReportFilters& f,
                      const std::vector<json>& branches) {
  // May be null for an unknown key; has() and the last step both test it before reading the
  // descriptor.
  const auto* desc = rp::findReport(key);
  json presets = json::array();
  for (const auto& p : DATE_PRESETS)
    presets.push_back({{"key", p.key},
                       {"label", p.label},
                       {"id", "report-preset-" + std::string(p.key)},
                       {"checked", f.preset == p.key}});
  json view = {{"report", key},
               {"presets", presets},
               {"from", f.dateFrom},
               {"to", f.dateTo},
               {"reset_href", "/reports?report=" + key}};
  BranchPickerOptions bo;
  bo.name = "branch";
  bo.id = "report-branch";
  bo.placeholder = "All branches";
  // The picker works with branch ids, so kAll becomes an empty selection.
  bo.selected = f.branch == rp::kAll ? "" : f.branch;
  addTo(view, branchPicker(user, branches, bo));
  using F = rp::AdvancedField;
  auto has = [&](F x) { return desc && rp::hasAdvanced(*desc, x); };
  // Decides whether the advanced section starts open. Any one advanced filter away from its
  // default is enough; the dates, the preset and the branch do not count, as they sit outside that
  // section.
  const bool anySet = !f.reference.empty() || f.status != rp::kAll || f.orderType != rp::kAll ||
                      f.sourceType != rp::kAll || f.movementType != rp::kAll || !f.user.empty() ||
                      !f.item.empty() || !f.category.empty() || !f.threshold.empty();
  json adv = {{"open", anySet}};
  auto text = [](const std::string& v) { return json{{"value", v}}; };
  auto choose = [](json opts) { return json{{"options", std::move(opts)}}; };
  // A field's key is added just when the report offers that field, so an absent key means there is
  // no such input.
  if (has(F::Reference)) adv["reference_field"] = text(f.reference);
  if (has(F::Status)) adv["status_field"] = choose(options(rp::statusOptions(key), f.status, true));
  if (has(F::OrderType))
    adv["order_type_field"] = choose(options(list(rp::ORDER_TYPES), f.orderType, true));
  if (has(F::Source))
    adv["source_field"] = choose(options(list(rp::SOURCE_TYPES), f.sourceType, true));
  if (has(F::Movement))
    adv["movement_field"] = choose(options(list(rp::REPORT_MOVEMENT_TYPES), f.movementType, true));
  if (has(F::User)) adv["user_field"] = text(f.user);
  if (has(F::Item)) adv["item_field"] = text(f.item);
  if (has(F::Category)) adv["category_field"] = text(f.category);
  // One threshold filter serves two meanings: a quantity for slow_moving, a number of idle days
  // for other reports that offer it. Label and placeholder must change together.
  if (has(F::Threshold))
    adv["threshold_field"] = {
        {"value", f.threshold},
        {"label", key == "slow_moving" ? "Slow Threshold (qty)" : "Idle Days Threshold"},
        {"placeholder", key == "slow_moving" ? "e.g. 10" : "e.g. 30"}};
  // Null, not an object with only "open" in it, stands for a report without advanced fields.
  view["advanced"] = desc && !desc->advanced.empty() ? adv : json(nullptr);
  return {{"filters", view}};
}

json reportResultView(const rp::ReportResult& r, const rp::ReportFilters& f,
                      const std::string& cursor) {
  json view = {
      {"title", r.title},
      {"count_line", rp::kpiNumber(static_cast<double>(r.total)) + " records · " + r.description},
      {"scope", r.scope},
      {"coming", r.coming}};
  addTo(view, filterChipsView(r.filterSummary));
  // A report marked as coming ends here with its heading and chips, so its view has no tiles,
  // trend, table, export flag or paging keys.
  if (r.coming) return {{"result", view}};
  addTo(view, kpiTiles(r.kpis));
  addTo(view, trendChart(r.trendLabel, r.trendBucket, r.trend));
  addTo(view, reportTable(r.columns, r.rows));
  view["export_disabled"] = r.rows.empty();
  // Paging links are built from the result's own key and the same filters, so another page stays
  // within the same query.
  addTo(view, reportPaging(reportHref(r.key, f), cursor, r));
  return {{"result", view}};
}

}  // namespace harvella::web
