// Point-of-sale carts on both engines: one sale, its attribution rows and its
// stock in one unit of work, exactly once whatever the network repeats, and
// nothing written for a cart the catalog does not back.
#include "workflow/pos_sale.h"

#include <gmock/gmock.h>

#include "api/form_keys.h"
#include "api/records.h"
#include "base/errors.h"
#include "fixtures.h"
#include "services/pos_reads.h"
#include "services/stock_verify.h"

namespace harvella::testing {
namespace {

using ::testing::HasSubstr;
using workflow::CreateContext;

// Fixture with a small menu whose prices and stock use are chosen so that totals can be worked out
// by hand. No stock is seeded, so each item starts at zero and what a sale uses appears as a
// negative balance.
class PosSaleTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    if (!ready()) return;
    mall = db().table("branches").create({{"name", "Mall 1"}, {"code", "MAL"}})["id"];
    airport = db().table("branches").create({{"name", "Airport"}, {"code", "AIR"}})["id"];
    milk = anItem("MILK");
    bean = anItem("BEAN");
    cookieItem = anItem("COOKIE");
    // Latte takes 200 of milk and tea 50 of the same item, so a cart with both shows whether use
    // is added up across lines.
    latte = aSku("POS-LATTE", "simple_direct",
                 {{"linked_item_id", milk}, {"deduction_qty_in_base_unit", 200}});
    tea = aSku("POS-TEA", "simple_direct",
               {{"linked_item_id", milk}, {"deduction_qty_in_base_unit", 50}});
    cookie = aSku("POS-COOKIE", "simple_direct",
                  {{"linked_item_id", cookieItem}, {"deduction_qty_in_base_unit", 1}});
    shot = aSku("POS-SHOT", "modifier_paid",
                {{"linked_item_id", bean}, {"deduction_qty_in_base_unit", 18}});
    // The combo has no stock item of its own; what it consumes comes from the components and picks
    // defined next.
    combo = aSku("POS-CMB", "combo_bundle");
    // The cookie is fixed, and exactly one drink is picked from latte and tea. Latte is the
    // default while the test cart picks tea, so falling back to the default would show in the milk
    // balance.
    db().table("combo_definitions")
        .create({{"sales_sku_id", combo},
                 {"sales_sku_code", "POS-CMB"},
                 {"fixed_components", {{{"component_sales_sku_id", cookie}, {"quantity", 1}}}},
                 {"configurable_groups",
                  {{{"group_id", "drink"},
                    {"name_en", "Pick a drink"},
                    {"min_selections", 1},
                    {"max_selections", 1},
                    {"allowed_sales_sku_ids", {latte, tea}},
                    {"default_sales_sku_id", latte}}}}});
    extras = db().table("modifier_groups")
                 .create({{"group_code", "MOD-EXTRA"},
                          {"name_en", "Extras"},
                          {"default_min_selections", 0},
                          {"default_max_selections", 2}})["id"];
    // The option points at a SKU of its own, which gives the extra shot a price and a stock use of
    // 18 beans.
    shotOption = db().table("modifier_options")
                     .create({{"modifier_group_id", extras},
                              {"modifier_group_code", "MOD-EXTRA"},
                              {"option_code", "SHOT"},
                              {"name_en", "Extra shot"},
                              {"option_type", "paid_addon"},
                              {"linked_sales_sku_id", shot},
                              {"active", true},
                              {"display_order", 0}})["id"];
    // Tea gets no extras here, which lets the refusal test attach them to it as required.
    attach(latte, false);
    attach(combo, false);
    price(latte, 15);
    price(tea, 12);
    price(cookie, 8);
    price(combo, 25);
    price(shot, 3);
    // Set here because the branch id exists only after the insert above, while the user is built
    // along with the fixture. The airport is left out on purpose.
    staff["assigned_branch_ids"] = {mall};
  }
  std::string anItem(const std::string& code) {
    return items().create({{"item_code", code}, {"name_en", code}, {"unit", "g"}})["id"];
  }
  std::string aSku(const std::string& code, const std::string& type, Json extra = Json::object()) {
    Json row = {{"sales_sku_code", code},
                {"name_en", code},
                {"sku_type", type},
                {"sales_unit", "Cup"},
                {"active", true}};
    row.update(extra);
    return db().table("sales_sku").create(row)["id"];
  }
  // The limits are stored as null, leaving the group's own range of 0 to 2 in charge; the required
  // flag raises the minimum to one.
  std::string attach(const std::string& sku, bool required) {
    return db()
        .table("modifier_assignments")
        .create({{"parent_type", "sales_sku"},
                 {"parent_id", sku},
                 {"modifier_group_id", extras},
                 {"required", required},
                 {"min_selections", nullptr},
                 {"max_selections", nullptr},
                 {"display_order", 0},
                 {"active", true}})["id"];
  }
  // Without a branch the row is stored with a null one and serves as the general price; a row
  // naming a branch takes precedence there.
  void price(const std::string& sku, double p, const std::string& branch = "", bool active = true) {
    db().table("channel_prices")
        .create({{"sales_sku_id", sku},
                 {"channel_type", "Branch"},
                 {"branch_id", branch.empty() ? Json(nullptr) : Json(branch)},
                 {"price", p},
                 {"currency", "SAR"},
                 {"active", active}});
  }
  // A combo with a drink pick and an extra shot, and a latte with two shots.
  sales::PostedCart aCart(const std::string& branch = "", double comboPrice = 25,
                          const std::string& pick = "") {
    // Blank arguments mean the mall and a tea pick, and the default prices match the catalog, so
    // the plain cart is accepted and a test can spoil one value at a time.
    Json payload = {{"branch_id", branch.empty() ? mall : branch},
                    {"channel_type", "Branch"},
                    {"period_start", "2026-04-26"},
                    {"period_end", "2026-04-26"},
                    {"reference_number", "SAL-20260426-00042"},
                    {"lines",
                     {{{"parent_sku_id", combo},
                       {"parent_price", comboPrice},
                       {"quantity", 2},
                       {"chosen_groups", {{"drink", {pick.empty() ? tea : pick}}}},
                       {"chosen_modifiers", {{{"option_id", shotOption}, {"price", 3}}}}},
                      {{"parent_sku_id", latte}, {"parent_price", 15}, {"quantity", 1}}}}};
    return sales::postedCartFromJson(payload);
  }
  // Rings the cart up as the cashier; calls with the same key count as the same sale.
  workflow::PosSaleResult ring(const sales::PostedCart& cart, const std::string& key = "") {
    return workflow::recordSaleWithAttribution({db(), staff, key}, cart);
  }
  // Reads the mall's balance alone. An item that has not moved there has no row yet and counts as
  // zero.
  double onHand(const std::string& item) {
    auto rows = db().table("branch_stock").filter({{"branch_id", mall}, {"item_id", item}});
    return rows.empty() ? 0 : rows[0]["current_stock"].get<double>();
  }
  size_t count(const std::string& table) { return db().table(table).list("-created_at", 0).size(); }

