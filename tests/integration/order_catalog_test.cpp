// The new-order catalog read in SQL on both engines: exactly the active
// items of the order's source, the search on names, code and subcategory,
// the category chip, one page shown and the whole count beside it.
#include "services/order_catalog.h"

#include <gmock/gmock.h>

#include "fixtures.h"

namespace harvella::testing {
namespace {

using api::Records;
namespace ord = ::harvella::orders;

// Fixture with seven items, most of them differing from the defaults in a trait that the catalog
// filters, sorts or searches on. read() asks for the Store catalog inside a read-only transaction,
// and codes() reduces a page to its item codes in the order shown.
class OrderCatalogTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    if (!ready()) return;
    // The changes override the defaults. "active" is not among the defaults, and items without it
    // are still listed, as is ST-8 with the text "yes"; of these rows only the explicit false
    // hides one.
    auto add = [&](const std::string& code, const std::string& name, Json changes) {
      Json item = {{"item_code", code}, {"name_en", name},       {"name_ar", "عربي"},
                   {"unit", "Pcs"},     {"category", "General"}, {"source_type", "Store"}};
      item.update(changes);
      items().create(item);
    };
    add("ST-0042", "Oat Milk",
        {{"subcategory", "Bar Material"}, {"name_ar", "حليب الشوفان"}, {"category", "Dairy"}});
    add("ST-1", "cookie Box", Json::object());
    add("ST-5", "Old Cup", {{"active", false}, {"category", "Packaging"}});
    add("CK-6", "Croissant", {{"source_type", "Central Kitchen"}, {"category", "Bakery"}});
    add("ST-7", "Napkins", {{"source_type", "Both"}, {"category", "Packaging"}});
    add("ST-8", "Beans", {{"category", "Coffee"}, {"active", "yes"}});
    add("ST-9", "Ice", {{"category", " "}});
  }
  // The default of 60 is far above the seven seeded rows, so only a test that passes its own
  // figure sees a cut page.
  ord::OrderCatalogPage read(const std::string& q, const std::string& category = {},
                             int64_t shown = 60) {
    return db().readOnly("catalog", [&](Records& r) {
      return ord::readOrderCatalog(
          r, {.sourceType = "Store", .q = q, .category = category, .shown = shown});
    });
  }
  static std::vector<std::string> codes(const ord::OrderCatalogPage& p) {
    std::vector<std::string> out;
    for (const auto& i : p.items) out.push_back(i["item_code"]);
    return out;
  }
};

TEST_P(OrderCatalogTest, TheActiveItemsOfExactlyTheSourceByNameWithoutCase) {
  if (!ready()) return;
  const auto all = read("");
  // By name this is Beans, cookie Box, Ice, Oat Milk; a case-sensitive sort would put "cookie"
  // last. Napkins are missing because a source of "Both" is not exactly "Store".
  EXPECT_EQ(codes(all), (std::vector<std::string>{"ST-8", "ST-1", "ST-9", "ST-0042"}));
  EXPECT_EQ(all.matching, 4);
  EXPECT_THAT(all.categories, ::testing::IsSupersetOf({"Coffee", "Dairy", "General"}));
  EXPECT_THAT(all.categories, ::testing::Not(::testing::Contains("Bakery")));
  EXPECT_EQ(codes(read("", "Dairy")), (std::vector<std::string>{"ST-0042"}));
}

TEST_P(OrderCatalogTest, SearchMatchesNameCodeAndSubcategoryWithoutCaseAndArabicAsTyped) {
  if (!ready()) return;
  struct Case {
    const char* typed;
    bool match;
  };
  // The category "Dairy" is not searched. In "st_0042" the underscore must be taken literally: as
  // a LIKE wildcard it would match the hyphen of ST-0042.
  const Case cases[] = {{"  OAT ", true},  {"st-004", true}, {"bar mat", true}, {"حليب", true},
                        {"almond", false}, {"Dairy", false}, {"50%", false},    {"st_0042", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    const auto found = codes(read(c.typed));
    EXPECT_EQ(std::count(found.begin(), found.end(), "ST-0042"), c.match ? 1 : 0);
  }
}

TEST_P(OrderCatalogTest, OnePageShownAndEveryMatchCounted) {
  if (!ready()) return;
  const auto page = read("", "", 2);
  EXPECT_EQ(page.items.size(), 2u);
  EXPECT_EQ(page.matching, 4);
}

HARVELLA_BOTH_ENGINES(OrderCatalogTest);

}  // namespace
}  // namespace harvella::testing
