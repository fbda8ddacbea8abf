// The filter object, sort strings and their translation to SQL. Column names
// are checked against the table's declared fields; every value is bound.
#pragma once
#include <string>
#include <vector>

#include "api/storage.h"

namespace harvella::api {

// Builds the WHERE conditions of a filter object into sql (joined by AND,
// "1=1" when empty) and appends the bound values to params. Throws
// StorageError (code 42703) for an unknown column and (code 22023) for a
// malformed operator value.
std::string compileWhere(Engine e, std::string_view table, const Json& where, Params& params);

// "-created_date" → "created_at DESC"; empty → created_at descending. With
// ignoreCase, document fields sort by their lower-cased text.
std::string compileSort(Engine e, std::string_view table, std::string_view sort,
                        bool ignoreCase = false);

// "(f1 LIKE ? OR f2 LIKE ?)": a case-insensitive "contains" of `text` over the
// fields (LIKE's wildcards in the text match themselves).
std::string compileSearch(Engine e, std::string_view table, const std::vector<std::string>& fields,
                          const std::string& text, Params& params);

// A LIKE pattern for "contains `text`", its wildcards escaped with "\".
std::string containsPattern(const std::string& text);

// "EXISTS (SELECT 1 FROM other WHERE other.field = table.id)", or NOT EXISTS.
std::string compileLinked(Engine e, std::string_view table, std::string_view other,
                          const std::string& field, bool present);

// The sort string with created_date / updated_date translated.
std::string normalizeSortColumn(std::string_view column);

}  // namespace harvella::api
