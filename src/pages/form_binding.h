// Posted forms bound to their structs through one declaration per form: the
// struct's JSON description (NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT
// beside it) names the fields, and the same JSON feeds the template.
#pragma once
#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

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

}  // namespace harvella::web
