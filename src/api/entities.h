// The record types the data layer serves, their tables and their fields, as
// declared in base/fields.def (code names a field as field::<table>::<name>,
// base/fields.h).
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace harvella::api {

struct EntityInfo {
  std::string_view entity;  // PascalCase record type, e.g. "SalesSKU"
  std::string_view table;   // snake_case table, e.g. "sales_sku"
};

// All 28 record types, in alphabetical order of the entity name.
const std::vector<EntityInfo>& entityTables();

// The table of an entity name, or empty when unknown.
std::string_view tableOfEntity(std::string_view entity);
bool isEntityTable(std::string_view table);

// Every field a record of the table may carry, besides id, created_at and
// updated_at. Filters and sorts may name only these (and the three above).
// Returns nullptr for an unknown table.
const std::vector<std::string_view>* entityFields(std::string_view table);

// Whether a filter or sort may name this column of the table.
bool isKnownColumn(std::string_view table, std::string_view column);

// Fields that carry an index (equality and sort on them is fast).
const std::vector<std::string_view>& indexedFields(std::string_view table);

}  // namespace harvella::api
