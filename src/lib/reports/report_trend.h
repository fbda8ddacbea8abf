// The trend of a report: per-day values folded into the buckets the chart
// draws. Pure.
#pragma once

#include <string>
#include <vector>

#include "lib/reports/report_result.h"

namespace harvella::reports {

// Every day of the window (or every week, counted from its first day, when
// the window is longer than 62 days), empty buckets included, with the sum of
// the days that fall in it; days outside the window are left out. An open
// end takes the first or last day given. `bucket` becomes "day" or "week".
std::vector<TrendPoint> bucketTrend(const std::vector<TrendPoint>& days,
                                    const std::string& dateFrom, const std::string& dateTo,
                                    std::string& bucket);

}  // namespace harvella::reports
