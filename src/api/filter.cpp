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
        if (arg.empty()) return o == "$in" ? "1=0" : txt + " IS NOT NULL";
        return lhs + (o == "$in" ? " IN (" : " NOT IN (") + inList(e, col, arg, params) + ")";
      }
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
  if (column == "created_date") return "created_at";
  if (column == "updated_date") return "updated_at";
  return std::string(column);
}

std::string compileWhere(Engine e, std::string_view table, const Json& where, Params& params) {
  std::string sql;
  if (where.is_object()) {
    for (auto it = where.begin(); it != where.end(); ++it) {
      if (it.value().is_discarded()) continue;  // "undefined": ignored
      std::string col = it.key();
      checkColumn(table, col);
      if (!sql.empty()) sql += " AND ";
      sql += "(" + condition(e, col, it.value(), params) + ")";
    }
  } else if (!where.is_null()) {
    throw StorageError("filter must be an object", kInvalidInput);
  }
  return sql.empty() ? "1=1" : sql;
}

std::string compileSort(Engine e, std::string_view table, std::string_view sort) {
  bool desc = false;
  if (!sort.empty() && sort.front() == '-') {
    desc = true;
    sort.remove_prefix(1);
  } else if (!sort.empty() && sort.front() == '+') {
    sort.remove_prefix(1);
  }
  if (sort.empty()) return "created_at DESC";
  std::string col = normalizeSortColumn(sort);
  checkColumn(table, col);
  if (dialect::isBaseColumn(col)) return col + (desc ? " DESC" : " ASC");
  return dialect::fieldValue(e, col) + (desc ? " DESC NULLS FIRST" : " ASC NULLS LAST");
}

}  // namespace harvella::api
