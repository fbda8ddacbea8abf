// The point-of-sale cart: how each kind of line expands into attribution
// rows, revenue in halalas and stock, and what the server refuses.
#include "lib/sales/pos_cart.h"

#include <gmock/gmock.h>

#include "base/errors.h"

namespace harvella::sales {
namespace {

using nlohmann::json;

// A small catalog: a direct latte (200 g of milk each), a recipe croissant
// (yield 4), a combo of one fixed cookie ×2 and a drink choice, an extra shot
// add-on (priced 3, 18 g of beans), and a free oat-milk option (no price).
CartCatalog aCatalog() {
  CartCatalog c;
  // Stores each row in c under its id, which also serves as the English name and as the tail of
  // the sales code.
  auto sku = [&](const std::string& id, const std::string& type, json extra = json::object()) {
    json row = {{"id", id},
                {"sales_sku_code", "POS-" + id},
                {"name_en", id},
                {"sales_unit", "Cup"},
                {"sku_type", type}};
    // Merging comes last so that a caller's fields are added to the defaults above or replace
    // them. The old SKU gets its active flag this way; the latte has no such field and still
    // sells.
    row.update(extra);
    c.skus[id] = row;
  };
  sku("latte", "simple_direct", {{"linked_item_id", "MILK"}, {"deduction_qty_in_base_unit", 200}});
  sku("croissant", "recipe_based");
  sku("cookie", "simple_direct", {{"linked_item_id", "COOKIE"}, {"deduction_qty_in_base_unit", 1}});
  sku("tea", "simple_direct", {{"linked_item_id", "TEA"}, {"deduction_qty_in_base_unit", 5}});
  sku("combo", "combo_bundle");
  sku("shot", "modifier_paid", {{"linked_item_id", "BEAN"}, {"deduction_qty_in_base_unit", 18}});
  sku("oat", "modifier_free", {{"linked_item_id", "OAT"}, {"deduction_qty_in_base_unit", 150}});
  sku("parent", "configurable_parent");
  sku("old", "simple_direct", {{"active", false}});
  // Component quantities are for a whole batch of 4, so three croissants take three quarters of
  // each: 750 of FLOUR and 187.5 of BUTTER.
  c.recipes["croissant"] = {
      {"yield_quantity", 4},
      {"components",
       {{{"item_id", "FLOUR"}, {"quantity", 1000}}, {{"item_id", "BUTTER"}, {"quantity", 250}}}}};
  // One drink must be picked, latte or tea. The default does not stand in for a missing pick: a
  // combo posted without a drink is refused with "Pick at least 1".
  const json drink = {{"group_id", "drink"},
                      {"name_en", "Pick a drink"},
                      {"min_selections", 1},
                      {"max_selections", 1},
                      {"allowed_sales_sku_ids", {"latte", "tea"}},
                      {"default_sales_sku_id", "latte"}};
  const json cookies = {{"component_sales_sku_id", "cookie"}, {"quantity", 2}};
  c.combos["combo"] = comboDefinitionFromRow({{"fixed_components", json::array({cookies})},
                                              {"configurable_groups", json::array({drink})}});
  // Prices are in SAR, while revenue is checked in halalas, so 20.01 becomes 2001. The oat, parent
  // and old SKUs have no entry, and the tests post 0 for them.
  c.prices = {{"latte", 15}, {"croissant", 9}, {"cookie", 4},
              {"tea", 8},    {"combo", 20.01}, {"shot", 3}};
  // The extras group allows two picks by default. The milk group states no limit and so takes one
  // at most, which is why oat milk together with "No milk" is refused.
  const std::map<std::string, json> groups = {
      {"g-extra",
       {{"group_code", "MOD-EXTRA"}, {"name_en", "Extras"}, {"default_max_selections", 2}}},
      {"g-milk", {{"group_code", "MOD-MILK"}, {"name_en", "Milk"}}},
  };
  // The oat option states no option_type, yet its row is still expected to have the source
  // modifier_free and no revenue.
  const std::map<std::string, std::vector<json>> options = {
      {"g-extra",
       {{{"id", "o-shot"},
         {"option_code", "SHOT"},
         {"name_en", "Extra shot"},
         {"option_type", "paid_addon"},
         {"linked_sales_sku_id", "shot"}}}},
      {"g-milk",
       {{{"id", "o-oat"},
         {"option_code", "OAT"},
         {"name_en", "Oat milk"},
         {"linked_sales_sku_id", "oat"}},
        {{"id", "o-none"}, {"option_code", "NONE"}, {"name_en", "No milk"}}}},
  };
  // The display order puts the extras before the milk, although they are listed after it.
  const std::vector<json> assignments = {
      {{"parent_type", "sales_sku"}, {"modifier_group_id", "g-milk"}, {"display_order", 1}},
      {{"parent_type", "sales_sku"}, {"modifier_group_id", "g-extra"}, {"display_order", 0}},
  };
  // Latte and combo share the same groups, while tea gets none. The refusal test relies on that
  // when it posts an extra shot on a tea.
  c.mods["latte"] = attachedGroups(assignments, groups, options);
  c.mods["combo"] = c.mods["latte"];
  return c;
}

// sold_time is a suffix, not a full timestamp. Joined to the cart's date it gives the sold_at
// value 2026-04-26T12:00:00+03:00, the same instant as submitted_at in UTC.
CartContext aContext() {
  return {.branch_id = "b1",
          .branch_name = "Mall 1",
          .user_email = "cashier@x.sa",
          .submitted_at = "2026-04-26T09:00:00.000Z",
          .sold_time = "T12:00:00+03:00"};
}

// Prices are what the browser claims, in SAR, and planPosSale compares them with the catalog. Each
// entry of mods is an option id with its price; each entry of groups is a choice group's id with
// the SKU ids picked in it. The quantity is an int here, so a fractional one has to be set on the
// finished line.
PostedLine aLine(std::string sku, double price, int qty,
                 std::vector<std::pair<std::string, double>> mods = {},
                 std::vector<std::pair<std::string, std::vector<std::string>>> groups = {}) {
  PostedLine l{.parent_sku_id = std::move(sku),
               .parent_price = price,
               .quantity = qty,
               .chosen_groups = std::move(groups),
               .chosen_modifiers = {}};
  for (auto& [id, p] : mods) l.chosen_modifiers.push_back({.option_id = id, .price = p});
  return l;
}

PostedCart aCart(std::vector<PostedLine> lines) {
  return {.branch_id = "b1",
          .channel_type = "Branch",
          .period_start = "2026-04-26",
          .period_end = "2026-04-26",
          .notes = "",
          .lines = std::move(lines)};
}

// What one attribution row should hold. unit_revenue is SAR per piece of the component, revenue is
// halalas for the whole row. deducted is the stock taken through the row's own linked item; it
// stays 0 for a recipe, whose ingredients appear in the plan's deductions instead.
struct Row {
  std::string component, source;
  double quantity, unit_revenue;
  int64_t revenue;
  double deducted;
  std::string item;
};

// One cart line with its expected outcome. The deductions are compared as a list, so their order
// counts: MILK, BEAN, OAT follows the rows, and FLOUR, BUTTER follows the recipe.
struct Expansion {
  std::string name;
  PostedLine line;
  std::vector<Row> rows;
  std::vector<std::pair<std::string, double>> deductions;
  int64_t total;
};

// Each case is planned as a cart of one line against a fresh catalog, then checked in three steps:
// the rows, the total with its stock deductions, and the movements made from those deductions.
TEST(PosCartTest, EachKindOfLineExpandsIntoItsRowsRevenueAndStock) {
  // In the combo case each 2001 halalas splits into 696 for the cookies and 1305 for the latte.
  // Two combos give 1392 and 2610, and dividing by the 4 and 2 pieces sold gives 3.48 and 13.05.
  // In the modifier case 2 × 15 + 2 × 3 SAR is 3600 halalas, and stock loses 2 × 18 of BEAN and 2
  // × 150 of OAT.
  const std::vector<Expansion> cases = {
      {"direct",
       aLine("latte", 15, 2),
       {{"latte", "direct", 2, 15, 3000, 400, "MILK"}},
       {{"MILK", 400}},
       3000},
      {"recipe, yield 4, quantity 3",
       aLine("croissant", 9, 3),
       {{"croissant", "direct", 3, 9, 2700, 0, ""}},
       {{"FLOUR", 750}, {"BUTTER", 187.5}},
       2700},
      // 20.01 split by own prices: cookies 2 × 4 = 8, latte 15 → 8/23 and 15/23.
      {"combo with a fixed component and a choice",
       aLine("combo", 20.01, 2, {}, {{"drink", {"latte"}}}),
       {{"cookie", "combo_fixed", 4, 3.48, 1392, 4, "COOKIE"},
        {"latte", "combo_choice", 2, 13.05, 2610, 400, "MILK"}},
       {{"COOKIE", 4}, {"MILK", 400}},
       4002},
      {"paid and free modifiers",
       aLine("latte", 15, 2, {{"o-shot", 3}, {"o-oat", 0}}),
       {{"latte", "direct", 2, 15, 3000, 400, "MILK"},
        {"shot", "modifier_paid", 2, 3, 600, 36, "BEAN"},
        {"oat", "modifier_free", 2, 0, 0, 300, "OAT"}},
       {{"MILK", 400}, {"BEAN", 36}, {"OAT", 300}},
       3600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CartPlan plan = planPosSale(aCart({c.line}), aCatalog(), aContext());
    // A wrong row count has to end the test here, because the loop below indexes plan.rows by the
    // expected size.
    ASSERT_EQ(plan.rows.size(), c.rows.size());
    int64_t sum = 0;
    for (size_t i = 0; i < c.rows.size(); ++i) {
      const auto& got = plan.rows[i];
      const auto& want = c.rows[i];
      EXPECT_EQ(got.component_sku_id, want.component);
      EXPECT_EQ(got.source, want.source);
      EXPECT_DOUBLE_EQ(got.quantity, want.quantity);
      // Unit revenue is a fraction of SAR in floating point and gets a tolerance; the halalas are
      // integers and must match exactly.
      EXPECT_NEAR(got.unit_revenue, want.unit_revenue, 1e-9);
      EXPECT_EQ(got.revenue, want.revenue);
      EXPECT_DOUBLE_EQ(got.stock_deducted_qty, want.deducted);
      EXPECT_EQ(got.linked_item_id, want.item);
      // Modifier and combo rows name the SKU posted on the line as their parent, not themselves,
      // which ties their revenue back to that line.
      EXPECT_EQ(got.parent_sku_id, c.line.parent_sku_id);
      sum += got.revenue;
    }
    EXPECT_EQ(sum, c.total);  // the rows add up to the line, to the halala
    EXPECT_EQ(plan.total, c.total);
    EXPECT_EQ(plan.deductions, c.deductions);
    // Movements follow the deducted items, not the rows: the croissant's single row gives two, for
    // FLOUR and BUTTER. Each refers back to the sale by the id passed here.
    const auto moves = plan.movements("s1", "SAL-20260426-001");
    ASSERT_EQ(moves.size(), c.deductions.size());
    for (const auto& m : moves) {
      EXPECT_EQ(m.movement_type, "Sales");
      EXPECT_EQ(m.direction, stock::Direction::Out);
      EXPECT_EQ(m.reference_id, "s1");
    }
  }
}

// With no component prices to weigh by, the shares are equal per component, not per piece. The
// cookie gets 500 of the 1000 halalas although the combo holds two cookies and one tea.
TEST(PosCartTest, RevenueSplitsEquallyWithoutPricesAndKeepsTheRemainderLast) {
  CartCatalog c = aCatalog();
  c.prices = {{"combo", 10}};  // no component has a price of its own
  const CartPlan plan =
      planPosSale(aCart({aLine("combo", 10, 1, {}, {{"drink", {"tea"}}})}), c, aContext());
  ASSERT_EQ(plan.rows.size(), 2u);
  EXPECT_EQ(plan.rows[0].revenue, 500);
  EXPECT_EQ(plan.rows[1].revenue, 500);
  // The catalog price must change together with the posted one, or the cart would be refused
  // because its prices had changed.
  c.prices["combo"] = 10.01;
  const CartPlan odd =
      planPosSale(aCart({aLine("combo", 10.01, 3, {}, {{"drink", {"tea"}}})}), c, aContext());
  // The odd halala is settled per combo, before the quantity is applied: 1001 splits into 500 and
  // 501, and three combos give 1500 and 1503. Splitting the line's 3003 directly would give 1501
  // and 1502 instead.
  EXPECT_EQ(odd.rows[0].revenue, 500 * 3);
  EXPECT_EQ(odd.rows[1].revenue, 501 * 3);
  EXPECT_EQ(odd.total, 3003);
}

TEST(PosCartTest, TheSaleCarriesOneLinePerCartLineAndTheRowsTheirSale) {
  const CartPlan plan = planPosSale(aCart({aLine("latte", 15, 2, {{"o-shot", 3}}),
                                           aLine("combo", 20.01, 1, {}, {{"drink", {"tea"}}})}),
                                    aCatalog(), aContext());
  // This refers into plan.sale, so plan has to be a named variable that outlives the checks below.
  const json& lines = plan.sale["lines"];
  // An option without a SKU of its own is kept on the line but attributes nothing.
  const CartPlan noMilk =
      planPosSale(aCart({aLine("latte", 15, 1, {{"o-none", 0}})}), aCatalog(), aContext());
  EXPECT_EQ(noMilk.rows.size(), 1u);
  EXPECT_EQ(noMilk.sale["lines"][0]["modifiers"][0]["label"], "No milk");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["sales_sku_code"], "POS-latte");
  EXPECT_EQ(lines[0]["sales_unit"], "Cup");
  EXPECT_EQ(lines[0]["quantity"], 2);
  EXPECT_EQ(lines[0]["unit_price"], 15);
  // unit_price stays at the latte's own 15, while line_total takes in the add-on: 2 × (15 + 3) =
  // 36.
  EXPECT_EQ(lines[0]["line_total"], 36);
  EXPECT_EQ(lines[0]["modifiers"][0]["label"], "Extra shot");
  EXPECT_EQ(lines[1]["choices"][0]["picks"][0]["name_en"], "tea");
  EXPECT_EQ(plan.sale["entry_mode"], "Daily");
  EXPECT_EQ(plan.sale["channel_type"], "Branch");
  const auto docs = plan.attributionDocs("s1");
  // Two cart lines make four rows: latte and shot from the first, cookie and tea from the second.
  ASSERT_EQ(docs.size(), 4u);
  EXPECT_EQ(docs[0]["sold_at"], "2026-04-26T12:00:00+03:00");
  EXPECT_EQ(docs[0]["sale_id"], "s1");
  // The last row is the tea picked inside the combo. It carries the combo's type as its parent
  // type, not its own simple_direct.
  EXPECT_EQ(docs[3]["parent_sku_type"], "combo_bundle");
  // 3600 halalas for the lattes with shots plus 2001 for the combo make 5601, shown as 56.01 SAR.
  EXPECT_EQ(posSaleToast(docs.size(), plan.total), "Sale recorded · 4 attributions · 56.01 SAR");
}

TEST(PosCartTest, RefusesWhatTheBrowserCannotSendHonestly) {
  // Each text is a fragment the error must contain, which ties a cart to the rule that stops it.
  // The shot is posted at its correct price of 3, so its type is what gets it refused. The cart
  // with the group "size" also lacks a drink, which shows that an unknown group is reported ahead
  // of a missing pick.
  const std::vector<std::pair<std::string, PostedCart>> refused = {
      {"Cart is empty", aCart({})},
      {"Prices changed — review the cart", aCart({aLine("latte", 12, 1)})},
      {"Prices changed — review the cart", aCart({aLine("latte", 15, 1, {{"o-shot", 0}})})},
      {"is not sold on its own", aCart({aLine("shot", 3, 1)})},
      {"is not sold on its own", aCart({aLine("parent", 0, 1)})},
      {"no longer sold", aCart({aLine("old", 0, 1)})},
      {"whole number", aCart({aLine("latte", 15, 0)})},
      {"does not offer that choice",
       aCart({aLine("combo", 20.01, 1, {}, {{"drink", {"cookie"}}})})},
      {"Pick at least 1", aCart({aLine("combo", 20.01, 1)})},
      {"Max 1", aCart({aLine("combo", 20.01, 1, {}, {{"drink", {"tea", "latte"}}})})},
      {"no choice group", aCart({aLine("combo", 20.01, 1, {}, {{"size", {"tea"}}})})},
      {"no longer offered", aCart({aLine("tea", 8, 1, {{"o-shot", 3}})})},
      {"Max 1", aCart({aLine("latte", 15, 1, {{"o-oat", 0}, {"o-none", 0}})})},
  };
  for (const auto& [message, cart] : refused) {
    SCOPED_TRACE(message);
    // The call is wrapped in a lambda because the matcher has to run it itself to catch the
    // exception and read its message.
    EXPECT_THAT([&] { planPosSale(cart, aCatalog(), aContext()); },
                ::testing::ThrowsMessage<UserError>(::testing::HasSubstr(message)));
  }
  PostedCart fractional = aCart({aLine("latte", 15, 1)});
  fractional.lines[0].quantity = 1.5;
  EXPECT_THROW(planPosSale(fractional, aCatalog(), aContext()), UserError);
}

TEST(PosCartTest, ARequiredModifierGroupMustBeChosenFrom) {
  CartCatalog c = aCatalog();
  // Raising needed while min stays at 0 shows that needed is the number the check goes by. The
  // loop must bind by reference, or the change would be made to a copy.
  for (auto& g : c.mods["latte"])
    if (g.group_code == "MOD-MILK") g.limits.needed = 1;
  EXPECT_THAT([&] { planPosSale(aCart({aLine("latte", 15, 1)}), c, aContext()); },
              ::testing::ThrowsMessage<UserError>(::testing::HasSubstr("Milk: Pick at least 1")));
  // "No milk" satisfies the group although it has no SKU: what counts is that an option was
  // picked.
  EXPECT_NO_THROW(planPosSale(aCart({aLine("latte", 15, 1, {{"o-none", 0}})}), c, aContext()));
}

TEST(PosCartTest, AttachedGroupsFollowTheAttachmentThenTheGroupAndLeaveOutInactiveOnes) {
  const std::map<std::string, json> groups = {
      {"g1", {{"group_code", "A"}, {"default_min_selections", 1}, {"default_max_selections", 3}}},
      {"g2", {{"group_code", "B"}, {"active", false}}},
      {"g3", {{"group_code", "C"}}},
  };
  // Four of these six are dropped: g2 is an inactive group, "missing" is not among the groups, one
  // has another parent type, and the second g1 attachment is itself inactive. The remaining g3 and
  // g1 have display orders 1 and 2, so C comes before A.
  const std::vector<json> assignments = {
      {{"parent_type", "sales_sku"},
       {"modifier_group_id", "g1"},
       {"max_selections", 2},
       {"display_order", 2}},
      {{"parent_type", "sales_sku"}, {"modifier_group_id", "g2"}, {"display_order", 0}},
      {{"parent_type", "sales_sku"}, {"modifier_group_id", "g3"}, {"display_order", 1}},
      {{"parent_type", "sales_sku"}, {"modifier_group_id", "missing"}},
      {{"parent_type", "other"}, {"modifier_group_id", "g3"}},
      {{"parent_type", "sales_sku"}, {"modifier_group_id", "g1"}, {"active", false}},
  };
  // No options are passed in, and groups without options are still returned.
  const auto out = attachedGroups(assignments, groups, {});
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].group_code, "C");
  // Neither g3 nor its attachment sets limits, so it falls back to an optional group with one pick
  // at most.
  EXPECT_EQ(out[0].limits.min, 0);
  EXPECT_EQ(out[0].limits.max, 1);
  EXPECT_EQ(out[1].group_code, "A");
  EXPECT_EQ(out[1].limits.min, 1);  // the group's default
  EXPECT_EQ(out[1].limits.max, 2);  // the attachment's own
}

