// The SQL pieces the catalog's set-wise reads share: fields of a row's
// document as text, as text or empty, and as a number, on either engine.
// Field names are fixed by the caller's code, never taken from input.
#pragma once

#include <optional>
#include <string>

#include "api/dialect.h"

namespace harvella::catalog {

struct CatalogSql {
  api::Engine e;
  std::string text(const std::string& a, const char* f) const {
    return api::dialect::fieldTextOf(e, a, f);
  }
  std::string orEmpty(const std::string& a, const char* f) const {
    return api::dialect::textOrEmpty(e, a, f);
  }
  // A number of the document (null when it is not one).
  std::string number(const std::string& a, const char* f) const {
    if (e == api::Engine::Sqlite) return "json_extract(" + a + ".doc,'$." + f + "')";
    return "(CASE WHEN jsonb_typeof(" + a + ".doc->'" + f + "') = 'number' THEN (" + a +
           ".doc->>'" + f + "')::double precision END)";
  }
};

// A column of a result row: its text ("" for null), its number (none for null).
inline std::string cellText(const api::Row& row, size_t i) {
  return row.at(i) ? *row[i] : std::string();
}
inline std::optional<double> cellNumber(const api::Row& row, size_t i) {
  if (!row.at(i) || row[i]->empty()) return std::nullopt;
  return std::stod(*row[i]);
}

}  // namespace harvella::catalog
