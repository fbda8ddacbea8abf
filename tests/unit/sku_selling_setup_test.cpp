// The selling setup's matrix, issues, branch filter and cell rule, on rows
// made here.
#include "lib/catalog/sku_selling_setup.h"

#include <gmock/gmock.h>

#include "base/errors.h"

namespace harvella::catalog {
namespace {

using nlohmann::json;

// Fields in extra replace or join the defaults. No "active" is set here, and the matrix counts
// such a branch as open.
json branch(const std::string& id, json extra = json::object()) {
  json b = {{"id", id}, {"name", "Branch " + id}, {"code", id}, {"branch_type", "Town"}};
  b.update(extra);
  return b;
}
// An empty branchId is stored as null, which makes the row the channel's default price; any other
// id makes it that branch's override.
json price(const std::string& channel, const std::string& branchId, double value,
           bool active = true) {
  return {{"id", channel + branchId},
          {"channel_type", channel},
          {"branch_id", branchId.empty() ? json(nullptr) : json(branchId)},
          {"price", value},
          {"active", active}};
}
// Unlike price(), this keeps an empty branchId as an empty string, so such a row belongs to no
// branch.
json hidden(const std::string& channel, const std::string& branchId) {
  return {{"id", "h" + channel + branchId},
          {"channel_type", channel},
          {"branch_id", branchId},
          {"is_available", false}};
}

// Only A, B and C can sell, so they become matrix rows 0, 1 and 2, the order the tests index by. B
// alone has the Delivery switch.
const std::vector<json> kBranches = {branch("A"), branch("B", {{"supports_delivery", true}}),
                                     branch("C"), branch("K", {{"branch_type", "Central Kitchen"}}),
                                     branch("X", {{"active", false}})};

TEST(SkuBranchMatrix, ResolvesEachCellFromItsOverrideDefaultAndHideRow) {
  const auto m = buildSkuBranchMatrix(
      kBranches,
      {price("Branch", "", 15), price("Branch", "B", 18), price("Delivery", "", 20, false)},
      {hidden("Branch", "C"), hidden("Delivery", "")});
  // Checked with ASSERT because the lines below index rows up to 2.
  ASSERT_EQ(m.operatingCount, 3);  // the kitchen and the closed branch sell nothing
  // A has no price row of its own and falls back to the default of 15, B's own 18 wins over it,
  // and C is switched off by its hide row.
  EXPECT_EQ(m.rows[0].pos.price, 15);
  EXPECT_EQ(m.rows[0].pos.priceSource, "default");
  EXPECT_EQ(m.rows[1].pos.price, 18);
  EXPECT_EQ(m.rows[1].pos.priceSource, "override");
  EXPECT_TRUE(m.rows[2].pos.isHidden);
  EXPECT_EQ(m.rows[2].pos.blockReason, "off");
  // Delivery: the default is out of force; the channel-wide row is not a cell's.
  EXPECT_FALSE(m.rows[0].delivery.hasPrice);
  EXPECT_TRUE(m.rows[0].delivery.channelOn);
  EXPECT_EQ(m.rows[0].delivery.blockReason, "no_price");
  // The branch's own Delivery switch is information only.
  EXPECT_FALSE(m.rows[0].delivery.branchSupportsChannel);
  EXPECT_TRUE(m.rows[1].delivery.branchSupportsChannel);
  // These count the branches where the channel is on, priced or not: C is hidden at the till,
  // while Delivery is on in all three although none has a price in force.
  EXPECT_EQ(m.posBranchCount, 2);
  EXPECT_EQ(m.deliveryBranchCount, 3);

  const auto pos = summarizeMatrix(m, "Branch");
  EXPECT_EQ(pos.sellable, 2);
  EXPECT_EQ(pos.hidden, 1);
  EXPECT_EQ(pos.overrides, 1);
  EXPECT_EQ(summarizeMatrix(m, "Delivery").missing, 3);

  // The second argument names a filter and the third a search text; an empty one lets every row
  // through. The search ignores case, so "branch c" finds "Branch C".
  EXPECT_TRUE(matrixRowMatches(m.rows[1], "overrides", ""));
  EXPECT_FALSE(matrixRowMatches(m.rows[0], "overrides", ""));
  EXPECT_TRUE(matrixRowMatches(m.rows[0], "missing", ""));
  EXPECT_TRUE(matrixRowMatches(m.rows[2], "", "branch c"));
  EXPECT_FALSE(matrixRowMatches(m.rows[2], "", "airport"));
  // C's hide row is for the Branch channel only, so its Delivery still counts as on.
  EXPECT_FALSE(matrixRowMatches(m.rows[2], "delivery_off", ""));
}

TEST(SetupIssues, NameTheArchivedSkuAndTheChannelOnWithoutAPrice) {
  // With no price rows at all, each channel gets one message, POS first. The empty SKU object has
  // no "active" field and is not taken as archived.
  const auto none = buildSkuBranchMatrix(kBranches, {}, {});
  std::vector<std::string> messages;
  for (const auto& i : detectSetupIssues(json::object(), none)) messages.push_back(i.message);
  EXPECT_THAT(messages, ::testing::ElementsAre(
                            "POS is ON in 3 branches, but no price is set anywhere.",
                            "Delivery is ON in 3 branches, but no price is set anywhere."));

  // The default Delivery price covers the only branch, so just POS lacks one. It also triggers the
  // message about an inactive SKU, which comes first; the count of one checks the singular
  // wording.
  const auto one = buildSkuBranchMatrix({kBranches[0]}, {price("Delivery", "", 3)}, {});
  const auto issues = detectSetupIssues(json{{"active", false}}, one);
  ASSERT_EQ(issues.size(), 2u);
  EXPECT_EQ(issues[0].message, "This SKU is inactive but still has channel prices set.");
  EXPECT_EQ(issues[1].message, "POS is ON in 1 branch, but no price is set anywhere.");
}

TEST(PlanCellEdit, ComparesTheTypedPriceWithTheCellAsStored) {
  const auto m =
      buildSkuBranchMatrix(kBranches, {price("Branch", "", 15), price("Branch", "B", 18)}, {});
  // References into m, as are the pointers in the cases, so m has to outlive the loop.
  const MatrixCell& byDefault = m.rows[0].pos;
  const MatrixCell& overridden = m.rows[1].pos;
  using K = CellEdit::Kind;
  struct Case {
    const MatrixCell* cell;
    std::string typed;
    K kind;
    double price;
  };
  // Prices are compared as numbers, so "15.00" equals the stored 15, and a new one is rounded to
  // cents: 16.255 gives 16.26. A blank removes an override but does nothing to a cell on the
  // default, while "0" is a real price and not a blank.
  for (const auto& c : std::vector<Case>{{&byDefault, "15", K::Nothing, 0},
                                         {&byDefault, "15.00", K::Nothing, 0},
                                         {&byDefault, "", K::Nothing, 0},
                                         {&byDefault, "16.255", K::SetOverride, 16.26},
                                         {&overridden, "18", K::Nothing, 0},
                                         {&overridden, " ", K::RemoveOverride, 0},
                                         {&overridden, "0", K::SetOverride, 0}}) {
    const CellEdit e = planCellEdit(*c.cell, c.typed);
    EXPECT_EQ(e.kind, c.kind) << c.typed;
    // In the other cases the price of 0 is only a filler, so it is not compared.
    if (c.kind == K::SetOverride) {
      EXPECT_DOUBLE_EQ(e.price, c.price) << c.typed;
    }
  }
  // Number parsing alone would not stop all of these: "nan" can be read as a number and 1e400 is
  // beyond the range of a double.
  for (const std::string bad : {"abc", "-1", "1e400", "nan"})
    EXPECT_THROW(planCellEdit(byDefault, bad), UserError) << bad;
}

}  // namespace
}  // namespace harvella::catalog
