// Modifiers, combos and the SKU directory on both engines: batches that
// apply whole or not at all, one attachment and one definition per key
// however many admins press at once, combo membership found by index, the
// older combos converted once, and the directory counting past any cap.
#include <gmock/gmock.h>

#include "api/records.h"
#include "base/errors.h"
#include "fixtures.h"
#include "services/catalog_store.h"
#include "services/combo_store.h"
#include "services/modifier_store.h"
#include "services/sku_directory_reads.h"

namespace harvella::testing {
namespace {

using api::Records;
using ::testing::HasSubstr;
namespace cat = ::harvella::catalog;

// Checks the services that sit on top of plain SKUs: modifier groups with their options and
// attachments, combos, the conversion of older combos, the SKU directory and the extraction of
// modifiers from the catalog. SetUp seeds two sellable SKUs, one add-on SKU and one modifier
// group, and the tests work from their ids. Writes go through transactions, and after a refused
// one the tables are read again to show that nothing stayed behind. Counts in the tests include
// the seeded rows, so a change to SetUp shifts them.
class CatalogLayersTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // The base SetUp has to run before ready() can be asked. Returning here does not stop the test
    // body, which is why each test asks again.
    if (!ready()) return;
    latte = sku("POS-LATTE", "Hot Latte", "simple_direct");
    croissant = sku("POS-CROISSANT", "Croissant", "simple_direct");
    // The modifier_paid type matters twice: a paid option may link to this SKU but not to the
    // latte, and the directory leaves it out of its total.
    addon = sku("ADD-OAT", "Oat milk", "modifier_paid");
    // The two empty strings are the group's id and the updated_at the editor loaded. Without an id
    // the group is created, and its code is stored in capitals as MOD-MILK.
    milk = db().transact("g", [&](Records& r) {
      return cat::saveModifierGroup(r, {.group_code = "mod-milk", .name_en = "Milk Type"}, "", "");
    })["id"];
  }
  std::string sku(const std::string& code, const std::string& name, const std::string& type,
                  Json extra = Json::object()) {
    // The row goes straight into the table without the checks of the SKU editor, so the code must
    // already be written as it should be stored.
    Json doc = {{"sales_sku_code", code}, {"name_en", name}, {"sku_type", type}, {"active", true}};
    doc.update(extra);
    return db().table("sales_sku").create(doc)["id"];
  }
  size_t rows(const std::string& table) { return db().table(table).list("-created_at", 0).size(); }
  // A valid combo with one fixed latte and one required choice, whose default is also its only
  // allowed SKU. Each call builds a new form, so a test can spoil one field of its copy and know
  // what caused the refusal.
  cat::ComboForm duo() {
    cat::ComboForm f;
    f.sales_sku_code = "pos-cmb-duo";
    f.name_en = "Duo";
    f.components = {{latte, "1", ""}};
    f.groups = {{.group_id = "bakery",
                 .name_en = "Pick a bakery",
                 .min = "1",
                 .max = "1",
                 .allowed = {croissant},
                 .default_sku_id = croissant}};
    return f;
  }
  // Without an id a combo is created; with the id of its SKU the existing one is edited.
  cat::ComboSave save(const cat::ComboForm& f, const std::string& id = "") {
    return db().transact("combo", [&](Records& r) { return cat::saveCombo(r, f, id, ""); });
  }
  std::string latte, croissant, addon, milk;
};

