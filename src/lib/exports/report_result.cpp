/*
 * Small helpers the export files share: a feed over rows in memory, the notes about row limits,
 * and the file name.
 */
#include "lib/exports/report_result.h"

#include <cctype>

#include "base/number_format.h"

namespace harvella::exports {

// The feed keeps a reference, so `rows` must outlive it and must not be a temporary.
RowFeed feedOf(const std::vector<ReportRow>& rows) {
  return [&rows](const RowSink& sink) {
    for (const auto& r : rows)
      if (!sink(r)) return;
  };
}

namespace {
std::string count(size_t n) { return formatFixed(static_cast<double>(n), 0, Grouping::Thousands); }
}  // namespace

std::string cappedNote(size_t cap, std::optional<size_t> total) {
  // A total that is missing or not above the cap is left out, so the note never reads "first 5,000
  // of 5,000".
  if (total && *total > cap)
    return "Showing the first " + count(cap) + " of " + count(*total) + " records.";
  return "Showing the first " + count(cap) + " records.";
}

std::string capsMenuNote() {
  return "PDF files hold up to " + count(kPdfRowCap) + " rows; Excel and CSV up to " +
         count(kDataRowCap) + ".";
}

std::string exportFileName(const std::string& key, const std::string& saudiDate,
                           const std::string& ext) {
  std::string k = key.empty() ? std::string("report") : key;
  // Only the key is cleaned; the date and the extension go in as given.
  for (char& c : k)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')) c = '_';
  return k + "_" + saudiDate + "." + ext;
}

}  // namespace harvella::exports