  Json staff = aUser("branch_staff", Json::array(), "cashier@x.sa");
  std::string mall, airport, milk, bean, cookieItem, latte, tea, cookie, shot, combo, extras,
      shotOption;
};

TEST_P(PosSaleTest, ACartWritesItsSaleAttributionsAndStockInOneGo) {
  if (!ready()) return;
  const auto done = ring(aCart());
  EXPECT_FALSE(done.repeated);
  EXPECT_EQ(done.answer["ok"], true);
  // Combo × 2: cookie, tea, shot; latte × 1: direct.
  EXPECT_EQ(done.answer["attribution_count"], 4);
  EXPECT_EQ(done.answer["total_revenue"], (25 + 3) * 2 + 15);
  const std::string ref = done.sale["reference_number"];
  EXPECT_THAT(ref, ::testing::MatchesRegex("SAL-[0-9]{8}-001"));  // the counter's, not the post's
  EXPECT_EQ(done.sale["entry_mode"], "Daily");
  EXPECT_EQ(done.sale["lines"].size(), 2u);

  const auto rows = db().table("sale_attributions").filter({{"sale_id", done.sale["id"]}});
  ASSERT_EQ(rows.size(), 4u);
  double revenue = 0;
  for (const auto& row : rows) revenue += row["revenue"].get<double>();
  // The rows must share out the whole sale, (25 + 3) × 2 + 15 = 71, with nothing lost or counted
  // twice when the combo price is split.
  EXPECT_DOUBLE_EQ(revenue, 71);
  // Stock may go below zero: the sale happened.
  EXPECT_EQ(onHand(milk), -(2 * 50 + 200));
  EXPECT_EQ(onHand(cookieItem), -2);
  EXPECT_EQ(onHand(bean), -36);
  const auto ledger = db().table("stock_ledger").filter({{"reference_number", ref}});
  // Four attributions but three movements, since tea and latte both draw on milk and are merged
  // into one entry of 300.
  EXPECT_EQ(ledger.size(), 3u);  // one movement per item
  EXPECT_TRUE(stock::verifyStock(db()).clean());
}

TEST_P(PosSaleTest, TheSameCartKeyPostedTwiceOrAtOnceRecordsOneSale) {
  if (!ready()) return;
  const std::string key = api::newFormKey();
  const auto first = ring(aCart(), key);
  const auto again = ring(aCart(), key);
  EXPECT_TRUE(again.repeated);
  EXPECT_EQ(again.answer, first.answer);  // ok true, the first result
  EXPECT_EQ(again.sale["id"], first.sale["id"]);

  // A fresh key, so this is a second sale. Four threads post it at once and each must be told it
  // succeeded, though only one writes.
  const std::string other = api::newFormKey();
  std::atomic<int> ok{0};
  onThreads(4, [&](int) {
    if (ring(aCart(), other).answer["ok"] == true) ++ok;
  });
  EXPECT_EQ(ok.load(), 4);
  EXPECT_EQ(count("sales"), 2u);
  // Two sales with four rows each; a repeat that got through would add four more and another 36
  // beans.
  EXPECT_EQ(count("sale_attributions"), 8u);
  EXPECT_EQ(onHand(bean), -36 * 2);
}

