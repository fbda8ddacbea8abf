// The sales catalog's writes on both engines: codes decided by the unique
// index, copies named in the transaction, deletes that never orphan a
// reference, one recipe per SKU and editors that do not overwrite each other.
#include "services/catalog_store.h"

#include <gmock/gmock.h>

#include <atomic>

#include "base/errors.h"
#include "fixtures.h"
#include "services/catalog_reads.h"
#include "services/combo_store.h"

namespace harvella::testing {
namespace {

using api::Records;
using ::testing::HasSubstr;
namespace cat = ::harvella::catalog;

// Checks how sales SKUs and their recipes are created, edited, copied, archived and deleted, and
// the read queries that count them. Every test starts from two stock items, beans and milk, and
// saves SKUs from one shared form that it alters as needed. Some tests let threads compete for the
// same code or SKU and judge only the outcome, since the winner is not fixed. Recipe edits carry
// the updated_at the editor last saw, and an outdated one must end in a ConflictError.
class CatalogStoreTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    if (!ready()) return;
    beans = items().create({{"item_code", "BEAN"}, {"name_en", "Beans"}, {"unit", "Kg"}})["id"];
    milk = items().create({{"item_code", "MILK"}, {"name_en", "Milk"}, {"unit", "L"}})["id"];
  }
  // Without recipe_based this is a direct SKU, which deducts 0.02 of the beans' unit for each one
  // sold. The quantity is text, as typed into a form.
  cat::SkuForm aForm(const std::string& code) {
    return {.sales_sku_code = code,
            .name_en = "Hot Latte",
            .sales_unit = "Cup",
            .linked_item_id = beans,
            .deduction_qty = "0.02"};
  }
  Json save(const cat::SkuForm& f, const std::string& id = "") {
    return db().transact("sku.save", [&](Records& r) { return cat::saveSku(r, f, id); });
  }
  Json aRecipeSku() {
    cat::SkuForm f = aForm("POS-LATTE");
    f.recipe_based = true;
    return save(f);
  }
  // The expected value is the recipe's updated_at as the editor loaded it, or empty when there was
  // no recipe to load.
  cat::RecipeSave saveRecipe(const std::string& sku, const std::string& expected,
                             const std::string& qty = "0.2") {
    return db().transact("recipe.save", [&](Records& r) {
      return cat::saveRecipe(r, sku, {{milk, qty}}, "", expected);
    });
  }
  size_t rows(const std::string& table) { return db().table(table).list("-created_at", 0).size(); }
  std::string beans, milk;
};

TEST_P(CatalogStoreTest, CodesAreUniqueWhateverTheirCaseAndNeverChange) {
  if (!ready()) return;
  const Json created = save(aForm("pos-latte"));
  EXPECT_EQ(created["sales_sku_code"], "POS-LATTE");
  EXPECT_EQ(created["linked_item_code"], "BEAN");
  EXPECT_EQ(created["source"], "manual");
  EXPECT_THAT([&] { save(aForm("Pos-Latte")); },
              ::testing::ThrowsMessage<UserError>("This SKU code already exists."));
  // An edit keeps its code whatever the form says, and its own code is not taken.
  cat::SkuForm edit = aForm("POS-HIJACK");
  edit.name_en = "Iced Latte";
  const Json edited = save(edit, created["id"]);
  EXPECT_EQ(edited["sales_sku_code"], "POS-LATTE");
  EXPECT_EQ(edited["odoo_default_code"], "POS-ICED-LATTE");

  std::atomic<int> made{0}, refused{0};
  // Only UserError is caught, so the three losers must get the ordinary refusal and not a raw
  // database error.
  onThreads(4, [&](int) {
    try {
      save(aForm("POS-MOCHA"));
      ++made;
    } catch (const UserError&) {
      ++refused;
    }
  });
  EXPECT_EQ(made.load(), 1);
  EXPECT_EQ(refused.load(), 3);
  EXPECT_EQ(rows("sales_sku"), 2u);
}

