// Writes a report as a real workbook (.xlsx) with libxlsxwriter: one sheet,
// the header row bold and frozen, numbers as numbers, dates as dates, text as
// strings (never formulas), column widths from the content. Rows are written
// in constant-memory mode as they arrive from the feed, so a long report is
// never held whole; at most `cap` rows, then a line saying so.
#pragma once

#include <string>

#include "lib/exports/report_result.h"

namespace harvella {

// The file's bytes. Throws std::runtime_error when the writer fails.
std::string writeReportWorkbook(const exports::ReportHead& head, const exports::RowFeed& rows,
                                size_t cap = exports::kDataRowCap);

}  // namespace harvella