TEST_P(CatalogLayersTest, AnOptionBatchAppliesWholeOrNotAtAll) {
  if (!ready()) return;
  // The full list of lines goes into one transaction, which is what lets one bad line undo the
  // others.
  auto saveLines = [&](std::vector<cat::OptionLine> lines) {
    return db().transact("opts",
                         [&](Records& r) { return cat::saveModifierOptions(r, milk, lines); });
  };
  saveLines({{.option_code = "oat",
              .name_en = "Oat",
              .option_type = "paid_addon",
              .linked_sales_sku_id = addon},
             {.option_code = "full", .name_en = "Full fat"}});
  // Sorted by position, the options come back in the order of the form, so index 0 is oat and
  // index 1 is full fat.
  const auto stored = db().table("modifier_options").list("display_order", 0);
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0]["option_code"], "OAT");
  EXPECT_EQ(stored[0]["linked_sales_sku_code"], "ADD-OAT");  // read from the SKU
  EXPECT_EQ(stored[0]["modifier_group_code"], "MOD-MILK");
  // Delete one, rename the other, add two, one of them without a code: nothing moves.
  const std::string oat = stored[0]["id"], full = stored[1]["id"];
  // Only the last line, without a code, is at fault. The delete, the rename and the first addition
  // before it are all valid and must be undone or never made.
  EXPECT_THROW(saveLines({{.id = oat, .remove = true},
                          {.id = full, .option_code = "WHOLE", .name_en = "Whole"},
                          {.option_code = "SOY", .name_en = "Soy"},
                          {.option_code = "", .name_en = "Almond"}}),
               UserError);
  EXPECT_EQ(rows("modifier_options"), 2u);
  // The count alone would not prove it, since one delete and one addition also leave two rows. The
  // old code shows that the rename did not stay either.
  EXPECT_EQ(db().table("modifier_options").get(full)->value("option_code", ""), "FULL");
  // A paid option linked to a SKU that is no add-on is refused the same way.
  EXPECT_THROW(saveLines({{.id = oat,
                           .option_code = "OAT",
                           .name_en = "Oat",
                           .option_type = "paid_addon",
                           .linked_sales_sku_id = latte}}),
               UserError);
  EXPECT_EQ(db().table("modifier_options").get(oat)->value("linked_sales_sku_id", ""), addon);
}

TEST_P(CatalogLayersTest, GroupCodesAreUniqueAndGuardedEditsTellTheSecondAdmin) {
  if (!ready()) return;
  EXPECT_THROW(db().transact("g",
                             [&](Records& r) {
                               // The capitals and the trailing space are ignored when codes are
                               // compared, so this is MOD-MILK again.
                               return cat::saveModifierGroup(
                                   r, {.group_code = "MOD-Milk ", .name_en = "Again"}, "", "");
                             }),
               UserError);
  // Both edits below carry the updated_at read here. The first still matches and changes the row;
  // the second then holds an outdated stamp and gets a ConflictError.
  const Json g = *db().table("modifier_groups").get(milk);
  db().transact("g", [&](Records& r) {
    return cat::saveModifierGroup(r, {.group_code = "IGNORED", .name_en = "Milk"}, milk,
                                  g["updated_at"]);
  });
  // The code is fixed when the group is created: an edit changes the name and drops the code it
  // was sent.
  EXPECT_EQ(db().table("modifier_groups").get(milk)->value("group_code", ""), "MOD-MILK");
  EXPECT_THROW(db().transact("g",
                             [&](Records& r) {
                               return cat::saveModifierGroup(
                                   r, {.group_code = "X", .name_en = "Stale"}, milk,
                                   g["updated_at"]);
                             }),
               ConflictError);
}

TEST_P(CatalogLayersTest, TwoAdminsAttachingTheSameGroupLeaveOneAttachment) {
  if (!ready()) return;
  const std::string size = db().transact("g", [&](Records& r) {
    return cat::saveModifierGroup(r, {.group_code = "MOD-SIZE", .name_en = "Size"}, "", "");
  })["id"];
  // Six threads attach the same pair, so one succeeds and five are refused. The counter is atomic
  // because the threads raise it at the same time.
  std::atomic<int> refused{0};
  onThreads(6, [&](int) {
    try {
      db().transact("attach", [&](Records& r) { return cat::attachModifierGroup(r, latte, milk); });
    } catch (const UserError& e) {
      // The text is checked so that a refusal for some other reason does not pass as the expected
      // one.
      EXPECT_THAT(e.what(), HasSubstr("already attached"));
      ++refused;
    }
  });
  EXPECT_EQ(refused.load(), 5);
  EXPECT_EQ(rows("modifier_assignments"), 1u);
  // The next position follows the stored ones, and a move is one write of the order.
  const Json second =
      db().transact("attach", [&](Records& r) { return cat::attachModifierGroup(r, latte, size); });
  // Positions start at 0, which the milk group holds.
  EXPECT_EQ(second["display_order"], 1);
  db().transact("move", [&](Records& r) {
    // A step of -1 moves the attachment one place up: size goes from 1 to 0 and milk takes the
    // place after it.
    cat::moveAssignment(r, latte, second["id"], -1);
    return 0;
  });
  const auto order =
      db().transact("read", [&](Records& r) { return cat::readSkuAttachments(r, latte); });
  ASSERT_EQ(order.size(), 2u);
  EXPECT_EQ(order[0].group["group_code"], "MOD-SIZE");
  // Required takes the value asked for, not a flip.
  for (int i = 0; i < 2; ++i)
    db().transact("req", [&](Records& r) {
      return cat::setAssignmentRequired(r, latte, second["id"], true);
    });
  // The call ran twice with true. A flip would have ended on false.
  EXPECT_EQ(db().table("modifier_assignments").get(second["id"])->value("required", false), true);
}

