#include "lib/items/pack_units.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace harvella {
namespace {

using nlohmann::json;

// A packed item as the item form writes it.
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

json aLooseItem(std::string unit = "Pcs") {
  return json{{"id", "it-2"},        {"item_code", "ST-0002"}, {"unit", unit},
              {"is_packed", false},  {"pack_unit", ""},        {"pack_unit_ar", ""},
              {"pieces_per_pack", 0}};
}

const json kBox40 = aPackedItem(40, "Pcs", "Box", "علبة");
const json kCarton12 = aPackedItem(12, "Pcs", "Carton");
const json kCarton25Kg = aPackedItem(25, "Kg", "Carton");
const json kArabicOnly = aPackedItem(12, "Pcs", "", "كرتونة");
const json kBag2_5Kg = aPackedItem(2.5, "Kg", "Bag");

TEST(PackNumbers, ReadsNumbersAndNumericTextOnly) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    json value;
    std::optional<double> expected;
  };
  const Case cases[] = {
      {12, 12.0},
      {-4.5, -4.5},
      {0, 0.0},
      {"12", 12.0},
      {" 2.5 ", 2.5},
      {"+3", 3.0},
      {"-4", -4.0},
      {"1e3", 1000.0},
      {".5", 0.5},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"abc", std::nullopt},
      {"12abc", std::nullopt},
      {"1,5", std::nullopt},
      {"0x10", std::nullopt},
      {"+-1", std::nullopt},
      {"inf", std::nullopt},
      {"NaN", std::nullopt},
      {"1e999", std::nullopt},
      {json(nan), std::nullopt},
      {json(inf), std::nullopt},
      {true, std::nullopt},
      {nullptr, std::nullopt},
      {json::array({1}), std::nullopt},
      {json::object(), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.dump());
    EXPECT_EQ(toNumber(c.value), c.expected);
    EXPECT_EQ(numberOr0(c.value), c.expected.value_or(0.0));
  }
}

TEST(PackNumbers, PresentMeansNeitherNullNorMissing) {
  const json line{{"zero", 0}, {"empty", ""}, {"null", nullptr}};
  EXPECT_TRUE(isPresent(line, "zero"));
  EXPECT_TRUE(isPresent(line, "empty"));
  EXPECT_FALSE(isPresent(line, "null"));
  EXPECT_FALSE(isPresent(line, "missing"));
  EXPECT_FALSE(isPresent(json(), "zero"));
  EXPECT_FALSE(isPresent(json::array({1}), "zero"));
}

TEST(PackValidity, HalfConfiguredPacksAreLoose) {
  struct Case {
    const char* name;
    json item;
    bool packed;
    double pieces;
  };
  json noNames = aPackedItem(40, "Pcs", "", "");
  json blankNames = aPackedItem(40, "Pcs", "  ", " ");
  json packedAsText = kBox40;
  packedAsText["is_packed"] = "true";
  json packedAsOne = kBox40;
  packedAsOne["is_packed"] = 1;
  json flagMissing = kBox40;
  flagMissing.erase("is_packed");
  json piecesMissing = kBox40;
  piecesMissing.erase("pieces_per_pack");
  json nameNotText = aPackedItem(40, "Pcs", "", "");
  nameNotText["pack_unit"] = 7;
  const Case cases[] = {
      {"complete", kBox40, true, 40},
      {"arabic name only", kArabicOnly, true, 12},
      {"fractional pieces", kBag2_5Kg, true, 2.5},
      {"pieces as text", aPackedItem("12", "Pcs", "Carton"), true, 12},
      {"pieces as fractional text", aPackedItem(" 2.5 ", "Kg", "Bag"), true, 2.5},
      {"both names empty", noNames, false, 1},
      {"both names blank", blankNames, false, 1},
      {"name not text", nameNotText, false, 1},
      {"pieces 0", aPackedItem(0, "Pcs", "Box"), false, 1},
      {"pieces negative", aPackedItem(-5, "Pcs", "Box"), false, 1},
      {"pieces not a number", aPackedItem("abc", "Pcs", "Box"), false, 1},
      {"pieces null", aPackedItem(nullptr, "Pcs", "Box"), false, 1},
      {"pieces missing", piecesMissing, false, 1},
      {"flag false", aLooseItem(), false, 1},
      {"flag as text", packedAsText, false, 1},
      {"flag as 1", packedAsOne, false, 1},
      {"flag missing", flagMissing, false, 1},
      {"no item", json(), false, 1},
      {"not an object", json::array({kBox40}), false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isPacked(c.item), c.packed);
    EXPECT_EQ(isWholePackOnly(c.item), c.packed);
    EXPECT_DOUBLE_EQ(piecesPerPack(c.item), c.pieces);
    EXPECT_EQ(packLabel(c.item).has_value(), c.packed);
    // A loose item converts one to one and never shows a hint.
    if (!c.packed) {
      EXPECT_DOUBLE_EQ(packsToBase(c.item, 3), 3);
      EXPECT_EQ(formatPackHint(c.item, 80), std::nullopt);
    }
  }
}

