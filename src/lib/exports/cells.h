// Cells of exported files: the formula guard and the typing of workbook cells.
//
// A spreadsheet program runs a cell as a formula when its text starts with
// "=", "+", "-", "@", a tab or a carriage return, and such texts come from
// names, notes and imported files. CSV text cells that start so get a leading
// single quote; plain numbers ("-2") are left as they are. The workbook
// writes text cells as strings, never as formulas. Pure.
#pragma once

#include <string>
#include <string_view>

#include "lib/exports/report_result.h"

namespace harvella::exports {

// Whether the text is a plain decimal number: an optional sign, digits with
// optional thousands separators, an optional fraction ("-2", "+3", "1,250.5").
bool isPlainNumber(std::string_view text);
// The value of a plain number (thousands separators dropped).
double plainNumberValue(std::string_view text);

// Whether a spreadsheet would read the text as a formula.
bool looksLikeFormula(std::string_view text);

// The text as a CSV field may carry it: "'" + text for a formula-looking text
// that is not a plain number, else the text.
std::string guardedText(std::string_view text);

struct TypedCell {
  enum class Kind { Empty, Number, Date, DateTime, Text } kind = Kind::Empty;
  double number = 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;  // Riyadh wall clock
  std::string text{};
};

// How the workbook writes a cell: a Number column's value (or its text when
// that is a plain number) as a number; a Date column's ISO date and a
// DateTime column's timestamp (in Riyadh time) as dates; everything else, and
// a cell whose value cannot be read, as its text; a missing value empty.
TypedCell typeCell(ColumnKind kind, const ReportCell& cell);

}  // namespace harvella::exports
