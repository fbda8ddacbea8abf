// The document and report files as their readers get them: PDFs made by the
// real writer and read back with poppler's pdftotext and pdfinfo, workbooks
// read back with openpyxl.
#include "lib/pdf/documents.h"

#include <gmock/gmock.h>

#include <array>
#include <cstdio>
#include <fstream>

#include "base/saudi_time.h"
#include "fixtures.h"
#include "lib/pdf/report_layout.h"
#include "server/assets.h"
#include "services/pdf_writer.h"
#include "services/xlsx_writer.h"

namespace harvella::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Builds documents and reports from literal data, writes them to a temporary directory and checks
// what external programs read back from the files. For a document the path is buildDocument,
// layoutDocument, writePdf, save and then pdftotext, which render strings together; reports go
// through layoutReport or writeReportWorkbook instead. people and bigOrder supply the documents'
// data, ledgerHead and ledgerRows the reports'. This helper merges stderr into the text it
// returns, so a tool's own error message shows up in the failed check, and it returns an empty
// string if the shell cannot be started.
std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return out;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  ::pclose(p);
  return out;
}

// command -v exits with 0 when the shell can find the tool. The name is pasted in unquoted, so
// pass plain tool names.
bool haveTool(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

class DocumentFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp keeps the test body from running. It applies to every test of this
    // fixture, the workbook test included.
    if (!haveTool("pdftotext") || !haveTool("pdfinfo"))
      GTEST_SKIP() << "poppler-utils is not installed (scripts/setup.sh)";
    web::Assets assets({});
    // A missing file becomes an empty string, which the assertion below reports before any
    // document is drawn.
    logo_ = assets.fileBytes("public", std::string(pdf::brand::kLogoFile)).value_or("");
    ASSERT_FALSE(logo_.empty()) << "the shipped logo";
  }

  std::filesystem::path save(const std::string& name, const std::string& bytes) {
    auto p = dir_.path() / name;
    // The stream is a temporary that closes at the end of the statement, so the bytes are on disk
    // before another program opens the file. Binary mode keeps them unchanged.
    std::ofstream(p, std::ios::binary) << bytes;
    // HARVELLA_KEEP_DOCUMENTS=<dir> keeps a copy of every file to look at.
    if (const char* keep = std::getenv("HARVELLA_KEEP_DOCUMENTS"))
      std::ofstream(std::filesystem::path(keep) / name, std::ios::binary) << bytes;
    return p;
  }
  // The text of the file, laid out as printed; pages split by form feeds.
  std::string text(const std::filesystem::path& pdf) {
    // -layout keeps columns side by side, which the checks on neighbouring cells depend on, and
    // the final dash sends the text to stdout. The path is not quoted, so file names must be free
    // of spaces.
    return run("pdftotext -layout -enc UTF-8 " + pdf.string() + " -");
  }
  std::string info(const std::filesystem::path& pdf) { return run("pdfinfo " + pdf.string()); }

  // Returns the printed text and leaves the file in dir_ under the given name, where info can
  // still read it. Use a different name for each rendering that is to be kept.
  std::string render(pdf::DocumentType type, pdf::DocumentMode mode,
                     const pdf::DocumentSources& src, const std::string& name) {
    const auto drawing = pdf::layoutDocument(pdf::buildDocument(type, mode, src), true);
    return text(save(name, writePdf(drawing, logo_, "test")));
  }

  TempDir dir_;
  std::string logo_;
};

// Dereferences the parse result unchecked, so use it only with timestamps that are known to parse.
TimePoint at(const char* iso) { return *parseBackendTimestamp(iso); }

