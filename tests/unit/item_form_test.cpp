/*
 * Runs the item form's three steps on plain values. validateItemForm turns form text into messages
 * keyed by field, itemWritePayload turns the same text into the JSON to store, and
 * itemFormFromRecord goes back from a stored record to form text. The first two tests start from
 * aValidItem(), whose padded code and name show that trimming happens inside those functions. The
 * tests share no state and can run in any order.
 */
#include "lib/items/item_form.h"

#include <gtest/gtest.h>

namespace harvella {
namespace {

using nlohmann::json;

// The spaces around the code and name are deliberate, since the functions under test must trim
// them. Left as it is, this item clashes with "ck-0050" in ValidationMessages, so a case there
// that is about another field first sets a free code.
ItemFormInput aValidItem() {
  ItemFormInput f;
  f.item_code = " CK-0050 ";
  f.name_en = " Croissant ";
  f.source_type = "Central Kitchen";
  f.unit = "Pcs";
  return f;
}

TEST(ItemForm, ValidationMessages) {
  // Row "b" holds the fixture's code in lower case, so a clash is found only if the comparison
  // trims and ignores case.
  const std::vector<json> existing = {{{"id", "a"}, {"item_code", "ST-0001"}},
                                      {{"id", "b"}, {"item_code", "ck-0050"}}};
  struct Case {
    const char* name;
    std::function<void(ItemFormInput&)> change;
    const char* field;  // "" = valid
    const char* message;
  };
  // Each change breaks one thing and keeps the rest valid. "X-1" is free and within the character
  // rule, so the code adds no error of its own to the case.
  const std::vector<Case> cases = {
      {"valid new code", [](ItemFormInput& f) { f.item_code = "CK-0051"; }, "", ""},
      {"code clash ignoring case", [](ItemFormInput&) {}, "item_code", "This code already exists."},
      {"blank code", [](ItemFormInput& f) { f.item_code = "  "; }, "item_code",
       "Item code is required."},
      {"blank name",
       [](ItemFormInput& f) {
         f.item_code = "X-1";
         f.name_en = " ";
       },
       "name_en", "Name (English) is required."},
      {"blank unit",
       [](ItemFormInput& f) {
         f.item_code = "X-1";
         f.unit = "";
       },
       "unit", "Base unit is required."},
      {"unknown source",
       [](ItemFormInput& f) {
         f.item_code = "X-1";
         f.source_type = "Warehouse";
       },
       "source_type", "Choose a source type."},
      {"packed without pack unit",
       [](ItemFormInput& f) {
         f.item_code = "X-1";
         f.is_packed = true;
         // A valid count leaves the missing pack unit as the one fault.
         f.pieces_per_pack = "40";
       },
       "pack_unit", "Pack unit (EN) is required."},
      {"packed with zero pieces",
       [](ItemFormInput& f) {
         f.item_code = "X-1";
         f.is_packed = true;
         f.pack_unit = "Box";
         f.pieces_per_pack = "0";
       },
       "pieces_per_pack", "Pieces per pack must be above 0."},
      {"packed with text pieces",
       [](ItemFormInput& f) {
         f.item_code = "X-1";
         f.is_packed = true;
         f.pack_unit = "Box";
         f.pieces_per_pack = "forty";
       },
       "pieces_per_pack", "Pieces per pack must be above 0."},
      {"new code with an accent", [](ItemFormInput& f) { f.item_code = "CAF\xc3\x89-1"; },
       "item_code", kItemCodeCharacters},
      {"new code with arabic digits", [](ItemFormInput& f) { f.item_code = "CK-\xd9\xa1"; },
       "item_code", kItemCodeCharacters},
      {"new code with a tab", [](ItemFormInput& f) { f.item_code = "CK\t1"; }, "item_code",
       kItemCodeCharacters},
      {"new code with inner space and symbols", [](ItemFormInput& f) { f.item_code = "CK 1/2#"; },
       "", ""},
      {"negative cost",
       [](ItemFormInput& f) {
         f.item_code = "X-1";
         f.cost_per_base_unit = "-1";
       },
       "cost_per_base_unit", "Enter a valid cost."},
  };
  for (const auto& c : cases) {
    ItemFormInput f = aValidItem();
    c.change(f);
    // No third argument means a new item: both existing rows count for the clash, and the
    // character rule applies.
    auto errors = validateItemForm(f, existing);
    if (std::string(c.field).empty()) {
      EXPECT_TRUE(errors.empty()) << c.name;
    } else {
      // Must be an ASSERT, because errors.at() below throws when the field has no message.
      ASSERT_TRUE(errors.count(c.field)) << c.name;
      EXPECT_EQ(errors.at(c.field), c.message) << c.name;
    }
  }
  // Editing an item does not clash with its own code, and a stored code
  // from before the ASCII rule still saves.
  EXPECT_TRUE(validateItemForm(aValidItem(), existing, "b").empty());
  // Passing an id marks the form as an edit. "c" is not among the existing rows, so the character
  // rule is lifted by the id alone and not by finding the stored code.
  ItemFormInput stored = aValidItem();
  stored.item_code = "caf\xc3\xa9-1";
  EXPECT_TRUE(validateItemForm(stored, existing, "c").empty());
}

TEST(ItemForm, WritePayload) {
  ItemFormInput f = aValidItem();
  f.name_ar = "  ";
  f.category = " Bakery & Dessert ";
  f.cost_per_base_unit = "2.5";
  // The second argument says whether the item is being created. The third is the time that goes
  // out as cost_updated_at when a cost is given.
  json created = itemWritePayload(f, true, "2026-12-15T08:00:00.000Z");
  EXPECT_EQ(created["item_code"], "CK-0050");
  EXPECT_EQ(created["name_en"], "Croissant");
  EXPECT_FALSE(created.contains("name_ar"));  // empty text is left out
  EXPECT_EQ(created["category"], "Bakery & Dessert");
  EXPECT_EQ(created["is_packed"], false);
  // Unlike the blank Arabic name, the pack fields of an unpacked item are written out as "" and 0.
  EXPECT_EQ(created["pack_unit"], "");
  EXPECT_EQ(created["pack_unit_ar"], "");
  EXPECT_EQ(created["pieces_per_pack"], 0);
  EXPECT_EQ(created["cost_per_base_unit"], 2.5);
  EXPECT_EQ(created["cost_currency"], "SAR");
  EXPECT_EQ(created["cost_updated_at"], "2026-12-15T08:00:00.000Z");

  f.is_packed = true;
  f.pack_unit = " Box ";
  f.pieces_per_pack = "40";
  f.cost_per_base_unit = "";
  json edited = itemWritePayload(f, false, "2026-12-15T08:00:00.000Z");
  EXPECT_FALSE(edited.contains("item_code"));  // never changed after creation
  EXPECT_EQ(edited["pack_unit"], "Box");
  // The form holds text, the payload a number: "40" becomes 40.
  EXPECT_EQ(edited["pieces_per_pack"], 40);
  EXPECT_TRUE(edited["cost_per_base_unit"].is_null());  // emptied cost stores null
  // No time is stamped when the cost is blank, even though the call passes one.
  EXPECT_FALSE(edited.contains("cost_updated_at"));
}

TEST(ItemForm, FilledFromRecord) {
  // An empty record gives the defaults of a blank form, and a missing active flag reads as true.
  auto f = itemFormFromRecord(json::object());
  EXPECT_EQ(f.source_type, "Central Kitchen");
  EXPECT_EQ(f.unit, "Pcs");
  EXPECT_TRUE(f.active);
  // A stored number comes back as the text an input shows, so 12.5 must not turn into "12" or
  // "12.500000".
  f = itemFormFromRecord({{"active", false}, {"pieces_per_pack", 12.5}, {"is_packed", true}});
  EXPECT_FALSE(f.active);
  EXPECT_TRUE(f.is_packed);
  EXPECT_EQ(f.pieces_per_pack, "12.5");
}

}  // namespace
}  // namespace harvella
