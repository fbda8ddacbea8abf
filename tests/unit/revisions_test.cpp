/*
 * Checks how two versions of a request's lines become a readable account of what changed.
 * diffLines pairs the lines by item id and classifies each one, totalsFromLineDiffs reduces those
 * diffs to counts and quantities, and summaryText turns the totals, the changed request fields and
 * the decision into one sentence. One test runs this whole chain; the others feed a single step
 * with hand-made input. diffPill and roleShortLabel stand beside the chain and give short labels
 * for one line's change and for a role.
 */
#include "lib/audit/revisions.h"

#include <gtest/gtest.h>

namespace harvella {
namespace {

using nlohmann::json;

// qty is json rather than a number so that tests can pass text, null or a boolean as the quantity.
// The other details derive from the id, which lets a test recognise whose details ended up in a
// diff.
json aLine(const char* id, json qty, const char* qtyField = "area_manager_qty") {
  return json{{"item_id", id},
              {"item_code", std::string("CK-") + id},
              {"name_en", std::string("Item ") + id},
              {"name_ar", "صنف"},
              {"unit", "Pcs"},
              {qtyField, qty}};
}

// change_type, before, after, delta of each diff, for compact comparison.
std::vector<std::string> shape(const json& diffs) {
  std::vector<std::string> out;
  for (const json& d : diffs) {
    // dump() keeps the JSON type visible: a text id prints with quotes and a numeric one without,
    // and quantities print as 10.0 because the diff holds them as doubles. change_type goes
    // through get so that it prints without quotes.
    out.push_back(d["item_id"].dump() + " " + d["change_type"].get<std::string>() + " " +
                  d["before_qty"].dump() + " " + d["after_qty"].dump() + " " + d["delta"].dump());
  }
  return out;
}

TEST(RevisionRoleShort, LabelsByRoleKey) {
  // Roles without a label of their own, such as store_staff and auditor, fall back to User, and so
  // does an empty key. Matching is case-sensitive: Area_Manager is not area_manager.
  const std::pair<const char*, const char*> cases[] = {
      {"branch_staff", "Branch"}, {"branch_manager", "Branch"}, {"area_manager", "AM"},
      {"store_manager", "SM"},    {"ck_manager", "CK Manager"}, {"operations_manager", "Ops"},
      {"quality", "Quality"},     {"driver", "Driver"},         {"admin", "Admin"},
      {"super_admin", "Admin"},   {"store_staff", "User"},      {"ck_staff", "User"},
      {"auditor", "User"},        {"system", "User"},           {"", "User"},
      {"Area_Manager", "User"},
  };
  for (const auto& [role, label] : cases) EXPECT_EQ(roleShortLabel(role), label) << role;
}

TEST(RevisionDiffLines, ClassifiesEveryLineInOrder) {
  const json before = json::array({
      aLine("a", 10),
      aLine("b", 10),
      aLine("c", 10),
      aLine("d", 7),
  });
  // The order is reversed and d is missing, so a comparison by position instead of by id would
  // fail.
  const json after = json::array({
      aLine("e", 4),
      aLine("c", 10),
      aLine("b", 6),
      aLine("a", 15),
  });
  json diffs = diffLines(before, after, "area_manager_qty");
  // The result follows the order of the before list, and the added line comes last. A removed line
  // has delta 0.0, not -7.0, so the quantity lost has to be read from before_qty.
  EXPECT_EQ(shape(diffs), (std::vector<std::string>{
                              R"("a" increased 10.0 15.0 5.0)",
                              R"("b" reduced 10.0 6.0 -4.0)",
                              R"("c" unchanged 10.0 10.0 0.0)",
                              R"("d" removed 7.0 0.0 0.0)",
                              R"("e" added 0.0 4.0 4.0)",
                          }));
  EXPECT_EQ(diffs[3]["item_code"], "CK-d");  // removed: details of the line before
  // Compares the whole object, so an extra or missing key fails too. The integers here match the
  // doubles in the diff because json compares numbers by value.
  EXPECT_EQ(diffs[0], (json{{"item_id", "a"},
                            {"item_code", "CK-a"},
                            {"name_en", "Item a"},
                            {"name_ar", "صنف"},
                            {"unit", "Pcs"},
                            {"change_type", "increased"},
                            {"before_qty", 10},
                            {"after_qty", 15},
                            {"delta", 5}}));
}

TEST(RevisionDiffLines, DetailsComeFromTheLineAfter) {
  json renamed = aLine("a", 3);
  renamed["name_en"] = "Renamed";
  // The line before still has name_ar, but the diff must give an empty string: details are taken
  // from one side as a whole, not filled in field by field from the other.
  renamed.erase("name_ar");
  json diffs = diffLines(json::array({aLine("a", 3)}), json::array({renamed}), "area_manager_qty");
  EXPECT_EQ(diffs[0]["name_en"], "Renamed");
  EXPECT_EQ(diffs[0]["name_ar"], "");
}

// The fourth argument names the field to read when a before line has no quantity of its own. Null
// and an empty string count as having none, while 0 is a real decision and stays.
TEST(RevisionDiffLines, BeforeSideFallsBackToThePreviousStage) {
  // The area manager never touched "a", so its before quantity is the requested one.
  json a = aLine("a", nullptr);
  a["requested_qty"] = 8;
  json b = aLine("b", "");
  b["requested_qty"] = "5";
  json c = aLine("c", 0);  // 0 is a value: no fallback
  c["requested_qty"] = 9;
  json d = aLine("d", nullptr);  // removed: the fallback applies too
  d["requested_qty"] = 2;
  // e exists on both sides, so it is increased from 0 and not added; the change type depends on
  // whether the line is present, not on its quantity.
  json e = aLine("e", nullptr);  // nothing anywhere
  const json before = json::array({a, b, c, d, e});
  const json after = json::array({aLine("a", 8), aLine("b", 6), aLine("c", 9), aLine("e", 1)});

  // b falls back to the text "5", which is read as a number, so 6 - 5 = 1. c keeps its 0 and rises
  // by 9, although its requested quantity is already 9.
  EXPECT_EQ(shape(diffLines(before, after, "area_manager_qty", "requested_qty")),
            (std::vector<std::string>{
                R"("a" unchanged 8.0 8.0 0.0)",
                R"("b" increased 5.0 6.0 1.0)",
                R"("c" increased 0.0 9.0 9.0)",
                R"("d" removed 2.0 0.0 0.0)",
                R"("e" increased 0.0 1.0 1.0)",
            }));
  // Without the previous-stage field an empty quantity is 0.
  EXPECT_EQ(shape(diffLines(before, after, "area_manager_qty")), (std::vector<std::string>{
                                                                     R"("a" increased 0.0 8.0 8.0)",
                                                                     R"("b" increased 0.0 6.0 6.0)",
                                                                     R"("c" increased 0.0 9.0 9.0)",
                                                                     R"("d" removed 0.0 0.0 0.0)",
                                                                     R"("e" increased 0.0 1.0 1.0)",
                                                                 }));
}

TEST(RevisionDiffLines, AfterSideReadsOnlyItsOwnField) {
  // The same fallback would give 10 here and hide the change. On the after side an empty quantity
  // is 0, so the line is reduced by 10.
  json after = aLine("a", nullptr);
  after["requested_qty"] = 10;
  // An added line gets no fallback either: its 3 requested units do not show, and it is listed
  // with quantity 0.
  json added = aLine("n", nullptr);
  added["requested_qty"] = 3;
  json before = aLine("a", 10);
  EXPECT_EQ(shape(diffLines(json::array({before}), json::array({after, added}), "area_manager_qty",
                            "requested_qty")),
            (std::vector<std::string>{
                R"("a" reduced 10.0 0.0 -10.0)",
                R"("n" added 0.0 0.0 0.0)",
            }));
}

TEST(RevisionDiffLines, NumbersAsTextNullOrGarbage) {
  // Text is read as a number after trimming, so " 2.5 " is 2.5. Text that is no number counts as
  // 0, and so does the boolean true, which must not become 1.
  const json before = json::array({aLine("a", "10"), aLine("b", "abc"), aLine("c", " 2.5 ")});
  const json after =
      json::array({aLine("a", "12.5"), aLine("b", 1), aLine("c", true), aLine("d", "x")});
  // d is listed although its quantity is unreadable and its delta is 0: a bad number never drops a
  // line.
  EXPECT_EQ(shape(diffLines(before, after, "area_manager_qty")),
            (std::vector<std::string>{
                R"("a" increased 10.0 12.5 2.5)",
                R"("b" increased 0.0 1.0 1.0)",
                R"("c" reduced 2.5 0.0 -2.5)",
                R"("d" added 0.0 0.0 0.0)",
            }));
}

TEST(RevisionDiffLines, IdsMatchOnceAndLinesWithoutIdsAreLeftOut) {
  // Without an id a line cannot be paired, so it is left out even though it is the same on both
  // sides.
  json noId = aLine("z", 5);
  noId.erase("item_id");
  json numeric = aLine("x", 2);
  numeric["item_id"] = 42;
  json numericAfter = aLine("x", 3);
  numericAfter["item_id"] = 42;
  // The first line with an id wins on each side: a goes from 4 to 6, and the later 100 and 1 are
  // neither summed nor reported as lines of their own.
  const json before = json::array({aLine("a", 4), aLine("a", 100), noId, numeric});
  const json after = json::array({aLine("a", 6), aLine("a", 1), noId, numericAfter});
  json diffs = diffLines(before, after, "area_manager_qty");
  EXPECT_EQ(shape(diffs), (std::vector<std::string>{
                              R"("a" increased 4.0 6.0 2.0)",
                              R"(42 increased 2.0 3.0 1.0)",
                          }));
  // A numeric id and its text are the same item.
  numericAfter["item_id"] = "42";
  // The ids pair up by their text, and the diff shows the form from the line after, here the
  // quoted "42".
  EXPECT_EQ(
      shape(diffLines(json::array({numeric}), json::array({numericAfter}), "area_manager_qty")),
      (std::vector<std::string>{R"("42" increased 2.0 3.0 1.0)"}));
}

// Anything that is not an array, such as null or an object, counts as an empty list. So a first
// version, with nothing before it, lists its lines as added. Deltas are cleaned of floating-point
// noise, but the quantities are passed on as they came: 0.30000000000000004 stays visible in
// before_qty while the delta is 0.0.
TEST(RevisionDiffLines, EmptyAndMalformedLists) {
  EXPECT_EQ(diffLines(json::array(), json::array(), "quantity"), json::array());
  EXPECT_EQ(diffLines(json(), json(), "quantity"), json::array());
  EXPECT_EQ(shape(diffLines(json(), json::array({aLine("a", 3, "quantity")}), "quantity")),
            (std::vector<std::string>{R"("a" added 0.0 3.0 3.0)"}));
  EXPECT_EQ(shape(diffLines(json::array({aLine("a", 3, "quantity")}), json::object(), "quantity")),
            (std::vector<std::string>{R"("a" removed 3.0 0.0 0.0)"}));
  // Binary noise is not a change.
  EXPECT_EQ(shape(diffLines(json::array({aLine("a", 0.1 + 0.2)}), json::array({aLine("a", 0.3)}),
                            "area_manager_qty")),
            (std::vector<std::string>{R"("a" unchanged 0.30000000000000004 0.3 0.0)"}));
}

TEST(RevisionTotals, SumsByChangeType) {
  // The removed line carries delta 0 as diffLines writes it, so a total that only summed the
  // deltas would miss its 7 units.
  const json diffs = json::array({
      {{"change_type", "added"}, {"before_qty", 0}, {"after_qty", 4}, {"delta", 4}},
      {{"change_type", "added"}, {"before_qty", 0}, {"after_qty", 2.5}, {"delta", 2.5}},
      {{"change_type", "removed"}, {"before_qty", 7}, {"after_qty", 0}, {"delta", 0}},
      {{"change_type", "increased"}, {"before_qty", 10}, {"after_qty", 15}, {"delta", 5}},
      {{"change_type", "reduced"}, {"before_qty", 10}, {"after_qty", 6}, {"delta", -4}},
      {{"change_type", "unchanged"}, {"before_qty", 3}, {"after_qty", 3}, {"delta", 0}},
      {{"change_type", "mystery"}, {"before_qty", 1}, {"after_qty", 9}, {"delta", 8}},
  });
  // qty_increased is 4 + 2.5 + 5 = 11.5 and qty_reduced is 7 + 4 = 11, the 7 being the removed
  // line's before_qty; the net is their difference, 0.5. The unknown type mystery counts as an
  // unchanged line, and its delta of 8 enters no quantity. The second argument passes straight
  // through as request_fields_changed.
  EXPECT_EQ(totalsFromLineDiffs(diffs, 2), (json{{"lines_added", 2},
                                                 {"lines_removed", 1},
                                                 {"lines_increased", 1},
                                                 {"lines_reduced", 1},
                                                 {"lines_unchanged", 2},
                                                 {"qty_increased", 11.5},
                                                 {"qty_reduced", 11},
                                                 {"net_qty_delta", 0.5},
                                                 {"request_fields_changed", 2}}));
  // The count of changed fields defaults to 0, and null diffs must give the same complete set of
  // zeros, so readers find each key in place.
  json empty = totalsFromLineDiffs(json::array());
  EXPECT_EQ(empty["lines_unchanged"], 0);
  EXPECT_EQ(empty["net_qty_delta"], 0);
  EXPECT_EQ(empty["request_fields_changed"], 0);
  EXPECT_EQ(totalsFromLineDiffs(json()), empty);
}

TEST(RevisionSummary, PartsInOrder) {
  // Sets only the five totals that the expected texts depend on.
  auto totals = [](int increased, int reduced, int added, int removed, double net) {
    return json{{"lines_increased", increased},
                {"lines_reduced", reduced},
                {"lines_added", added},
                {"lines_removed", removed},
                {"net_qty_delta", net}};
  };
  const json noDiffs = json::array();
  // Only the number of entries reaches the text; the field names do not appear in it.
  const json oneDiff = json::array({{{"field", "notes"}}});
  const json twoDiffs = json::array({{{"field", "notes"}}, {{"field", "date"}}});
  struct Case {
    const char* name;
    json totals;
    json requestDiffs;
    const char* decision;
    const char* expected;
  };
  // Parts come in a fixed order: revised, added, removed, net units, fields. Revised adds
  // increased and reduced lines, 4 + 2 = 6. A part that is zero is left out, and the net is judged
  // after rounding to two decimals, so 1e-12 disappears instead of printing as +0. The decision
  // matters only when no part is left: approved, rejected and received then have their own texts,
  // and other values read No changes.
  const Case cases[] = {
      {"the example", totals(4, 2, 3, 1, 182), noDiffs, "approved_with_changes",
       "Revised 6 lines · +3 added · 1 removed · +182 net units"},
      {"one line", totals(0, 1, 0, 0, -5), noDiffs, "approved_with_changes",
       "Revised 1 line · -5 net units"},
      {"added only", totals(0, 0, 1, 0, 4), noDiffs, "approved_with_changes",
       "+1 added · +4 net units"},
      {"changes that cancel out", totals(1, 1, 0, 0, 0), noDiffs, "approved_with_changes",
       "Revised 2 lines"},
      {"fractional net", totals(1, 0, 0, 0, 2.456), noDiffs, "approved_with_changes",
       "Revised 1 line · +2.46 net units"},
      {"net that prints as 0", totals(1, 0, 0, 0, 1e-12), noDiffs, "approved_with_changes",
       "Revised 1 line"},
      {"one field", totals(0, 0, 0, 0, 0), oneDiff, "approved", "1 field updated"},
      {"two fields", totals(0, 0, 0, 0, 0), twoDiffs, "approved", "2 fields updated"},
      {"removed and fields", totals(0, 0, 0, 2, -9), oneDiff, "approved_with_changes",
       "2 removed · -9 net units · 1 field updated"},
      {"no changes", totals(0, 0, 0, 0, 0), noDiffs, "approved_with_changes", "No changes"},
      {"approved", totals(0, 0, 0, 0, 0), noDiffs, "approved", "Approved without changes"},
      {"rejected", totals(0, 0, 0, 0, 0), noDiffs, "rejected", "Rejected"},
      {"received", totals(0, 0, 0, 0, 0), noDiffs, "received", "Received"},
      {"other decision", totals(0, 0, 0, 0, 0), noDiffs, "", "No changes"},
      {"missing totals", json(), json(), "approved", "Approved without changes"},
      {"rejected with changes still lists them", totals(0, 0, 0, 1, -3), noDiffs, "rejected",
       "1 removed · -3 net units"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(summaryText(c.totals, c.requestDiffs, c.decision), c.expected);
  }
}

TEST(RevisionSummary, FromLinesToText) {
  // An area manager's review: 6 lines changed, 3 added, 1 removed, net +182.
  json before = json::array();
  json after = json::array();
  const char* ids[] = {"a", "b", "c", "d", "e", "f"};
  for (const char* id : ids) before.push_back(aLine(id, 10));
  after.push_back(aLine("a", 110));  // +100
  after.push_back(aLine("b", 60));   // +50
  after.push_back(aLine("c", 30));   // +20
  after.push_back(aLine("d", 20));   // +10
  after.push_back(aLine("e", 5));    // -5
  after.push_back(aLine("f", 8));    // -2
  // Removed lines lower the net by their old quantity. Increases and additions give 180 + 15 =
  // 195, reductions and this removal give 7 + 6 = 13, and 195 - 13 = 182.
  before.push_back(aLine("gone", 6));
  after.push_back(aLine("x", 4));
  after.push_back(aLine("y", 6));
  after.push_back(aLine("z", 5));
  json totals = totalsFromLineDiffs(diffLines(before, after, "area_manager_qty"));
  EXPECT_EQ(totals["net_qty_delta"], 182);
  EXPECT_EQ(summaryText(totals, json::array(), "approved_with_changes"),
            "Revised 6 lines · +3 added · 1 removed · +182 net units");

  // One line only present after, with 4.
  json one = totalsFromLineDiffs(diffLines(json::array({aLine("a", 2)}),
                                           json::array({aLine("a", 2), aLine("n", 4)}),
                                           "area_manager_qty"));
  // The unchanged line a is counted in the totals but not mentioned in the text.
  EXPECT_EQ(summaryText(one, json::array(), "approved_with_changes"), "+1 added · +4 net units");

  // Nothing changed.
  json none = totalsFromLineDiffs(
      diffLines(json::array({aLine("a", 2)}), json::array({aLine("a", 2)}), "area_manager_qty"));
  // The same empty totals read differently by decision: approved says so outright, while
  // approved_with_changes with nothing to show becomes No changes.
  EXPECT_EQ(summaryText(none, json::array(), "approved_with_changes"), "No changes");
  EXPECT_EQ(summaryText(none, json::array(), "approved"), "Approved without changes");
}

// The sign and colour of a pill follow the change type, never the sign of the delta. The byte
// check at the end splits its literal in two because a \x escape takes in as many hex digits as
// follow, and would swallow the 3.
TEST(RevisionDiffPill, TextAndToneByChangeType) {
  struct Case {
    const char* name;
    const char* type;
    std::optional<double> delta;
    std::optional<std::string> stage;
    bool showUnchanged;
    // nullopt means that no pill is expected at all; the tone is then not looked at.
    std::optional<std::string> text;
    const char* tone;
  };
  const Case cases[] = {
      {"increased", "increased", 5, {}, false, "+5", "green"},
      {"increased fraction", "increased", 2.456, {}, false, "+2.46", "green"},
      {"increased by a negative delta", "increased", -5, {}, false, "+5", "green"},
      {"increased without delta", "increased", {}, {}, false, "Increased", "green"},
      {"reduced", "reduced", -5, {}, false, "\u22125", "rose"},
      {"reduced positive delta", "reduced", 5, {}, false, "\u22125", "rose"},
      {"reduced without delta", "reduced", {}, {}, false, "Reduced", "rose"},
      {"added by am", "added", {}, "AM", false, "Added by AM", "sky"},
      {"added", "added", 4, {}, false, "Added", "sky"},
      {"added empty stage", "added", {}, "", false, "Added", "sky"},
      {"removed by sm", "removed", {}, "SM", false, "Removed by SM", "amber"},
      {"removed", "removed", {}, {}, false, "Removed", "amber"},
      {"unchanged asked for", "unchanged", 0, {}, true, "Unchanged", "slate"},
      {"unchanged not asked for", "unchanged", 0, {}, false, std::nullopt, ""},
      {"no change type", "", 3, {}, true, std::nullopt, ""},
      {"unknown change type", "moved", 3, {}, true, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto pill = diffPill(c.type, c.delta, c.stage, c.showUnchanged);
    // ASSERT stops before the dereferences below when only one of the two has a value; when both
    // are empty, the case is finished and the loop moves on.
    ASSERT_EQ(pill.has_value(), c.text.has_value());
    if (!pill) continue;
    EXPECT_EQ(pill->text, *c.text);
    EXPECT_EQ(pill->tone, c.tone);
  }
  // The minus sign is U+2212, not a hyphen.
  EXPECT_EQ(diffPill("reduced", -3)->text,
            "\xE2\x88\x92"
            "3");
}

}  // namespace
}  // namespace harvella