// Surrounds a record with the people and branches it may name. Records refer to people by e-mail
// and to branches by id, so those in the tests have to match the entries here.
pdf::DocumentSources people(Json record) {
  pdf::DocumentSources s;
  s.record = std::move(record);
  s.users = usersByEmail(Json::array({
      {{"email", "sara@harvella.test"},
       {"full_name", "Sara Élodie Núñez"},
       {"app_role", "branch_manager"},
       {"assigned_branch_ids", {"b1"}}},
      {{"email", "omar@harvella.test"}, {"full_name", "عمر الحربي"}, {"app_role", "area_manager"}},
      {{"email", "sm@harvella.test"}, {"full_name", "Hadi Store"}, {"app_role", "store_manager"}},
      {{"email", "driver@harvella.test"}, {"full_name", "Faisal Driver"}, {"app_role", "driver"}},
  }));
  s.branches = branchesById(Json::array({{{"id", "b1"}, {"name", "Olaya Mall"}, {"code", "OLY"}},
                                         {{"id", "b2"}, {"name", "Airport"}, {"code", "AIR"}}}));
  s.viewer = {{"email", "admin@harvella.test"}, {"full_name", "Nora Admin"}, {"app_role", "admin"}};
  // Half past midnight on 27 April in Riyadh, though still the 26th in UTC. The printed date shows
  // which of the two days was used.
  s.now = at("2026-04-26T21:30:00Z");
  return s;
}

// Three lines with special cases and 42 plain ones make 45, enough to run the item table onto a
// second page.
Json bigOrder() {
  Json lines = Json::array();
  // A packed item: at 40 pieces to a box, the 160 requested are 4 boxes and the 200 approved are
  // 5. The area manager's increase is the +40 that the test looks for.
  lines.push_back({{"item_id", "lid"},
                   {"item_code", "LID-01"},
                   {"name_en", "Cup Lids (Box)"},
                   {"unit", "Pcs"},
                   {"is_packed", true},
                   {"pieces_per_pack", 40},
                   {"pack_unit", "Box"},
                   {"requested_qty", 160},
                   {"area_manager_qty", 200},
                   {"approved_qty", 200},
                   {"received_qty", 200}});
  // Approved at zero and marked as removed by the store manager, so the line must stay in the
  // table with its removal shown.
  lines.push_back({{"item_id", "sug"},
                   {"item_code", "SUG-02"},
                   {"name_en", "Sugar (25 Kg)"},
                   {"unit", "Kg"},
                   {"requested_qty", 4},
                   {"area_manager_qty", 4},
                   {"approved_qty", 0},
                   {"removed_by_stage", "store_manager"}});
  // Requested 10, cut to 8 and received as 6, so this line has both a revision and a shortage. Its
  // accented name must print, and it carries an Arabic name and a comment as well.
  lines.push_back({{"item_id", "cre"},
                   {"item_code", "CRE-03"},
                   {"name_en", "Crème fraîche"},
                   {"name_ar", "كريمة"},
                   {"unit", "Pcs"},
                   {"requested_qty", 10},
                   {"area_manager_qty", 8},
                   {"approved_qty", 8},
                   {"received_qty", 6},
                   {"comments", "Keep chilled"}});
  // Starts at 4 to follow the three lines above, so the last item is number 45. The quantities
  // agree at every stage, which leaves these lines without differences.
  for (int i = 4; i <= 45; ++i)
    lines.push_back({{"item_id", "x" + std::to_string(i)},
                     {"item_code", "GEN-" + std::to_string(i)},
                     {"name_en", "General item " + std::to_string(i)},
                     {"unit", "Pcs"},
                     {"requested_qty", i},
                     {"area_manager_qty", i},
                     {"approved_qty", i},
                     {"received_qty", i}});
  // The status decides whether the received column is printed. The photo's URL contains a run of
  // 80 letters without a space, so the layout has to cope with a long unbroken word.
  return {{"id", "o1"},
          {"reference_number", "STO-REQ-20260426-003"},
          {"order_type", "Store Order"},
          {"flow_version", "v2"},
          {"branch_id", "b1"},
          {"branch_name", "Olaya Mall"},
          {"branch_code", "OLY"},
          {"requested_date", "2026-04-26"},
          {"delivery_date", "2026-04-27"},
          {"status", "Delivered to Branch"},
          {"submitted_by_email", "sara@harvella.test"},
          {"submitted_at", "2026-04-26T08:10:00Z"},
          {"area_manager_reviewed_by_email", "omar@harvella.test"},
          {"area_manager_reviewed_at", "2026-04-26T09:00:00Z"},
          {"reviewed_by_email", "sm@harvella.test"},
          {"reviewed_at", "2026-04-26T10:00:00Z"},
          {"assigned_driver_email", "driver@harvella.test"},
          {"assigned_driver_at", "2026-04-26T10:30:00Z"},
          {"branch_notes", "Please deliver before 7 am — the back door is open."},
          {"delivery_photo_url", "https://files.harvella.test/uploads/delivery/2026/04/26/" +
                                     std::string(80, 'a') + ".jpg"},
          {"lines", lines}};
}

