// Screen pieces of a computed report: key-figure tiles, the trend chart (an
// SVG drawn on the server), the filter chips and the preview table. Each has
// a partial of the same name under components/reports/.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "lib/reports/report_result.h"

namespace harvella::web {

// {"kpis": [{label, value, sub}]} for components/reports/kpi_tiles.
nlohmann::json kpiTiles(const std::vector<reports::Kpi>& kpis);

// {"chips": [text]} for components/reports/filter_chips.
nlohmann::json filterChipsView(const std::vector<std::string>& chips);

// {"table": {columns, rows, has_rows}} for components/reports/report_table:
// every cell as the text it shows, numbers aligned right.
nlohmann::json reportTable(const std::vector<reports::ReportColumn>& columns,
                           const std::vector<nlohmann::json>& rows);

// {"trend": {...}} for components/reports/trend_chart: one bar per day or
// week in whole-number SVG coordinates, the axis labels and a text summary
// for screen readers; null when there is no trend to draw.
nlohmann::json trendChart(const std::string& label, const std::string& bucket,
                          const std::vector<reports::TrendPoint>& points);

// {"paging": {next, first, shown}} under a report's table: "First page" when
// `cursor` is set, "Next" when the report has more rows; null with neither.
// `base` is the report's address with its filters.
nlohmann::json reportPaging(const std::string& base, const std::string& cursor,
                            const reports::ReportResult& r);

// {"ledger_link": {...}} for components/reports/item_ledger_link: the item
// ledger opened for the item at `branchId`, or at the person's only branch
// when they have exactly one. Null without an item id or for someone who
// may not open the item ledger. Variants: "icon" (the label as its tooltip),
// "button", "menu".
nlohmann::json itemLedgerLink(const nlohmann::json& user, const std::string& itemId,
                              const std::string& branchId = "",
                              const std::string& label = "View Item Movement",
                              const std::string& variant = "icon");

}  // namespace harvella::web
