// What a SKU costs and whether it sells on a channel at a branch, and the
// per-channel summary from counts.
#include "lib/catalog/branch_menu.h"

#include <gmock/gmock.h>

namespace harvella::catalog {
namespace {

using nlohmann::json;

// Checks the catalog rules on small JSON rows and counts, with no database. resolvePrice and
// resolveAvailability each pick one row and name its source, and isSellable combines their results
// with a flag. The summary test works from counts alone, and the last test covers the parsing of
// typed prices. A missing field is often the case under test, since the defaults differ: POS is on
// unless switched off, while delivery is off unless switched on.
TEST(BranchMenuTest, TheBranchesSwitchesAndOperatingBranches) {
  EXPECT_TRUE(isBranchPosEnabled(json::object()));
  EXPECT_FALSE(isBranchPosEnabled({{"pos_enabled", false}}));
  EXPECT_FALSE(isBranchDeliveryEnabled(json::object()));
  EXPECT_TRUE(isBranchDeliveryEnabled({{"supports_delivery", true}}));
  EXPECT_FALSE(isBranchChannelEnabled(nullptr, "Branch"));
  EXPECT_FALSE(isBranchChannelEnabled(json::object(), "Airport"));
  EXPECT_TRUE(isOperatingBranch({{"branch_type", "Mall"}}));
  EXPECT_FALSE(isOperatingBranch({{"branch_type", "Central Kitchen"}}));
  EXPECT_FALSE(isOperatingBranch({{"branch_type", "Store Warehouse"}}));
  EXPECT_FALSE(isOperatingBranch({{"active", false}}));
}

TEST(BranchMenuTest, AnOverrideBeatsTheDefaultAndInactiveRowsDoNotCount) {
  const json def = {{"price", 15}}, over = {{"price", 18}},
             off = {{"price", 20}, {"active", false}};
  EXPECT_EQ(resolvePrice(over, def).price, 18);
  EXPECT_EQ(resolvePrice(over, def).source, "override");
  EXPECT_EQ(resolvePrice(nullptr, def).source, "default");
  EXPECT_EQ(resolvePrice(off, def).price, 15);
  // With the override inactive and no default there is no price at all, which is different from a
  // price of 0.
  EXPECT_FALSE(resolvePrice(off, nullptr).price);
  EXPECT_EQ(resolvePrice(json::object(), def).source, "default");  // a row without a price
}

TEST(BranchMenuTest, TheBranchRowBeatsTheChannelRow) {
  const json hide = {{"is_available", false}}, show = {{"is_available", true}};
  EXPECT_FALSE(resolveAvailability(hide, show).is_available);
  EXPECT_EQ(resolveAvailability(hide, show).source, "branch");
  EXPECT_TRUE(resolveAvailability(nullptr, show).is_available);
  EXPECT_FALSE(resolveAvailability(nullptr, hide).is_available);
  EXPECT_EQ(resolveAvailability(nullptr, nullptr).source, "default");
  // A price of 0 still sells, because what counts is that a price exists. The next check has a
  // price and no hiding row, so the false flag alone stops the sale.
  EXPECT_TRUE(isSellable(true, resolvePrice(nullptr, {{"price", 0}}),
                         resolveAvailability(nullptr, nullptr)));
  EXPECT_FALSE(isSellable(false, resolvePrice(nullptr, {{"price", 5}}),
                          resolveAvailability(nullptr, nullptr)));
}

TEST(BranchMenuTest, TheSummaryFromCounts) {
  struct Case {
    ChannelCounts counts;
    long long sellable, hidden, missing;
    const char* status;
  };
  // In the last row 2 of 4 candidates have an override and there is no default, so 2 are missing a
  // price. Of the 2 hidden, only the one with an override counts as hidden; the other is already
  // among the missing. That leaves 2 - 1 = 1 sellable, and 1 + 1 + 2 gives the 4 candidates.
  const std::vector<Case> cases = {
      {{.candidates = 3, .hasDefault = true, .defaultPrice = 15, .hidden = 1}, 2, 1, 0, "partial"},
      {{.candidates = 3, .hasDefault = true, .defaultPrice = 15, .hidden = 3},
       0,
       3,
       0,
       "hidden_everywhere"},
      {{.candidates = 3, .hasDefault = true, .defaultPrice = 15}, 3, 0, 0, "configured"},
      {{.candidates = 0, .hasDefault = true}, 0, 0, 0, "n_a"},
      {{.candidates = 4}, 0, 0, 4, "missing"},
      {{.candidates = 4, .overrides = 2, .hidden = 2, .hiddenWithOverride = 1}, 1, 1, 2, "partial"},
  };
  for (const auto& c : cases) {
    const ChannelSummary s = channelSummary(c.counts);
    EXPECT_EQ(s.sellable, c.sellable) << c.status;
    EXPECT_EQ(s.hidden, c.hidden) << c.status;
    EXPECT_EQ(s.missing, c.missing) << c.status;
    EXPECT_EQ(s.status, c.status);
  }
  EXPECT_EQ(channelSummary({.candidates = 1}).currency, "SAR");
  EXPECT_EQ(summaryStatusLabel("hidden_everywhere"), "Hidden");
  EXPECT_EQ(summaryStatusLabel("n_a"), "—");
}

TEST(BranchMenuTest, PricesAreFiniteAndNotNegative) {
  EXPECT_EQ(parsePrice("0"), 0);
  // Surrounding blanks are dropped and the price is rounded to two decimals.
  EXPECT_EQ(parsePrice(" 12.345 "), 12.35);
  // Bad input gives an empty result, not 0, since 0 is a valid price. A finite number can be
  // refused too, as 1e12 is, and a decimal comma is not read as a point.
  for (const char* bad : {"-1", "abc", "", "inf", "nan", "1e12", "12,5"})
    EXPECT_FALSE(parsePrice(bad)) << bad;
}

}  // namespace
}  // namespace harvella::catalog
