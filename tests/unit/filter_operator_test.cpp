// One operator per column: the first the object holds in the documented
// order ($in, $nin, $ne, $gt, $gte, $lt, $lte, $like, $ilike, $exists), never
// the order the object happens to keep its keys in. Each pair below is one
// whose winner differs between the documented order and the keys' (sorted)
// order, so a rule decided by key order returns other rows.
#include <gtest/gtest.h>

#include <set>

#include "sqlite_fixture.h"

namespace harvella::testing {
namespace {

using api::Json;

class FilterOperatorTest : public SqliteDbTest {
 protected:
  void SetUp() override {
    SqliteDbTest::SetUp();
    const Json rows[] = {
        {{"item_code", "I1"}, {"name_en", "Apple"}, {"cost_per_base_unit", 1}},
        {{"item_code", "I2"}, {"name_en", "apricot"}, {"cost_per_base_unit", 2}},
        {{"item_code", "I3"}, {"name_en", "Banana"}, {"cost_per_base_unit", 3}, {"category", "F"}},
        {{"item_code", "I4"}, {"name_en", "Cherry"}, {"cost_per_base_unit", 4}},
        {{"item_code", "I5"}, {"name_en", "date"}, {"cost_per_base_unit", 5}, {"category", "F"}},
    };
    for (const auto& r : rows) db_->table("items").create(r);
  }
  std::set<std::string> codes(const Json& where) {
    std::set<std::string> out;
    for (const auto& r : db_->table("items").filter(where)) out.insert(r.value("item_code", "?"));
    return out;
  }
};

TEST_F(FilterOperatorTest, TheDocumentedOrderDecidesNotTheKeys) {
  struct Case {
    const char* winner;
    Json where;
    std::set<std::string> expected;
  };
  const Case cases[] = {
      {"$in over $exists",
       {{"cost_per_base_unit", {{"$exists", true}, {"$in", {1, 2}}}}},
       {"I1", "I2"}},
      {"$nin over $gte",
       {{"cost_per_base_unit", {{"$gte", 4}, {"$nin", {1}}}}},
       {"I2", "I3", "I4", "I5"}},
      {"$ne over $gt",
       {{"cost_per_base_unit", {{"$gt", 3}, {"$ne", 3}}}},
       {"I1", "I2", "I4", "I5"}},
      {"$in over $gt", {{"cost_per_base_unit", {{"$gt", 1}, {"$in", {1}}}}}, {"I1"}},
      {"$gt over $exists (absent field)",
       {{"category", {{"$exists", false}, {"$gt", "A"}}}},
       {"I3", "I5"}},
      {"$lte over $like", {{"name_en", {{"$like", "%a%"}, {"$lte", "B"}}}}, {"I1"}},
      {"$like over $ilike", {{"name_en", {{"$ilike", "a%"}, {"$like", "A%"}}}}, {"I1"}},
      {"$in wins among all ten",
       {{"cost_per_base_unit",
         {{"$exists", false},
          {"$gt", 9},
          {"$gte", 9},
          {"$ilike", "x"},
          {"$in", {5}},
          {"$like", "x"},
          {"$lt", 0},
          {"$lte", 0},
          {"$ne", 5},
          {"$nin", {5}}}}},
       {"I5"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.winner);
    EXPECT_EQ(codes(c.where), c.expected) << c.where.dump();
  }
}

}  // namespace
}  // namespace harvella::testing
