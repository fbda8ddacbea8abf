// The sales catalog's core rules: SKU types, the ERP default code, the SKU
// form's checks and payload, duplicates, delete safety, the stock item
// picker, and recipes.
#include <gmock/gmock.h>

#include "base/errors.h"
#include "lib/catalog/recipe_rules.h"
#include "lib/catalog/sku_rules.h"

namespace harvella::catalog {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Letters and digits of plain ASCII are upper-cased, and a run of anything else becomes one
// hyphen, so "Crème" gives CR-ME. Hyphens at the ends are dropped. A name with nothing usable
// gives an empty code, not a bare "POS-". The long name is cut to 40 characters, 44 with the
// prefix.
TEST(SkuRulesTest, TheErpDefaultCode) {
  struct Case {
    const char* name;
    const char* code;
  };
  const std::vector<Case> cases = {
      {"Hot Latte", "POS-HOT-LATTE"},
      {"قهوة Hot Latte!", "POS-HOT-LATTE"},
      {"قهوة عربية", ""},
      {"  --Flat   white (12oz)--  ", "POS-FLAT-WHITE-12OZ"},
      {"Crème brûlée", "POS-CR-ME-BR-L-E"},
      {"", ""},
      {"A very long name of a drink that goes on and on forever",
       "POS-A-VERY-LONG-NAME-OF-A-DRINK-THAT-GOES-ON"},
  };
  for (const auto& c : cases) EXPECT_EQ(buildOdooDefaultCode(c.name), c.code) << c.name;
}

// A type that is set wins over the old flag. The flag counts when the type is blank or missing,
// and without either the SKU is simple_direct.
TEST(SkuRulesTest, TheEffectiveTypeAndTheRecipeBasedRule) {
  EXPECT_EQ(effectiveSkuType({{"sku_type", ""}, {"is_recipe_based", true}}), "recipe_based");
  EXPECT_EQ(effectiveSkuType(json::object()), "simple_direct");
  EXPECT_EQ(effectiveSkuType({{"sku_type", "combo_bundle"}, {"is_recipe_based", true}}),
            "combo_bundle");
  EXPECT_TRUE(isRecipeBased({{"is_recipe_based", true}}));
  // The explicit type wins here too, so the flag alone does not make this SKU recipe-based.
  EXPECT_FALSE(isRecipeBased({{"sku_type", "simple_direct"}, {"is_recipe_based", true}}));
  // An inactive SKU is not treated as recipe-based even though its type says so.
  EXPECT_FALSE(isRecipeBased({{"sku_type", "recipe_based"}, {"active", false}}));
}

// An unpacked stock item with no "active" field, which the checks below take as active.
const json kBeans = {{"id", "i1"}, {"item_code", "BEAN"}, {"name_en", "Beans"}, {"unit", "Kg"}};

// A form that passes the checks. Its code is padded and in lower case, so the saved "POS-LATTE"
// shows that the payload trims and upper-cases it.
SkuForm aDirectSku() {
  return {.sales_sku_code = " pos-latte ",
          .name_en = "Hot Latte",
          .sales_unit = "Cup",
          .linked_item_id = "i1",
          .deduction_qty = "0.02"};
}

// A form can fail several checks but gets one message, so the order matters. The first refused
// case lacks a code, is marked as taken and has no item, and is told about the code alone.
TEST(SkuRulesTest, TheFormIsCheckedInTheScreensOrder) {
  struct Case {
    SkuForm form;
    bool codeTaken;
    json item;
    std::optional<std::string> blocker;
  };
  SkuForm noCode = aDirectSku(), noName = aDirectSku(), noUnit = aDirectSku(), zero = aDirectSku(),
          recipe = aDirectSku(), product = aDirectSku();
  noCode.sales_sku_code = "  ";
  noName.name_en = "";
  noUnit.sales_unit = "";
  zero.deduction_qty = "0";
  // The recipe form still holds an item id but is passed without an item. It is accepted because a
  // recipe-based SKU draws its stock through its components.
  recipe.recipe_based = true;
  // A product id must be a whole number. The failure gets the general message about required
  // fields.
  product.odoo_product_id = "45.5";
  // An item stored as inactive is refused with the same message as no item at all, so a form left
  // open while the item was archived cannot save the link.
  const std::vector<Case> cases = {
      {aDirectSku(), false, kBeans, std::nullopt},
      {noCode, true, nullptr, "Add a SKU code first."},
      {aDirectSku(), true, kBeans, "This SKU code already exists."},
      {noName, false, kBeans, "Add an English name."},
      {noUnit, false, kBeans, "Pick a sales unit."},
      {aDirectSku(), false, nullptr, "Pick a linked stock item or switch to Recipe-based."},
      {aDirectSku(),
       false,
       {{"id", "i1"}, {"active", false}},
       "Pick a linked stock item or switch to Recipe-based."},
      {zero, false, kBeans, "Deduction qty must be greater than 0."},
      {recipe, false, nullptr, std::nullopt},
      {product, false, kBeans, "Some required fields are missing."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(skuFormBlocker(c.form, c.codeTaken, c.item), c.blocker) << c.form.name_en;
}

TEST(SkuRulesTest, TheSavePayloadTrustsTheStoredRecordOverTheForm) {
  // The arguments are the form, the stored SKU and the linked item. A null stored SKU means that
  // one is being created.
  json created = skuSavePayload(aDirectSku(), nullptr, kBeans);
  EXPECT_EQ(created["sales_sku_code"], "POS-LATTE");
  EXPECT_EQ(created["sku_type"], "simple_direct");
  EXPECT_EQ(created["linked_item_code"], "BEAN");
  EXPECT_EQ(created["deduction_qty_in_base_unit"], 0.02);
  // Without a code of its own the ERP code is built from the English name "Hot Latte", not from
  // the SKU code POS-LATTE.
  EXPECT_EQ(created["odoo_default_code"], "POS-HOT-LATTE");
  EXPECT_EQ(created["bom_pending"], false);

  SkuForm recipe = aDirectSku();
  // The form keeps its item id and quantity after the switch, so the payload has to clear them, or
  // sales would deduct the old item as well. A new recipe SKU starts with its BOM pending.
  recipe.recipe_based = true;
  const json asRecipe = skuSavePayload(recipe, nullptr, kBeans);
  EXPECT_EQ(asRecipe["linked_item_id"], nullptr);
  EXPECT_EQ(asRecipe["deduction_qty_in_base_unit"], 0);
  EXPECT_EQ(asRecipe["bom_pending"], true);

  // Editing: the stored code, a preserved type, the stored flag and notes stay.
  const json stored = {{"sales_sku_code", "POS-COMBO-1"},
                       {"sku_type", "combo_bundle"},
                       {"bom_pending", false},
                       {"notes", "kept"}};
  // The form asks for another code and for a recipe-based type, and both requests must lose to the
  // stored combo. A new recipe would have its BOM pending, but the stored false stays.
  SkuForm crafted = recipe;
  crafted.sales_sku_code = "HIJACK";
  const json edited = skuSavePayload(crafted, stored, nullptr);
  EXPECT_EQ(edited["sales_sku_code"], "POS-COMBO-1");
  EXPECT_EQ(edited["sku_type"], "combo_bundle");
  EXPECT_EQ(edited["bom_pending"], false);
  EXPECT_EQ(edited["notes"], "kept");
}

// An ending of -COPY or -COPY-n is removed in either letter case before a new one is tried, so a
// copy of a copy does not become -COPY-COPY. From the base POS-LATTE the tries are -COPY, -COPY-2
// and then -COPY-3, the first that is free.
TEST(SkuRulesTest, DuplicatesTakeTheFirstFreeCopyCode) {
  const std::set<std::string> taken = {"POS-LATTE-COPY", "POS-LATTE-COPY-2"};
  auto isTaken = [&](const std::string& c) { return taken.contains(c); };
  EXPECT_EQ(duplicateCode("POS-LATTE", isTaken), "POS-LATTE-COPY-3");
  EXPECT_EQ(duplicateCode("POS-LATTE-COPY", isTaken), "POS-LATTE-COPY-3");
  EXPECT_EQ(duplicateCode("POS-LATTE-copy-2", isTaken), "POS-LATTE-COPY-3");
  EXPECT_EQ(duplicateCode("POS-MOCHA", isTaken), "POS-MOCHA-COPY");
  // The copy must not share the original's identity. Its id is left out and its ERP product link
  // cleared, so two SKUs do not point at one product, and its ERP code is the new SKU code.
  const json copy = duplicatePayload({{"id", "s1"},
                                      {"created_at", "t"},
                                      {"name_en", "Latte"},
                                      {"odoo_product_id", 7},
                                      {"category", "Hot"}},
                                     "POS-LATTE-COPY");
  EXPECT_FALSE(copy.contains("id"));
  EXPECT_EQ(copy["name_en"], "Latte (copy)");
  EXPECT_EQ(copy["odoo_product_id"], nullptr);
  EXPECT_EQ(copy["odoo_default_code"], "POS-LATTE-COPY");
  EXPECT_EQ(copy["category"], "Hot");
}

TEST(SkuRulesTest, DeletionSafety) {
  // Prices and attachments can be removed together with the SKU, so they do not prevent deletion.
  // Availability is 0 and is left out, which makes two cleanups and not three.
  SkuDependencies soft{.prices = 1, .availability = 0, .assignments = 2};
  const auto safe = evaluateDeletionSafety(soft);
  EXPECT_EQ(safe.suggestedAction, "delete");
  ASSERT_EQ(safe.softCleanups.size(), 2u);
  EXPECT_EQ(safe.softCleanups[0].label, "1 price row");
  EXPECT_EQ(safe.softCleanups[1].label, "2 modifier attachments");

  SkuDependencies hard{.sale_attributions = 1, .recipes = 2};
  // c1 holds s1 twice among its fixed parts but is listed once. It is also listed as a choice, as
  // one combo can refer to the SKU in both ways. c2 has no code and is named by its id; it counts
  // through its default choice alone. The last row is s1's own combo, which makes it a combo
  // parent.
  addComboReferences(
      hard, "s1",
      {{{"sales_sku_id", "c1"},
        {"sales_sku_code", "CMB-1"},
        {"fixed_components",
         {{{"component_sales_sku_id", "s1"}}, {{"component_sales_sku_id", "s1"}}}},
        {"configurable_groups", {{{"allowed_sales_sku_ids", {"s1"}}}}}},
       {{"sales_sku_id", "c2"}, {"configurable_groups", {{{"default_sales_sku_id", "s1"}}}}},
       {{"sales_sku_id", "s1"}}});
  EXPECT_TRUE(hard.is_combo_parent);
  EXPECT_THAT(hard.combo_fixed_refs, ElementsAre("CMB-1"));
  EXPECT_THAT(hard.combo_choice_refs, ElementsAre("CMB-1", "c2"));
  const auto locked = evaluateDeletionSafety(hard);
  // History and references would be left pointing at nothing, so the advice changes from deleting
  // to archiving.
  EXPECT_EQ(locked.suggestedAction, "archive");
  std::vector<std::string> keys;
  for (const auto& b : locked.hardBlockers) keys.push_back(b.key);
  // The order of the blockers is fixed, and the labels below are read by position.
  EXPECT_THAT(keys, ElementsAre("sales_history", "recipe", "is_combo_parent", "combo_fixed_ref",
                                "combo_option_ref"));
  EXPECT_EQ(locked.hardBlockers[1].label, "2 recipes");
  EXPECT_EQ(locked.hardBlockers[4].label, "Choice option in 2 combos");
  EXPECT_EQ(locked.hardBlockers[4].detail, "Used as a configurable choice in: CMB-1, c2");
  // The typed code may differ in case and outer spaces, but it must be the whole code: one missing
  // letter is refused.
  EXPECT_TRUE(deleteConfirmed(" pos-latte ", "POS-LATTE"));
  EXPECT_FALSE(deleteConfirmed("POS-LATT", "POS-LATTE"));
}

TEST(SkuRulesTest, ThePickersScoreSanityCheckAndConversionLine) {
  const json milk = {{"name_en", "Fresh Milk"}, {"category", "Dairy"}, {"unit", "L"}};
  // "Milk shake" below earns 10 for its one shared word, so "Fresh Milk" earns 10 twice. The rest
  // comes from the closer name match and the category, whose letter case does not matter.
  EXPECT_EQ(itemMatchScore(milk, "Fresh Milk", "dairy"), 10 + 10 + 50 + 15 + 12);
  EXPECT_EQ(itemMatchScore(milk, "Milk shake", ""), 10);
  EXPECT_EQ(itemMatchScore(milk, "", ""), 0);

  // One Box holds 40 Pcs, and stock is deducted in Pcs.
  const json packed = {{"id", "i2"},        {"is_packed", true},  {"item_code", "CUP"},
                       {"unit", "Pcs"},     {"pack_unit", "Box"}, {"pieces_per_pack", 40},
                       {"category", "Cups"}};
  SkuForm form = aDirectSku();
  form.sales_unit = "Box";
  form.category = "Hot";
  form.deduction_qty = "20";
  // Selling by the Box while deducting 20 Pcs gives the first warning, since a whole Box is 40.
  // The 2 is the number of other SKUs linked to the item and gives the second; the differing
  // categories give the third.
  const auto messages = pickerSanityCheck(packed, form, 2);
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0].text, "Selling per Box. Deduction qty should equal 40 Pcs.");
  EXPECT_THAT(messages[1].text, HasSubstr("linked by 2 other Sales SKUs"));
  EXPECT_EQ(messages[2].text, "Category mismatch: SKU is \"Hot\", item is \"Cups\".");
  // 20 Pcs out of 40 per pack is the 0.5 Box shown in brackets.
  EXPECT_EQ(conversionLine(form, packed), "1 sold = 20 Pcs deducted from CUP (≈ 0.5 Box).");
  form.deduction_qty = "40";
  EXPECT_EQ(conversionLine(form, packed), "1 sold = 40 Pcs deducted from CUP (≈ 1 Box).");
  // The beans are not packed, so no pack figure is added even though the form still sells by the
  // Box.
  EXPECT_EQ(conversionLine(form, kBeans), "1 sold = 40 Kg deducted from BEAN.");
  EXPECT_EQ(conversionLine(form, nullptr), "Pick a stock item to enable auto-deduction.");
}

TEST(RecipeRulesTest, ConsumptionIsSoldTimesQuantityOverYield) {
  // The yield is a divisor, so 0 or a missing value falls back to 1. The text "2" does so too: a
  // stored yield counts only as a number.
  EXPECT_EQ(recipeYield({{"yield_quantity", 0}}), 1);
  EXPECT_EQ(recipeYield(json::object()), 1);
  EXPECT_EQ(recipeYield({{"yield_quantity", "2"}}), 1);
  const json recipe = {
      {"yield_quantity", 2},
      {"components", {{{"item_id", "A"}, {"quantity", 30}}, {{"item_id", "B"}, {"quantity", 0}}}}};
  // 3 sold × 30 ÷ a yield of 2 = 45 of A. B has a quantity of 0 and is left out, yet it still
  // counts as one of the "2 components" below.
  const auto used = recipeConsumption(recipe, 3);
  ASSERT_EQ(used.size(), 1u);
  EXPECT_EQ(used[0], (std::pair<std::string, double>{"A", 45}));
  EXPECT_EQ(componentCountText(recipe), "2 components");
  EXPECT_EQ(componentCountText({{"components", json::array()}}), "0 components");
}

TEST(RecipeRulesTest, TheServerChecksWhatTheEditorPosts) {
  const json sku = {{"id", "s1"},
                    {"sales_sku_code", "POS-LATTE"},
                    {"name_en", "Latte"},
                    {"sku_type", "recipe_based"}};
  const std::vector<json> items = {
      {{"id", "A"}, {"item_code", "MILK"}, {"name_en", "Milk"}, {"unit", "L"}},
      {{"id", "B"}, {"item_code", "BEAN"}, {"name_en", "Beans"}, {"unit", "Kg"}},
      {{"id", "C"}, {"name_en", "Tray"}, {"can_be_stocked", false}},
  };
  // The stored recipe has its own copy of the item's code, name and unit, which differ from the
  // item's current ones.
  const json stored = {{"components",
                        {{{"item_id", "A"},
                          {"item_code", "OLD-MILK"},
                          {"item_name_en", "Old milk"},
                          {"unit", "ml"},
                          {"notes", "n"}}}}};
  // The empty yield text is accepted and saved as 1. The editor posts item ids and quantities, and
  // the remaining component fields are filled in on the server.
  const json saved = recipePayload(sku, {{"A", "0.2"}, {"B", "0.018"}}, "", items, stored);
  EXPECT_EQ(saved["yield_quantity"], 1);
  EXPECT_EQ(saved["components"][0]["item_code"], "OLD-MILK");  // the stored copy stays
  EXPECT_EQ(saved["components"][0]["notes"], "n");
  EXPECT_EQ(saved["components"][1]["item_code"], "BEAN");  // a new one is read from items
  EXPECT_EQ(saved["sales_sku_code"], "POS-LATTE");

  struct Case {
    json sku;
    std::vector<PostedComponent> posted;
    std::string yield;
    const char* message;
  };
  // C exists but cannot be stocked, and Z does not exist; both get the same message. "nan" and
  // "inf" are texts that a number parser can accept, so they have to be refused apart from the
  // test for zero and below.
  const std::vector<Case> refused = {
      {{{"id", "s2"}, {"sku_type", "simple_direct"}}, {{"A", "1"}}, "", "not recipe-based"},
      {sku, {}, "", "at least one component"},
      {sku, {{"A", "1"}, {"A", "2"}}, "", "listed twice"},
      {sku, {{"C", "1"}}, "", "not an active stock item"},
      {sku, {{"Z", "1"}}, "", "not an active stock item"},
      {sku, {{"A", "0"}}, "", "greater than 0"},
      {sku, {{"A", "nan"}}, "", "greater than 0"},
      {sku, {{"A", "1"}}, "-2", "yield"},
      {sku, {{"A", "1"}}, "inf", "yield"},
  };
  for (const auto& c : refused) {
    // The message is checked as well as the type, which EXPECT_THROW would not do. If nothing is
    // thrown, ADD_FAILURE records it and the loop goes on to the next case.
    try {
      recipePayload(c.sku, c.posted, c.yield, items, nullptr);
      ADD_FAILURE() << "accepted, expected: " << c.message;
    } catch (const UserError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message));
    }
  }
}

}  // namespace
}  // namespace harvella::catalog
