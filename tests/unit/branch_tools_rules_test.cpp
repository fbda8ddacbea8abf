// The branch tools' pure rules: reading a template's rules, planning an
// apply against what a branch already has, and the pricing health texts and
// order; the branch menu's cells.
#include <gtest/gtest.h>

#include "lib/catalog/pricing_health.h"
#include "lib/catalog/template_rules.h"
#include "pages/master/branch_menu_view.h"

namespace harvella::catalog {
namespace {

using nlohmann::json;

// Every case goes in as an array of one rule, so an error count of exactly 1 also shows that a bad
// rule gives a single message. A rule with no SKU code has nothing to be filed under, so its error
// carries "—" as the code.
TEST(TemplateRules, EachBadRuleIsReportedUnderItsCode) {
  struct Case {
    json rule;
    std::string code, message;
  };
  const std::vector<Case> cases = {
      {{{"sales_sku_code", "A"}, {"channel_type", "Airport"}},
       "A",
       "Choose a channel: Branch or Delivery"},
      {{{"sales_sku_code", "B"}, {"channel_type", "Branch"}, {"price", -1}},
       "B",
       "Price must be a non-negative number"},
      {{{"sales_sku_code", "C"}, {"channel_type", "Branch"}, {"price", "abc"}},
       "C",
       "Price must be a non-negative number"},
      {{{"channel_type", "Branch"}, {"price", 3}}, "—", "The rule names no SKU code"},
  };
  for (const auto& c : cases) {
    const ReadRules read = readTemplateRules(json::array({c.rule}));
    ASSERT_EQ(read.errors.size(), 1u) << c.rule.dump();
    EXPECT_EQ(read.errors[0].code, c.code);
    EXPECT_EQ(read.errors[0].message, c.message);
  }
  // 16.499 comes back as 16.5, so the price is rounded while it is read, and is_available false
  // turns into hide true.
  const ReadRules ok = readTemplateRules(json::array({{{"sales_sku_code", "D"},
                                                       {"channel_type", "Delivery"},
                                                       {"price", 16.499},
                                                       {"is_available", false}}}));
  // This has to be an ASSERT: the lines below index rules[0] and dereference its price.
  ASSERT_TRUE(ok.errors.empty());
  EXPECT_EQ(*ok.rules[0].price, 16.5);
  EXPECT_TRUE(ok.rules[0].hide);
}

TEST(TemplateRules, ThePlanWritesOnlyWhatTheBranchLacksUnlessOverwriting) {
  // LATTE on Branch stands twice with different prices, MOCHA hides without a price, and GONE has
  // no entry in skus.
  const std::vector<TemplateRule> rules = {{"LATTE", "Branch", 18.0, false, ""},
                                           {"MOCHA", "Delivery", std::nullopt, true, ""},
                                           {"GONE", "Branch", 5.0, false, ""},
                                           {"LATTE", "Branch", 19.0, false, ""}};
  const std::map<std::string, std::string> skus = {{"LATTE", "s-latte"}, {"MOCHA", "s-mocha"}};
  BranchRows rows;
  // A stored price is keyed by SKU id and channel, and holds its row id and its current price.
  rows.prices[{"s-latte", "Branch"}] = {"p-1", 20};
  const ApplyPlan keep = planTemplateApply(rules, skus, rows, false, "Mall");
  // Applied counts rules, not writes: both LATTE rules and MOCHA make 3, though the stored price
  // of 20 stays as it is. GONE is the one skipped, because no SKU id is known for it.
  EXPECT_EQ(keep.applied, 3);
  EXPECT_EQ(keep.skipped, 1);
  EXPECT_TRUE(keep.priceInserts.empty());
  EXPECT_TRUE(keep.priceUpdates.empty());
  ASSERT_EQ(keep.hideInserts.size(), 1u);
  EXPECT_EQ(keep.hideInserts[0].notes, "From template: Mall");

  // Both LATTE rules now aim at row p-1. The plan holds updates by row id, so 18 is replaced by
  // 19.
  const ApplyPlan over = planTemplateApply(rules, skus, rows, true, "Mall");
  EXPECT_EQ(over.priceUpdates.at("p-1"), 19);  // the later rule of the key wins

  // With no stored rows the first LATTE rule plans an insert at 18. The second finds its key
  // already planned and, without overwriting, leaves it alone.
  const ApplyPlan fresh = planTemplateApply(rules, skus, {}, false, "Mall");
  ASSERT_EQ(fresh.priceInserts.size(), 1u);  // one row per key, the first rule's price kept
  EXPECT_EQ(fresh.priceInserts[0].price, 18);
}

TEST(PricingHealthRules, MessagesAndOrder) {
  // The prices are sorted and repeats dropped, so 18, 15, 15 reads "15 / 18", while the branch
  // count is passed in separately.
  EXPECT_EQ(inconsistentPriceMessage(3, {18, 15, 15}),
            "POS price differs across 3 branches (15 / 18 SAR). Confirm this is intentional.");
  EXPECT_EQ(channelOffMessage("Delivery", 12.5, "Mall"),
            "Delivery price set (12.5 SAR) but Delivery is off at Mall. The override won't apply "
            "until Delivery is turned on.");
  std::vector<PricingIssue> issues;
  auto add = [&](const char* type, const char* sku, const char* created, const char* branch = "") {
    // Only the type is given here, so the severity checked further down is derived from it.
    PricingIssue i = makeIssue(type, "");
    i.sku_id = sku;
    i.sku_created_at = created;
    i.branch_name = branch;
    issues.push_back(i);
  };
  add("price_set_but_channel_off", "old", "2026-01-01");
  add("missing_default", "old", "2026-01-01");
  add("delivery_active_no_price", "new", "2026-02-01", "Beta");
  add("delivery_active_no_price", "new", "2026-02-01", "Alpha");
  // Within one SKU and type the branch name decides, so Alpha passes Beta. For the SKU "old",
  // missing_default comes ahead of price_set_but_channel_off although it was added later.
  sortIssues(issues);
  EXPECT_EQ(issues[0].branch_name, "Alpha");
  EXPECT_EQ(issues[1].branch_name, "Beta");
  EXPECT_EQ(issues[2].type, "missing_default");
  EXPECT_EQ(issues[0].severity, "danger");
  const PricingHealth h = summarise(issues);
  // A type without issues still has its entry with 0; at() would throw if the key were absent.
  EXPECT_EQ(h.summary.at("inconsistent_branch_price"), 0);
  EXPECT_EQ(filterIssues(h.issues, "all", "warning").size(), 2u);
  // Type and severity must both match. The two delivery issues are "danger", so asking for
  // "warning" leaves nothing.
  EXPECT_EQ(filterIssues(h.issues, "delivery_active_no_price", "warning").size(), 0u);
}

TEST(BranchMenuCells, OffUnpricedAndPriced) {
  MenuSlot priced{15.0, "default", "p-1", true, "default"};
  // A channel that is off wins over a configured price, which moves into the hint with two
  // decimals.
  auto off = web::menuCellView(priced, "Branch", false, "s", "b");
  EXPECT_EQ(off["title"], "POS disabled at branch");
  EXPECT_EQ(off["hint"], "Price configured (15.00 SAR) but channel is off");
  auto none = web::menuCellView(MenuSlot{}, "Delivery", true, "s", "b");
  EXPECT_EQ(none["title"], "No Delivery price");
  // With no price yet, the link keeps the branch, unlike the cell further down that shows a
  // default price.
  EXPECT_EQ(none["dialog"], "/master/pricing/price/new?sku=s&channel=Delivery&branch=b");
  auto on = web::menuCellView(priced, "Branch", true, "s", "b");
  EXPECT_EQ(on["source_label"], "Channel default");
  EXPECT_EQ(on["dialog"],
            "/master/pricing/price/new?sku=s&channel=Branch&branch=");  // the default's own row
  EXPECT_EQ(on["want"], "false");
  // The hiding comes from the channel level here, not from the branch, so the branch's cell is
  // locked.
  MenuSlot hiddenEverywhere{15.0, "override", "p-2", false, "channel"};
  EXPECT_EQ(web::menuCellView(hiddenEverywhere, "Branch", true, "s", "b")["locked"], true);
}

}  // namespace
}  // namespace harvella::catalog
