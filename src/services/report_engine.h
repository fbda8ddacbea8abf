// The record reports in SQL: each report's scope, branch, window, status,
// type, reference and user conditions sit in the WHERE; one page of rows is
// read by keyset on the report's sort; the key figures and the trend are
// aggregates over the whole filtered set.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "lib/reports/report_filters.h"
#include "lib/reports/report_result.h"

namespace harvella::api {
class Records;
}

namespace harvella::reports {

inline constexpr int64_t kReportPageSize = 50;

struct ReportRequest {
  std::string key{};
  ReportFilters filters{};
  std::string cursor{};  // "" for the first page
  int64_t pageSize = kReportPageSize;
};

// Computes the report for the user. Throws ForbiddenError for a report the
// user may not see or a branch outside the user's scope, UserError for a
// malformed cursor. A report whose computation is not built yet comes back
// with `coming` set and nothing else computed.
ReportResult runReport(api::Records& r, const nlohmann::json& user, const ReportRequest& req);

// Whether the engine computes this key.
bool isEngineReport(std::string_view key);

}  // namespace harvella::reports
