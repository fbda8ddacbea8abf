// A computed report in one plain shape: title, filter summary, typed columns,
// rows of typed cells and key-figure tiles. The screen, the exports and the
// documents read this shape alone. Pure.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace harvella::reports {

enum class CellType {
  Text,
  Number,    // a quantity, shown with thousands separators
  Signed,    // a quantity shown with a leading "+" when positive
  Percent,   // a whole percent, shown with "%"
  Date,      // a calendar date "YYYY-MM-DD"
  DateTime,  // a stored UTC stamp, shown in Riyadh time
};

struct ReportColumn {
  std::string key;
  std::string label;
  CellType type = CellType::Text;
};

struct Kpi {
  std::string label;
  std::string value;
  std::string sub;  // may be empty
};

// One point of the trend: a Riyadh day (or the first day of a week) and the
// value of the report's main figure on it.
struct TrendPoint {
  std::string day;
  double value = 0;
};

struct ReportResult {
  std::string key;
  std::string title;
  std::string description;
  std::vector<std::string> filterSummary;  // the chips
  std::string scope;                       // "All branches" or "{name} ({code})"
  std::vector<ReportColumn> columns;
  // One array per row, one cell per column: null, a number or a text
  // (dates as their ISO text).
  std::vector<nlohmann::json> rows;
  std::vector<Kpi> kpis;
  int64_t total = 0;        // rows of the whole filtered set
  std::string nextCursor;   // empty: this is the last page
  std::string trendLabel;   // what the trend counts, empty: no trend
  std::string trendBucket;  // "day" or "week"
  std::vector<TrendPoint> trend;
  bool coming = false;  // a report whose computation is not built yet
};

// The text a cell shows: "—" for null or an empty text; numbers with
// thousands separators; dates in the Riyadh formats.
std::string displayCell(const ReportColumn& column, const nlohmann::json& value);

// A whole number or quantity with thousands separators ("12,345", "1,234.5").
std::string kpiNumber(double v);
// Rounded percent of part in whole: "45%"; `none` when whole is 0.
std::string percentOf(double part, double whole, std::string_view none);

}  // namespace harvella::reports
