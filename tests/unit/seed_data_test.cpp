/*
 * Checks the built-in seed tables, 16 branches and two item catalogues, against totals and value
 * sets written out here, then the helpers that turn a row into an item code or a JSON record. The
 * catalogue test is parameterised: each CatalogueShape pairs a pointer to one table with what its
 * rows may contain. The tests share only the constant tables, so their order does not matter. A
 * row added to a table or removed from it needs the totals here changed too.
 */
#include "lib/setup/seed_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>

namespace harvella {
namespace {

using Counts = std::map<std::string, int>;

// True when the text contains at least one letter of the Arabic block.
bool hasArabic(const std::string& s) {
  // U+0600–U+06FF is encoded as 0xD8..0xDB followed by a continuation byte.
  for (size_t i = 0; i + 1 < s.size(); ++i) {
    // Without the cast, a signed char would hold 0xD8 as a negative number and the range test
    // could not match. The loop stops one byte early because a lead byte needs a successor;
    // writing i + 1 < size() also keeps an empty string from wrapping below zero.
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0xD8 && c <= 0xDB) return true;
  }
  return false;
}

std::string lower(std::string s) {
  // The lambda takes unsigned char because std::tolower is undefined for negative values other
  // than EOF, which bytes of non-ASCII text can be where char is signed.
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

TEST(SeedBranches, TypesAndOrderingDaysHaveTheChainsShape) {
  ASSERT_EQ(SEED_BRANCHES.size(), 16u);
  Counts types;
  std::map<size_t, int> byDayCount;
  std::set<int> daysUsed;
  std::set<std::string> codes, names;
  for (const auto& b : SEED_BRANCHES) {
    SCOPED_TRACE(b.code);
    ++types[b.branch_type];
    ++byDayCount[b.allowed_store_order_days.size()];
    codes.insert(b.code);
    names.insert(b.name);
    // Starts empty for each branch, so it catches a day repeated within one branch; daysUsed
    // gathers the days of all branches and cannot show that.
    std::set<int> own;
    for (int d : b.allowed_store_order_days) {
      EXPECT_GE(d, 0);
      EXPECT_LE(d, 6);
      EXPECT_TRUE(own.insert(d).second) << "day " << d << " listed twice";
      daysUsed.insert(d);
    }
  }
  // Whole maps are compared, so a misspelt type fails as an extra key even when the total is still
  // 11 + 2 + 2 + 1 = 16.
  EXPECT_EQ(types,
            (Counts{{"Drive Thru", 11}, {"Mall Branch", 2}, {"Branch", 2}, {"Airport Branch", 1}}));
  // The key is how many days a branch may order on, the value how many branches have that many: 13
  // with one day, and one each with two, three and six.
  EXPECT_EQ(byDayCount, (std::map<size_t, int>{{1, 13}, {2, 1}, {3, 1}, {6, 1}}));
  EXPECT_EQ(daysUsed, (std::set<int>{0, 1, 2, 3, 4, 5, 6}));
  // Seeding skips rows whose code already exists, so codes must be unique.
  EXPECT_EQ(codes.size(), SEED_BRANCHES.size());
  EXPECT_EQ(names.size(), SEED_BRANCHES.size());
}

// What one catalogue must look like. The name becomes the end of the test's name, so it may hold
// only characters GoogleTest accepts there; the counts in perCategory must add up to total, as 56
// + 19 + 4 = 79 does for Store.
struct CatalogueShape {
  const char* name;
  const std::vector<SeedItem>* items;
  size_t total;
  Counts perCategory;
  // Allowed subcategories by category. A row must use one listed under its own category, but a
  // listed one that no row uses goes unnoticed.
  std::map<std::string, std::set<std::string>> subcategories;
  std::set<std::string> units;
};

class SeedItems : public ::testing::TestWithParam<CatalogueShape> {};

TEST_P(SeedItems, RowsMatchTheCatalogueShape) {
  const CatalogueShape& shape = GetParam();
  const auto& items = *shape.items;
  ASSERT_EQ(items.size(), shape.total);
  Counts perCategory;
  for (const auto& it : items) {
    SCOPED_TRACE(it.name_en);
    ++perCategory[it.category];
    EXPECT_FALSE(it.name_en.empty());
    EXPECT_TRUE(hasArabic(it.name_ar));
    // An unknown category has to end the test here, because the next check dereferences the
    // iterator.
    auto allowed = shape.subcategories.find(it.category);
    ASSERT_NE(allowed, shape.subcategories.end());
    EXPECT_TRUE(allowed->second.count(it.subcategory)) << it.subcategory;
    EXPECT_TRUE(shape.units.count(it.unit)) << it.unit;
  }
  EXPECT_EQ(perCategory, shape.perCategory);
}

INSTANTIATE_TEST_SUITE_P(
    SeedCatalogues, SeedItems,
    ::testing::Values(CatalogueShape{"Store",
                                     &SEED_STORE_ITEMS,
                                     79,
                                     {{"General", 56}, {"Beverage", 19}, {"Food", 4}},
                                     {{"General",
                                       {"Packaging - Cups", "Cartoon Supplies", "Plastic Supplies",
                                        "Cleaning Supplies", "Paper Supplies", "Refilling",
                                        "Operating Tools", "Chemical Supplies", "Stationary",
                                        "Small Wares"}},
                                      {"Beverage", {"Bar Material", "Berry Up & Flavor", "Drinks"}},
                                      {"Food", {"Grocery - Spices", "Grocery - Powder"}}},
                                     {"Pcs", "Packet", "Box", "Lit", "Kg", "Roll", "Gallon"}},
                      CatalogueShape{"CentralKitchen",
                                     &SEED_CK_ITEMS,
                                     51,
                                     {{"Bakery & Dessert", 37}, {"Coffee", 14}},
                                     {{"Bakery & Dessert", {"Bakery", "Dessert"}},
                                      {"Coffee", {"Prepared Material"}}},
                                     {"Pcs", "Box", "Box 25 Kg", "Lit", "Packet 5 Pcs"}}),
    [](const ::testing::TestParamInfo<CatalogueShape>& info) { return info.param.name; });

TEST(SeedItemNames, AreUniqueAcrossBothCatalogues) {
  // Seeding skips any row whose lower-cased English name already exists, so a
  // duplicate would silently drop an item.
  std::set<std::string> seen;
  // The set outlives both passes, so a kitchen item is also compared with the store items. Looping
  // over pointers avoids copying the tables.
  for (const auto* list : {&SEED_STORE_ITEMS, &SEED_CK_ITEMS}) {
    for (const auto& it : *list) {
      EXPECT_TRUE(seen.insert(lower(it.name_en)).second) << it.name_en;
    }
  }
}

TEST(SeedItemCode, PrefixesBySourceAndPadsTheOneBasedIndex) {
  struct Case {
    const char* source;
    int index;
    const char* expected;
  };
  const Case cases[] = {
      {"Store", 0, "ST-0001"},
      {"Both", 4, "ST-0005"},
      {"Central Kitchen", 11, "CK-0012"},
      {"Central Kitchen", 9998, "CK-9999"},
      {"Store", 9999, "ST-10000"},
      {"central kitchen", 0, "ST-0001"},  // the source must match exactly
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " " + std::to_string(c.index));
    // The index counts from 0 and the code from 1, so 11 gives 0012. Four digits are a minimum
    // width: index 9999 gives 10000 uncut.
    EXPECT_EQ(buildItemCode(c.source, c.index), c.expected);
  }
}

TEST(SeedRecord, BranchRecordAddsDailyKitchenOrderingAndActive) {
  // Tied to the last row of the table, so a branch appended after the airport one changes what is
  // expected here.
  const nlohmann::json rec = seedBranchRecord(SEED_BRANCHES.back());
  EXPECT_EQ(rec, (nlohmann::json{{"name", "Airport Branch"},
                                 {"code", "AP01"},
                                 {"branch_type", "Airport Branch"},
                                 {"allowed_store_order_days", {0, 1, 2, 3, 4, 6}},
                                 {"can_order_central_kitchen_daily", true},
                                 {"active", true}}));
}

TEST(SeedRecord, ItemRecordCarriesCodeSourceAndActive) {
  const nlohmann::json store = seedItemRecord(SEED_STORE_ITEMS.at(1), "Store", 1);
  EXPECT_EQ(store, (nlohmann::json{{"item_code", "ST-0002"},
                                   {"name_en", "Paper Cup 8oz"},
                                   {"name_ar", "كوب ورقي 8 أونصة"},
                                   {"category", "General"},
                                   {"subcategory", "Packaging - Cups"},
                                   {"unit", "Box"},
                                   {"source_type", "Store"},
                                   {"active", true}}));

  // The number comes from the index passed in, not from the row's place: the first kitchen item
  // with index 11 gets CK-0012.
  const nlohmann::json kitchen = seedItemRecord(SEED_CK_ITEMS.front(), "Central Kitchen", 11);
  EXPECT_EQ(kitchen["item_code"], "CK-0012");
  EXPECT_EQ(kitchen["source_type"], "Central Kitchen");
  EXPECT_EQ(kitchen["name_en"], SEED_CK_ITEMS.front().name_en);
  EXPECT_EQ(kitchen["active"], true);
}

}  // namespace
}  // namespace harvella
