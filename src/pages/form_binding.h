// Posted forms bound to their structs through one declaration per form: the
// struct's JSON description (NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT
// beside it) names the fields, and the same JSON feeds the template.
// Repeated rows (a form's lines) bind the same way, one struct per row.
#pragma once
#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"
#include "lib/items/pack_units.h"
#include "server/http.h"

namespace harvella::web {

// Every value of a repeated form field (checkbox lists), in posted order.
inline std::vector<std::string> paramValues(const http::Request& req, const std::string& name) {
  std::vector<std::string> out;
  auto [b, e] = req.params.equal_range(name);
  for (auto it = b; it != e; ++it) out.push_back(it->second);
  return out;
}

// The form as posted: text fields as typed, checkboxes true when posted as
// "true", lists of texts from repeated fields. Fields of other types keep
// their defaults (the handler reads those itself).
template <class Form>
Form bindForm(const http::Request& req, const std::vector<std::string>& skip = {}) {
  nlohmann::json j = Form{};
  for (auto it = j.begin(); it != j.end(); ++it) {
    if (std::find(skip.begin(), skip.end(), it.key()) != skip.end()) continue;
    if (it->is_boolean())
      *it = req.param(it.key()) == "true";
    else if (it->is_string())
      *it = req.param(it.key());
    else if (it->is_array() && (it->empty() || it->front().is_string()))
      *it = paramValues(req, it.key());
  }
  return j.get<Form>();
}

// The repeated rows of a form: every field of Row is posted once per row, in
// row order (the lines of an order, a review, a waste report). Texts bind as
// posted, checkboxes and flags as "1" or "true", numbers parsed (0 when not
// a number: the row's own check refuses it). A field posted more or fewer
// times than the others means the page and the form disagree: refused with
// "The <formName> form is incomplete. Reload the page and try again."
template <class Row>
std::vector<Row> bindRows(const http::Request& req, std::string_view formName) {
  const nlohmann::json blank = Row{};
  std::vector<std::pair<const nlohmann::json*, std::vector<std::string>>> columns;
  std::vector<std::string> keys;
  size_t count = 0;
  for (auto it = blank.begin(); it != blank.end(); ++it) {
    keys.push_back(it.key());
    columns.push_back({&*it, paramValues(req, it.key())});
    if (columns.size() == 1) count = columns.back().second.size();
    if (columns.back().second.size() != count)
      throw UserError("The " + std::string(formName) +
                      " form is incomplete. Reload the page and try again.");
  }
  std::vector<Row> rows;
  rows.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    nlohmann::json row = blank;
    for (size_t c = 0; c < columns.size(); ++c) {
      const auto& [type, values] = columns[c];
      const std::string& v = values[i];
      auto& field = row[keys[c]];
      if (type->is_boolean())
        field = v == "1" || v == "true";
      else if (type->is_number())
        field = numberOr0(nlohmann::json(v));
      else
        field = v;
    }
    rows.push_back(row.get<Row>());
  }
  return rows;
}

}  // namespace harvella::web