TEST_F(DocumentFiles, AnOrderPrintsItsActivityRevisionsStageCellsAndATwoPageItemTable) {
  // Not const, because the end of the test changes the status and renders the same order again.
  auto src = people(bigOrder());
  // One revision with an increase of 40 and a reduction of 2. The summary is checked as the stored
  // text, not as a sum of the line differences.
  src.revisions = {{{"id", "r1"},
                    {"stage", "area_manager_review"},
                    {"actor_email", "omar@harvella.test"},
                    {"actor_role_label", "AM"},
                    {"created_at", "2026-04-26T09:00:00Z"},
                    {"summary_text", "Revised 2 lines · +40 net units"},
                    {"decision_reason", "Weekend demand"},
                    {"line_diffs",
                     {{{"change_type", "increased"},
                       {"name_en", "Cup Lids"},
                       {"unit", "Pcs"},
                       {"before_qty", 160},
                       {"after_qty", 200},
                       {"delta", 40}},
                      {{"change_type", "reduced"},
                       {"name_en", "Crème fraîche"},
                       {"unit", "Pcs"},
                       {"before_qty", 10},
                       {"after_qty", 8},
                       {"delta", -2}}}}}};
  const std::string op = render(pdf::DocumentType::Order, pdf::DocumentMode::Operational, src,
                                "order-operational.pdf");
  // Each string is checked on its own, so one failure names the missing text and the remaining
  // strings are still looked for.
  for (const char* s : {"OPERATIONAL COPY",
                        "STO-REQ-20260426-003",
                        "Store Order",
                        "Olaya Mall · OLY",
                        "DELIVERED TO BRANCH",
                        "REQUESTED FOR",
                        "26 Apr 2026",
                        "ACTIVITY",
                        "Sara Élodie Núñez · Branch Manager · Olaya Mall (OLY)",
                        "AREA MANAGER REVISION",
                        "omar · AM · 26 Apr 2026",
                        "Revised 2 lines · +40 net units",
                        "Reason: Weekend demand",
                        "Cup Lids [40 Pcs/Box]",
                        "(200 Pcs)",
                        "(160 Pcs)",
                        "+40",
                        "Removed",
                        "Sugar [Removed by SM]",
                        "[Unavailable]",
                        "Crème fraîche",
                        "8 -2",
                        "RECV",
                        "VAR",
                        "Keep",
                        "BRANCH NOTES",
                        "the back door is open",
                        "Delivery photo:",
                        "REQUESTED BY (BRANCH)",
                        "Harvella · Inventory System",
                        "Nora Admin · Admin · 27 Apr 2026"})
    EXPECT_THAT(op, HasSubstr(s)) << s;
  // The area manager's Arabic name cannot be drawn: never raw bytes, and the
  // person is named by the e-mail instead.
  EXPECT_THAT(op, Not(HasSubstr("عمر")));
  EXPECT_THAT(op, HasSubstr("omar · Area Manager"));
  // The second page repeats the table's header.
  const auto second = op.substr(op.find('\f'));
  // pdftotext ends each page with a form feed, so the text from the first one onwards starts at
  // page two. With a single page, nothing but that form feed would be left and this check would
  // fail.
  EXPECT_THAT(second, HasSubstr("CODE"));
  EXPECT_THAT(second, HasSubstr("General item 45"));
  EXPECT_THAT(info(dir_.path() / "order-operational.pdf"), Not(HasSubstr("Pages:          1\n")));

  // The same sources in the other mode: only the heading and the signature labels are checked,
  // since the contents were covered above.
  const std::string fin =
      render(pdf::DocumentType::Order, pdf::DocumentMode::Final, src, "order-final.pdf");
  EXPECT_THAT(fin, HasSubstr("FINAL · ARCHIVE COPY"));
  EXPECT_THAT(fin, HasSubstr("APPROVED BY"));
  EXPECT_THAT(fin, Not(HasSubstr("DISPATCHED BY\n")));

  // The lines still hold received quantities, but the order has not been delivered at this status.
  // The received column must therefore follow the status and not the data.
  src.record["status"] = "Ready for Pickup";
  const std::string ready =
      render(pdf::DocumentType::Order, pdf::DocumentMode::Operational, src, "order-ready.pdf");
  EXPECT_THAT(ready, Not(HasSubstr("RECV")));
}

