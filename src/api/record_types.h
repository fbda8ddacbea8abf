// The values that travel to and from the data layer without the operations
// themselves: a list query, a page of rows, a committed change. Headers that
// declare functions taking or returning these include this file; only code
// that runs record operations inside a transaction (Records) includes
// api/records.h.
#pragma once
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace harvella::api {

using Json = nlohmann::json;

// Case-insensitive "contains" over several text fields, joined by OR
// (a name-or-code search box). Empty text: no condition.
struct TextSearch {
  std::vector<std::string> fields{};
  std::string text{};
};

// Rows that have (or, with present = false, have not) a row in another table
// whose `field` holds their id (items linked from a sales SKU).
struct Linked {
  std::string table;
  std::string field;
  bool present = true;
};

struct ListQuery {
  Json where = Json::object();
  std::string sort{};    // "" = -created_at
  int64_t limit = 1000;  // 0 = no limit
  int64_t offset = 0;
  TextSearch search{};
  std::vector<Linked> linked{};
  bool sortIgnoringCase = false;  // text sorts compare lower-cased
  // Page: count at most this many matching rows (0 = all). A search over a
  // long history need not scan it all to say "1000+".
  int64_t countLimit = 0;
  // Array fields the rows leave out, each replaced by its length as
  // "<field>_count" (null when the field is not an array): a list that shows
  // how many lines an order has need not read the lines.
  std::vector<std::string> countInstead{};
};

// One page of a list and the number of rows the whole list has.
struct Page {
  std::vector<Json> rows{};
  int64_t total = 0;
  bool totalIsAtLeast = false;  // the count stopped at ListQuery::countLimit
};

// A committed change, as subscribers see it.
struct ChangeEvent {
  std::string type;  // "insert", "update", "delete"
  std::string table;
  Json newRow;  // null for delete
  Json oldRow;  // null for insert
};

}  // namespace harvella::api