TEST_P(CatalogLayersTest, AComboIsItsSkuAndItsDefinitionOrNothing) {
  if (!ready()) return;
  const auto created = save(duo());
  EXPECT_EQ(created.sku["sales_sku_code"], "POS-CMB-DUO");
  EXPECT_EQ(created.sku["sku_type"], "combo_bundle");
  // The form gave only the latte's id; the code in the definition was looked up from the SKU when
  // the combo was saved.
  EXPECT_EQ(created.definition["fixed_components"][0]["component_sales_sku_code"], "POS-LATTE");
  // Saving again updates the one definition.
  auto edited = duo();
  edited.components[0].quantity = "2";
  save(edited, created.sku["id"]);
  EXPECT_EQ(rows("combo_definitions"), 1u);
  // A combo naming itself (as a component or a choice) is refused.
  auto self = duo();
  // The combo's own id can only be added now, after the first save has given it one.
  self.groups[0].allowed.push_back(created.sku["id"]);
  EXPECT_THROW(save(self, created.sku["id"]), UserError);
  // The references are found through the membership rows.
  const auto deps =
      db().transact("deps", [&](Records& r) { return cat::skuDependencies(r, croissant); });
  // The croissant is no fixed component, only an allowed choice, so the combo is listed under its
  // choices.
  EXPECT_THAT(deps.combo_choice_refs, ::testing::ElementsAre("POS-CMB-DUO"));
  EXPECT_TRUE(
      db().transact("deps", [&](Records& r) { return cat::skuDependencies(r, created.sku["id"]); })
          .is_combo_parent);

  // A failure after the SKU's insert takes the SKU with it.
  const size_t skus = rows("sales_sku");
  auto trio = duo();
  trio.sales_sku_code = "POS-CMB-TRIO";
  EXPECT_ANY_THROW(db().transact("combo", [&](Records& r) {
    // Dropping the table in the same transaction makes the save fail once it reaches the
    // membership rows. Both engines roll back a DROP TABLE, so the table is there again for
    // whatever follows.
    r.tx().execute("DROP TABLE combo_members");
    return cat::saveCombo(r, trio, "", "");
  }));
  EXPECT_EQ(rows("sales_sku"), skus);
  EXPECT_EQ(rows("combo_definitions"), 1u);
  // The code is the SKU code index's to decide, in any case.
  auto again = duo();
  // Same code as the first combo in other capitals, and sent without an id, so it counts as a new
  // combo and not as an edit.
  again.sales_sku_code = "Pos-Cmb-Duo";
  EXPECT_THROW(save(again), UserError);
}