TEST_F(DocumentFiles, TransfersWasteAndAdjustmentsPrintTheirOwnSections) {
  // The line itself says nothing about packing. Its origin stage is what yields the [AM Added]
  // mark.
  auto transfer = people({{"id", "t1"},
                          {"reference_number", "TRF-20260426-001"},
                          {"from_branch_id", "b1"},
                          {"from_branch_name", "Olaya Mall"},
                          {"to_branch_id", "b2"},
                          {"to_branch_name", "Airport"},
                          {"transfer_date", "2026-04-26"},
                          {"status", "Received"},
                          {"issued_by_email", "sara@harvella.test"},
                          {"issued_at", "2026-04-26T08:00:00Z"},
                          {"notes", "Fragile"},
                          {"sender_photo_url", "https://files.harvella.test/s.jpg"},
                          {"lines",
                           {{{"item_id", "lid"},
                             {"item_code", "LID-01"},
                             {"name_en", "Cup Lids"},
                             {"unit", "Pcs"},
                             {"quantity", 80},
                             {"received_quantity", 80},
                             {"line_origin_stage", "area_manager"}}}}});
  // Packing details come from the item directory here: with 40 pieces to a box, the quantity of 80
  // prints as 2 Box (80 Pcs).
  transfer.items = itemsById(Json::array({{{"id", "lid"},
                                           {"is_packed", true},
                                           {"pieces_per_pack", 40},
                                           {"pack_unit", "Box"},
                                           {"unit", "Pcs"}}}));
  // The mode is part of the file name, so the second rendering does not overwrite the first.
  for (auto mode : {pdf::DocumentMode::Operational, pdf::DocumentMode::Final}) {
    const std::string t = render(pdf::DocumentType::Transfer, mode, transfer,
                                 "transfer-" + std::string(pdf::documentModeName(mode)) + ".pdf");
    for (const char* s :
         {"Internal Transfer", "FROM BRANCH", "Airport", "Cup Lids [40 Pcs/Box] [AM Added]",
          "2 Box (80 Pcs)", "RECV", "Fragile", "Dispatch photo:"})
      EXPECT_THAT(t, HasSubstr(s)) << s;
    // The two modes carry different signature labels, and this picks the one that belongs to the
    // mode being rendered.
    EXPECT_THAT(t, HasSubstr(mode == pdf::DocumentMode::Final ? "ISSUED BY" : "DRIVER / COURIER"));
  }

  // The first line has a stock figure, a description and a photo. The second has none of them, so
  // a report must also print when these fields are absent.
  auto waste = people({{"id", "w1"},
                       {"reference_number", "WST-20260426-002"},
                       {"branch_id", "b1"},
                       {"branch_name", "Olaya Mall"},
                       {"waste_date", "2026-04-26"},
                       {"status", "Approved"},
                       {"submitted_by_email", "sara@harvella.test"},
                       {"quality_notes", "Checked by the quality team."},
                       {"lines",
                        {{{"item_code", "CRE-03"},
                          {"name_en", "Crème fraîche (1 L)"},
                          {"unit", "Pcs"},
                          {"quantity", 2},
                          {"on_hand_at_submission", 9},
                          {"reason", "Expired"},
                          {"description", "Past date"},
                          {"photo_url", "https://files.harvella.test/w.jpg"}},
                         {{"item_code", "MLK"},
                          {"name_en", "Milk"},
                          {"unit", "L"},
                          {"quantity", 1},
                          {"reason", "Damaged"}}}}});
  const std::string w =
      render(pdf::DocumentType::Waste, pdf::DocumentMode::Final, waste, "waste-final.pdf");
  // The photo's caption gives the line number and the full item name, including the size in
  // brackets.
  for (const char* s : {"Waste Report", "Olaya Mall · 2026-04-26", "TOTAL LINES", "ON-HAND",
                        "Crème fraîche", "Expired", "Line 1 · Crème fraîche (1 L):",
                        "Checked by the quality team.", "QUALITY APPROVAL"})
    EXPECT_THAT(w, HasSubstr(s)) << s;
  // Two spaces after the name would mean a table cell in the column layout, and there the
  // bracketed size must not appear. The caption does not match because a colon follows the name.
  EXPECT_THAT(w, Not(HasSubstr("Crème fraîche (1 L)  ")));

  // An adjustment has no lines; its single item is described by fields of the record itself.
  auto adjustment = people({{"id", "a1"},
                            {"reference_number", "ADJ-20260426-001"},
                            {"branch_id", "b1"},
                            {"branch_name", "Olaya Mall"},
                            {"adjustment_type", "Decrease"},
                            {"name_en", "Milk"},
                            {"item_code", "MLK"},
                            {"unit", "L"},
                            {"quantity", 3},
                            {"reason", "Counted short"},
                            {"created_by_email", "sara@harvella.test"},
                            {"created_at", "2026-04-26T08:00:00Z"}});
  const std::string a = render(pdf::DocumentType::Adjustment, pdf::DocumentMode::Final, adjustment,
                               "adjustment-final.pdf");
  // The sentence is put together from the type, quantity, unit, item and branch: Decrease, 3, L,
  // Milk and Olaya Mall.
  for (const char* s :
       {"Inventory Adjustment", "DECREASE", "Counted short",
        "A decrease of 3 L was recorded against Milk at Olaya Mall. Stock ledger", "RECORDED BY"})
    EXPECT_THAT(a, HasSubstr(s)) << s;
}

