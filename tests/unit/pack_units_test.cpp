/*
 * Checks the rules that convert between packs and base units, validate quantities and put them
 * into words. Shared cases live in a JSON table that vectors() reads once; checks() maps a group
 * name in that table to a function that tests one case, and SharedCases runs the two together.
 * Another test compares the group names on both sides, so a new group fails until it gets a check
 * or is listed in kBrowserOnlyGroups. The other tests build their JSON here: non-finite numbers,
 * null or missing keys, and the choice between a master item and the snapshot on a line.
 */
#include "lib/items/pack_units.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <set>

namespace harvella {
namespace {

using nlohmann::json;

// A packed item as the item form writes it (the shared table has more).
json aPackedItem(json piecesPerPack, std::string unit, std::string packUnit,
                 std::string packUnitAr = "") {
  return json{{"id", "it-1"},
              {"item_code", "CK-0001"},
              {"name_en", "Cookie"},
              {"unit", unit},
              {"is_packed", true},
              {"pack_unit", packUnit},
              {"pack_unit_ar", packUnitAr},
              {"pieces_per_pack", piecesPerPack}};
}

const json kBox40 = aPackedItem(40, "Pcs", "Box", "علبة");

// The table of cases shared with the browser's copy of these rules
// (web/public/pack_units.js): tests/fixtures/pack_unit_vectors.json. An item
// in a case is the name of one of the file's "items" or an item written out.
const json& vectors() {
  // The lambda runs on the first call and the parsed table then lives as long as the program, so
  // references into it stay valid. If the file cannot be read, the exception leaves it
  // uninitialised and the next call tries again.
  static const json v = [] {
    // The macro must expand to a string literal, since the error text joins it to another literal.
    std::ifstream in(HARVELLA_PACK_VECTORS);
    if (!in) throw std::runtime_error("cannot read " HARVELLA_PACK_VECTORS);
    return json::parse(in);
  }();
  return v;
}

// at() throws for a name missing from "items", so a misspelt reference in the table fails the
// test.
json itemOf(const json& ref) {
  return ref.is_string() ? vectors()["items"].at(ref.get<std::string>()) : ref;
}

std::optional<std::string> textOrNull(const json& v) {
  return v.is_null() ? std::nullopt : std::optional<std::string>(v.get<std::string>());
}

std::string caseName(const json& c) {
  if (c.contains("name")) return c["name"].get<std::string>();
  return (c.contains("value") ? c["value"] : c["typed"]).dump();
}

// The groups of the table this side checks, each with its check of one case.
const std::map<std::string, std::function<void(const json&)>>& checks() {
  static const std::map<std::string, std::function<void(const json&)>> all = {
      {"toNumber",
       [](const json& c) {
         // A null want means the value is not a number: toNumber gives nothing and numberOr0 gives
         // 0.
         const std::optional<double> want =
             c["want"].is_null() ? std::nullopt : std::optional<double>(c["want"].get<double>());
         EXPECT_EQ(toNumber(c["value"]), want);
         EXPECT_EQ(numberOr0(c["value"]), want.value_or(0.0));
       }},
      {"formatQty",
       [](const json& c) { EXPECT_EQ(formatQty(c["value"]), c["want"].get<std::string>()); }},
      {"packModel",
       [](const json& c) {
         const json item = itemOf(c["item"]);
         const bool packed = c["packed"];
         EXPECT_EQ(isPacked(item), packed);
         EXPECT_EQ(isWholePackOnly(item), packed);
         EXPECT_DOUBLE_EQ(piecesPerPack(item), c["pieces"].get<double>());
         EXPECT_EQ(packLabel(item).has_value(), packed);
         // A loose item converts one to one and never shows a hint.
         if (!packed) {
           EXPECT_DOUBLE_EQ(packsToBase(item, 3), 3);
           EXPECT_EQ(formatPackHint(item, 80), std::nullopt);
         }
       }},
      {"conversion",
       [](const json& c) {
         const json item = itemOf(c["item"]);
         // The same qty goes through both directions, so these are two separate results and not a
         // round trip: with 40 per box, 80 packs give 3200 pieces, and 80 pieces give 2 packs.
         EXPECT_DOUBLE_EQ(packsToBase(item, c["qty"]), c["base"].get<double>());
         EXPECT_DOUBLE_EQ(baseToPacks(item, c["qty"]), c["packs"].get<double>());
       }},
      {"packLabel",
       [](const json& c) {
         EXPECT_EQ(packLabel(itemOf(c["item"]), c["lang"].get<std::string>()),
                   textOrNull(c["want"]));
       }},
      {"qtyText",
       [](const json& c) {
         const json item = itemOf(c["item"]);
         const std::string lang = c["lang"], base = c["base"];
         const std::optional<std::string> hint = textOrNull(c["hint"]);
         EXPECT_EQ(formatBaseQty(item, c["qty"]), base);
         EXPECT_EQ(formatPackHint(item, c["qty"], lang), hint);
         // Without a hint the text is the base quantity alone; with one it reads like "60 Pcs (=
         // 1.5 Box)".
         EXPECT_EQ(formatQtyWithPack(item, c["qty"], lang),
                   hint ? base + " (= " + *hint + ")" : base);
         QtySplit split = splitQtyDisplay(item, c["qty"], lang);
         EXPECT_EQ(split.base, base);
         EXPECT_EQ(split.pack, hint);
       }},
      {"validatePackQty",
       [](const json& c) {
         PackQtyCheck check = validatePackQty(c["value"]);
         EXPECT_EQ(check.message, c["message"].get<std::string>());
         // The table stores just the message; ok has to be true exactly when that message is
         // empty.
         EXPECT_EQ(check.ok, check.message.empty());
       }},
      {"validatePackedBaseQty",
       [](const json& c) {
         PackQtyCheck check = validatePackedBaseQty(itemOf(c["item"]), c["qty"]);
         EXPECT_EQ(check.message, c["message"].get<std::string>());
         EXPECT_EQ(check.ok, check.message.empty());
       }},
      {"packRuleChip",
       [](const json& c) {
         const json item = itemOf(c["item"]);
         const std::string lang = c["lang"], text = c["text"], tooltip = c["tooltip"];
         PackRuleChip chip = packRuleChip(item, lang);
         EXPECT_EQ(chip.text, text);
         EXPECT_EQ(chip.tooltip, tooltip);
         // An empty text in the table stands for no value, so the optional must be unset and not
         // hold an empty string.
         EXPECT_EQ(packRuleText(item, lang).has_value(), !text.empty());
         EXPECT_EQ(packEquation(item, lang).value_or(""), tooltip);
       }},
      {"receiptPackHint",
       [](const json& c) {
         EXPECT_EQ(receiptPackHint(itemOf(c["item"]), c["qty"]), textOrNull(c["hint"]));
       }},
  };
  return all;
}

// What a typed quantity becomes while it is typed is the browser's rule
// alone: the server refuses what it never sends.
const std::set<std::string> kBrowserOnlyGroups = {"wholePackText", "readEntry", "packEntry"};

TEST(PackVectors, EveryGroupIsCheckedHereOrBelongsToTheBrowser) {
  for (const auto& [group, cases] : vectors().items()) {
    if (group == "items") continue;
    SCOPED_TRACE(group);
    EXPECT_TRUE(checks().count(group) || kBrowserOnlyGroups.count(group));
    // An empty group would pass SharedCases without testing a thing.
    EXPECT_FALSE(cases.empty());
  }
  // The reverse direction: a check whose group was renamed or removed in the table would be left
  // without cases.
  for (const auto& [group, check] : checks()) EXPECT_TRUE(vectors().contains(group)) << group;
}

TEST(PackVectors, SharedCases) {
  for (const auto& [group, check] : checks()) {
    for (const json& c : vectors()[group]) {
      SCOPED_TRACE(group + " / " + caseName(c));
      check(c);
    }
  }
}

// Cases JSON cannot write down.
TEST(PackNumbers, NotFiniteIsNoNumber) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The JSON value keeps these as floats in memory, so they still count as JSON numbers and have
  // to be turned away by value and not by type.
  for (double v : {nan, inf, -inf}) {
    SCOPED_TRACE(v);
    EXPECT_EQ(toNumber(json(v)), std::nullopt);
    EXPECT_EQ(numberOr0(json(v)), 0.0);
    EXPECT_EQ(formatQty(json(v)), "0");
    EXPECT_EQ(formatQty(v), "0");
    EXPECT_EQ(validatePackQty(json(v)).message, "Enter a valid number");
  }
  EXPECT_EQ(formatQty(2.46), "2.46");   // the number overload
  EXPECT_EQ(packLabel(kBox40), "Box");  // "en" by default
  EXPECT_EQ(formatQtyWithPack(kBox40, 60), "60 Pcs (= 1.5 Box)");
}

TEST(PackNumbers, PresentMeansNeitherNullNorMissing) {
  const json line{{"zero", 0}, {"empty", ""}, {"null", nullptr}};
  EXPECT_TRUE(isPresent(line, "zero"));
  EXPECT_TRUE(isPresent(line, "empty"));
  EXPECT_FALSE(isPresent(line, "null"));
  EXPECT_FALSE(isPresent(line, "missing"));
  // A null or an array has no keys, so the answer is false and not an exception.
  EXPECT_FALSE(isPresent(json(), "zero"));
  EXPECT_FALSE(isPresent(json::array({1}), "zero"));
}

TEST(PackMetaFromLine, PrefersTheMasterItemElseTheLineSnapshot) {
  const ItemsById items = itemsById(json::array({
      kBox40,
      json{{"id", "it-1"}, {"unit", "shadowed"}},  // the first row of an id wins
      json{{"id", 77}, {"unit", "Kg"}, {"is_packed", false}},
      json{{"unit", "no id"}},
  }));
  // Four rows leave two: the second it-1 is ignored and the row without an id is skipped.
  ASSERT_EQ(items.size(), 2u);

  // Master found: the line's own (stale) snapshot is ignored.
  auto meta = packMetaFromLine(json{{"item_id", "it-1"}, {"is_packed", false}}, items);
  ASSERT_TRUE(meta);
  EXPECT_EQ(*meta, kBox40);
  meta = packMetaFromLine(json{{"item_id", 77}}, items);
  ASSERT_TRUE(meta);
  EXPECT_EQ((*meta)["unit"], "Kg");

  // Master unknown: built from the line, normalised.
  meta = packMetaFromLine(json{{"item_id", "gone"},
                               {"is_packed", true},
                               {"pack_unit", "Carton"},
                               {"pieces_per_pack", "12"},
                               {"unit", "Pcs"},
                               {"name_en", "not copied"}},
                          items);
  ASSERT_TRUE(meta);
  // The text "12" becomes a number, the missing Arabic name becomes empty, and name_en and item_id
  // are left out; the comparison would fail on an extra key.
  EXPECT_EQ(*meta, (json{{"is_packed", true},
                         {"pack_unit", "Carton"},
                         {"pack_unit_ar", ""},
                         {"pieces_per_pack", 12},
                         {"unit", "Pcs"}}));
  EXPECT_EQ(formatQtyWithPack(*meta, 18), "18 Pcs (= 1.5 Carton)");

  // A truthy non-boolean flag does not make a line packed.
  meta = packMetaFromLine(json{{"is_packed", "yes"}, {"pack_unit", "Box"}, {"pieces_per_pack", 40}},
                          items);
  ASSERT_TRUE(meta);
  EXPECT_EQ((*meta)["is_packed"], false);
  EXPECT_FALSE(isPacked(*meta));

  meta = packMetaFromLine(json{{"item_id", "x"}}, {});
  ASSERT_TRUE(meta);
  // With neither a master nor pack data on the line, the five keys are still there with the
  // defaults of a loose item.
  EXPECT_EQ(*meta, (json{{"is_packed", false},
                         {"pack_unit", ""},
                         {"pack_unit_ar", ""},
                         {"pieces_per_pack", 0},
                         {"unit", ""}}));

  // A line that is not an object gives nothing, unlike an object without pack data, which gives
  // the defaults above.
  EXPECT_EQ(packMetaFromLine(json(), items), std::nullopt);
  EXPECT_EQ(packMetaFromLine(json("it-1"), items), std::nullopt);
}

}  // namespace
}  // namespace harvella