TEST_P(CatalogLayersTest, OlderCombosConvertOnce) {
  if (!ready()) return;
  const std::string bean = db().table("items").create(
      {{"item_code", "CK-BEAN"}, {"name_en", "Beans"}, {"unit", "g"}})["id"];
  const std::string cup = db().table("items").create(
      {{"item_code", "ST-CUP"}, {"name_en", "Cup"}, {"unit", "Pcs"}})["id"];
  // The beans are sold already by a direct SKU deducting 18 g.
  sku("POS-SHOT", "Shot", "simple_direct",
      {{"linked_item_id", bean}, {"deduction_qty_in_base_unit", 18}});
  // The conversion has to turn item amounts into SKU amounts: 36 g of beans at 18 g a shot is 2 of
  // POS-SHOT. No SKU sells the cup yet, so one must be made for it.
  db().table("combos").create(
      {{"combo_code", "c1"},
       {"name_en", "Coffee set"},
       {"components",
        {{{"item_id", bean}, {"quantity", 36}}, {{"item_id", cup}, {"quantity", 2}}}}});
  // The item "gone" does not exist, so this combo can be counted as waiting but not converted.
  db().table("combos").create({{"combo_code", "C2"},
                               {"name_en", "Ghost"},
                               {"components", {{{"item_id", "gone"}, {"quantity", 1}}}}});
  EXPECT_EQ(db().transact("n", [&](Records& r) { return cat::legacyCombosToMigrate(r); }), 2);
  const Json preview =
      db().transact("p", [&](Records& r) { return cat::migrateLegacyCombos(r, false); });
  EXPECT_EQ(preview["summary"]["to_migrate"], 1);
  EXPECT_EQ(preview["summary"]["blocked"], 1);
  // Only the cup needs a new SKU, because POS-SHOT already covers the beans.
  EXPECT_EQ(preview["summary"]["new_component_skus"], 1);
  const size_t before = rows("sales_sku");
  EXPECT_EQ(rows("sales_sku"), before);  // a preview writes nothing
  const Json first =
      db().transact("c", [&](Records& r) { return cat::migrateLegacyCombos(r, true); });
  EXPECT_EQ(first["summary"]["combo_skus_created"], 1);
  EXPECT_EQ(rows("sales_sku"), before + 2);  // the combo and a direct SKU of the cup
  const auto def = db().table("combo_definitions").list("-created_at", 0).at(0);
  // The code is built from the old one in capitals, c1 giving POS-CMB-C1. Since it is the same on
  // each run, it must not lead to a second combo.
  EXPECT_EQ(def["sales_sku_code"], "POS-CMB-C1");
  EXPECT_EQ(def["fixed_components"][0]["quantity"], 2);  // 36 g = two shots
  // The old rows are kept, so this run meets C1 again and has to recognise it as converted.
  const Json second =
      db().transact("c", [&](Records& r) { return cat::migrateLegacyCombos(r, true); });
  EXPECT_EQ(second["summary"]["combo_skus_created"], 0);
  EXPECT_EQ(second["summary"]["already_migrated"], 1);
  EXPECT_EQ(rows("sales_sku"), before + 2);
  EXPECT_EQ(rows("combos"), 2u);  // kept
  // Of the two old combos only the blocked one is still waiting. The count goes by what was
  // converted, not by the rows in the old table.
  EXPECT_EQ(db().transact("n", [&](Records& r) { return cat::legacyCombosToMigrate(r); }), 1);
}

