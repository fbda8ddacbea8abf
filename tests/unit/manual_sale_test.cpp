// The manual sales entry's rules: totals over items and combos, the stock
// check on the totals, the combo maximum, and what the form cannot send.
#include "lib/sales/manual_sale.h"

#include <gmock/gmock.h>

#include "base/errors.h"

namespace harvella::sales {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;

// The code and name are derived from the id, so two combos with different ids do not share either.
LegacyCombo aCombo(std::string id, std::vector<LegacyComboComponent> parts) {
  return {.id = id,
          .combo_code = "CMB-" + id,
          .name_en = "Combo " + id,
          .active = true,
          .components = std::move(parts)};
}

// Beans (B) and milk (M) with the given stock, and a combo needing one bean.
SaleContext aBranchWith(double beans, double milk = 10) {
  SaleContext ctx{.branch_id = "b1",
                  .branch_name = "Mall 1",
                  .items = {},
                  .combos = {},
                  .onHand = {{"B", beans}, {"M", milk}},
                  .user_email = "staff@x.sa",
                  .submitted_at = "2026-04-26T09:00:00.000Z"};
  ctx.items["B"] = {.id = "B", .item_code = "BEAN", .name_en = "Beans", .unit = "Kg"};
  ctx.items["M"] = {.id = "M", .item_code = "MILK", .name_en = "Milk", .unit = "L"};
  // The inactive item. It has no stock entry either, yet the sale must be refused because it is no
  // longer sold.
  ctx.items["X"] = {
      .id = "X", .item_code = "OLD", .name_en = "Old", .unit = "Pcs", .active = false};
  ctx.combos["c1"] =
      aCombo("c1", {{.item_id = "B", .quantity = 1, .unit = "Kg", .name_en = "Beans"}});
  return ctx;
}

// Each pair is an id and the quantity as typed. Quantities stay text because parsing them is part
// of what is tested.
PostedSale aSale(std::vector<std::pair<std::string, std::string>> items,
                 std::vector<std::pair<std::string, std::string>> combos = {}) {
  return {.entry_mode = "Daily",
          .period_start = "2026-04-26",
          .period_end = "2026-04-26",
          .items = std::move(items),
          .combos = std::move(combos),
          .notes = ""};
}

TEST(ManualSaleTest, ItemsAndCombosAddUpPerItemAndFitTheStockExactly) {
  // Three beans sold directly plus two combos of one bean each need 5, exactly the stock, which is
  // allowed. The blank milk quantity is skipped and not treated as an error.
  const SalePlan plan =
      planManualSale(aSale({{"B", "3"}, {"M", ""}}, {{"c1", "2"}}), aBranchWith(5));
  ASSERT_EQ(plan.totals.size(), 1u);
  EXPECT_EQ(plan.totals[0], (std::pair<std::string, double>{"B", 5}));
  ASSERT_EQ(plan.sale["lines"].size(), 2u);  // the item line, then the combo line
  // The prefix keeps a combo's line apart from an item's, as both use the item_id field.
  EXPECT_EQ(plan.sale["lines"][1]["item_id"], "combo:c1");
  EXPECT_EQ(plan.sale["lines"][1]["unit"], "Combo");
  EXPECT_EQ(plan.summary, "1 item + 1 combo");
  const auto moves = plan.movements("s1", "SAL-20260426-001");
  // Two sale lines but one stock movement: movements follow the totals per item, so the beans
  // inside the combos are merged with those sold directly. The sale's id and number are passed in
  // only at this point, after planning.
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0].movement_type, "Sales");
  EXPECT_EQ(moves[0].direction, stock::Direction::Out);
  EXPECT_EQ(moves[0].quantity, 5);
  EXPECT_EQ(moves[0].reference_number, "SAL-20260426-001");
  EXPECT_EQ(moves[0].user_email, "staff@x.sa");
}

TEST(ManualSaleTest, ATotalAboveTheStockIsRefusedWithItsFigures) {
  try {
    // Neither part is too much alone, 3 and 2 against a stock of 4. Only the check on the sum of 5
    // can refuse this sale.
    planManualSale(aSale({{"B", "3"}}, {{"c1", "2"}}), aBranchWith(4));
    FAIL() << "accepted";
  } catch (const UserError& e) {
    EXPECT_STREQ(e.what(), "\"Beans\" exceeds stock (4 available, 5 required)");
  }
}

