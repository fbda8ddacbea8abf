/*
 * Writes a report as CSV text in one string: first the labels, then the rows the feed pushes in,
 * up to the cap.
 */
#include "lib/exports/csv.h"

#include "lib/exports/cells.h"

namespace harvella::exports {

std::string csvField(std::string_view value) {
  std::string out;
  out.reserve(value.size() + 2);
  out += '"';
  for (char c : value) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

// The guard runs before the quoting, so its single quote lands inside the field.
std::string reportCsv(const ReportHead& head, const RowFeed& rows, size_t cap) {
  std::string out;
  for (size_t i = 0; i < head.columns.size(); ++i) {
    if (i) out += ',';
    out += csvField(guardedText(head.columns[i].label));
  }
  size_t n = 0;
  bool capped = false;
  rows([&](const ReportRow& row) {
    // The cap shows only when one more row arrives, so a report of exactly `cap` rows gets no
    // closing note.
    if (n == cap) {
      capped = true;
      return false;
    }
    ++n;
    out += '\n';
    for (size_t i = 0; i < head.columns.size(); ++i) {
      if (i) out += ',';
      // A row shorter than the header is filled up with empty fields; cells beyond the last column
      // are dropped.
      out += csvField(i < row.size() ? guardedText(row[i].text) : std::string());
    }
    return true;
  });
  if (capped) out += "\n" + csvField(cappedNote(cap, head.totalRows));
  return out;
}

}  // namespace harvella::exports
