// The branded PDF of a report in one of three styles: executive (key figures
// and the top 15 rows of 5 columns), operational (8 columns, every row) and
// detailed audit (every column and row); landscape for the audit style and
// for more than 6 columns; at most kPdfRowCap rows. Pure.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "base/clock.h"
#include "lib/exports/report_result.h"
#include "lib/pdf/canvas.h"

namespace harvella::pdf {

enum class ReportStyle { Executive, Operational, Audit };

struct ReportStyleInfo {
  ReportStyle style;
  std::string_view key;  // "executive"
  std::string_view label;
  std::string_view description;
};
// In menu order.
inline constexpr std::array<ReportStyleInfo, 3> PDF_STYLES = {{
    {ReportStyle::Executive, "executive", "Executive PDF",
     "Elegant summary-heavy layout for management"},
    {ReportStyle::Operational, "operational", "Operational PDF",
     "Practical, table-focused layout for daily operations"},
    {ReportStyle::Audit, "audit", "Detailed Audit PDF",
     "Full fields & metadata for traceability and review"},
}};

std::optional<ReportStyle> reportStyleNamed(std::string_view key);
const ReportStyleInfo& reportStyleInfo(ReportStyle style);

Drawing layoutReport(const exports::ReportHead& head, const exports::RowFeed& rows,
                     ReportStyle style, TimePoint now, bool withLogo,
                     size_t cap = exports::kPdfRowCap);

// "{report key}_{style}_{Riyadh date}.pdf".
std::string reportPdfFileName(const exports::ReportHead& head, ReportStyle style, TimePoint now);

}  // namespace harvella::pdf
