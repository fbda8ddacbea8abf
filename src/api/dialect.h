// The few places where SQL differs between the engines. Field names passed
// here have been checked against the table's declared fields (see
// entities.h): they match ^[a-z][a-z0-9_]*$ and never come from outside.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "api/storage.h"

namespace harvella::api::dialect {

// A field of the record document as an SQL value that keeps its JSON type
// (equality, ranges, sorting, IN lists). Base columns stay plain columns.
std::string fieldValue(Engine e, std::string_view field);
// The same field as text (LIKE, IS NULL).
std::string fieldText(Engine e, std::string_view field);
// A placeholder for a value compared with fieldValue.
std::string valueParam(Engine e, std::string_view field);
// The bound form of a value compared with fieldValue (booleans, objects).
Json valueBinding(Engine e, std::string_view field, const Json& v);
// Placeholder for a whole document being written, and the select
// expression that reads it back as text.
std::string docParam(Engine e);
std::string docSelect(Engine e);
// The document as text with each of `arrays` (checked column names) replaced
// by its length under "<field>_count".
std::string docSelectCounting(Engine e, const std::vector<std::string>& arrays);
// Case-sensitive and case-insensitive LIKE.
std::string like(Engine e, const std::string& lhs, bool caseInsensitive);
// Pattern binding for like(): SQLite's case-sensitive match uses GLOB.
std::string likePattern(Engine e, const std::string& pattern, bool caseInsensitive);

bool isBaseColumn(std::string_view column);

// The document with the number `field` raised by a bound amount (one "?").
std::string docWithAdded(Engine e, std::string_view field);
// A text expression lower-cased for sorting without regard to case.
std::string lowerText(Engine e, const std::string& expr);

// Conditions on a boolean field of the document of `alias` (a table name or
// alias, "" for the only table): stored exactly as `value`, and anything but
// `value` (missing, null or another type included). "Active unless false"
// reads as boolIsNot(e, "", "active", false).
std::string boolIs(Engine e, std::string_view alias, std::string_view field, bool value);
std::string boolIsNot(Engine e, std::string_view alias, std::string_view field, bool value);
// A text field of `alias`'s document; the same, an empty text when missing
// or null.
std::string fieldTextOf(Engine e, std::string_view alias, std::string_view field);
std::string textOrEmpty(Engine e, std::string_view alias, std::string_view field);

}  // namespace harvella::api::dialect