TEST(PackConversion, MultipliesAndDividesByPiecesPerPack) {
  struct Case {
    const char* name;
    json item;
    json qty;
    double base;   // packsToBase(item, qty)
    double packs;  // baseToPacks(item, qty)
  };
  const Case cases[] = {
      {"whole packs", kBox40, 2, 80, 0.05},
      {"packs as text", kBox40, "3", 120, 0.075},
      {"not rounded", kBox40, 60, 2400, 1.5},
      {"kg carton", kCarton25Kg, 341, 8525, 13.64},
      {"fractional pieces", kBag2_5Kg, 3, 7.5, 1.2},
      {"negative", kBox40, -20, -800, -0.5},
      {"null", kBox40, nullptr, 0, 0},
      {"missing", kBox40, json(), 0, 0},
      {"empty text", kBox40, "", 0, 0},
      {"non-numeric text", kBox40, "two", 0, 0},
      {"boolean", kBox40, true, 0, 0},
      {"loose", aLooseItem(), 7.25, 7.25, 7.25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(packsToBase(c.item, c.qty), c.base);
    EXPECT_DOUBLE_EQ(baseToPacks(c.item, c.qty), c.packs);
  }
}

TEST(PackFormatQty, WholeWithinOneBillionthElseTwoDecimals) {
  struct Case {
    json value;
    const char* expected;
  };
  const Case cases[] = {
      {2.0000000001, "2"},
      {1.9999999999, "2"},
      {2.456, "2.46"},
      {1.5, "1.5"},
      {nullptr, "0"},
      {json(), "0"},
      {"abc", "0"},
      {"", "0"},
      {true, "0"},
      {json(std::numeric_limits<double>::infinity()), "0"},
      {json(std::numeric_limits<double>::quiet_NaN()), "0"},
      {0, "0"},
      {-0.0, "0"},
      {-1e-10, "0"},
      {-0.001, "0"},
      {0.004, "0"},
      {0.005, "0.01"},
      {-0.005, "-0.01"},
      {2.455, "2.46"},
      {1.005, "1.01"},
      {-2.455, "-2.46"},
      {0.995, "1"},
      {9.999, "10"},
      {99.995, "100"},
      {0.1 + 0.2, "0.3"},
      {10.1, "10.1"},
      {-2.5, "-2.5"},
      {-5, "-5"},
      {100, "100"},
      {341, "341"},
      {13.64, "13.64"},
      {1234567.891, "1234567.89"},
      {1e15, "1000000000000000"},
      {"12.50", "12.5"},
      {" 40 ", "40"},
      {"-3", "-3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.dump());
    EXPECT_EQ(formatQty(c.value), c.expected);
  }
  EXPECT_EQ(formatQty(2.46), "2.46");  // the number overload
}

TEST(PackLabel, PicksTheNameOfTheLanguageThenTheOther) {
  struct Case {
    const char* name;
    json item;
    const char* lang;
    const char* expected;
  };
  const Case cases[] = {
      {"en", kBox40, "en", "Box"},
      {"ar", kBox40, "ar", "علبة"},
      {"other language reads English", kBox40, "fr", "Box"},
      {"ar falls back to English", kCarton12, "ar", "Carton"},
      {"en falls back to Arabic", kArabicOnly, "en", "كرتونة"},
      {"trimmed", aPackedItem(6, "Pcs", "  Tray "), "en", "Tray"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(packLabel(c.item, c.lang), c.expected);
  }
  EXPECT_EQ(packLabel(kBox40), "Box");  // "en" by default
}

TEST(PackQtyText, BaseTextWithPackHint) {
  struct Case {
    const char* name;
    json item;
    json qty;
    const char* lang;
    const char* base;
    std::optional<std::string> hint;
  };
  json noUnit = kBox40;
  noUnit["unit"] = "";
  const Case cases[] = {
      {"one and a half", kBox40, 60, "en", "60 Pcs", "1.5 Box"},
      {"whole", kBox40, 40, "en", "40 Pcs", "1 Box"},
      {"zero has no hint", kBox40, 0, "en", "0 Pcs", std::nullopt},
      {"null is zero", kBox40, nullptr, "en", "0 Pcs", std::nullopt},
      {"text", kBox40, "80", "en", "80 Pcs", "2 Box"},
      {"hint that prints as 0", kBox40, 0.1, "en", "0.1 Pcs", std::nullopt},
      {"negative keeps its sign", kBox40, -20, "en", "-20 Pcs", "-0.5 Box"},
      {"arabic", kBox40, 60, "ar", "60 Pcs", "1.5 علبة"},
      {"kg carton", kCarton25Kg, 341, "en", "341 Kg", "13.64 Carton"},
      {"fractional pieces", kBag2_5Kg, 7.5, "en", "7.5 Kg", "3 Bag"},
      {"no unit", noUnit, 40, "en", "40", "1 Box"},
      {"loose", aLooseItem("Ltr"), 2.456, "en", "2.46 Ltr", std::nullopt},
      {"half-configured", aPackedItem(40, "Pcs", "", ""), 80, "en", "80 Pcs", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(formatBaseQty(c.item, c.qty), c.base);
    EXPECT_EQ(formatPackHint(c.item, c.qty, c.lang), c.hint);
    EXPECT_EQ(formatQtyWithPack(c.item, c.qty, c.lang),
              c.hint ? std::string(c.base) + " (= " + *c.hint + ")" : std::string(c.base));
    QtySplit split = splitQtyDisplay(c.item, c.qty, c.lang);
    EXPECT_EQ(split.base, c.base);
    EXPECT_EQ(split.pack, c.hint);
  }
  EXPECT_EQ(formatQtyWithPack(kBox40, 60), "60 Pcs (= 1.5 Box)");
}

TEST(PackValidateTyped, WholeNonNegativePacksOnly) {
  struct Case {
    json value;
    const char* message;  // "" when ok
  };
  const Case cases[] = {
      {"", "Quantity is required"},
      {"   ", "Quantity is required"},
      {nullptr, "Quantity is required"},
      {json(), "Quantity is required"},
      {"abc", "Enter a valid number"},
      {"2,5", "Enter a valid number"},
      {"1e999", "Enter a valid number"},
      {json(std::numeric_limits<double>::infinity()), "Enter a valid number"},
      {true, "Enter a valid number"},
      {json::array(), "Enter a valid number"},
      {"-1", "Quantity cannot be negative"},
      {-0.5, "Quantity cannot be negative"},
      {"2.5", "This item can only be ordered in full boxes"},
      {2.5, "This item can only be ordered in full boxes"},
      {"2.0000000001", "This item can only be ordered in full boxes"},
      {"0", ""},
      {0, ""},
      {3, ""},
      {" 4 ", ""},
      {"1e2", ""},
      {"12.0", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.dump());
    PackQtyCheck check = validatePackQty(c.value);
    EXPECT_EQ(check.ok, std::string(c.message).empty());
    EXPECT_EQ(check.message, c.message);
  }
}

TEST(PackValidateBase, WholeNumberOfPacksForPackedItems) {
  json noUnit = kCarton12;
  noUnit["unit"] = "";
  const std::string boxes = "This item can only be ordered in full boxes (1 Box = 40 Pcs)";
  const std::string cartons = "This item can only be ordered in full cartons (1 Carton = 12 Pcs)";
  struct Case {
    const char* name;
    json item;
    json qty;
    std::string message;  // "" when ok
  };
  const Case cases[] = {
      {"one and a half boxes", kBox40, 60, boxes},
      {"two boxes", kBox40, 80, ""},
      {"zero", kBox40, 0, ""},
      {"null counts as 0", kBox40, nullptr, ""},
      {"missing counts as 0", kBox40, json(), ""},
      {"empty text counts as 0", kBox40, "", ""},
      {"whole packs as text", kBox40, "120", ""},
      {"not a number", kBox40, "forty", "Enter a valid number"},
      {"negative", kBox40, -40, "Quantity cannot be negative"},
      {"negative fraction", kBox40, "-1", "Quantity cannot be negative"},
      {"carton of 12", kCarton12, 18, cartons},
      {"carton of 12 whole", kCarton12, 36, ""},
      {"arabic-only pack", kArabicOnly, 18,
       "This item can only be ordered in full packs (1 كرتونة = 12 Pcs)"},
      {"fractional pieces whole", kBag2_5Kg, 7.5, ""},
      {"fractional pieces broken", kBag2_5Kg, 6,
       "This item can only be ordered in full bags (1 Bag = 2.5 Kg)"},
      {"plural of tray", aPackedItem(6, "Pcs", "Tray"), 4,
       "This item can only be ordered in full trays (1 Tray = 6 Pcs)"},
      {"plural of pouch", aPackedItem(6, "Pcs", "Pouch"), 4,
       "This item can only be ordered in full pouches (1 Pouch = 6 Pcs)"},
      {"plural of jerry", aPackedItem(6, "Ltr", "Jerry"), 4,
       "This item can only be ordered in full jerries (1 Jerry = 6 Ltr)"},
      {"no unit", noUnit, 5, "This item can only be ordered in full cartons (1 Carton = 12)"},
      {"within 1e-9 of whole packs", aPackedItem(1, "Pcs", "Box"), 5.0000000005, ""},
      {"just under, within 1e-9", aPackedItem(1, "Pcs", "Box"), 4.9999999995, ""},
      {"2e-9 over", aPackedItem(1, "Pcs", "Box"), 5.000000002,
       "This item can only be ordered in full boxes (1 Box = 1 Pcs)"},
      {"2e-9 under", aPackedItem(1, "Pcs", "Box"), 4.999999998,
       "This item can only be ordered in full boxes (1 Box = 1 Pcs)"},
      {"binary noise in the pack size", aPackedItem(0.1, "Kg", "Box"), 0.3, ""},
      {"loose item takes anything", aLooseItem(), 7.3, ""},
      {"loose item even negative", aLooseItem(), -5, ""},
      {"half-configured is loose", aPackedItem(40, "Pcs", "", ""), 60, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PackQtyCheck check = validatePackedBaseQty(c.item, c.qty);
    EXPECT_EQ(check.ok, c.message.empty());
    EXPECT_EQ(check.message, c.message);
  }
}

TEST(PackMetaFromLine, PrefersTheMasterItemElseTheLineSnapshot) {
  const ItemsById items = itemsById(json::array({
      kBox40,
      json{{"id", "it-1"}, {"unit", "shadowed"}},  // the first row of an id wins
      json{{"id", 77}, {"unit", "Kg"}, {"is_packed", false}},
      json{{"unit", "no id"}},
  }));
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
  EXPECT_EQ(*meta, (json{{"is_packed", false},
                         {"pack_unit", ""},
                         {"pack_unit_ar", ""},
                         {"pieces_per_pack", 0},
                         {"unit", ""}}));

  EXPECT_EQ(packMetaFromLine(json(), items), std::nullopt);
  EXPECT_EQ(packMetaFromLine(json("it-1"), items), std::nullopt);
}

TEST(PackRuleChip, TextAndTooltip) {
  struct Case {
    const char* name;
    json item;
    const char* lang;
    const char* text;
    const char* tooltip;
  };
  json noUnit = kBox40;
  noUnit["unit"] = "";
  const Case cases[] = {
      {"box", kBox40, "en", "40 Pcs / Box", "1 Box = 40 Pcs"},
      {"arabic", kBox40, "ar", "40 Pcs / علبة", "1 علبة = 40 Pcs"},
      {"fractional", kBag2_5Kg, "en", "2.5 Kg / Bag", "1 Bag = 2.5 Kg"},
      {"no unit", noUnit, "en", "40 / Box", "1 Box = 40"},
      {"loose", aLooseItem(), "en", "", ""},
      {"half-configured", aPackedItem(40, "Pcs", "", ""), "en", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PackRuleChip chip = packRuleChip(c.item, c.lang);
    EXPECT_EQ(chip.text, c.text);
    EXPECT_EQ(chip.tooltip, c.tooltip);
    const bool packed = *c.text != '\0';
    EXPECT_EQ(packRuleText(c.item, c.lang).has_value(), packed);
    EXPECT_EQ(packEquation(c.item, c.lang).value_or(""), c.tooltip);
  }
}

TEST(PackReceiptHint, PackEquivalentOrTheRuleWhileZero) {
  struct Case {
    const char* name;
    json item;
    json qty;
    std::optional<std::string> hint;
  };
  const Case cases[] = {
      {"zero", kBox40, 0, "1 Box = 40 Pcs"},
      {"empty", kBox40, "", "1 Box = 40 Pcs"},
      {"null", kBox40, nullptr, "1 Box = 40 Pcs"},
      {"partial carton", kBox40, 20, "= 0.5 Box"},
      {"kg carton", kCarton25Kg, 341, "= 13.64 Carton"},
      {"typed text", kBox40, "100", "= 2.5 Box"},
      {"loose", aLooseItem(), 5, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(receiptPackHint(c.item, c.qty), c.hint);
  }
}

}  // namespace
}  // namespace harvella
