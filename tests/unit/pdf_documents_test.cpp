// The documents' pure layers: text the standard font can print, the models of
// the record documents (columns, stage cells, pack quantities, modes) and the
// pagination of the document and report layouts.
#include <gtest/gtest.h>

#include <algorithm>

#include "base/saudi_time.h"
#include "lib/pdf/documents.h"
#include "lib/pdf/report_layout.h"
#include "lib/pdf/text.h"

namespace harvella::pdf {
namespace {

using nlohmann::json;

// The parse result is dereferenced without a check, so pass only timestamps that the parser
// accepts.
TimePoint at(const char* iso) { return *parseBackendTimestamp(iso); }

TEST(PdfText, ConvertsUtf8ToBytesTheStandardFontPrints) {
  // Some expected strings are split right after a hex escape because the next letter is itself a
  // hex digit: in "\xE9" "e" an unsplit literal would read as one longer escape. The expected
  // bytes are Windows-1252 codes, such as 0x80 for the euro sign and 0x85 for the ellipsis. What
  // cannot be printed leaves one question mark per run, so the two bytes C0 AF give a single mark
  // and two Arabic words give two, with the space between them kept.
  const std::pair<std::string, std::string> cases[] = {
      {"Plain 12\" Tray", "Plain 12\" Tray"},
      {"Crème brûlée",
       "Cr\xE8me br\xFBl\xE9"
       "e"},
      {"Caf\xC3\xA9 · 5 €", "Caf\xE9 \xB7 5 \x80"},
      {"Stage “A” – B — C…",
       "Stage \x93"
       "A\x94 \x96 B \x97 C\x85"},
      {"Ready -> Sent → Done", "Ready -> Sent -> Done"},
      {"5 − 3", "5 - 3"},
      {"Ağa Şahin", "Aga Sahin"},  // Latin letters outside the encoding
      {"حليب طازج", "? ?"},        // Arabic letters: one mark per run
      {"Milk حليب", "Milk ?"},
      {"٣ boxes", "3 boxes"},  // Arabic-Indic digits
      {"a\xE2\x80\x8F"
       "b\xEF\xBB\xBF"
       "c",
       "abc"},                                         // direction mark, byte-order mark
      {std::string("bad \xC3 byte"), "bad ? byte"},    // cut UTF-8
      {std::string("over\xC0\xAFlong"), "over?long"},  // overlong encoding
      {"tab\there\r\n", "tab here\n"},
      {"🙂 ok", "? ok"},
  };
  // The input is streamed into the message, since the loop would otherwise not tell which row
  // failed.
  for (const auto& [in, out] : cases) EXPECT_EQ(toWinAnsi(in), out) << in;
}

TEST(PdfText, WrapsToTheWidthAndCutsWordsLongerThanALine) {
  // The run of 60 W's offers no space to break at, so it forces a cut inside a word, while the
  // words around it exercise the ordinary break at spaces.
  const std::string text =
      toWinAnsi("Sliced sourdough loaves for the morning counter " + std::string(60, 'W') + " end");
  for (double width : {40.0, 90.0, 200.0}) {
    const auto lines = wrapText(text, width, Font::Regular, 9);
    ASSERT_GT(lines.size(), 1u);
    std::string joined;
    for (const auto& l : lines) {
      // The hundredth of a point absorbs floating point rounding in the summed glyph widths.
      EXPECT_LE(textWidth(l, Font::Regular, 9), width + 0.01) << l;
      joined += l;
    }
    // Spaces are taken out of both sides, so a space dropped at a line break does not count as a
    // loss. The other characters must still match one for one and in order, which catches a cut
    // that loses or repeats a letter.
    std::string expected = text;
    expected.erase(std::remove(expected.begin(), expected.end(), ' '), expected.end());
    joined.erase(std::remove(joined.begin(), joined.end(), ' '), joined.end());
    EXPECT_EQ(joined, expected) << "nothing lost at width " << width;
  }
  // A width of 500 would hold both words on one line, so the break here comes from the line feed
  // alone.
  EXPECT_EQ(wrapText("one\ntwo", 500, Font::Regular, 9), (std::vector<std::string>{"one", "two"}));
  // Where wrapping keeps all the text, fitting returns one line that ends in the ellipsis byte
  // 0x85. The width of that ellipsis counts towards the limit of 60.
  const std::string cut = fitText(text, 60, Font::Bold, 9);
  EXPECT_LE(textWidth(cut, Font::Bold, 9), 60.01);
  EXPECT_EQ(cut.back(), '\x85');
  // Letter spacing also turns the text to capitals.
  EXPECT_EQ(letterSpaced("Final"), "F I N A L");
}

// Just the last bracketed group goes, and only when it ends the name: "Cups (12 oz) (Pack)" keeps
// its first group and "Tray (large) lid" keeps its own. Nested brackets count as one group, so
// "Milk (Full (fat))" loses both levels at once. A name that is nothing but a group becomes empty.
TEST(PdfDocuments, ItemNamesLoseTheirTrailingUnitAndPackedQuantitiesShowPacks) {
  EXPECT_EQ(cleanItemName("Flour (25 Kg)"), "Flour");
  EXPECT_EQ(cleanItemName("Cups (12 oz) (Pack)"), "Cups (12 oz)");
  EXPECT_EQ(cleanItemName("Milk (Full (fat))"), "Milk");
  EXPECT_EQ(cleanItemName("(Only)"), "");
  EXPECT_EQ(cleanItemName("Tray (large) lid"), "Tray (large) lid");
  const json box = {
      {"is_packed", true}, {"pieces_per_pack", 40}, {"pack_unit", "Box"}, {"unit", "Pcs"}};
  // The stored quantity is in pieces and is divided by the pack size: 200 / 40 gives 5 boxes and
  // 60 / 40 gives 1.5, so a part pack is shown as a fraction. An item with no pack data prints the
  // bare number, and a null quantity prints nothing rather than 0.
  EXPECT_EQ(documentQty(box, 200), "5 Box (200 Pcs)");
  EXPECT_EQ(documentQty(box, 60), "1.5 Box (60 Pcs)");
  EXPECT_EQ(documentQty(json::object(), 2.5), "2.5");
  EXPECT_EQ(documentQty(box, nullptr), "");
}

// The order starts with no lines. Tests add their own, and one switches flow_version to "v1" to
// get the older column set.
json v2Order(const std::string& status) {
  return {{"id", "o1"},
          {"reference_number", "CK-REQ-20260426-003"},
          {"order_type", "Central Kitchen Order"},
          {"flow_version", "v2"},
          {"branch_id", "b1"},
          {"branch_name", "Olaya Mall"},
          {"branch_code", "OLY"},
          {"status", status},
          {"lines", json::array()}};
}

// The viewer and the clock are fixed, so the built document does not depend on when the tests run.
// siteUrl keeps its default, and the photo test sets it afterwards.
DocumentSources sourcesFor(json record) {
  DocumentSources s;
  s.record = std::move(record);
  s.viewer = {{"email", "admin@harvella.test"}, {"full_name", "Nora Admin"}, {"app_role", "admin"}};
  s.now = at("2026-04-26T09:00:00Z");
  return s;
}

// Gives the first item table among the section variants. The reference points into doc, so a
// caller that passes a temporary has to use or copy the table within the same statement, as the
// calls below do. A document without a table throws, which fails the test.
const ItemTable& itemsOf(const DocumentModel& doc) {
  for (const auto& s : doc.sections)
    if (auto* t = std::get_if<ItemTable>(&s)) return *t;
  throw std::runtime_error("no item table");
}

std::vector<std::string> labels(const ItemTable& t) {
  std::vector<std::string> out;
  for (const auto& c : t.columns) out.push_back(c.label);
  return out;
}

TEST(PdfDocuments, OrderReceiptColumnsFollowTheStatusAndTheMode) {
  struct Case {
    const char* status;
    DocumentMode mode;
    bool receipt;
  };
  // "Ready for Pickup" is listed twice on purpose: in operational mode it has no receipt columns,
  // in final mode it has them, so the mode alone can bring them in. In operational mode the status
  // decides.
  const Case cases[] = {
      {"Delivered to Branch", DocumentMode::Operational, true},
      {"Received", DocumentMode::Operational, true},
      {"Closed", DocumentMode::Operational, true},
      {"Ready for Pickup", DocumentMode::Operational, false},
      {"Pending Area Manager Review", DocumentMode::Operational, false},
      {"Ready for Pickup", DocumentMode::Final, true},
  };
  for (const auto& c : cases) {
    const auto cols =
        labels(itemsOf(buildDocument(DocumentType::Order, c.mode, sourcesFor(v2Order(c.status)))));
    // The loop checks presence only. The exact set and order of the columns are compared in the
    // two full lists after it.
    const bool hasRecv = std::find(cols.begin(), cols.end(), "Recv") != cols.end();
    const bool hasVar = std::find(cols.begin(), cols.end(), "Var") != cols.end();
    EXPECT_EQ(hasRecv, c.receipt) << c.status;
    EXPECT_EQ(hasVar, c.receipt) << c.status;
  }
  EXPECT_EQ(labels(itemsOf(buildDocument(DocumentType::Order, DocumentMode::Final,
                                         sourcesFor(v2Order("Closed"))))),
            (std::vector<std::string>{"#", "Code", "Item", "Unit", "Req", "AM", "SM", "Recv", "Var",
                                      "Notes"}));
  // The v1 flow has a single approval, so one "Appr" column stands where v2 prints "AM" and "SM".
  json legacy = v2Order("Approved");
  legacy["flow_version"] = "v1";
  EXPECT_EQ(labels(itemsOf(
                buildDocument(DocumentType::Order, DocumentMode::Operational, sourcesFor(legacy)))),
            (std::vector<std::string>{"#", "Code", "Item", "Unit", "Req", "Appr", "Notes"}));
}

TEST(PdfDocuments, OrderStageCellsSayWhatEachReviewerDid) {
  json order = v2Order("Received");
  // Each reviewer's change is measured against the stage before. On the first line the area
  // manager's 12 against the requested 10 prints "12 +2", and the store manager's 9 against that
  // 12, not against the 10, prints "9 −3". The variance is received less approved: 7 - 9 = -2. The
  // stage cells use the typographic minus and the variance column a plain hyphen, so the expected
  // strings must keep both.
  order["lines"] = json::array({
      // AM raised, SM cut.
      {{"item_id", "i1"},
       {"item_code", "MLK"},
       {"name_en", "Milk (1 L)"},
       {"unit", "L"},
       {"requested_qty", 10},
       {"area_manager_qty", 12},
       {"approved_qty", 9},
       {"received_qty", 7},
       {"comments", "cold"}},
      // Removed by the store manager.
      {{"item_id", "i2"},
       {"item_code", "SUG"},
       {"name_en", "Sugar"},
       {"unit", "Kg"},
       {"requested_qty", 4},
       {"area_manager_qty", 4},
       {"approved_qty", 0},
       {"removed_by_stage", "store_manager"}},
      // Added by the area manager.
      {{"item_id", "i3"},
       {"item_code", "CUP"},
       {"name_en", "Cups"},
       {"unit", "Pcs"},
       {"line_origin_stage", "area_manager"},
       {"area_manager_qty", 5},
       {"approved_qty", 5},
       {"received_qty", 6}},
      // Packed: 40 Pcs a box, approved 200 pieces.
      {{"item_id", "i4"},
       {"item_code", "LID"},
       {"name_en", "Lids (Box)"},
       {"unit", "Pcs"},
       {"is_packed", true},
       {"pieces_per_pack", 40},
       {"pack_unit", "Box"},
       {"requested_qty", 200},
       {"area_manager_qty", 200},
       {"approved_qty", 200},
       {"received_qty", 200}},
  });
  // The table is copied out here because the document it belongs to is a temporary that ends with
  // this statement.
  const ItemTable t =
      itemsOf(buildDocument(DocumentType::Order, DocumentMode::Final, sourcesFor(order)));
  ASSERT_EQ(t.rows.size(), 4u);
  EXPECT_EQ(t.title, "Items (4)");
  // # Code Item Unit Req AM SM Recv Var Notes
  EXPECT_EQ(t.rows[0], (std::vector<std::string>{"1", "MLK", "Milk", "L", "10", "12 +2", "9 −3",
                                                 "7", "-2", "cold"}));
  EXPECT_EQ(t.rows[1][2], "Sugar [Removed by SM] [Unavailable]");
  // Both stage cells read "Removed", although the area manager had kept 4 and only the store
  // manager took the line out.
  EXPECT_EQ(t.rows[1][5], "Removed");
  EXPECT_EQ(t.rows[1][6], "Removed");
  EXPECT_EQ(t.rows[1][8], "—");  // nothing received
  // The branch never requested the cups, so "Req" shows a dash and the area manager's cell says
  // "Added 5" instead of a difference. The store manager kept 5, so no difference follows the
  // number, and 6 received against 5 approved gives +1.
  EXPECT_EQ(t.rows[2][2], "Cups [AM Added]");
  EXPECT_EQ(t.rows[2][4], "—");
  EXPECT_EQ(t.rows[2][5], "Added 5");
  EXPECT_EQ(t.rows[2][6], "5");
  EXPECT_EQ(t.rows[2][8], "+1");
  // The trailing "(Box)" is stripped from the name first, then the pack size is added in square
  // brackets.
  EXPECT_EQ(t.rows[3][2], "Lids [40 Pcs/Box]");
  EXPECT_EQ(t.rows[3][6], "5 Box (200 Pcs)");
  // An exact receipt prints 0. The dash is kept for a line with no received quantity.
  EXPECT_EQ(t.rows[3][8], "0");
}

TEST(PdfDocuments, ModesOfferedAndFileNamesOnTheRiyadhDate) {
  using M = std::vector<DocumentMode>;
  // The order within the list matters to these checks: finished records put the final mode first,
  // those still under review the operational one.
  const M opFirst{DocumentMode::Operational, DocumentMode::Final};
  const M finalFirst{DocumentMode::Final, DocumentMode::Operational};
  EXPECT_EQ(offeredModes(DocumentType::Order, v2Order("Closed")), finalFirst);
  EXPECT_EQ(offeredModes(DocumentType::Transfer, {{"status", "Received"}}), finalFirst);
  EXPECT_EQ(offeredModes(DocumentType::Waste, {{"status", "Approved"}}), finalFirst);
  EXPECT_EQ(offeredModes(DocumentType::Waste, {{"status", "Pending Quality Review"}}), opFirst);
  // An adjustment is offered one mode only, even when closed.
  EXPECT_EQ(offeredModes(DocumentType::Adjustment, {{"status", "Closed"}}), M{DocumentMode::Final});
  EXPECT_THROW(documentTypeNamed("invoice"), std::exception);
  // 00:30 in Riyadh is still yesterday in UTC: the name carries Riyadh's day.
  EXPECT_EQ(documentFileName(v2Order("Closed"), DocumentMode::Final, at("2026-04-26T21:30:00Z")),
            "CK-REQ-20260426-003_final_2026-04-27.pdf");
  // The slash, the space and each quote become one underscore. A/B "1" turns into A_B__1_, and the
  // underscore before the mode then makes a double one.
  EXPECT_EQ(documentFileName({{"id", "x"}, {"reference_number", "A/B \"1\""}},
                             DocumentMode::Operational, at("2026-04-26T09:00:00Z")),
            "A_B__1__operational_2026-04-26.pdf");
}

// The texts drawn on each page.
std::vector<std::vector<std::string>> pageTexts(const Drawing& d) {
  std::vector<std::vector<std::string>> out;
  for (const auto& p : d.pages) {
    // An entry is added even for a page that draws no text, so an index into the result is also
    // the page index.
    out.emplace_back();
    for (const auto& op : p.ops)
      if (op.kind == DrawOp::Kind::Text) out.back().push_back(op.text);
  }
  return out;
}

// Matches a whole drawn string, not a part of one, so a text that the layout breaks over several
// lines is not found by its full wording.
bool has(const std::vector<std::string>& texts, const std::string& t) {
  return std::find(texts.begin(), texts.end(), t) != texts.end();
}

TEST(PdfDocuments, ALongItemTableRepeatsItsHeaderOnEveryPageAndNumbersThePages) {
  json order = v2Order("Ready for Pickup");
  // The 45 lines are there to overflow one page. The numbered names let the check below tell which
  // page holds the last row, "Item 44".
  for (int i = 0; i < 45; ++i)
    order["lines"].push_back({{"item_id", "i" + std::to_string(i)},
                              {"item_code", "C" + std::to_string(i)},
                              {"name_en", "Item " + std::to_string(i)},
                              {"unit", "Pcs"},
                              {"requested_qty", i + 1}});
  const Drawing d = layoutDocument(
      buildDocument(DocumentType::Order, DocumentMode::Operational, sourcesFor(order)), true);
  ASSERT_GE(d.pages.size(), 2u);
  const auto texts = pageTexts(d);
  const std::string n = std::to_string(d.pages.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    EXPECT_TRUE(has(texts[i], std::to_string(i + 1) + " / " + n)) << "page " << i + 1;
    // The last page may hold only what follows the table, so the header is demanded there just
    // when the last row is on it. Every earlier page must repeat it.
    if (i + 1 < texts.size() || has(texts[i], "Item 44")) {
      // The column label "Code" is drawn in capitals.
      EXPECT_TRUE(has(texts[i], "CODE")) << "the header on page " << i + 1;
    }
  }
  EXPECT_TRUE(d.usesLogo);
  for (const auto& p : d.pages)
    for (const auto& op : p.ops)
      if (op.kind == DrawOp::Kind::Text) {
        // y grows downwards, so the first bound keeps text out of the top margin, with one point
        // of slack, and the second keeps it from running off the foot of the page.
        EXPECT_GE(op.y, 48 - 1) << op.text;
        EXPECT_LE(op.y, p.height - 20) << op.text;
      }
}

// Columns are labelled "Col 0", "Col 1" and so on, and the printed header shows them in capitals.
// The figure of 40 in the KPI is fixed and does not follow the rows a test passes.
exports::ReportHead headOf(size_t columns) {
  exports::ReportHead h{.key = "waste", .title = "Waste Report"};
  for (size_t i = 0; i < columns; ++i)
    h.columns.push_back({"c" + std::to_string(i), "Col " + std::to_string(i)});
  h.kpis = {{"Reports", "40", ""}};
  return h;
}

// Each cell text carries its own position, such as "r14c0", so a search for one string shows
// whether that row was printed.
std::vector<exports::ReportRow> rowsOf(size_t n, size_t columns) {
  std::vector<exports::ReportRow> rows;
  for (size_t r = 0; r < n; ++r) {
    exports::ReportRow row;
    for (size_t c = 0; c < columns; ++c)
      row.push_back({.text = "r" + std::to_string(r) + "c" + std::to_string(c)});
    rows.push_back(row);
  }
  return rows;
}

TEST(PdfReports, ExecutiveStyleShowsFiveColumnsAndFifteenRowsInLandscapeAboveSixColumns) {
  const auto rows = rowsOf(40, 9);
  const Drawing d = layoutReport(headOf(9), exports::feedOf(rows), ReportStyle::Executive,
                                 at("2026-04-26T09:00:00Z"), false);
  EXPECT_GT(d.pages[0].width, d.pages[0].height);
  std::vector<std::string> texts;
  for (const auto& p : pageTexts(d)) texts.insert(texts.end(), p.begin(), p.end());
  // Counting starts at zero, so "COL 4" is the fifth and last column shown and "r14c0" begins the
  // fifteenth and last row.
  EXPECT_TRUE(has(texts, "COL 4"));
  EXPECT_FALSE(has(texts, "COL 5"));
  EXPECT_TRUE(has(texts, "r14c0"));
  EXPECT_FALSE(has(texts, "r15c0"));
  EXPECT_TRUE(has(texts,
                  "Showing top 15 of 40 records. Use Operational or Detailed Audit export "
                  "for the full dataset."));
  EXPECT_FALSE(d.usesLogo);

  // Four columns fit upright in the operational style, yet the audit style turns the same data to
  // landscape: the orientation depends on the style as well as on the column count.
  const auto few = rowsOf(3, 4);
  const Drawing portrait = layoutReport(headOf(4), exports::feedOf(few), ReportStyle::Operational,
                                        at("2026-04-26T09:00:00Z"), true);
  EXPECT_LT(portrait.pages[0].width, portrait.pages[0].height);
  const Drawing audit = layoutReport(headOf(4), exports::feedOf(few), ReportStyle::Audit,
                                     at("2026-04-26T09:00:00Z"), true);
  EXPECT_GT(audit.pages[0].width, audit.pages[0].height);
}

TEST(PdfReports, LongTablesContinueWithTheHeaderAndStopAtTheCap) {
  const auto rows = rowsOf(120, 10);
  // The last argument caps the printed rows at 100 of the 120 given, so rows 0 to 99 may appear.
  const Drawing d = layoutReport(headOf(10), exports::feedOf(rows), ReportStyle::Operational,
                                 at("2026-04-26T09:00:00Z"), true, 100);
  ASSERT_GE(d.pages.size(), 2u);
  const auto texts = pageTexts(d);
  // Starts at the second page, since the first one continues nothing.
  for (size_t i = 1; i < texts.size(); ++i) {
    EXPECT_TRUE(has(texts[i], "(continued)")) << i;
    EXPECT_TRUE(has(texts[i], "COL 0")) << i;
    EXPECT_TRUE(
        has(texts[i], "Page " + std::to_string(i + 1) + " / " + std::to_string(texts.size())));
  }
  EXPECT_TRUE(has(texts[0], "COL 7"));
  EXPECT_FALSE(has(texts[0], "COL 8")) << "operational prints 8 columns";
  // The page on which a given row or the note lands depends on the layout, so the flags gather the
  // answer over all pages and are checked afterwards.
  bool last = false, beyond = false, note = false;
  for (const auto& p : texts) {
    last |= has(p, "r99c0");
    beyond |= has(p, "r100c0");
    note |= has(p,
                "Showing the first 100 of 120 records. Export Excel or CSV for the full "
                "dataset.");
  }
  EXPECT_TRUE(last);
  EXPECT_FALSE(beyond);
  EXPECT_TRUE(note);

  // With no rows the report still has a first page, and it carries the message.
  const Drawing empty = layoutReport(headOf(3), exports::feedOf({}), ReportStyle::Audit,
                                     at("2026-04-26T09:00:00Z"), true);
  EXPECT_TRUE(has(pageTexts(empty)[0], "No records found for the selected filters."));
}

}  // namespace
}  // namespace harvella::pdf