TEST_P(PosSaleTest, ARefusedCartWritesNothing) {
  if (!ready()) return;
  // Each cart breaks one rule: a combo price of 1 where the catalog says 25, a cookie where only
  // latte or tea is offered, a branch the cashier is not assigned to, and a missing required
  // extra. The calls are stored and run later in the loop.
  const std::vector<std::pair<std::string, std::function<void()>>> refused = {
      {"Prices changed — review the cart", [&] { ring(aCart("", 1)); }},
      {"does not offer that choice", [&] { ring(aCart("", 25, cookie)); }},
      {"Choose one of your active branches", [&] { ring(aCart(airport)); }},
      {"Pick at least 1",
       [&] {
         // The assignment stays for the rest of the test, so this case comes last; the first cart
         // also contains tea.
         attach(tea, true);  // required: one extra at least
         sales::PostedCart cart = aCart();
         cart.lines[1].parent_sku_id = tea;
         // Tea's real price, so the cart is refused for the missing extra and not for a changed
         // price.
         cart.lines[1].parent_price = 12;
         ring(cart);
       }},
  };
  for (const auto& [message, call] : refused) {
    SCOPED_TRACE(message);
    // The message is checked along with the type, because a cart refused for some other reason
    // would also throw a user error.
    EXPECT_THAT(call, ::testing::ThrowsMessage<UserError>(HasSubstr(message)));
  }
  EXPECT_THROW(workflow::recordSaleWithAttribution({db(), aUser("driver"), ""}, aCart()),
               ForbiddenError);
  // Checked once after the five refusals, so a partial write by one of them would show.
  EXPECT_EQ(count("sales"), 0u);
  EXPECT_EQ(count("sale_attributions"), 0u);
  EXPECT_EQ(count("stock_ledger"), 0u);
}

TEST_P(PosSaleTest, FiftyCartsAtOnceOnTheSameItemsKeepTheLedgerTrue) {
  if (!ready()) return;
  // Each cart has its own key, so none is taken for a repeat and all fifty compete for the same
  // stock rows.
  onThreads(50, [&](int) { ring(aCart(), api::newFormKey()); });
  EXPECT_EQ(count("sales"), 50u);
  EXPECT_EQ(count("sale_attributions"), 200u);
  // One cart uses 2 × 50 + 200 = 300 of milk. An update lost between threads would leave the
  // balance nearer to zero than 15,000 below it.
  EXPECT_EQ(onHand(milk), -300 * 50);
  EXPECT_EQ(onHand(bean), -36 * 50);
  EXPECT_TRUE(stock::verifyStock(db()).clean());
  std::set<std::string> refs;
  for (const auto& s : db().table("sales").list("-created_at", 0))
    refs.insert(s["reference_number"].get<std::string>());
  // A set drops duplicates, so fifty entries mean that no two sales drew the same number from the
  // counter.
  EXPECT_EQ(refs.size(), 50u);
}

TEST_P(PosSaleTest, ThePickerPricesABranchItsOwnWayAndIgnoresInactiveRows) {
  if (!ready()) return;
  price(latte, 17, mall);
  // If inactive rows counted, this one would beat the general price of 12, being the mall's own.
  price(tea, 99, mall, false);  // inactive: ignored
  // Maps each SKU the picker offers to its price. The price is optional, so a SKU that is listed
  // without one differs from a SKU that is not listed.
  auto picker = [&](const std::string& branch) {
    std::map<std::string, std::optional<double>> out;
    db().readOnly("pos.picker", [&](api::Records& r) {
      for (const auto& s : sales::readPickerSkus(r, "Branch", branch)) out[s.id] = s.price;
      return 0;
    });
    return out;
  };
  const auto atMall = picker(mall), atAirport = picker(airport);
  EXPECT_EQ(atMall.at(latte), 17);
  EXPECT_EQ(atAirport.at(latte), 15);
  EXPECT_EQ(atMall.at(tea), 12);
  EXPECT_FALSE(atMall.contains(shot));  // add-ons are not rung up on their own
  EXPECT_TRUE(atMall.contains(combo));
  // The cart is priced the same way: 17 at the mall.
  sales::PostedCart cart = aCart();
  // 15 is still right at the airport, but the mall's own price is now 17, so the cart is refused
  // there.
  cart.lines[1].parent_price = 15;
  EXPECT_THROW(ring(cart), UserError);
  cart.lines[1].parent_price = 17;
  // The combo part is unchanged at (25 + 3) × 2 = 56; only the latte line moves, from 15 to 17.
  EXPECT_EQ(ring(cart).answer["total_revenue"], 56 + 17);
}

HARVELLA_BOTH_ENGINES(PosSaleTest);

}  // namespace
}  // namespace harvella::testing
