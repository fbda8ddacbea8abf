/*
 * Folds per-day values into day or week buckets counted from the window's first day. The window is
 * settled first, and an open end takes the first or last element, so `days` must be in date order.
 * The map then returns the buckets by date, since ISO dates sort as text.
 */
#include "lib/reports/report_trend.h"

#include <algorithm>
#include <map>

#include "lib/reports/report_filters.h"

namespace harvella::reports {

std::vector<TrendPoint> bucketTrend(const std::vector<TrendPoint>& days,
                                    const std::string& dateFrom, const std::string& dateTo,
                                    std::string& bucket) {
  const std::string from = !dateFrom.empty() ? dateFrom : days.empty() ? "" : days.front().day;
  const std::string to = !dateTo.empty() ? dateTo : days.empty() ? "" : days.back().day;
  if (from.empty() || to.empty()) {
    bucket = "day";
    return days;
  }
  const int span = daysBetween(from, to) + 1;
  bucket = span > 62 ? "week" : "day";
  const int step = bucket == "week" ? 7 : 1;
  // Every bucket of the window, empty ones included, so gaps show as zero.
  std::map<std::string, double> sums;
  const int count = std::min(span / step + 1, 400);
  for (int i = 0; i < count; ++i) {
    const std::string start = addDays(from, i * step);
    // A 63-day span gives a count of 10, but the tenth week would start at offset 63, past the
    // last day at 62.
    if (daysBetween(start, to) < 0) break;
    sums[start] = 0;
  }
  for (const auto& d : days) {
    const int offset = daysBetween(from, d.day);
    if (offset < 0 || daysBetween(d.day, to) < 0) continue;
    // Integer division finds the bucket's start: offset 17 in weeks gives 17 / 7 * 7 = 14.
    sums[addDays(from, offset / step * step)] += d.value;
  }
  std::vector<TrendPoint> out;
  for (const auto& [day, v] : sums) out.push_back({day, v});
  return out;
}

}  // namespace harvella::reports
