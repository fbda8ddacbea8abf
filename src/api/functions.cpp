/*
 * Keeps a map from names to handlers for the serving side and, for the calling side, turns an HTTP
 * status and body into either a value or a FunctionError.
 */
#include "api/functions.h"

namespace harvella::api {

void FunctionRegistry::add(const std::string& name, FunctionHandler handler, bool requiresSignIn) {
  // Adding a name again replaces its earlier entry.
  fns_[name] = Entry{std::move(handler), requiresSignIn};
}

const FunctionRegistry::Entry* FunctionRegistry::find(const std::string& name) const {
  auto it = fns_.find(name);
  return it == fns_.end() ? nullptr : &it->second;
}

std::vector<std::string> FunctionRegistry::names() const {
  std::vector<std::string> out;
  for (const auto& [n, _] : fns_) out.push_back(n);
  return out;
}

Json readFunctionAnswer(const std::string& name, int status, const std::string& body) {
  Json data = body.empty() ? Json() : Json::parse(body, nullptr, false);
  // Text that does not parse becomes a JSON string, which the error path below can then use whole
  // as the detail.
  if (data.is_discarded()) data = body;
  if (status >= 200 && status < 300) return data;
  std::string detail;
  if (data.is_object()) {
    // A null "error" is passed over, so "message" still gets its turn.
    for (const char* key : {"error", "message"}) {
      if (data.contains(key) && !data[key].is_null()) {
        detail = data[key].is_string() ? data[key].get<std::string>() : data[key].dump();
        break;
      }
    }
  } else if (data.is_string()) {
    detail = data.get<std::string>();
  }
  if (detail.empty()) detail = "HTTP " + std::to_string(status);
  throw FunctionError("[functions." + name + "] " + detail, status, data);
}

}  // namespace harvella::api
