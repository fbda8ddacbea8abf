/*
 * Checks the table of entities, with its field lists, index lists and lookups, for the rules that
 * SQL building relies on. isPlainIdentifier is tested first, because later tests use it to judge
 * table and field names. The middle tests walk entityTables() and look up each entry by name, so a
 * new entity is covered without being listed here, apart from the fixed count of 28. The last two
 * pin single lookups, including what unknown names return.
 */
#include "api/entities.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

namespace harvella::api {
namespace {

// Table and column names are spliced into SQL text, so each must be a plain
// lower-case identifier.
bool isPlainIdentifier(std::string_view name) {
  // The empty check must stay first, since front() on an empty view is undefined. A digit or
  // underscore is refused as the first character but allowed later, as in p256dh.
  if (name.empty() || name.front() < 'a' || name.front() > 'z') return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
}

TEST(EntitiesTest, IdentifierCheckRejectsInjectionShapes) {
  EXPECT_TRUE(isPlainIdentifier("status_timeline"));
  EXPECT_TRUE(isPlainIdentifier("p256dh"));
  for (std::string_view bad : {"", "Status", "_x", "1x", "status; drop", "a-b", "a b", "a'b"})
    EXPECT_FALSE(isPlainIdentifier(bad)) << bad;
}

TEST(EntitiesTest, TwentyEightDistinctTablesInEntityOrder) {
  const auto& all = entityTables();
  // Adding or removing an entity means changing this number and the two set sizes below.
  ASSERT_EQ(all.size(), 28u);
  std::set<std::string_view> tables, entities;
  for (const auto& info : all) {
    EXPECT_TRUE(isPlainIdentifier(info.table)) << info.table;
    tables.insert(info.table);
    entities.insert(info.entity);
    // The lookups must agree with the list: the table is recognised, its entity name leads back to
    // it, and it has a field list.
    EXPECT_TRUE(isEntityTable(info.table)) << info.table;
    EXPECT_EQ(tableOfEntity(info.entity), info.table) << info.entity;
    EXPECT_NE(entityFields(info.table), nullptr) << info.table;
  }
  EXPECT_EQ(tables.size(), 28u);
  EXPECT_EQ(entities.size(), 28u);
  // is_sorted also accepts equal neighbours; the set sizes above are what rule out duplicates.
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end(),
                             [](const auto& a, const auto& b) { return a.entity < b.entity; }));
}

TEST(EntitiesTest, EveryFieldIsAPlainUniqueIdentifier) {
  for (const auto& info : entityTables()) {
    const auto* fields = entityFields(info.table);
    // An ASSERT, not an EXPECT, because the pointer is dereferenced next.
    ASSERT_NE(fields, nullptr) << info.table;
    EXPECT_FALSE(fields->empty()) << info.table;
    std::set<std::string_view> seen;
    for (auto f : *fields) {
      EXPECT_TRUE(isPlainIdentifier(f)) << info.table << "." << f;
      // insert reports false in second when the name is already in the set.
      EXPECT_TRUE(seen.insert(f).second) << "duplicate " << info.table << "." << f;
      // The common columns and the read-only aliases are not record fields.
      for (std::string_view common :
           {"id", "created_at", "updated_at", "created_date", "updated_date"})
        EXPECT_NE(f, common) << info.table;
    }
  }
}

TEST(EntitiesTest, IndexedFieldsAreFewDeclaredAndUnique) {
  for (const auto& info : entityTables()) {
    const auto& indexed = indexedFields(info.table);
    const auto* fields = entityFields(info.table);
    ASSERT_NE(fields, nullptr) << info.table;
    // Fewer is fine, and a table may have no indexed fields at all.
    EXPECT_LE(indexed.size(), 6u) << info.table;
    std::set<std::string_view> seen;
    for (auto f : indexed) {
      // An index reads the field out of the document: a common column (id,
      // created_at) is not there, and an undeclared name never is.
      EXPECT_NE(std::find(fields->begin(), fields->end(), f), fields->end())
          << info.table << "." << f;
      EXPECT_TRUE(seen.insert(f).second) << "duplicate " << info.table << "." << f;
    }
  }
}

TEST(EntitiesTest, KnownColumnCases) {
  struct Case {
    std::string_view table, column;
    bool known;
  };
  // id, created_at and updated_at are known although the field lists must not contain them.
  // Matching is exact in case and per table: status is a column of orders but not of items, and
  // even id is unknown for a table that does not exist.
  const Case cases[] = {
      {"orders", "status_timeline", true},
      {"orders", "lines", true},
      {"orders", "status", true},
      {"orders", "id", true},
      {"orders", "created_at", true},
      {"orders", "updated_at", true},
      {"items", "item_code", true},
      {"sales_sku", "sales_sku_code", true},
      {"push_subscriptions", "p256dh", true},
      {"combos", "components", true},
      {"sales", "channel_type", true},
      // Fields of array elements are not columns of the record.
      {"orders", "requested_qty", false},
      {"orders", "by_email", false},
      {"orders", "status; drop", false},
      {"orders", "STATUS", false},
      {"orders", "", false},
      {"items", "status", false},
      {"no_such_table", "id", false},
      {"", "id", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(isKnownColumn(c.table, c.column), c.known) << c.table << "." << c.column;
}

TEST(EntitiesTest, UnknownNamesGiveNothing) {
  EXPECT_EQ(entityFields("no_such_table"), nullptr);
  EXPECT_EQ(entityFields("Orders"), nullptr);
  EXPECT_TRUE(indexedFields("no_such_table").empty());
  // Table and entity names are separate sets: "Order" is refused as a table, and "Orders" is
  // refused as an entity.
  EXPECT_FALSE(isEntityTable("Order"));
  EXPECT_EQ(tableOfEntity("order"), "");
  EXPECT_EQ(tableOfEntity("Orders"), "");
  // The run of capitals becomes one word, sales_sku, so the table name cannot be had by splitting
  // at each capital.
  EXPECT_EQ(tableOfEntity("SalesSKU"), "sales_sku");
  EXPECT_EQ(tableOfEntity("AuditLog"), "audit_log");
}

}  // namespace
}  // namespace harvella::api
