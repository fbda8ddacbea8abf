// What a report hands to its export files: a head (key, title, description,
// filter chips, key figures, columns with their kinds) and its rows, fed one
// at a time so a long result is never held whole.
//
//   ReportHead head{.key = "movement_ledger", .title = "Movement Ledger", …};
//   RowFeed feed = [&](const RowSink& sink) {
//     for (const auto& page : pagesInSql()) for (const auto& row : page)
//       if (!sink(cellsOf(row))) return;        // the file is full
//   };
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace harvella::exports {

// How a workbook types a column's cells (CSV and PDF print the text).
enum class ColumnKind { Text, Number, Date, DateTime };

struct ReportColumn {
  std::string key{};
  std::string label{};
  ColumnKind kind = ColumnKind::Text;
};

struct ReportCell {
  std::string text{};              // as the preview shows it ("" = missing)
  std::optional<double> number{};  // Number columns: the value (else read from the text)
  std::string iso{};               // Date: "YYYY-MM-DD"; DateTime: a stored timestamp
};
using ReportRow = std::vector<ReportCell>;

struct Kpi {
  std::string label{}, value{}, sub{};
};

struct ReportHead {
  std::string key{};  // "movement_ledger": the file names start with it
  std::string title{};
  std::string description{};
  std::vector<ReportColumn> columns{};
  std::vector<Kpi> kpis{};
  std::vector<std::string> filters{};  // the filter chips, in order
  std::string generatedBy{};           // the user's display name
  std::string roleLabel{};
  std::string scope{};  // "All branches", "{branch name} ({code})"
  // How many rows the report has in all (counted in SQL), when known.
  std::optional<size_t> totalRows{};
};

// Receives one row; returns false when the file takes no more.
using RowSink = std::function<bool(const ReportRow&)>;
// Hands the rows to the sink in order until they end or the sink refuses.
// A feed may be run more than once (a PDF without `totalRows` counts first).
using RowFeed = std::function<void(const RowSink&)>;

// A feed over rows already in memory.
RowFeed feedOf(const std::vector<ReportRow>& rows);

// The most rows each file takes: a PDF is printed and leafed through; a
// sheet or a CSV file is for working with the data.
inline constexpr size_t kPdfRowCap = 5'000;
inline constexpr size_t kDataRowCap = 100'000;

// The line a capped file ends with, and the menu's note:
// "Showing the first 5,000 of 12,345 records." (the total when known).
std::string cappedNote(size_t cap, std::optional<size_t> total);
std::string capsMenuNote();

// "{key}_{Riyadh date}.{ext}" with anything but letters, digits, "-" and "_"
// in the key made "_".
std::string exportFileName(const std::string& key, const std::string& saudiDate,
                           const std::string& ext);

}  // namespace harvella::exports
