/*
 * Decides how a report value enters an export file. For CSV, guardedText puts a quote before texts
 * a spreadsheet would run, using isPlainNumber to spare signed numbers. For the workbook, typeCell
 * picks a number, a date or a text by the column's kind and falls back to the text when the value
 * cannot be read.
 */
#include "lib/exports/cells.h"

#include <cmath>
#include <cstdlib>

#include "base/saudi_time.h"

namespace harvella::exports {

// Commas must split the digits into threes after a first group of one to three. In "1,250.5" the
// group is 1 at the comma and 3 at the point, so it passes; "1234,567" and "1,25" fail, as do
// ".5", "5." and "1e5".
bool isPlainNumber(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  size_t digits = 0;
  size_t group = 0;  // digits since the last thousands separator
  bool grouped = false;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c >= '0' && c <= '9') {
      ++digits;
      ++group;
    } else if (c == ',' && digits > 0 && (!grouped ? group <= 3 : group == 3)) {
      grouped = true;
      group = 0;
    } else {
      break;
    }
  }
  // The last group is checked here because no comma follows it; this also refuses "1,".
  if (digits == 0 || (grouped && group != 3)) return false;
  if (i < s.size() && s[i] == '.') {
    ++i;
    size_t frac = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++frac;
    if (frac == 0) return false;
  }
  return i == s.size();
}

// Expects text that isPlainNumber accepted. Commas must go first, since strtod would stop at one
// and read "1,250" as 1.
double plainNumberValue(std::string_view s) {
  std::string digits;
  for (char c : s)
    if (c != ',' && c != '+') digits += c;
  return std::strtod(digits.c_str(), nullptr);
}

bool looksLikeFormula(std::string_view s) {
  if (s.empty()) return false;
  switch (s.front()) {
    case '=':
    case '+':
    case '-':
    case '@':
    case '\t':
    case '\r':
      return true;
    default:
      return false;
  }
}

std::string guardedText(std::string_view s) {
  // "-2" stays as it is, while "-2+A1" becomes "'-2+A1".
  if (looksLikeFormula(s) && !isPlainNumber(s)) return "'" + std::string(s);
  return std::string(s);
}

namespace {

TypedCell textCell(const ReportCell& c) {
  if (c.text.empty()) return {};
  TypedCell t{.kind = TypedCell::Kind::Text};
  t.text = c.text;
  return t;
}

// Fills `t` as it reads, even when it then returns false, so the caller must drop `t` on failure.
bool readIsoDate(std::string_view s, TypedCell& t) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  auto num = [&](size_t at, size_t n) {
    int v = 0;
    for (size_t i = at; i < at + n; ++i) {
      // A character that is no digit gives -1, which the range test below refuses.
      if (s[i] < '0' || s[i] > '9') return -1;
      v = v * 10 + (s[i] - '0');
    }
    return v;
  };
  t.year = num(0, 4);
  t.month = num(5, 2);
  t.day = num(8, 2);
  if (t.year < 1900 || t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31) return false;
  // Impossible dates (30 February) are refused by the timestamp reader.
  return parseBackendTimestamp(s).has_value();
}

}  // namespace

TypedCell typeCell(ColumnKind kind, const ReportCell& cell) {
  switch (kind) {
    case ColumnKind::Number:
      // An infinite or NaN value is passed over, and the cell's text is tried instead.
      if (cell.number && std::isfinite(*cell.number))
        return {.kind = TypedCell::Kind::Number, .number = *cell.number};
      if (isPlainNumber(cell.text))
        return {.kind = TypedCell::Kind::Number, .number = plainNumberValue(cell.text)};
      return textCell(cell);
    case ColumnKind::Date: {
      TypedCell t{.kind = TypedCell::Kind::Date};
      // The date is taken as written, with no time zone shift, unlike the timestamps below.
      if (readIsoDate(cell.iso, t)) return t;
      return textCell(cell);
    }
    case ColumnKind::DateTime: {
      if (auto tp = parseBackendTimestamp(cell.iso)) {
        const SaudiDateTime s = saudiNow(*tp);
        return {.kind = TypedCell::Kind::DateTime,
                .year = s.year,
                .month = s.month,
                .day = s.day,
                .hour = s.hours,
                .minute = s.minutes,
                .second = s.seconds};
      }
      return textCell(cell);
    }
    default:
      return textCell(cell);
  }
}

}  // namespace harvella::exports
