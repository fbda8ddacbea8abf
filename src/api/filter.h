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

// "-created_date" → "created_at DESC"; empty → created_at descending.
std::string compileSort(Engine e, std::string_view table, std::string_view sort);

// The sort string with created_date / updated_date translated.
std::string normalizeSortColumn(std::string_view column);

}  // namespace harvella::api
