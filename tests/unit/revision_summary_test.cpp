/*
 * Checks how a stored revision becomes the view data for the history summary, and how the
 * templates render that data. Two helpers build revision JSON, revisionSummaryView turns it into a
 * "revision" object with summary, chips, lines and requests, and the last test passes such views
 * to render. The quantities and change types are given ready-made, so no diff is computed here.
 */
#include "components/history/revision_summary.h"

#include <gtest/gtest.h>

#include "components/history/diff_pill.h"
#include "server/templates.h"

namespace harvella::web {
namespace {

using nlohmann::json;

// The delta is passed in rather than worked out, so a caller has to keep it consistent with the
// two quantities. Leaving out the name gives an empty name_en, which makes the view show the item
// code instead.
json aLine(const char* code, const char* type, double before, double after, double delta,
           const char* name = "") {
  return {{"item_id", std::string("id-") + code},
          {"item_code", code},
          {"name_en", name},
          {"unit", "Pcs"},
          {"change_type", type},
          {"before_qty", before},
          {"after_qty", after},
          {"delta", delta}};
}

// The summary text is fixed and does not follow the lines passed in. No "totals" key is set, which
// forces the view to count its chips from line_diffs.
json aRevision(json lines, json requests = json::array(),
               const char* decision = "approved_with_changes") {
  return {{"summary_text", "Revised 2 lines · +1 added · 1 removed · +3 net units"},
          {"decision", decision},
          {"line_diffs", lines},
          {"request_diffs", requests}};
}

TEST(RevisionSummaryTest, LinesAndFieldChangesInTheList) {
  json v = revisionSummaryView(aRevision(
      {aLine("ST-1", "increased", 2, 7.5, 5.5, "Milk 1L"), aLine("ST-2", "reduced", 10, 4, -6),
       aLine("ST-3", "added", 0, 4, 4, "Cups"), aLine("ST-4", "removed", 3, 0, 0, "Lids"),
       aLine("ST-5", "unchanged", 1, 1, 0, "Straws")},
      {{{"field", "notes"},
        {"field_label", "Notes"},
        {"before_value", ""},
        {"after_value", "rush"}},
       {{"field", "needed_by"}, {"before_value", nullptr}, {"after_value", 3}}}))["revision"];

  struct Expect {
    std::string pill, tone, name, description;
  };
  // A changed line shows both quantities, and its pill carries the signed delta: 7.5 - 2 gives
  // +5.5. An added line shows just the new quantity with its unit, a removed one just the old
  // quantity.
  const Expect lines[] = {
      {"+5.5", "green", "Milk 1L", "2 → 7.5"},
      {"\u22126", "rose", "ST-2", "10 → 4"},  // no English name: the code
      {"Added", "sky", "Cups", "4 Pcs"},
      {"Removed", "amber", "Lids", "was 3 Pcs"},
  };
  // A size mismatch must stop the test here, because the loop indexes both lists with the same i.
  ASSERT_EQ(v["lines"].size(), std::size(lines)) << "unchanged lines are not listed";
  for (size_t i = 0; i < std::size(lines); ++i) {
    const json& l = v["lines"][i];
    EXPECT_EQ(l["pill"]["text"], lines[i].pill) << i;
    EXPECT_EQ(l["pill"]["tone"], lines[i].tone) << i;
    EXPECT_EQ(l["name"], lines[i].name) << i;
    EXPECT_EQ(l["description"], lines[i].description) << i;
  }
  ASSERT_EQ(v["requests"].size(), 2u);
  EXPECT_EQ(v["requests"][0], json({{"label", "Notes"}, {"before", "—"}, {"after", "rush"}}));
  // Without a field_label the raw field key is the label. Null and empty text both show as a dash,
  // and the number 3 arrives as text.
  EXPECT_EQ(v["requests"][1], json({{"label", "needed_by"}, {"before", "—"}, {"after", "3"}}));
  EXPECT_EQ(v["expandable"], true);
  EXPECT_EQ(v["rejected"], false);

  // Without stored totals the chips are counted from the lines.
  json chips = json::array();
  for (const auto& c : v["chips"]) chips.push_back(c["label"]);
  EXPECT_EQ(chips, json({"1 added", "1 removed", "1 increased", "1 reduced"}));
}

TEST(RevisionSummaryTest, HeaderChipsAndTone) {
  struct Case {
    const char* what;
    json revision;
    std::string summary;
    json chips;
    bool expandable, rejected;
  };
  // The first case has totals but no lines: its chips come from the totals, yet there is nothing
  // to expand. Expandability therefore depends on the listed lines and fields, not on the counts.
  const Case cases[] = {
      {"stored totals, zero counts left out",
       {{"summary_text", "Revised 6 lines · +3 added · 1 removed · +182 net units"},
        {"totals",
         {{"lines_added", 3}, {"lines_removed", 1}, {"lines_increased", 6}, {"lines_reduced", 0}}},
        {"line_diffs", json::array()}},
       "Revised 6 lines · +3 added · 1 removed · +182 net units",
       {"3 added", "1 removed", "6 increased"},
       false,
       false},
      {"only unchanged lines: nothing to expand",
       {{"summary_text", "Approved without changes"},
        {"decision", "approved"},
        {"line_diffs", {aLine("ST-1", "unchanged", 2, 2, 0)}}},
       "Approved without changes",
       json::array(),
       false,
       false},
      {"a rejection in the rose tone",
       {{"summary_text", "Rejected"}, {"decision", "rejected"}},
       "Rejected",
       json::array(),
       false,
       true},
      {"a revision result's summary key",
       {{"summary", "Revised 1 line"}},
       "Revised 1 line",
       json::array(),
       false,
       false},
      {"no summary at all", json::object(), "No changes", json::array(), false, false},
  };
  for (const auto& c : cases) {
    json v = revisionSummaryView(c.revision)["revision"];
    EXPECT_EQ(v["summary"], c.summary) << c.what;
    json chips = json::array();
    for (const auto& chip : v["chips"]) chips.push_back(chip["label"]);
    EXPECT_EQ(chips, c.chips) << c.what;
    EXPECT_EQ(v["expandable"], c.expandable) << c.what;
    EXPECT_EQ(v["rejected"], c.rejected) << c.what;
  }
}

TEST(RevisionSummaryTest, Markup) {
  // The name contains markup so that the two checks on it can show both sides of escaping: the
  // escaped form is present and the raw tag is absent.
  const std::string open =
      render("components/history/revision_summary",
             revisionSummaryView(aRevision({aLine("ST-1", "reduced", 5, 2, -3, "<i>Beans</i>")},
                                           json::array(), "rejected")));
  EXPECT_NE(open.find("<details class=\"hv-revision hv-revision-rejected\">"), std::string::npos);
  EXPECT_NE(open.find("hv-diff-pill hv-tone-rose hv-diff-pill-sm\">\u22123<"), std::string::npos);
  EXPECT_NE(open.find("&lt;i&gt;Beans&lt;/i&gt;"), std::string::npos);
  EXPECT_EQ(open.find("<i>Beans"), std::string::npos);

  // With nothing to expand, the markup has no details element. The summary is not derived from the
  // decision either: an approval without stored text still reads "No changes".
  const std::string closed = render("components/history/revision_summary",
                                    revisionSummaryView({{"decision", "approved"}}));
  EXPECT_EQ(closed.find("<details"), std::string::npos);
  EXPECT_NE(closed.find(">No changes<"), std::string::npos);

  // An absent pill leaves just the newline of the template, with no empty span.
  EXPECT_EQ(render("components/history/diff_pill", diffPillView(std::nullopt)), "\n");
  // Used alone, the pill lacks the small-size class that it has inside the revision list.
  EXPECT_NE(render("components/history/diff_pill", diffPillView(DiffPill{"Added by AM", "sky"}))
                .find("<span class=\"hv-diff-pill hv-tone-sky\">Added by AM</span>"),
            std::string::npos);
}

}  // namespace
}  // namespace harvella::web