TEST_F(DocumentFiles, ADamagedLogoLeavesOnlyTheLogoOut) {
  // The record has just a reference number and an item name, so the layout must also manage
  // without the other fields.
  const auto drawing = pdf::layoutDocument(
      pdf::buildDocument(pdf::DocumentType::Adjustment, pdf::DocumentMode::Final,
                         people({{"reference_number", "ADJ-1"}, {"name_en", "Milk"}})),
      true);
  // The bytes begin like a PNG signature but hold no image, so a check of the first few bytes
  // alone would let them through.
  const std::string bytes = writePdf(drawing, "\x89PNG not really");
  // Checked before the text, so a writer that gave up and returned no PDF is told apart from one
  // that lost the contents.
  ASSERT_TRUE(bytes.starts_with("%PDF"));
  EXPECT_THAT(text(save("no-logo.pdf", bytes)), HasSubstr("Inventory Adjustment"));
}

// Nine columns, in the same order as the cells of ledgerRows; change the two together. Those
// listed without a kind take the default one.
exports::ReportHead ledgerHead() {
  return {.key = "movement_ledger",
          .title = "Movement Ledger",
          .description = "Every stock movement in the range",
          .columns = {{"date", "Date", exports::ColumnKind::Date},
                      {"at", "Posted", exports::ColumnKind::DateTime},
                      {"item", "Item"},
                      {"qty", "Quantity", exports::ColumnKind::Number},
                      {"var", "Variance", exports::ColumnKind::Number},
                      {"ref", "Reference"},
                      {"by", "By"},
                      {"branch", "Branch"},
                      {"note", "Note"}},
          .kpis = {{"Movements", "40", ""}, {"Net", "-12", "units"}},
          .filters = {"2026-04-01 → 2026-04-26", "All branches"},
          .generatedBy = "Nora Admin",
          .roleLabel = "Administrator",
          .scope = "All branches"};
}

