// CSV text of a report: a header line of the column labels, one line per row,
// every value in double quotes with inner quotes doubled, lines separated by
// a line feed, UTF-8. Text cells pass the formula guard (lib/exports/cells.h).
// At most kDataRowCap rows; a capped file ends with a line saying so. Pure.
#pragma once

#include <string>

#include "lib/exports/report_result.h"

namespace harvella::exports {

// One field: "\"" + value with '"' doubled + "\"".
std::string csvField(std::string_view value);

std::string reportCsv(const ReportHead& head, const RowFeed& rows, size_t cap = kDataRowCap);

}  // namespace harvella::exports
