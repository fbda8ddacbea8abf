// The catalog's modifier, combo, family and readiness rules as tables.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/errors.h"
#include "lib/catalog/combo_rules.h"
#include "lib/catalog/modifier_rules.h"
#include "lib/catalog/sku_family.h"
#include "lib/catalog/sku_readiness.h"

namespace harvella::catalog {
namespace {

using nlohmann::json;

// Names hold keywords of more than one family, so the order in which families are tried is part of
// the rule: "Iced Latte" fits cold and espresso, "Iced Tea" fits cold and tea. Moving a family or
// loosening a word boundary shows up here.
TEST(SkuFamily, KeywordsTheirOrderAndWordRules) {
  struct Case {
    json sku;
    // The linked stock item, or null when there is none. Its texts count too: "House special" says
    // nothing by itself, and the item's category "Bakery Bread" makes it bakery.
    json item;
    std::string family;
  };
  // The SKU's own type and add-on flag settle the family before the name does, as with the combo
  // "Croissant" and the add-on "Extra shot". An object without any fields falls through to
  // "other".
  const std::vector<Case> cases = {
      {{{"name_en", "Iced Latte"}}, nullptr, "espresso"},  // espresso comes before cold
      {{{"name_en", "Iced Tea"}}, nullptr, "cold"},
      {{{"name_en", "Green Tea"}}, nullptr, "tea"},
      {{{"name_en", "Gift Box"}}, nullptr, "boxes"},
      {{{"name_ar", "شاي أخضر"}}, nullptr, "tea"},
      {{{"name_en", "FLAT   WHITE"}}, nullptr, "espresso"},  // two words, any white space
      {{{"name_en", "Flatwhite"}}, nullptr, "espresso"},     // or none
      {{{"name_en", "Steak"}}, nullptr, "other"},            // "tea" must be a whole word
      {{{"name_en", "Teapot"}}, nullptr, "other"},
      {{{"name_en", "Scold"}}, nullptr, "other"},       // "cold" whole word
      {{{"name_en", "Candidate"}}, nullptr, "other"},   // "date" whole word
      {{{"name_en", "Dates 500g"}}, nullptr, "beans"},  // "500 g" with no space between
      {{{"name_en", "Medjool Date"}}, nullptr, "sweets"},
      {{{"name_en", "Beans 250 g"}}, nullptr, "beans"},
      {{{"name_en", "250 gram"}}, nullptr, "other"},  // "250 g" ends a word
      {{{"name_ar", "عصير برتقال"}}, nullptr, "cold"},
      {{{"name_ar", "مشروب مثلجات"}}, nullptr, "cold"},  // مثلج starts a word
      {{{"name_ar", "ومثلج"}}, nullptr, "other"},        // not at its start
      {{{"name_ar", "كيكة"}}, nullptr, "other"},         // كيك whole word only
      {{{"name_ar", "كيك"}}, nullptr, "cakes"},
      {{{"name_ar", "علبه"}}, nullptr, "boxes"},    // علبه ends a word
      {{{"name_en", "Tea·Time"}}, nullptr, "tea"},  // a middle dot is no letter
      {{{"name_en", "Énergie tea"}}, nullptr, "tea"},
      {{{"name_en", "Croissant"}, {"sku_type", "combo_bundle"}}, nullptr, "combos"},
      {{{"name_en", "Extra shot"}, {"is_addon", true}}, nullptr, "modifiers"},
      {{{"name_en", "House special"}},
       {{"name_en", "Whole Milk"}, {"category", "Bakery Bread"}},
       "bakery"},
      {{{"variant_group", "Muffin"}}, nullptr, "cakes"},
      {json::object(), nullptr, "other"},
  };
  // The rows have no names, so a failure prints the SKU's JSON to show which one broke.
  for (const auto& c : cases) EXPECT_EQ(classifyFamily(c.sku, c.item), c.family) << c.sku.dump();
}

TEST(SkuReadiness, CustomizationStates) {
  // Being inactive is checked first: the 2 unlinked options passed along do not turn the state
  // into needs_setup.
  EXPECT_EQ(computeSkuReadiness(false, 3, 2).state, "inactive");
  EXPECT_EQ(computeSkuReadiness(true, 0, 0).state, "no_customizations");
  const auto one = computeSkuReadiness(true, 2, 1);
  EXPECT_EQ(one.state, "needs_setup");
  // The issue text follows the count, "1 paid option" against "3 paid options", so both forms are
  // pinned.
  EXPECT_THAT(one.issues, ::testing::ElementsAre("1 paid option not linked to add-on SKUs"));
  EXPECT_THAT(computeSkuReadiness(true, 2, 3).issues,
              ::testing::ElementsAre("3 paid options not linked to add-on SKUs"));
  EXPECT_EQ(computeSkuReadiness(true, 2, 0).label, "Ready for POS");
}

// A SKU that passes the checks below, used as the starting point so that a case changes just the
// facts it is about. Delivery is "n_a", which does not count against it.
SkuFacts ready() {
  SkuFacts f;
  f.linked = true;
  f.deductionQty = 1;
  f.odooMapped = true;
  f.pricing.branch.status = "configured";
  f.pricing.delivery.status = "n_a";
  return f;
}

// Several facts can be wrong at once, but one badge is shown, so the order of the checks is the
// rule under test. The cases that break more than one fact fix that order: archived comes before a
// missing link, and a missing link before price and mapping.
TEST(SkuReadiness, TheFirstBadgeThatApplies) {
  struct Case {
    std::string name;
    std::function<void(SkuFacts&)> change;
    std::string badge;
  };
  const std::vector<Case> cases = {
      {"ready", [](SkuFacts&) {}, "READY"},
      {"archived beats everything",
       [](SkuFacts& f) {
         f.active = false;
         f.linked = false;
       },
       "ARCHIVED"},
      {"no stock beats no price and no mapping",
       [](SkuFacts& f) {
         f.linked = false;
         f.pricing.branch.status = "missing";
         f.odooMapped = false;
       },
       "NO STOCK"},
      {"retail without a link",
       [](SkuFacts& f) {
         // Retail equipment needs a stock link like a plain SKU; the combo case below is the one
         // that goes without.
         f.effectiveType = "equipment_retail";
         f.linked = false;
       },
       "NO STOCK"},
      {"no price", [](SkuFacts& f) { f.pricing.branch.status = "missing"; }, "NO PRICE"},
      {"delivery configured is a price",
       [](SkuFacts& f) {
         // One configured channel is enough: a delivery price makes up for the missing branch
         // price.
         f.pricing.branch.status = "missing";
         f.pricing.delivery.status = "configured";
       },
       "READY"},
      {"bom pending",
       [](SkuFacts& f) {
         // A recipe-based SKU has no direct link, so linked false must not give NO STOCK here.
         // What holds it back is the pending BOM.
         f.recipeBased = true;
         f.linked = false;
         f.bomPending = true;
       },
       "BOM PENDING"},
      {"unlinked paid option",
       [](SkuFacts& f) {
         // Stock and price are fine in this case, so the later check on paid options gets its
         // turn. It shares its badge with the unmapped SKU.
         f.modifierGroups = 1;
         f.unlinkedPaid = 1;
       },
       "NEEDS SETUP"},
      {"unmapped", [](SkuFacts& f) { f.odooMapped = false; }, "NEEDS SETUP"},
      {"a combo needs no link",
       [](SkuFacts& f) {
         // A combo has no stock link of its own, so the missing link is passed over and the SKU
         // stays ready.
         f.effectiveType = "combo_bundle";
         f.linked = false;
       },
       "READY"},
  };
  for (const auto& c : cases) {
    // A fresh baseline for each case keeps one case's changes out of the next.
    SkuFacts f = ready();
    c.change(f);
    const auto s = deriveSkuStatus(f);
    EXPECT_EQ(s.badge, c.badge) << c.name;
    // The key is coarser than the badge: NO STOCK, NO PRICE, BOM PENDING and NEEDS SETUP all fall
    // under needs_attn.
    EXPECT_EQ(s.key, c.badge == "READY"      ? "ready"
                     : c.badge == "ARCHIVED" ? "archived"
                                             : "needs_attn")
        << c.name;
  }
}

// One SkuFacts is changed step by step, so later expectations rest on the earlier changes and the
// order of these lines matters.
TEST(SkuReadiness, BannerVerdictAndModifiersPill) {
  SkuFacts f = ready();
  EXPECT_EQ(skuReadinessBanner(f).title, "Ready to sell");
  // A price that sells in 2 of 3 branches softens the verdict to "Almost ready" and does not drop
  // it to "Needs setup".
  f.pricing.branch.sellable = 2;
  f.pricing.branch.totalBranches = 3;
  f.pricing.branch.status = "partial";
  EXPECT_EQ(skuReadinessBanner(f).title, "Almost ready");
  // The missing stock link weighs more than the partial price, which is still set from above, so
  // the verdict drops further.
  f.linked = false;
  const auto b = skuReadinessBanner(f);
  EXPECT_EQ(b.title, "Needs setup");
  // The checks are read by position: 1 is the stock link, 2 the branch price and 3 delivery, whose
  // "n_a" status reads "Off everywhere". Reordering the banner's checks breaks these lines.
  EXPECT_EQ(b.checks[1].detail, "Not linked");
  EXPECT_EQ(b.checks[2].detail, "2/3");
  EXPECT_EQ(b.checks[3].detail, "Off everywhere");
  f.modifierGroups = 2;
  f.paidOptions = 3;
  EXPECT_EQ(modifiersPill(f).text, "2 groups · 3 paid");
  // A single unlinked paid option replaces the counts with the warning, so the pill no longer
  // reads "2 groups · 3 paid".
  f.unlinkedPaid = 1;
  EXPECT_EQ(modifiersPill(f).text, "Needs setup");
}

TEST(ModifierRules, GroupNumbersAndCode) {
  // The numbers arrive as the text typed into the form. An empty minimum becomes 0, and a maximum
  // of "0" is raised to 1, since a group that allows no choice would be of no use.
  GroupForm f{.group_code = " mod-milk ", .name_en = "Milk", .min = "", .max = "0"};
  // The second argument says that the group is being created. The code is trimmed and upper-cased
  // on the way, so " mod-milk " is stored as MOD-MILK.
  const json p = groupPayload(f, true);
  EXPECT_EQ(p["group_code"], "MOD-MILK");
  EXPECT_EQ(p["default_min_selections"], 0);
  EXPECT_EQ(p["default_max_selections"], 1);
  EXPECT_FALSE(groupPayload(f, false).contains("group_code"));  // never changes
  // A name made of one space counts as missing, so the check trims before it looks.
  EXPECT_EQ(groupFormBlocker({.group_code = "X", .name_en = " "}),
            "Group code and English name are required");
}

TEST(ModifierRules, AnOptionBatchRefusesABadLineWhole) {
  const json group = {{"id", "g1"}, {"group_code", "MOD-MILK"}};
  // Stored options are keyed by their id, which a posted line repeats to say which option it
  // edits.
  const std::map<std::string, json> stored = {{"o1",
                                               {{"id", "o1"},
                                                {"option_code", "OAT"},
                                                {"name_en", "Oat"},
                                                {"option_type", "paid_addon"},
                                                {"linked_sales_sku_id", "s-oat"},
                                                {"linked_sales_sku_code", "ADD-OAT"},
                                                {"name_ar", ""},
                                                {"display_order", 0}}}};
  // The add-on SKUs that a paid option may link to, id to code. An id outside this map is refused.
  const std::map<std::string, std::string> paid = {{"s-oat", "ADD-OAT"}};
  // Unchanged: nothing to write.
  std::vector<OptionLine> same = {{.id = "o1",
                                   .option_code = "oat",
                                   .name_en = "Oat",
                                   .option_type = "paid_addon",
                                   .linked_sales_sku_id = "s-oat"}};
  // The posted code "oat" equals the stored "OAT" because it is normalised before the comparison.
  // Without that, each save would write rows that had not changed.
  EXPECT_TRUE(planOptionBatch(group, stored, same, paid).empty());
  // Paid → free clears the link.
  auto free = same;
  // The line still carries the link "s-oat". The option type decides, not the posted link, so the
  // update clears it.
  free[0].option_type = "free_choice";
  const auto b = planOptionBatch(group, stored, free, paid);
  // An update is a pair of the option's id and its new values, hence the .second below.
  ASSERT_EQ(b.updates.size(), 1u);
  EXPECT_EQ(b.updates[0].second["linked_sales_sku_id"], "");
  // One line without a code refuses the whole batch; a link to anything but
  // a stored add-on SKU too.
  auto bad = same;
  // The first line is still valid, so the throw shows that one bad line stops the others from
  // being planned too.
  bad.push_back({.option_code = "", .name_en = "Soy"});
  EXPECT_THROW(planOptionBatch(group, stored, bad, paid), UserError);
  auto forged = same;
  forged.push_back({.option_code = "SOY",
                    .name_en = "Soy",
                    .option_type = "paid_addon",
                    .linked_sales_sku_id = "s-latte"});
  // "s-latte" is not in the paid map, so a link made up by the caller is refused even though the
  // line is otherwise complete.
  EXPECT_THROW(planOptionBatch(group, stored, forged, paid), UserError);
}

// This combo has a code and a name but no components or groups, so it is not valid by itself: the
// "empty" case expects it to be refused. Tests add the part they are about.
ComboForm aCombo() {
  ComboForm f;
  f.sales_sku_code = "POS-CMB-DUO";
  f.name_en = "Duo";
  return f;
}

TEST(ComboRules, TheBuildersChecksInOrder) {
  struct Case {
    std::string name;
    std::function<void(ComboForm&)> change;
    bool taken;
    // An empty optional means that nothing stands in the way of saving.
    std::optional<std::string> blocker;
  };
  // A choice group that passes the checks. The cases capture it by reference but copy it into the
  // form before changing it, so it stays the same from case to case.
  ComboGroupForm group{.group_id = "drink",
                       .name_en = "Pick a drink",
                       .min = "1",
                       .max = "1",
                       .allowed = {"a", "b"}};
  const std::vector<Case> cases = {
      {"empty", [](ComboForm&) {}, false,
       "A combo must have at least one fixed component or one configurable group."},
      {"one group", [&](ComboForm& f) { f.groups = {group}; }, false, std::nullopt},
      {"taken code", [&](ComboForm& f) { f.groups = {group}; }, true, "This code already exists."},
      {"min above max",
       [&](ComboForm& f) {
         f.groups = {group};
         // The minimum of 2 now stands above the group's maximum of 1.
         f.groups[0].min = "2";
       },
       false, "A choice group's maximum cannot be below its minimum."},
      {"empty min",
       [&](ComboForm& f) {
         f.groups = {group};
         // An empty minimum is accepted and not taken as an error, and it does not count as above
         // the maximum of 1.
         f.groups[0].min = "";
       },
       false, std::nullopt},
      {"negative quantity",
       [](ComboForm& f) {
         // "-3" is read as 0, as the last line of this test shows, and 0 then fails the rule that
         // a quantity must be above 0.
         f.components = {{"a", "-3", ""}};
       },
       false, "Every fixed component needs a quantity above 0."},
  };
  for (const auto& c : cases) {
    ComboForm f = aCombo();
    c.change(f);
    EXPECT_EQ(comboFormBlocker(f, c.taken), c.blocker) << c.name;
  }
  EXPECT_EQ(componentQuantity("-3"), 0);
}

TEST(ComboRules, StoredRowsDecideTheReferences) {
  // The stored SKUs by id, against which references are checked. A row without an "active" field
  // counts as active, which is why "latte" is accepted below.
  const std::map<std::string, json> skus = {
      {"self", {{"sales_sku_code", "POS-CMB-DUO"}, {"sku_type", "combo_bundle"}}},
      {"latte", {{"sales_sku_code", "LATTE"}, {"sku_type", "simple_direct"}}},
      {"old", {{"sales_sku_code", "OLD"}, {"active", false}}},
      {"box", {{"sales_sku_code", "BOX"}, {"sku_type", "combo_bundle"}}}};
  auto with = [](std::vector<ComboComponentForm> c) {
    ComboForm f = aCombo();
    f.components = std::move(c);
    return f;
  };
  // "self" is a combo as well, so this check has to come before the one on combos inside combos,
  // or the message would be the other one. The second argument is the id of the combo being
  // edited, empty for a new one.
  EXPECT_EQ(comboReferenceBlocker(with({{"self", "1", ""}}), "self", skus),
            "A combo cannot include itself.");
  EXPECT_EQ(comboReferenceBlocker(with({{"box", "1", ""}}), "", skus),
            "BOX is a combo and cannot be part of another.");
  EXPECT_THAT(*comboReferenceBlocker(with({{"old", "1", ""}}), "", skus),
              ::testing::HasSubstr("archived"));
  EXPECT_EQ(comboReferenceBlocker(with({{"latte", "1", ""}}), "", skus), std::nullopt);
  ComboForm g = aCombo();
  // The default "old" is archived and also outside the allowed list; the message is about the
  // list.
  g.groups = {{.group_id = "x", .name_en = "A", .allowed = {"latte"}, .default_sku_id = "old"}};
  EXPECT_THAT(*comboReferenceBlocker(g, "", skus),
              ::testing::HasSubstr("must be one of its allowed"));
  g.groups = {{.group_id = "x", .name_en = "A", .allowed = {"latte"}},
              {.group_id = "x", .name_en = "B", .allowed = {"latte"}}};
  EXPECT_THAT(*comboReferenceBlocker(g, "", skus), ::testing::HasSubstr("share the ID"));
  // With the second group gone the IDs no longer clash, so the image address is all that is left
  // to refuse.
  g.groups.pop_back();
  g.image_url = "javascript:alert(1)";
  EXPECT_THAT(*comboReferenceBlocker(g, "", skus), ::testing::HasSubstr("http"));
}

TEST(ComboRules, NewGroupIdsNeverRepeat) {
  EXPECT_EQ(newComboGroup({}).first, "group-1");
  // Three added, the first removed: the next is group-4.
  EXPECT_EQ(newComboGroup({"group-2", "group-3"}).first, "group-4");
  // An id of another form, such as "drink", is accepted among the existing ones. The second value
  // is the new group's label.
  EXPECT_EQ(newComboGroup({"group-2", "drink"}).second, "Choice 3");
}

}  // namespace
}  // namespace harvella::catalog
