/*
 * Builds a catalogue of tables, fields and indexes by expanding base/fields.def with macros, and
 * answers lookups from it. The first lookup runs registry(), whose result stays constant from then
 * on, so callers may keep the references and pointers they get. Its column check decides which
 * names filter.cpp may put into SQL text.
 */
#include "api/entities.h"

#include <algorithm>
#include <unordered_map>

#include "base/fields.h"

namespace harvella::api {
namespace {

// The tables, their fields and indexes are declared in base/fields.def; the
// lists hold the constants of base/fields.h, so an INDEX line naming no FIELD
// of its table does not compile.

constexpr std::string_view kCommonColumns[] = {
#define COMMON(name) field::name,
#include "base/fields.def"
};

struct TableEntry {
  std::vector<std::string_view> fields;
  std::vector<std::string_view> indexed;
};

struct Registry {
  std::vector<EntityInfo> entities;
  std::unordered_map<std::string_view, TableEntry> byTable;
};

const Registry& registry() {
  static const Registry reg = [] {
    Registry r;
// TABLE opens a block that END_TABLE closes, so t and declared belong to one table and the FIELD
// and INDEX lines between fill that entry.
#define TABLE(entity, table)                 \
  {                                          \
    namespace declared = field::table;       \
    r.entities.push_back({#entity, #table}); \
    TableEntry& t = r.byTable[#table];
#define FIELD(name) t.fields.push_back(declared::name);
#define INDEX(name) t.indexed.push_back(declared::name);
#define END_TABLE() }
#include "base/fields.def"
    return r;
  }();
  return reg;
}

const TableEntry* findTable(std::string_view table) {
  const auto& byTable = registry().byTable;
  auto it = byTable.find(table);
  return it == byTable.end() ? nullptr : &it->second;
}

}  // namespace

// The order is that of the TABLE lines in base/fields.def, so alphabetical order has to be kept
// there.
const std::vector<EntityInfo>& entityTables() { return registry().entities; }

std::string_view tableOfEntity(std::string_view entity) {
  for (const auto& info : entityTables())
    if (info.entity == entity) return info.table;
  return {};
}

bool isEntityTable(std::string_view table) { return findTable(table) != nullptr; }

const std::vector<std::string_view>* entityFields(std::string_view table) {
  const TableEntry* t = findTable(table);
  return t ? &t->fields : nullptr;
}

bool isKnownColumn(std::string_view table, std::string_view column) {
  const TableEntry* t = findTable(table);
  if (!t) return false;
  if (std::find(std::begin(kCommonColumns), std::end(kCommonColumns), column) !=
      std::end(kCommonColumns))
    return true;
  return std::find(t->fields.begin(), t->fields.end(), column) != t->fields.end();
}

// An unknown table gives the same empty list as a table without indexes; kNone is static so that
// the reference outlives the call.
const std::vector<std::string_view>& indexedFields(std::string_view table) {
  static const std::vector<std::string_view> kNone;
  const TableEntry* t = findTable(table);
  return t ? t->indexed : kNone;
}

}  // namespace harvella::api
