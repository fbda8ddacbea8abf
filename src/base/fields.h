// The names of record fields as constants the compiler checks:
// field::orders::status is "status", and a misspelt name does not compile.
// They come from base/fields.def, the declaration the data layer's field
// lists are built from too. Each is a character array, so it goes wherever a
// string literal goes: textField(order, field::orders::status), a filter
// {{field::orders::branch_id, id}}, a patch, doc[field::items::item_code].
//
// field::id, field::created_at and field::updated_at are the columns every
// table has; each table's namespace names them too (field::orders::id).
#pragma once

namespace harvella::field {

namespace common {
#define COMMON(name) inline constexpr char name[] = #name;
#include "base/fields.def"
}  // namespace common

using namespace common;

#define ALIAS(name, column) inline constexpr char name[] = #name;
#define TABLE(entity, table) \
  namespace table {          \
  using namespace ::harvella::field::common;
#define FIELD(name) inline constexpr char name[] = #name;
#define END_TABLE() }
#include "base/fields.def"

}  // namespace harvella::field