TEST_P(CatalogStoreTest, ADuplicateOfADuplicateTakesTheNextCopyCode) {
  if (!ready()) return;
  const Json sku = save(aForm("POS-LATTE"));
  const Json copy =
      db().transact("sku.dup", [&](Records& r) { return cat::duplicateSku(r, sku["id"]); });
  // The copy is copied here, not the original. The code gets a number in place of a second -COPY,
  // while the name simply grows by another "(copy)".
  const Json again =
      db().transact("sku.dup", [&](Records& r) { return cat::duplicateSku(r, copy["id"]); });
  EXPECT_EQ(copy["sales_sku_code"], "POS-LATTE-COPY");
  EXPECT_EQ(again["sales_sku_code"], "POS-LATTE-COPY-2");
  EXPECT_EQ(again["name_en"], "Hot Latte (copy) (copy)");
}

TEST_P(CatalogStoreTest, DeleteRemovesSoftRowsAndRefusesWhatWouldOrphan) {
  if (!ready()) return;
  const Json sku = save(aForm("POS-LATTE"));
  const std::string id = sku["id"];
  // A price belongs to the SKU and goes with it; it does not stand in the way of the delete.
  db().table("channel_prices")
      .create({{"sales_sku_id", id}, {"channel_type", "Branch"}, {"price", 12}});
  EXPECT_THAT(
      [&] {
        // The typed confirmation has to be the whole code. The beginning of it is not enough, but
        // spaces around it and small letters are accepted, as the next call shows.
        db().transact("sku.del", [&](Records& r) { return cat::deleteSku(r, id, "POS-LAT"); });
      },
      ::testing::Throws<UserError>());
  db().transact("sku.del", [&](Records& r) { return cat::deleteSku(r, id, " pos-latte "); });
  EXPECT_EQ(rows("sales_sku"), 0u);
  EXPECT_EQ(rows("channel_prices"), 0u);

  const Json sold = save(aForm("POS-MOCHA"));
  // A sale that used the SKU blocks the delete, as does a combo that contains it.
  db().table("sale_attributions")
      .create({{"component_sales_sku_id", sold["id"]}, {"sale_id", "s1"}});
  const Json definition =
      db().table("combo_definitions")
          .create({{"sales_sku_id", "other"},
                   {"sales_sku_code", "CMB-1"},
                   {"fixed_components", {{{"component_sales_sku_id", sold["id"]}}}}});
  // The definition was put straight into its table, so its membership rows have to be written
  // separately. The delete finds the combo through them.
  db().transact("members", [&](Records& r) {
    cat::writeComboMembers(r, definition);
    return 0;
  });
  // The message is needed to see that both reasons are named at once, which is why the exception
  // is caught by hand.
  try {
    db().transact("sku.del",
                  [&](Records& r) { return cat::deleteSku(r, sold["id"], "POS-MOCHA"); });
    FAIL() << "deleted a SKU with sales history";
  } catch (const UserError& e) {
    EXPECT_THAT(e.what(), HasSubstr("Has sales history"));
    EXPECT_THAT(e.what(), HasSubstr("Used in 1 combo"));
  }
  EXPECT_EQ(rows("sales_sku"), 1u);
  // Archiving stays possible for a SKU that may not be deleted, and its history keeps its target.
  const Json archived = db().transact(
      "sku.archive", [&](Records& r) { return cat::setSkuActive(r, sold["id"], false); });
  EXPECT_EQ(archived["active"], false);
}

