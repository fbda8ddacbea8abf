/*
 * Builds SQL fragments and bound values for SQLite and Postgres, for tables that keep record
 * fields in a JSON column, doc, beside plain base columns. The pieces work in pairs: fieldValue
 * with valueParam and valueBinding, like with likePattern. Both halves need the same engine and
 * the same field or case flag, or the bound value no longer fits the SQL. Field names are pasted
 * in unescaped, so they must be checked before they get here.
 */
#include "api/dialect.h"

namespace harvella::api::dialect {

// The included list expands to one comparison per COMMON entry, so a column added there is
// recognised here too.
bool isBaseColumn(std::string_view c) {
  // The common columns of base/fields.def.
#define COMMON(name) \
  if (c == #name) return true;
#include "base/fields.def"
  return false;
}

std::string fieldValue(Engine e, std::string_view f) {
  if (isBaseColumn(f)) return std::string(f);
  if (e == Engine::Sqlite) return "json_extract(doc,'$." + std::string(f) + "')";
  return "(doc->'" + std::string(f) + "')";
}

std::string fieldText(Engine e, std::string_view f) {
  // In SQLite json_extract already yields a JSON string as plain text. Postgres needs ->>, because
  // -> would keep the value as jsonb, quotes included.
  if (isBaseColumn(f) || e == Engine::Sqlite) return fieldValue(e, f);
  return "(doc->>'" + std::string(f) + "')";
}

std::string valueParam(Engine e, std::string_view f) {
  if (isBaseColumn(f)) return "?";
  return e == Engine::Postgres ? "?::jsonb" : "?";
}

Json valueBinding(Engine e, std::string_view f, const Json& v) {
  // Strings are bound bare, anything else as its JSON text: the number 5 becomes "5".
  if (isBaseColumn(f)) return v.is_string() ? v : Json(v.dump());
  if (e == Engine::Postgres) return v.dump();          // a jsonb literal
  if (v.is_object() || v.is_array()) return v.dump();  // json_extract yields JSON text
  return v;
}

std::string docParam(Engine e) { return e == Engine::Postgres ? "?::jsonb" : "?"; }
std::string docSelect(Engine e) { return e == Engine::Postgres ? "doc::text" : "doc"; }

// For a field named lines, the result loses lines and gains lines_count. The CASE has no ELSE, so
// a missing or non-array field gives a null count. The counts read the stored doc, not the trimmed
// copy, so removing the arrays first does not affect them.
std::string docSelectCounting(Engine e, const std::vector<std::string>& arrays) {
  if (arrays.empty()) return docSelect(e);
  if (e == Engine::Postgres) {
    std::string removed = "doc", counts;
    for (const auto& f : arrays) {
      removed += " - '" + f + "'";
      counts += (counts.empty() ? "" : ", ") +
                ("'" + f + "_count', CASE WHEN jsonb_typeof(doc->'" + f +
                 "') = 'array' THEN jsonb_array_length(doc->'" + f + "') END");
    }
    return "((" + removed + ") || jsonb_build_object(" + counts + "))::text";
  }
  std::string paths, sets;
  for (const auto& f : arrays) {
    paths += ", '$." + f + "'";
    sets += ", '$." + f + "_count', CASE WHEN json_type(doc, '$." + f +
            "') = 'array' THEN json_array_length(doc, '$." + f + "') END";
  }
  return "json_set(json_remove(doc" + paths + ")" + sets + ")";
}

std::string like(Engine e, const std::string& lhs, bool ci) {
  if (e == Engine::Postgres) return lhs + (ci ? " ILIKE ?" : " LIKE ?");
  // SQLite's LIKE ignores ASCII case by default, so it serves only the case-insensitive match, and
  // it has no escape character unless one is named. Postgres already takes the backslash.
  return ci ? lhs + " LIKE ? ESCAPE '\\'" : lhs + " GLOB ?";
}

std::string likePattern(Engine e, const std::string& p, bool ci) {
  if (e == Engine::Postgres || ci) return p;
  // LIKE → GLOB: % → *, _ → ?, backslash escapes the next character, and
  // GLOB's own metacharacters are bracketed so they match themselves.
  std::string out;
  // For example, 50\%_[a becomes 50%?[[]a, where % is an ordinary character to GLOB. A lone
  // backslash at the end is copied as it is.
  for (size_t i = 0; i < p.size(); ++i) {
    char ch = p[i];
    if (ch == '\\' && i + 1 < p.size()) {
      char n = p[++i];
      if (n == '*' || n == '?' || n == '[')
        out += std::string("[") + n + "]";
      else
        out += n;
    } else if (ch == '%') {
      out += '*';
    } else if (ch == '_') {
      out += '?';
    } else if (ch == '*' || ch == '?' || ch == '[') {
      out += std::string("[") + ch + "]";
    } else {
      out += ch;
    }
  }
  return out;
}

// A missing or null field counts as 0, so adding 5 to it stores 5.
std::string docWithAdded(Engine e, std::string_view f) {
  const std::string name(f);
  if (e == Engine::Sqlite)
    return "json_set(doc,'$." + name + "',COALESCE(json_extract(doc,'$." + name + "'),0)+?)";
  return "jsonb_set(doc,'{" + name + "}',to_jsonb(COALESCE((doc->>'" + name +
         "')::numeric,0)+?::numeric))";
}

std::string lowerText(Engine, const std::string& expr) { return "lower(" + expr + ")"; }

namespace {
std::string docOf(std::string_view alias) {
  return alias.empty() ? "doc" : std::string(alias) + ".doc";
}
}  // namespace

// SQLite's json_type tells true from the number 1, whereas json_extract would return 1 for both.
std::string boolIs(Engine e, std::string_view alias, std::string_view field, bool value) {
  const std::string v = value ? "true" : "false";
  if (e == Engine::Sqlite)
    return "json_type(" + docOf(alias) + ",'$." + std::string(field) + "') = '" + v + "'";
  return "(" + docOf(alias) + "->'" + std::string(field) + "') = '" + v + "'::jsonb";
}

// A plain <> against NULL is NULL and would drop rows that lack the field; ifnull and IS DISTINCT
// FROM keep them.
std::string boolIsNot(Engine e, std::string_view alias, std::string_view field, bool value) {
  const std::string v = value ? "true" : "false";
  if (e == Engine::Sqlite)
    return "ifnull(json_type(" + docOf(alias) + ",'$." + std::string(field) + "'),'') <> '" + v +
           "'";
  return "(" + docOf(alias) + "->'" + std::string(field) + "') IS DISTINCT FROM '" + v + "'::jsonb";
}

// Unlike fieldText, this does not treat base columns apart: the name is always looked up inside
// doc.
std::string fieldTextOf(Engine e, std::string_view alias, std::string_view field) {
  if (e == Engine::Sqlite)
    return "json_extract(" + docOf(alias) + ",'$." + std::string(field) + "')";
  return "(" + docOf(alias) + "->>'" + std::string(field) + "')";
}

std::string textOrEmpty(Engine e, std::string_view alias, std::string_view field) {
  return (e == Engine::Sqlite ? "ifnull(" : "coalesce(") + fieldTextOf(e, alias, field) + ",'')";
}

}  // namespace harvella::api::dialect