namespace harvella::pdf {
namespace {

TEST(PdfDocuments, ARowLongerThanAPageIsCutToThePage) {
  json order = v2Order("Closed");
  // The comment alone needs more height than one page offers, so moving the row to a fresh page
  // cannot make it fit.
  order["lines"] =
      json::array({{{"item_id", "i1"},
                    {"name_en", "Milk"},
                    {"requested_qty", 1},
                    {"comments", std::string(1500, 'x') + " " + std::string(400, 'y')}}});
  const Drawing d = layoutDocument(
      buildDocument(DocumentType::Order, DocumentMode::Final, sourcesFor(order)), false);
  bool cut = false;
  for (const auto& p : d.pages)
    for (const auto& op : p.ops)
      if (op.kind == DrawOp::Kind::Text) {
        EXPECT_LE(op.y, p.height - 20) << "nothing below the footer";
        // Looks for a line of the long comment that ends in the ellipsis. The leading "x" rules
        // out other texts that may have been shortened.
        cut |= op.text.ends_with(kEllipsis) && op.text.starts_with("x");
      }
  EXPECT_TRUE(cut);
}

TEST(PdfDocuments, PhotosOnTheSiteAreLinkedUnderItsAddressAndOnlyWebAddressesAreLinks) {
  // The three lines cover a path on the site, an address that is not a web address, and no photo
  // at all.
  auto src = sourcesFor({{"reference_number", "WST-1"},
                         {"status", "Approved"},
                         {"lines",
                          {{{"name_en", "Milk"}, {"photo_url", "/uploads/w.jpg"}},
                           {{"item_code", "X1"}, {"photo_url", "javascript:alert(1)"}},
                           {{"name_en", "No photo"}}}}});
  src.siteUrl = "https://ops.harvella.test";
  const DocumentModel doc = buildDocument(DocumentType::Waste, DocumentMode::Final, src);
  const Attachments* photos = nullptr;
  for (const auto& s : doc.sections)
    if (auto* a = std::get_if<Attachments>(&s)) photos = a;
  // Stops the test here if the section is absent, because the next checks dereference the pointer.
  ASSERT_NE(photos, nullptr);
  // The line without a photo makes no entry.
  ASSERT_EQ(photos->entries.size(), 2u);
  EXPECT_EQ(photos->entries[0],
            std::make_pair(std::string("Line 1 · Milk"),
                           std::string("https://ops.harvella.test/uploads/w.jpg")));
  // The label falls back to the item code when the line has no name.
  EXPECT_EQ(photos->entries[1].first, "Line 2 · X1");
  std::vector<std::string> links;
  for (const auto& p : layoutDocument(doc, false).pages)
    for (const auto& op : p.ops)
      if (op.kind == DrawOp::Kind::Link) links.push_back(op.text);
  // The second photo keeps its entry in the list but gets no link when drawn.
  EXPECT_EQ(links, std::vector<std::string>{"https://ops.harvella.test/uploads/w.jpg"});
}

}  // namespace
}  // namespace harvella::pdf