TEST(ManualSaleTest, WhatTheFormCannotSendHonestlyIsRefused) {
  struct Case {
    PostedSale sale;
    const char* message;
  };
  PostedSale weekly = aSale({{"B", "1"}});
  // The start now falls one day after the end, 26 April. The entry mode stays "Daily", so the
  // order of the dates is what gets refused.
  weekly.period_start = "2026-04-27";
  PostedSale noMode = aSale({{"B", "1"}});
  noMode.entry_mode = "Hourly";
  // "1e308" is a finite number and "nan" is text that some parsers accept, so both need a rule of
  // their own. Combos must be whole, so "1.5" is refused for c1.
  const std::vector<Case> cases = {
      {aSale({}), "Enter at least one sale quantity"},
      {aSale({{"B", "0"}, {"M", " "}}), "Enter at least one sale quantity"},
      {aSale({{"B", "-5"}}), "cannot be negative"},
      {aSale({{"B", "1e308"}}), "too large"},
      {aSale({{"B", "nan"}}), "enter a number"},
      {aSale({{"B", "2,5"}}), "enter a number"},
      {aSale({{"ghost", "1"}}), "no longer sold"},
      {aSale({{"X", "1"}}), "no longer sold"},
      {aSale({}, {{"c1", "1.5"}}), "whole number"},
      {aSale({}, {{"ghost", "1"}}), "no longer sold"},
      {weekly, "cannot end before it starts"},
      {noMode, "Daily, Weekly or Monthly"},
  };
  for (const auto& c : cases) {
    try {
      // A stock of 100 covers the small quantities, so those cases must fail for their own reason.
      planManualSale(c.sale, aBranchWith(100));
      // Records the failure without leaving the test, so the remaining cases still run.
      ADD_FAILURE() << "accepted, expected: " << c.message;
    } catch (const UserError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message));
    }
  }
}

TEST(ManualSaleTest, TheScarcestComponentLimitsACombo) {
  const LegacyCombo combo =
      aCombo("c2", {{.item_id = "A", .quantity = 3, .unit = "Pcs", .name_en = "Cup"},
                    {.item_id = "B", .quantity = 2, .unit = "Kg", .name_en = "Beans"},
                    {.item_id = "C", .quantity = 0, .unit = "Pcs", .name_en = "Lid"}});
  // 12 cups at 3 each make 4 combos, 5 kg of beans at 2 each make 2 after rounding down, and the
  // smaller wins. The lid needs 0 and has no stock entry, yet it does not limit the result.
  EXPECT_EQ(legacyComboMax(combo, {{"A", 12}, {"B", 5}}), 2);
  EXPECT_EQ(legacyComboMax(combo, {{"A", 12}}), 0);  // no beans at all
  // A combo whose components all need 0 has no limiting one. The answer is 0, not an unlimited
  // number.
  EXPECT_EQ(legacyComboMax(aCombo("c3", {{.item_id = "A", .quantity = 0}}), {{"A", 9}}), 0);
  EXPECT_EQ(comboComponentsText(combo), "3 Pcs Cup + 2 Kg Beans + 0 Pcs Lid");
}

TEST(ManualSaleTest, SummariesAndRowTexts) {
  EXPECT_EQ(salesSummary(3, 0), "3 items");
  EXPECT_EQ(salesSummary(0, 2), "2 combos");
  EXPECT_EQ(salesSummary(1, 1), "1 item + 1 combo");
  json weekly = {{"branch_name", "Mall 1"},
                 {"entry_mode", "Weekly"},
                 {"period_start", "2026-04-20"},
                 {"period_end", "2026-04-26"}};
  EXPECT_EQ(saleRowText(weekly), "Mall 1 · Weekly · 20 Apr 2026 – 26 Apr 2026");
  // When the period starts and ends on the same day, the date is printed once, whatever the entry
  // mode.
  weekly["period_end"] = "2026-04-20";
  EXPECT_EQ(saleRowText(weekly), "Mall 1 · Weekly · 20 Apr 2026");
}

TEST(ManualSaleTest, StoredRowsReadAsTheEntrySeesThem) {
  // The text quantity "2" is read as a number, and the component that is not an object is dropped
  // without failing the row.
  const LegacyCombo c = legacyComboFromRow(
      {{"id", "c9"},
       {"combo_code", "K1"},
       {"name_en", "Kit"},
       {"components", {{{"item_id", "A"}, {"quantity", "2"}, {"unit", "Pcs"}}, "junk"}}});
  EXPECT_TRUE(c.active);  // no `active` field: active
  ASSERT_EQ(c.components.size(), 1u);
  EXPECT_EQ(c.components[0].quantity, 2);
  EXPECT_FALSE(isOfferedCombo(legacyComboFromRow({{"id", "c8"}, {"active", false}})));
  EXPECT_FALSE(saleItemFromRow({{"id", "i"}, {"active", false}}).active);
}

}  // namespace
}  // namespace harvella::sales