TEST_P(CatalogStoreTest, ADeleteRacedWithANewRecipeNeverLeavesAnOrphan) {
  if (!ready()) return;
  // Which thread comes first changes from run to run, so several rounds with a new SKU each give
  // both orders a chance.
  for (int round = 0; round < 5; ++round) {
    cat::SkuForm f = aForm("POS-R" + std::to_string(round));
    f.recipe_based = true;
    const std::string id = save(f)["id"];
    onThreads(2, [&](int i) {
      // Either side may lose, with whatever error its turn brings, so errors are dropped and only
      // the rows left behind count.
      try {
        if (i == 0)
          db().transact("sku.del",
                        [&](Records& r) { return cat::deleteSku(r, id, f.sales_sku_code); });
        else
          saveRecipe(id, "");
      } catch (const std::exception&) {
      }
    });
    const bool skuLeft = db().table("sales_sku").get(id).has_value();
    const bool recipeLeft = !db().table("recipes").filter({{"sales_sku_id", id}}).empty();
    // The SKU may remain with or without a recipe, or both may be gone. Only a recipe without its
    // SKU fails the test.
    EXPECT_TRUE(skuLeft || !recipeLeft) << "a recipe outlived its SKU in round " << round;
  }
}

TEST_P(CatalogStoreTest, OneRecipePerSkuAndTheSecondEditorIsTold) {
  if (!ready()) return;
  const Json sku = aRecipeSku();
  EXPECT_EQ(sku["bom_pending"], true);
  const auto first = saveRecipe(sku["id"], "");
  EXPECT_TRUE(first.created);
  // The fallback is true, so a missing field would fail here too; saving the recipe has to clear
  // the mark in the SKU's own row.
  EXPECT_EQ(db().table("sales_sku").get(sku["id"])->value("bom_pending", true), false);
  // Two editors opened the recipe as it is now; the first save wins, the
  // second is refused instead of silently overwriting.
  const std::string loaded = first.recipe["updated_at"];
  const auto second = saveRecipe(sku["id"], loaded, "0.3");
  EXPECT_FALSE(second.created);
  EXPECT_THROW(saveRecipe(sku["id"], loaded, "0.4"), ConflictError);
  // A dialog opened before any recipe existed does not create a second one.
  EXPECT_THROW(saveRecipe(sku["id"], ""), ConflictError);
  EXPECT_EQ(rows("recipes"), 1u);
  // The quantity is still 0.3 from the accepted save, so the refused 0.4 left no trace.
  EXPECT_EQ(db().table("recipes").list()[0]["components"][0]["quantity"], 0.3);
  // Direct SKUs take no recipe.
  EXPECT_THROW(saveRecipe(save(aForm("POS-DIRECT"))["id"], ""), UserError);
}

TEST_P(CatalogStoreTest, LinkCountsPickerAndRecipeCountersReadInSql) {
  if (!ready()) return;
  const Json recipe = aRecipeSku();
  const Json first = save(aForm("POS-FLAT"));
  save(aForm("POS-MOCHA"));
  db().readOnly("catalog.reads", [&](Records& r) {
    auto counts = cat::itemLinkCounts(r, {beans, milk}, "");
    // All three SKUs name the beans, but the recipe-based one is not counted, which leaves
    // POS-FLAT and POS-MOCHA.
    EXPECT_EQ(counts[beans], 2);
    // An item without links is absent from the map and not listed with 0. count() is used because
    // indexing would add the key.
    EXPECT_EQ(counts.count(milk), 0u);
    EXPECT_EQ(cat::itemLinkCounts(r, {beans}, first["id"])[beans], 1);  // its own link left out
    // "bea" fits both the code and the name of the beans, which must still come back as one
    // candidate.
    const auto picked = cat::readPickerCandidates(r, {.q = "bea"});
    EXPECT_EQ(picked.total, 1);
    return 0;
  });
  saveRecipe(recipe["id"], "");
  db().readOnly("catalog.counters", [&](Records& r) {
    const auto c = cat::readRecipeCounters(r);
    EXPECT_EQ(c.recipeBased, 1);
    // The recipe saved just before moves the SKU to the side of those with a recipe; the two
    // direct SKUs enter neither counter.
    EXPECT_EQ(c.withBom, 1);
    return 0;
  });
}

HARVELLA_BOTH_ENGINES(CatalogStoreTest);

}  // namespace
}  // namespace harvella::testing