TEST(PosCartTest, ThePayloadIsReadAndItsReferenceIgnored) {
  const PostedCart cart =
      postedCartFromJson({{"branch_id", " b1 "},
                          {"channel_type", "Delivery"},
                          {"period_start", "2026-04-26"},
                          {"reference_number", "SAL-20260426-00042"},
                          {"lines",
                           {{{"parent_sku_id", "combo"},
                             {"parent_price", 20.01},
                             {"quantity", 2},
                             {"chosen_groups", {{"drink", {"tea"}}}},
                             {"chosen_modifiers", {{{"option_id", "o-shot"}, {"price", 3}}}}}}}});
  EXPECT_EQ(cart.branch_id, "b1");
  EXPECT_EQ(cart.channel_type, "Delivery");
  // The payload has no period_end, so it takes the value of period_start and the sale covers one
  // day.
  EXPECT_EQ(cart.period_end, "2026-04-26");
  ASSERT_EQ(cart.lines.size(), 1u);
  EXPECT_EQ(cart.lines[0].chosen_groups[0].second, std::vector<std::string>{"tea"});
  // The list holds the line's SKU and the picks from its choice groups. The o-shot entry is left
  // out: it is an option id, not a SKU id.
  EXPECT_EQ(namedSkuIds(cart), (std::vector<std::string>{"combo", "tea"}));
  // A payload of the wrong shape ends in a UserError, not in an exception of the JSON library.
  EXPECT_THROW(postedCartFromJson({{"lines", "nope"}}), UserError);
}