// Dates carry both a display text and an ISO value, while numbers are given as formatted text such
// as 1,250.5. The first row's item contains a quotation mark, the second looks like a formula and
// the rest are Arabic, so ask for at least three rows to get all of them. The note is empty in
// every row.
std::vector<exports::ReportRow> ledgerRows(size_t n) {
  std::vector<exports::ReportRow> rows;
  for (size_t i = 0; i < n; ++i)
    rows.push_back({{.text = "26 Apr 2026", .iso = "2026-04-26"},
                    {.text = "27 Apr 2026, 12:30 am", .iso = "2026-04-26T21:30:00Z"},
                    {.text = i == 0   ? "12\" Tray"
                             : i == 1 ? "=HYPERLINK(\"http://x.test\",\"y\")"
                                      : "حليب طازج"},
                    {.text = "1,250.5"},
                    {.text = "-2"},
                    {.text = "TRF-" + std::to_string(i)},
                    {.text = "Sara"},
                    {.text = "Olaya"},
                    {.text = ""}});
  return rows;
}

TEST_F(DocumentFiles, ReportPdfsInTheirThreeStyles) {
  // More than the 15 records the executive style prints, so that its line about the rows left out
  // appears.
  const auto rows = ledgerRows(40);
  // Already 27 April in Riyadh, so both the printed date and the file name must say the 27th.
  const TimePoint now = at("2026-04-26T21:30:00Z");
  auto head = ledgerHead();
  const auto exec = save("report-executive.pdf",
                         writePdf(pdf::layoutReport(head, exports::feedOf(rows),
                                                    pdf::ReportStyle::Executive, now, true),
                                  logo_));
  const std::string e = text(exec);
  // The filter was given with an arrow character and is expected in the PDF as a hyphen and a
  // greater-than sign.
  for (const char* s :
       {"EXECUTIVE PDF", "Movement Ledger", "All branches · 40 records", "Generated: 27 Apr 2026",
        "(Saudi Time)", "2026-04-01 -> 2026-04-26", "KEY METRICS", "MOVEMENTS", "TOP RECORDS",
        "12\" Tray", "Showing top 15 of 40 records.", "Generated from Harvella Inventory System"})
    EXPECT_THAT(e, HasSubstr(s)) << s;
  // TRF-0 belongs to the first row, whose item is printed, so its absence is due to the column and
  // not to the row limit.
  EXPECT_THAT(e, Not(HasSubstr("TRF-0")));                // the sixth column is not printed
  EXPECT_THAT(info(exec), HasSubstr("841.89 x 595.28"));  // landscape: 9 columns
  // The name is made of the report's key, the style and the Riyadh date.
  EXPECT_EQ(pdf::reportPdfFileName(head, pdf::ReportStyle::Executive, now),
            "movement_ledger_executive_2026-04-27.pdf");

  // Three hundred rows force the audit report over several pages. The last row's reference proves
  // that no row limit applies and that the sixth column is printed in this style.
  const auto many = ledgerRows(300);
  const auto audit = save(
      "report-audit.pdf",
      writePdf(pdf::layoutReport(head, exports::feedOf(many), pdf::ReportStyle::Audit, now, true),
               logo_));
  const std::string a = text(audit);
  EXPECT_THAT(a, HasSubstr("(continued)"));
  EXPECT_THAT(a, HasSubstr("TRF-299"));
  // The text ends with a form feed, so the search starts one character before it and finds the
  // break that opens the last page. The column header must be repeated there. With a single page
  // there would be no match and substr would throw.
  EXPECT_THAT(a.substr(a.rfind('\f', a.size() - 2)), HasSubstr("REFERENCE"));
}

