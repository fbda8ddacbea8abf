// The view of the Reports Center: the catalog panel, the shared filter bar
// and the computed report. Pure: the handler reads, this shapes.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "lib/reports/report_filters.h"
#include "lib/reports/report_result.h"

namespace harvella::web {

// The address of a report with the filters (defaults left out).
std::string reportHref(const std::string& key, const reports::ReportFilters& f);

// The catalog panel: "{n} available", the groups with their reports, the
// selected one marked; links keep the filters.
nlohmann::json reportCatalogView(const nlohmann::json& user, const std::string& selected,
                                 const reports::ReportFilters& f);

// The filter bar of a report: presets, dates, branch, and the advanced
// fields the report offers with their options.
nlohmann::json reportFilterView(const nlohmann::json& user, const std::string& reportKey,
                                const reports::ReportFilters& f,
                                const std::vector<nlohmann::json>& branches);

// The heading, chips, tiles, trend, table and paging of a computed report.
nlohmann::json reportResultView(const reports::ReportResult& result,
                                const reports::ReportFilters& f, const std::string& cursor);

}  // namespace harvella::web
