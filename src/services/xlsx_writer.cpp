/*
 * Turns a feed of report rows into the bytes of a workbook. The head fixes the columns, typeCell
 * picks each cell's type, and the cells go to the library row by row, top to bottom, as
 * constant-memory mode demands. Column widths grow along the way, so they are set after the last
 * row and before the close. A write error is only remembered until the workbook is closed, then
 * raised. The bytes are read back while the temporary file still exists.
 */
#include "services/xlsx_writer.h"

#include <unistd.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "lib/exports/cells.h"

namespace harvella {

using exports::ColumnKind;
using exports::TypedCell;

namespace {

// The workbook goes to a private temporary file (this libxlsxwriter writes
// files only), read back and removed.
class TempFile {
 public:
  // mkstemp replaces the X's in place, so it needs a writable buffer ending in a zero byte. It
  // also creates the file; the descriptor is closed at once because the library opens the file by
  // its path.
  TempFile() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "harvella-xlsx-XXXXXX").string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    const int fd = mkstemp(buf.data());
    if (fd < 0) throw std::runtime_error("No temporary file for the workbook");
    ::close(fd);
    path_ = buf.data();
  }
  ~TempFile() {
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A sheet name: at most 31 characters, none of []:*?/\.
std::string sheetName(const std::string& title) {
  std::string out;
  size_t chars = 0;
  // Walks whole UTF-8 characters, so the cut at 31 never splits one. Dropped characters don't
  // count towards the 31, and the apostrophe is dropped too: "Waste: May/June" becomes "Waste
  // MayJune".
  for (size_t i = 0; i < title.size() && chars < 31;) {
    const auto c = static_cast<unsigned char>(title[i]);
    const size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
    std::string_view ch(title.data() + i, std::min(len, title.size() - i));
    i += ch.size();
    if (ch.size() == 1 && std::string_view("[]:*?/\\'").find(ch[0]) != std::string_view::npos)
      continue;
    out += ch;
    ++chars;
  }
  return out.empty() ? std::string("Report") : out;
}

// Counts characters, not bytes, by skipping UTF-8 continuation bytes: "é" is two bytes but counts
// 1.
size_t displayWidth(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

std::string limited(const std::string& s) {
  constexpr size_t kMax = 32767;  // a cell's most characters
  return s.size() > kMax ? s.substr(0, kMax) : s;
}

}  // namespace

std::string writeReportWorkbook(const exports::ReportHead& head, const exports::RowFeed& rows,
                                size_t cap) {
  TempFile file;
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  lxw_workbook* wb = workbook_new_opt(file.path().c_str(), &options);
  if (!wb) throw std::runtime_error("The workbook could not be started");
  lxw_worksheet* ws = workbook_add_worksheet(wb, sheetName(head.title).c_str());
  lxw_format* bold = workbook_add_format(wb);
  format_set_bold(bold);
  lxw_format* date = workbook_add_format(wb);
  format_set_num_format(date, "dd mmm yyyy");
  lxw_format* dateTime = workbook_add_format(wb);
  format_set_num_format(dateTime, "dd mmm yyyy hh:mm");
  lxw_format* note = workbook_add_format(wb);
  format_set_italic(note);

  const size_t ncols = head.columns.size();
  std::vector<size_t> widths(ncols, 8);
  lxw_error failed = LXW_NO_ERROR;
  // Keeps the first error only; later ones often just follow from it.
  auto check = [&](lxw_error e) {
    if (e != LXW_NO_ERROR && failed == LXW_NO_ERROR) failed = e;
  };
  for (size_t c = 0; c < ncols; ++c) {
    check(worksheet_write_string(ws, 0, static_cast<lxw_col_t>(c),
                                 limited(head.columns[c].label).c_str(), bold));
    // Two characters of padding, never below the starting 8: "Qty" needs 5 and stays at 8.
    widths[c] = std::max(widths[c], displayWidth(head.columns[c].label) + 2);
  }
  worksheet_freeze_panes(ws, 1, 0);

  lxw_row_t row = 0;
  bool capped = false;
  rows([&](const exports::ReportRow& cells) {
    // `row` is also the number of data rows written, as the header is row 0. With a cap of 2, rows
    // 1 and 2 are written and a third sets `capped`; a report of exactly 2 rows gets no note.
    if (row == cap) {
      capped = true;
      return false;
    }
    ++row;
    // A short row leaves its last columns blank; cells beyond the columns are ignored.
    for (size_t c = 0; c < ncols && c < cells.size(); ++c) {
      const TypedCell t = exports::typeCell(head.columns[c].kind, cells[c]);
      const auto col = static_cast<lxw_col_t>(c);
      switch (t.kind) {
        case TypedCell::Kind::Empty:
          break;
        case TypedCell::Kind::Number:
          check(worksheet_write_number(ws, row, col, t.number, nullptr));
          widths[c] = std::max(widths[c], displayWidth(cells[c].text) + 2);
          break;
        case TypedCell::Kind::Date:
        case TypedCell::Kind::DateTime: {
          const bool withTime = t.kind == TypedCell::Kind::DateTime;
          lxw_datetime dt{t.year,
                          t.month,
                          t.day,
                          withTime ? t.hour : 0,
                          withTime ? t.minute : 0,
                          withTime ? double(t.second) : 0.0};
          check(worksheet_write_datetime(ws, row, col, &dt, withTime ? dateTime : date));
          // The date formats' own length plus 2: 11 + 2 for a date, 17 + 2 with the time.
          widths[c] = std::max<size_t>(widths[c], withTime ? 19 : 13);
          break;
        }
        case TypedCell::Kind::Text:
          // A string cell: the text is never read as a formula.
          check(worksheet_write_string(ws, row, col, limited(t.text).c_str(), nullptr));
          widths[c] = std::max(widths[c], displayWidth(t.text) + 2);
          break;
      }
    }
    return true;
  });
  // Row + 2 leaves one blank row between the data and the note.
  if (capped)
    check(worksheet_write_string(ws, row + 2, 0, exports::cappedNote(cap, head.totalRows).c_str(),
                                 note));
  for (size_t c = 0; c < ncols; ++c)
    worksheet_set_column(ws, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c),
                         static_cast<double>(std::min<size_t>(widths[c], 60)), nullptr);
  // Closing writes the file and frees the workbook, so it comes before either throw.
  const lxw_error closed = workbook_close(wb);
  if (failed != LXW_NO_ERROR)
    throw std::runtime_error(std::string("The workbook could not be written: ") +
                             lxw_strerror(failed));
  if (closed != LXW_NO_ERROR)
    throw std::runtime_error(std::string("The workbook could not be saved: ") +
                             lxw_strerror(closed));
  std::ifstream in(file.path(), std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace harvella