TEST(PosCartTest, SelectionLimitsGiveTheConfiguratorsTexts) {
  const SelectionLimits minOneMaxTwo{.min = 1, .max = 2, .needed = 1};
  EXPECT_EQ(selectionError(minOneMaxTwo, 0), "Pick at least 1");
  EXPECT_EQ(selectionError(minOneMaxTwo, 1), std::nullopt);
  EXPECT_EQ(selectionError(minOneMaxTwo, 3), "Max 2");
  // A combo group's minimum counts only when the group is required; a
  // modifier group's attachment marked required needs one pick at least.
  const auto combo = [](json required) {
    json g = {{"group_id", "g"}, {"min_selections", 2}, {"max_selections", 3}};
    if (!required.is_null()) g["required"] = required;
    return comboDefinitionFromRow({{"configurable_groups", json::array({g})}}).groups[0].limits;
  };
  EXPECT_EQ(selectionError(combo(nullptr), 1), "Pick at least 2");  // missing: required
  // min_selections is still 2 here, but with required set to false an empty choice passes.
  EXPECT_EQ(selectionError(combo(false), 0), std::nullopt);
  const auto mods = attachedGroups(
      {{{"parent_type", "sales_sku"}, {"modifier_group_id", "m"}, {"required", true}}},
      {{"m", {{"group_code", "M"}}}}, {});
  // The attachment states no minimum, so this one pick comes from the required flag, and shownMin
  // reports the same number.
  EXPECT_EQ(selectionError(mods[0].limits, 0), "Pick at least 1");
  EXPECT_EQ(mods[0].limits.shownMin(), 1);
  EXPECT_EQ(posTypeBadge("modifier_free"), "Simple");
  EXPECT_EQ(posTypeBadge("combo_bundle"), "Combo");
}

}  // namespace
}  // namespace harvella::sales