TEST_F(DocumentFiles, TheWorkbookOpensWithTypedCellsAFrozenBoldHeaderAndNoFormulas) {
  // Uses the full path so that the interpreter tested for openpyxl is the same one that runs the
  // script below.
  if (std::system("/usr/bin/python3 -c 'import openpyxl' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "python3-openpyxl is not installed (scripts/setup.sh)";
  auto head = ledgerHead();
  // One more than the limit of 4 passed to the writer, so the workbook is cut short and has to say
  // so.
  head.totalRows = 5;
  const auto path =
      save("ledger.xlsx", writeReportWorkbook(head, exports::feedOf(ledgerRows(5)), 4));
  // Prints the facts about the first sheet as one JSON object. The workbook is loaded with its
  // formulas rather than their results, so a formula cell would report type f instead of s. Values
  // go through str, which is why numbers and dates are compared as text.
  const std::string script = R"PY(
import json, sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.worksheets[0]
def cell(c):
    return {"type": c.data_type, "value": str(c.value), "fmt": c.number_format}
print(json.dumps({
  "sheets": len(wb.worksheets), "title": ws.title, "freeze": ws.freeze_panes,
  "header": [c.value for c in ws[1]], "bold": all(c.font.b for c in ws[1]),
  "row2": [cell(c) for c in ws[2]], "row3": [cell(c) for c in ws[3]],
  "row4item": ws["C4"].value, "rows": ws.max_row, "last": ws.cell(ws.max_row, 1).value,
  "width_item": ws.column_dimensions["C"].width, "width_note": ws.column_dimensions["I"].width,
}))
)PY";
  std::ofstream(dir_.path() / "read.py") << script;
  // Anything Python writes to stderr lands in the same string, so a traceback makes the parse
  // below fail and is shown with the failure.
  const std::string out =
      run("/usr/bin/python3 " + (dir_.path() / "read.py").string() + " " + path.string());
  Json r;
  ASSERT_NO_THROW(r = Json::parse(out)) << out;
  EXPECT_EQ(r["sheets"], 1);
  EXPECT_EQ(r["title"], "Movement Ledger");
  // Freezing at A2 keeps the rows above it, here the header alone, in view while scrolling.
  EXPECT_EQ(r["freeze"], "A2");
  EXPECT_TRUE(r["bold"].get<bool>());
  EXPECT_EQ(r["header"][0], "Date");
  EXPECT_EQ(r["header"][4], "Variance");
  const Json& row2 = r["row2"];
  EXPECT_EQ(row2[0]["type"], "d");  // a date
  // openpyxl reads a date cell as a date with a time, so a plain date shows midnight.
  EXPECT_EQ(row2[0]["value"], "2026-04-26 00:00:00");
  // The stored 21:30 UTC plus three hours is 00:30 on the next day; the cell itself carries no
  // time zone.
  EXPECT_EQ(row2[1]["value"], "2026-04-27 00:30:00");  // Riyadh time
  EXPECT_EQ(row2[2]["value"], "12\" Tray");
  EXPECT_EQ(row2[3]["type"], "n");
  // The source text was 1,250.5, so the thousands separator has to go before the cell can be a
  // number.
  EXPECT_EQ(row2[3]["value"], "1250.5");
  EXPECT_EQ(row2[4]["type"], "n");  // "-2" stays a number
  EXPECT_EQ(row2[4]["value"], "-2");
  // A formula-looking name is a string cell, not a formula.
  EXPECT_EQ(r["row3"][2]["type"], "s");
  EXPECT_EQ(r["row3"][2]["value"], "=HYPERLINK(\"http://x.test\",\"y\")");
  EXPECT_EQ(r["row4item"], "حليب طازج");
  // Four rows, a blank line and the note.
  EXPECT_EQ(r["rows"], 7);
  EXPECT_EQ(r["last"], "Showing the first 4 of 5 records.");
  // The item column holds long texts and the note column is empty, so the widths must follow the
  // contents.
  EXPECT_GT(r["width_item"].get<double>(), r["width_note"].get<double>());
}

}  // namespace
}  // namespace harvella::testing
