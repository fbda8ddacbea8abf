/*
 * Turns JSON filters, search text and sort names into SQL plus a list of bound values. Column
 * names go into the SQL text itself, so they are first checked against the table's known columns;
 * values travel through params. Each piece pushes its values in the order its placeholders are
 * written, and a new case must keep to that, or values land on the wrong placeholder. What differs
 * between engines is left to dialect.
 */
#include "api/filter.h"

#include "api/dialect.h"
#include "api/entities.h"
#include "api/errors.h"

namespace harvella::api {
namespace {

const char* const kOperators[] = {"$in",  "$nin",  "$ne",    "$gt",    "$gte",
                                  "$lt",  "$lte",  "$like",  "$ilike", "$exists"};

void checkColumn(std::string_view table, const std::string& column) {
  if (!isKnownColumn(table, column))
    throw StorageError("column " + std::string(table) + "." + column + " does not exist",
                       kUndefinedColumn);
}

// Adds one placeholder and one value per element, so a list of three gives three of each. The
// caller handles the empty list.
std::string inList(Engine e, const std::string& col, const Json& list, Params& params) {
  std::string sql;
  for (const auto& v : list) {
    if (!sql.empty()) sql += ",";
    sql += dialect::valueParam(e, col);
    params.push_back(dialect::valueBinding(e, col, v));
  }
  return sql;
}

std::string condition(Engine e, const std::string& col, const Json& value, Params& params) {
  const std::string lhs = dialect::fieldValue(e, col);
  const std::string txt = dialect::fieldText(e, col);
  if (value.is_null()) return txt + " IS NULL";
  if (value.is_object()) {
    for (const char* op : kOperators) {
      auto it = value.find(op);
      if (it == value.end()) continue;
      const Json& arg = *it;
      const std::string o = op;
      if (o == "$in" || o == "$nin") {
        if (!arg.is_array())
          throw StorageError(o + " on " + col + " expects a list", kInvalidInput);
        // An empty IN list is not portable SQL. No row is in an empty list; for $nin, rows without
        // the field stay out, as NOT IN on a NULL leaves them out for longer lists.
        if (arg.empty()) return o == "$in" ? "1=0" : txt + " IS NOT NULL";
        return lhs + (o == "$in" ? " IN (" : " NOT IN (") + inList(e, col, arg, params) + ")";
      }
      // Only a literal false asks for missing fields; true, 0, null or text all mean present.
      if (o == "$exists") return txt + (arg.is_boolean() && !arg.get<bool>() ? " IS NULL" : " IS NOT NULL");
      if (o == "$like" || o == "$ilike") {
        if (!arg.is_string())
          throw StorageError(o + " on " + col + " expects a text pattern", kInvalidInput);
        const bool ci = o == "$ilike";
        params.push_back(dialect::likePattern(e, arg.get<std::string>(), ci));
        return dialect::like(e, txt, ci);
      }
      static const std::map<std::string, std::string> cmp = {
          {"$ne", "<>"}, {"$gt", ">"}, {"$gte", ">="}, {"$lt", "<"}, {"$lte", "<="}};
      // In SQL a comparison with NULL is never true, so null is handled apart: $ne null means the
      // field is set, the others match nothing.
      if (arg.is_null())
        return o == "$ne" ? txt + " IS NOT NULL" : std::string("1=0");
      params.push_back(dialect::valueBinding(e, col, arg));
      return lhs + " " + cmp.at(o) + " " + dialect::valueParam(e, col);
    }
  }
  // Plain value, array or an object without operators: equality (JSON
  // equality for objects and arrays).
  params.push_back(dialect::valueBinding(e, col, value));
  return lhs + " = " + dialect::valueParam(e, col);
}

}  // namespace

std::string normalizeSortColumn(std::string_view column) {
  // The aliases of base/fields.def.
#define ALIAS(alias, base) \
  if (column == #alias) return #base;
#include "base/fields.def"
  return std::string(column);
}

std::string compileWhere(Engine e, std::string_view table, const Json& where, Params& params) {
  std::string sql;
  if (where.is_object()) {
    for (auto it = where.begin(); it != where.end(); ++it) {
      if (it.value().is_discarded()) continue;  // "undefined": ignored
      std::string col = it.key();
      if (col == "$or" || col == "$and") {
        // A list of filter objects, any (or all) of which must hold.
        if (!it.value().is_array() || it.value().empty())
          throw StorageError(col + " expects a list of filters", kInvalidInput);
        std::string group;
        for (const auto& part : it.value()) {
          if (!part.is_object()) throw StorageError(col + " expects filters", kInvalidInput);
          // With conditions A and B, $or gives "(((A)) OR ((B)))": the outer brackets keep the OR
          // from mixing with the ANDs around it.
          if (!group.empty()) group += col == "$or" ? " OR " : " AND ";
          group += "(" + compileWhere(e, table, part, params) + ")";
        }
        if (!sql.empty()) sql += " AND ";
        sql += "(" + group + ")";
        continue;
      }
      if (col == "$not") {
        // Rows for which the filter does not hold, missing fields included.
        if (!it.value().is_object()) throw StorageError("$not expects a filter", kInvalidInput);
        if (!sql.empty()) sql += " AND ";
        // When the inner filter is NULL for a row, CASE goes to ELSE and keeps the row; NOT would
        // give NULL and drop it.
        sql += "(CASE WHEN (" + compileWhere(e, table, it.value(), params) +
               ") THEN FALSE ELSE TRUE END)";
        continue;
      }
      checkColumn(table, col);
      if (!sql.empty()) sql += " AND ";
      sql += "(" + condition(e, col, it.value(), params) + ")";
    }
  } else if (!where.is_null()) {
    // A null filter is accepted and means no restriction, like an empty object; a list or plain
    // value is refused.
    throw StorageError("filter must be an object", kInvalidInput);
  }
  return sql.empty() ? "1=1" : sql;
}

std::string containsPattern(const std::string& text) {
  std::string pattern = "%";
  for (char c : text) {
    // Wildcards and the backslash itself are escaped so they match as text: "5%" becomes "%5\%%".
    if (c == '%' || c == '_' || c == '\\') pattern += '\\';
    pattern += c;
  }
  return pattern + '%';
}

std::string compileSearch(Engine e, std::string_view table, const std::vector<std::string>& fields,
                          const std::string& text, Params& params) {
  const std::string pattern = containsPattern(text);
  std::string sql;
  for (const auto& f : fields) {
    checkColumn(table, f);
    if (!sql.empty()) sql += " OR ";
    sql += dialect::like(e, dialect::fieldText(e, f), true);
    params.push_back(dialect::likePattern(e, pattern, true));
  }
  // No fields means no restriction, rather than no match.
  return sql.empty() ? "1=1" : "(" + sql + ")";
}

std::string compileLinked(Engine e, std::string_view table, std::string_view other,
                          const std::string& field, bool present) {
  // The name is put into the SQL text as a table, so it has to be a known one.
  if (!isEntityTable(other))
    throw StorageError("relation " + std::string(other) + " does not exist", "42P01");
  checkColumn(other, field);
  const std::string o(other);
  // For a field that is not a base column, the first "doc" in this text gets the lk prefix;
  // without one, replace would throw. A base column stays bare and binds to the inner table.
  std::string lhs = dialect::fieldText(e, field);
  // The other table's document column, not ours.
  if (!dialect::isBaseColumn(field)) lhs.replace(lhs.find("doc"), 3, "lk.doc");
  return std::string(present ? "" : "NOT ") + "EXISTS (SELECT 1 FROM " + o + " lk WHERE " + lhs +
         " = " + std::string(table) + ".id)";
}

std::string compileSort(Engine e, std::string_view table, std::string_view sort,
                        bool ignoreCase) {
  bool desc = false;
  if (!sort.empty() && sort.front() == '-') {
    desc = true;
    sort.remove_prefix(1);
  } else if (!sort.empty() && sort.front() == '+') {
    sort.remove_prefix(1);
  }
  // A lone "-" or "+" ends here too, since the sign is already stripped.
  if (sort.empty()) return "created_at DESC";
  std::string col = normalizeSortColumn(sort);
  checkColumn(table, col);
  if (dialect::isBaseColumn(col)) return col + (desc ? " DESC" : " ASC");
  const std::string expr = ignoreCase ? dialect::lowerText(e, dialect::fieldText(e, col))
                                      : dialect::fieldValue(e, col);
  // NULL counts as the largest value both ways, so descending reverses ascending. The defaults of
  // PostgreSQL and SQLite differ, so without these clauses the order would depend on the engine.
  return expr + (desc ? " DESC NULLS FIRST" : " ASC NULLS LAST");
}

}  // namespace harvella::api