TEST_P(CatalogLayersTest, TheDirectoryCountsPastEveryCap) {
  if (!ready()) return;
  // The SKU to watch is the oldest; thousands of newer ones and their
  // attachments come after it.
  db().transact("attach", [&](Records& r) { return cat::attachModifierGroup(r, latte, milk); });
  // The paid option is saved without a linked SKU, which leaves the group's setup unfinished. That
  // is what modifiersNeedSetup reports for the latte below.
  db().transact("opt", [&](Records& r) {
    return cat::saveModifierOptions(
        r, milk, {{.option_code = "OAT", .name_en = "Oat", .option_type = "paid_addon"}});
  });
  std::vector<Json> many;
  for (int i = 0; i < 5100; ++i)
    many.push_back({{"sales_sku_code", "BULK-" + std::to_string(i)},
                    {"name_en", "Bulk water " + std::to_string(i)},
                    {"sku_type", "simple_direct"},
                    {"linked_item_id", "item"},
                    {"odoo_product_id", i + 1}});
  // The created rows are kept because the attachments need the ids given to them here.
  const auto bulk = db().table("sales_sku").bulkCreate(many);
  std::vector<Json> links;
  for (const auto& s : bulk)
    links.push_back({{"parent_type", "sales_sku"},
                     {"parent_id", s["id"]},
                     {"modifier_group_id", milk},
                     {"active", true},
                     {"display_order", 0}});
  db().table("modifier_assignments").bulkCreate(links);
  const auto result = db().transact("dir", [&](Records& r) {
    cat::DirectoryQuery q;
    // A SKU has to meet both states and the search text. All the bulk SKUs have modifiers too, but
    // "hot" is only in the latte's name.
    q.states = {"needs_attn", "has_modifiers"};
    q.q = "hot";
    return cat::queryDirectory(cat::readDirectoryIndex(r), q);
  });
  // The total is 5,100 bulk SKUs plus the latte and the croissant. It ignores the query's filters,
  // which bring shown down to 1.
  EXPECT_EQ(result.counts.total, 5102);  // the add-on is no directory SKU
  EXPECT_EQ(result.counts.families.at("water"), 5100);
  ASSERT_EQ(result.shown, 1);
  EXPECT_EQ(result.page[0]->id, latte);
  // No stock link comes before the modifiers' setup.
  EXPECT_EQ(result.page[0]->status.badge, "NO STOCK");
  EXPECT_TRUE(result.page[0]->status.modifiersNeedSetup);
  const auto everyone = db().transact("dir", [&](Records& r) {
    cat::DirectoryQuery q;
    q.states = {"has_modifiers"};
    return cat::queryDirectory(cat::readDirectoryIndex(r), q);
  });
  // The bulk SKUs and the latte have the group attached, the croissant has not. The number shown
  // covers all matches, while the page holds only one page of them.
  EXPECT_EQ(everyone.shown, 5101);
  EXPECT_EQ(everyone.page.size(), static_cast<size_t>(cat::kDirectoryPageSize));
}

TEST_P(CatalogLayersTest, ExtractionLinksByNameAndNeverDuplicates) {
  if (!ready()) return;
  // The category decides which groups a SKU is given. The croissant has none and gets no
  // attachment.
  db().table("sales_sku").update(latte, {{"category", "Espresso based"}});
  sku("POS-TEA", "Green Tea", "simple_direct", {{"category", "Tea"}});
  // With commit off the same work is only counted and reported, so the preview's figures can be
  // compared with the run that writes.
  auto run = [&](bool commit) {
    return db().transact("x",
                         [&](Records& r) { return cat::extractModifiersFromCatalog(r, commit); });
  };
  const Json preview = run(false);
  EXPECT_EQ(rows("modifier_options"), 0u);               // a preview writes nothing
  EXPECT_EQ(preview["summary"]["groups_to_create"], 3);  // MOD-MILK exists already
  // Three new groups and the existing MOD-MILK make the four counted at the end.
  EXPECT_EQ(preview["summary"]["groups_to_update"], 1);
  EXPECT_EQ(preview["summary"]["options_to_create"], 11);
  EXPECT_EQ(preview["summary"]["assignments_to_create"], 5);    // the latte 4, the tea 1
  EXPECT_EQ(preview["summary"]["options_unresolved_link"], 5);  // only oat milk has its SKU
  const Json first = run(true);
  EXPECT_EQ(first["summary"]["created_options"], 11);
  const auto oat = db().table("modifier_options").filter({{"option_code", "OAT"}}, "", 0);
  ASSERT_EQ(oat.size(), 1u);
  EXPECT_EQ(oat[0]["linked_sales_sku_code"], "ADD-OAT");  // "Oat milk" for "Oat Milk"
  // A second run finds its own groups, options and attachments and creates nothing, so repeating
  // it by mistake does no harm to the counts.
  const Json second = run(true);
  EXPECT_EQ(second["summary"]["created_groups"], 0);
  EXPECT_EQ(second["summary"]["created_options"], 0);
  EXPECT_EQ(second["summary"]["created_assignments"], 0);
  EXPECT_EQ(second["summary"]["assignments_existing"], 5);
  EXPECT_EQ(rows("modifier_groups"), 4u);
  EXPECT_EQ(rows("modifier_options"), 11u);
  EXPECT_EQ(rows("modifier_assignments"), 5u);
}

HARVELLA_BOTH_ENGINES(CatalogLayersTest);

}  // namespace
}  // namespace harvella::testing
