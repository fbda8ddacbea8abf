// Report files' pure layers: CSV text, the formula guard and the typing of
// workbook cells.
#include <gtest/gtest.h>

#include "lib/exports/cells.h"
#include "lib/exports/csv.h"

namespace harvella::exports {
namespace {

// Shared by the CSV tests: one number column between two text columns, so that both kinds meet
// signs and formula characters.
ReportHead head() {
  return {.key = "waste_by_item",
          .title = "Waste by Item",
          .columns = {{"item", "Item"}, {"var", "Variance", ColumnKind::Number}, {"note", "Note"}}};
}

TEST(ReportCsv, QuotesEveryValueDoublesInnerQuotesAndGuardsFormulas) {
  // Signs are the delicate part: -2 and +3 are plain numbers and stay untouched, while a text such
  // as -cmd that merely starts with a sign gets the apostrophe.
  const std::vector<ReportRow> rows = {
      {{.text = "12\" Tray"}, {.text = "-2"}, {.text = ""}},
      {{.text = "=HYPERLINK(\"http://evil.test\",\"x\")"}, {.text = "+3"}, {.text = "@SUM(A1)"}},
      {{.text = "-cmd|' /C calc'!A0"}, {.text = "1,250.5"}, {.text = "\tlead"}},
      {{.text = "حليب طازج"}, {.text = "0"}, {.text = "line\nbreak"}},
  };
  // Rows are joined by newlines with none after the last, and a newline inside a cell stays there,
  // held by the quotes.
  EXPECT_EQ(reportCsv(head(), feedOf(rows)),
            "\"Item\",\"Variance\",\"Note\"\n"
            "\"12\"\" Tray\",\"-2\",\"\"\n"
            "\"'=HYPERLINK(\"\"http://evil.test\"\",\"\"x\"\")\",\"+3\",\"'@SUM(A1)\"\n"
            "\"'-cmd|' /C calc'!A0\",\"1,250.5\",\"'\tlead\"\n"
            "\"حليب طازج\",\"0\",\"line\nbreak\"");
}

TEST(ReportCsv, StopsAtTheCapAndSaysSo) {
  std::vector<ReportRow> rows(5, ReportRow{{.text = "a"}, {.text = "1"}, {.text = "n"}});
  ReportHead h = head();
  h.totalRows = 5;
  const std::string csv = reportCsv(h, feedOf(rows), 3);
  // Header, three rows and the closing notice make five lines, hence four newlines.
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 4);
  EXPECT_TRUE(csv.ends_with("\n\"Showing the first 3 of 5 records.\"")) << csv;
  // A cap equal to the number of rows cuts nothing off, so no notice appears.
  EXPECT_EQ(reportCsv(h, feedOf(rows), 5).find("Showing"), std::string::npos);
  EXPECT_EQ(exportFileName("waste_by_item", "2026-04-27", "csv"), "waste_by_item_2026-04-27.csv");
  // The slash and the space both become underscores, so a key cannot add a folder to the file
  // name.
  EXPECT_EQ(exportFileName("a/b c", "2026-04-27", "xlsx"), "a_b_c_2026-04-27.xlsx");
}

TEST(ReportCells, PlainNumbersStayNumbersAndFormulaTextsAreGuarded) {
  // Commas must separate full groups of three digits, so 1,250.5 passes and 1,25 does not. A point
  // needs digits after it, and exponents are not accepted.
  const std::pair<const char*, bool> numbers[] = {
      {"-2", true},         {"+3", true},         {"0", true},   {"1,250.5", true},
      {"12,345,678", true}, {"1,25", false},      {"1.", false}, {"-", false},
      {"2e5", false},       {"12\" Tray", false}, {"", false},   {"=1+1", false},
  };
  for (const auto& [text, plain] : numbers) EXPECT_EQ(isPlainNumber(text), plain) << text;
  // The guard looks at the whole text, not just its first character: -2 is a number and stays, -2
  // boxes is not and gets the apostrophe.
  EXPECT_EQ(guardedText("-2"), "-2");
  EXPECT_EQ(guardedText("-2 boxes"), "'-2 boxes");
  EXPECT_EQ(guardedText("=1+1"), "'=1+1");
  EXPECT_EQ(guardedText("\rx"), "'\rx");
  EXPECT_EQ(guardedText("Tray -2"), "Tray -2");
}

TEST(ReportCells, WorkbookCellsAreTypedByTheirColumn) {
  using K = TypedCell::Kind;
  struct Case {
    ColumnKind column;
    ReportCell cell;
    K kind;
  };
  // The column proposes a type and the cell must bear it out, otherwise it falls back to text.
  // "85%" is no plain number, but the cell brings 0.85 with it; 30 February is no real date. A
  // text column keeps even -2 as text.
  const Case cases[] = {
      {ColumnKind::Number, {.text = "-2"}, K::Number},
      {ColumnKind::Number, {.text = "1,250.5"}, K::Number},
      {ColumnKind::Number, {.text = "85%", .number = 0.85}, K::Number},
      {ColumnKind::Number, {.text = "—"}, K::Text},
      {ColumnKind::Number, {.text = ""}, K::Empty},
      {ColumnKind::Date, {.text = "26 Apr 2026", .iso = "2026-04-26"}, K::Date},
      {ColumnKind::Date, {.text = "soon", .iso = "2026-02-30"}, K::Text},
      {ColumnKind::DateTime, {.text = "x", .iso = "2026-04-26T21:30:00Z"}, K::DateTime},
      {ColumnKind::DateTime, {.text = "—", .iso = ""}, K::Text},
      {ColumnKind::Text, {.text = "=HYPERLINK(\"x\")"}, K::Text},
      {ColumnKind::Text, {.text = "-2"}, K::Text},
  };
  for (const auto& c : cases) EXPECT_EQ(typeCell(c.column, c.cell).kind, c.kind) << c.cell.text;
  // The grouping comma is removed before the value is read, giving 1250.5.
  EXPECT_EQ(typeCell(ColumnKind::Number, {.text = "1,250.5"}).number, 1250.5);
  EXPECT_EQ(typeCell(ColumnKind::Number, {.text = "-2"}).number, -2);
  // A timestamp is written in Riyadh time: 21:30 UTC is 00:30 the next day.
  const TypedCell t = typeCell(ColumnKind::DateTime, {.iso = "2026-04-26T21:30:00Z"});
  EXPECT_EQ(std::vector<int>({t.year, t.month, t.day, t.hour, t.minute}),
            std::vector<int>({2026, 4, 27, 0, 30}));
  // Text is kept as it is (the workbook writes it as a string, never a formula).
  EXPECT_EQ(typeCell(ColumnKind::Text, {.text = "=1+1"}).text, "=1+1");
}

}  // namespace
}  // namespace harvella::exports
