/*
 * Turns numbers and raw cells into the text a report shows. displayCell tests the value's JSON
 * kind first and the column type second, so a text in a Signed or Percent column is shown
 * unchanged, and a number in a Date column is formatted as a plain quantity.
 */
#include "lib/reports/report_result.h"

#include <cmath>

#include "base/number_format.h"
#include "base/saudi_time.h"

namespace harvella::reports {

using nlohmann::json;

std::string kpiNumber(double v) { return withThousands(formatQuantity(v)); }

std::string percentOf(double part, double whole, std::string_view none) {
  if (whole == 0) return std::string(none);
  // 1 of 8 is 12.5, which std::round takes away from zero, giving "13%".
  return formatFixed(std::round(part / whole * 100.0), 0) + "%";
}

std::string displayCell(const ReportColumn& column, const json& v) {
  if (v.is_null()) return "—";
  if (v.is_string()) {
    const auto& s = v.get_ref<const std::string&>();
    if (s.empty()) return "—";
    if (column.type == CellType::Date) return formatSaudiDate(s);
    if (column.type == CellType::DateTime) return formatSaudi(s);
    return s;
  }
  if (v.is_number()) {
    const double d = v.get<double>();
    switch (column.type) {
      case CellType::Signed:
        return (d > 0 ? "+" : "") + kpiNumber(d);
      case CellType::Percent:
        return formatFixed(std::round(d), 0) + "%";
      default:
        return kpiNumber(d);
    }
  }
  if (v.is_boolean()) return v.get<bool>() ? "Yes" : "No";
  return "—";
}

}  // namespace harvella::reports
