// Receipt variance, unavailable items and the two banners of the order page.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "components/orders/order_banners.h"
#include "lib/orders/order_variance.h"
#include "server/templates.h"

namespace harvella {
namespace {

using nlohmann::json;

// The name doubles as id, code and English name. Entries in fields are merged last and win over
// these defaults, which is how a test gets a line in Kg or with the code MLK.
json aLine(const std::string& name, json fields) {
  json l = {{"item_id", name}, {"item_code", name}, {"name_en", name}, {"unit", "Pcs"}};
  l.update(fields);
  return l;
}

// Adds the receipt time to the lines. The variance banner depends on it: with received_at erased,
// the view gives null even for a short line.
json received(json lines) {
  return {{"lines", std::move(lines)}, {"received_at", "2026-04-26T10:00:00Z"}};
}

// Each row checks four results of one computation together: the summary text, the hasVariance
// flag, the kind of every line and whether a snapshot exists.
TEST(OrderVariance, KindsTotalsAndSummary) {
  struct Case {
    const char* name;
    json lines;
    // nullopt stands for an order without variance, so the same field also decides what is
    // expected of hasVariance and of the snapshot.
    std::optional<std::string> summary;
    std::vector<std::string> kinds;
  };
  // The quantity compared with the receipt is the first one filled in, from sent through approved
  // and area manager to requested. Null and "" are passed over, but a 0 counts as filled in. In
  // the last row line a therefore falls through to "9", is short by 9 - 6 = 3, and with 2 - 1 = 1
  // from line b gives 4 units. Extra items are counted by line, so receipts of 2 and 1.5 read as 2
  // extra items.
  const Case cases[] = {
      {"short",
       {aLine("a", {{"sent_qty", 20}, {"received_qty", 18}})},
       "1 short (2 units)",
       {"short"}},
      {"over and an extra line",
       {aLine("a", {{"sent_qty", 20}, {"received_qty", 25}}),
        aLine("b",
              {{"line_origin_stage", "branch_receipt"}, {"sent_qty", 0}, {"received_qty", 5}})},
       "1 over (+5 units) • 1 extra item",
       {"over", "extra"}},
      {"everything as sent",
       {aLine("a", {{"approved_qty", 4}, {"received_qty", 4}})},
       std::nullopt,
       {"match"}},
      {"sent missing, approved 0, received 3 on a branch line: over, not extra",
       {aLine("a", {{"line_origin_stage", "branch"}, {"approved_qty", 0}, {"received_qty", 3}})},
       "1 over (+3 units)",
       {"over"}},
      {"the same without an origin: extra",
       {aLine("a", {{"approved_qty", 0}, {"received_qty", 3}})},
       "1 extra item",
       {"extra"}},
      {"blank stage quantities fall through to the request",
       {aLine("a", {{"sent_qty", ""},
                    {"approved_qty", nullptr},
                    {"area_manager_qty", ""},
                    {"requested_qty", "9"},
                    {"received_qty", 6}}),
        aLine("b", {{"sent_qty", 2}, {"received_qty", 1}}),
        aLine("c", {{"line_origin_stage", "branch_receipt"}, {"received_qty", 2}}),
        aLine("d", {{"line_origin_stage", "branch_receipt"}, {"received_qty", 1.5}})},
       "2 short (4 units) • 2 extra items",
       {"short", "short", "extra", "extra"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const OrderVariance v = computeOrderVariance({{"lines", c.lines}});
    EXPECT_EQ(varianceSummaryText(v), c.summary);
    EXPECT_EQ(v.hasVariance, c.summary.has_value());
    std::vector<std::string> kinds;
    // Lines that match are kept in v.lines too, so the kinds pair one to one with the input lines,
    // in the same order.
    for (const auto& l : v.lines) kinds.push_back(l["kind"]);
    EXPECT_EQ(kinds, c.kinds);
    EXPECT_EQ(buildVarianceSnapshot(v).has_value(), c.summary.has_value());
  }
}

// One line of each kind: a is over by 25 - 20 = 5, b is extra with 5 and c is short by 10 - 4 = 6,
// so three lines are affected.
TEST(OrderVariance, SnapshotCarriesCountsAndTotals) {
  const OrderVariance v = computeOrderVariance(
      {{"lines",
        {aLine("a", {{"sent_qty", 20}, {"received_qty", 25}}),
         aLine("b", {{"line_origin_stage", "branch_receipt"}, {"received_qty", 5}}),
         aLine("c", {{"sent_qty", 10}, {"received_qty", 4}})}}});
  EXPECT_EQ(v.totals.affectedLines, 3);
  // The whole object is compared, so a key added to or dropped from the snapshot fails here. The
  // dereference needs a snapshot to exist, which the differing lines ensure.
  EXPECT_EQ(*buildVarianceSnapshot(v), json({{"has_variance", true},
                                             {"shortage_lines", 1},
                                             {"overage_lines", 1},
                                             {"extra_lines", 1},
                                             {"shortage_qty", 6.0},
                                             {"overage_qty", 5.0},
                                             {"extra_qty", 5.0},
                                             {"summary_text",
                                              "1 short (6 units) • 1 over (+5 units) • 1 extra "
                                              "item"}}));
  // A null line and a line without quantities both read as 0 instead of throwing.
  EXPECT_EQ(lineSentQty(nullptr), 0);
  EXPECT_EQ(lineReceivedQty(json::object()), 0);
}

TEST(OrderUnavailable, WhoZeroedTheLine) {
  struct Case {
    const char* name;
    json lines;
    // One entry for each unavailable line, in line order.
    std::vector<std::string> markedBy;
    // The pill sums up the whole order and is empty when no line is unavailable.
    std::string pill;
  };
  // The mark goes to whoever first turned a positive quantity into 0. With 5, 0, 0 that is the
  // area manager, as nothing was left for the store manager to remove; with 5, 5, 0 it is the
  // store manager. A missing quantity is not a zero, and a line that starts at 0 and stays there
  // has no mark. The pill names the store manager first even when the area manager's line comes
  // first.
  const Case cases[] = {
      {"zeroed by the area manager and left at 0",
       {aLine("a", {{"requested_qty", 5}, {"area_manager_qty", 0}, {"approved_qty", 0}})},
       {"Area Manager"},
       "By Area Manager"},
      {"kept at 5 by the area manager, zeroed by the store manager",
       {aLine("a", {{"requested_qty", 5}, {"area_manager_qty", 5}, {"approved_qty", 0}})},
       {"Store Manager"},
       "By Store Manager"},
      {"both",
       {aLine("a", {{"requested_qty", 5}, {"area_manager_qty", 0}}),
        aLine("b", {{"requested_qty", 5}, {"area_manager_qty", 5}, {"approved_qty", 0}})},
       {"Area Manager", "Store Manager"},
       "By Store + Area Manager"},
      {"added by the store manager at 0: never unavailable",
       {aLine("a",
              {{"line_origin_stage", "store_manager"}, {"requested_qty", 0}, {"approved_qty", 0}})},
       {},
       ""},
      {"added by the area manager, zeroed by the store manager",
       {aLine("a", {{"line_origin_stage", "area_manager"},
                    {"requested_qty", 0},
                    {"area_manager_qty", 4},
                    {"approved_qty", 0}})},
       {"Store Manager"},
       "By Store Manager"},
      {"not reviewed yet", {aLine("a", {{"requested_qty", 5}})}, {}, ""},
      {"never wanted", {aLine("a", {{"requested_qty", 0}, {"area_manager_qty", 0}})}, {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto lines = unavailableLines({{"lines", c.lines}});
    std::vector<std::string> by;
    for (const auto& l : lines) by.push_back(l.markedBy);
    EXPECT_EQ(by, c.markedBy);
    EXPECT_EQ(unavailablePill(lines), c.pill);
  }
}

// --- banners ---------------------------------------------------------------------------------

TEST(OrderBanners, VarianceBannerListsFiveLinesPerGroupAndTheRest) {
  // Seven short lines exceed the five shown per group, while the single Beans line leaves its
  // group below that limit.
  json lines = json::array();
  for (int i = 1; i <= 7; ++i)
    lines.push_back(aLine("Item " + std::to_string(i), {{"sent_qty", 10}, {"received_qty", 8}}));
  lines.push_back(aLine("Beans", {{"sent_qty", 2}, {"received_qty", 3}, {"unit", "Kg"}}));
  json order = received(lines);
  order["variance_acknowledged_at"] = "2026-04-27T08:00:00Z";
  order["variance_acknowledged_by_email"] = "ops@x.test";
  order["variance_acknowledgement_notes"] = "Counted again";
  // The banner is copied out because the view is a temporary that is gone after this statement; a
  // reference into it would dangle.
  const json b = web::varianceBannerView(order)["variance_banner"];
  // Stops the test here when the banner is null, since the checks below index into it.
  ASSERT_TRUE(b.is_object());
  // Seven lines short by 2 each make 14 units. Comparing the full array also shows that no tile
  // appears for extra items when there are none.
  EXPECT_EQ(b["tiles"], json::parse(R"([
    {"label":"Shortage","tone":"red","lines":"7 lines","qty":"14 units"},
    {"label":"Overage","tone":"amber","lines":"1 line","qty":"1 units"}])"));
  const json& shortGroup = b["groups"][0];
  EXPECT_EQ(shortGroup["title"], "Short on receipt");
  ASSERT_EQ(shortGroup["rows"].size(), 5u);
  EXPECT_EQ(shortGroup["rows"][0], "Item 1 — sent 10 Pcs, received 8 Pcs (\u22122)");
  // 7 lines less the 5 shown leaves 2.
  EXPECT_EQ(shortGroup["more"], "+ 2 more — see items table below");
  EXPECT_EQ(b["groups"][1]["rows"][0], "Beans — sent 2 Kg, received 3 Kg (+1)");
  EXPECT_TRUE(b["groups"][1]["more"].is_null());
  EXPECT_EQ(b["acknowledged"], "Acknowledged by ops@x.test — \"Counted again\"");

  const std::string html =
      web::render("components/orders/variance_banner", web::varianceBannerView(order));
  EXPECT_THAT(html, ::testing::HasSubstr("Receipt variance detected"));
  EXPECT_THAT(html, ::testing::HasSubstr("+ 2 more — see items table below"));
}

TEST(OrderBanners, NothingToSayRendersNothing) {
  const json asSent = received({aLine("a", {{"sent_qty", 3}, {"received_qty", 3}})});
  EXPECT_TRUE(web::varianceBannerView(asSent)["variance_banner"].is_null());
  json notYet = received({aLine("a", {{"sent_qty", 3}, {"received_qty", 1}})});
  // The line is still short by 2, so the missing receipt time alone has to keep the banner away.
  notYet.erase("received_at");
  EXPECT_TRUE(web::varianceBannerView(notYet)["variance_banner"].is_null());
  EXPECT_TRUE(web::unavailableBannerView(asSent)["unavailable_banner"].is_null());
  using ::testing::HasSubstr;
  using ::testing::Not;
  // The templates are rendered with a null banner as well, because they have to leave out the
  // whole section by themselves.
  EXPECT_THAT(web::render("components/orders/variance_banner", web::varianceBannerView(asSent)),
              Not(HasSubstr("<section")));
  EXPECT_THAT(
      web::render("components/orders/unavailable_banner", web::unavailableBannerView(asSent)),
      Not(HasSubstr("<section")));
}

TEST(OrderBanners, UnavailableBannerNamesEachLineAndWhoZeroedIt) {
  // The area manager cut 6 to 0, and the item code given here replaces the default one, so the
  // detail text can be told apart from the name.
  const json one = {{"lines",
                     {aLine("Milk", {{"name_ar", "حليب"},
                                     {"item_code", "MLK"},
                                     {"requested_qty", 6},
                                     {"area_manager_qty", 0}})}}};
  const json b = web::unavailableBannerView(one)["unavailable_banner"];
  EXPECT_EQ(b["heading"], "1 item marked Unavailable");
  EXPECT_EQ(b["pill"], "By Area Manager");
  EXPECT_EQ(b["text"],
            "The following item was requested but will not be sent with this order. Plan a "
            "transfer or re-order in the next cycle.");
  EXPECT_EQ(b["rows"][0], json({{"name", "Milk"},
                                {"name_ar", "حليب"},
                                {"detail", "· MLK · requested 6 Pcs"},
                                {"by", "by Area Manager"}}));
  json two = one;
  // Without a requested quantity the line still counts as unavailable, because 4 became 0 at
  // approval. Its detail then reads "requested 0 Pcs".
  two["lines"].push_back(aLine("Cups", {{"area_manager_qty", 4}, {"approved_qty", 0}}));
  const json b2 = web::unavailableBannerView(two)["unavailable_banner"];
  EXPECT_EQ(b2["heading"], "2 items marked Unavailable");
  EXPECT_THAT(b2["text"].get<std::string>(), ::testing::StartsWith("The following items were"));
  EXPECT_EQ(b2["rows"][1]["detail"], "· Cups · requested 0 Pcs");
}

}  // namespace
}  // namespace harvella
