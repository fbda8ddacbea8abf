// Server functions: named operations called with a JSON payload at
// POST /functions/v1/<name>. A business failure is answered inside a 2xx body
// (typically {"ok": false, "error": "..."}); a non-2xx answer is an error.
#pragma once
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "api/storage.h"

namespace harvella::api {

struct FunctionContext {
  std::optional<Json> user;  // the signed-in profile, when there is one
  std::string accountId;
  std::string email;
};

struct FunctionResult {
  int status = 200;
  Json body = Json::object();
  // A function may answer with text instead of JSON (e.g. a CSV export).
  std::optional<std::string> text;
  std::string contentType = "application/json";
};

using FunctionHandler = std::function<FunctionResult(const FunctionContext&, const Json& payload)>;

class FunctionRegistry {
 public:
  struct Entry {
    FunctionHandler handler;
    bool requiresSignIn = true;
  };
  void add(const std::string& name, FunctionHandler handler, bool requiresSignIn = true);
  const Entry* find(const std::string& name) const;
  std::vector<std::string> names() const;

 private:
  std::map<std::string, Entry> fns_;
};

// The caller's side of the contract: a non-2xx result becomes an error whose
// message is "[functions.<name>] " and the body's `error` or `message`, the
// body text, or "HTTP <status>".
class FunctionError : public std::runtime_error {
 public:
  FunctionError(std::string message, int status, Json body)
      : std::runtime_error(std::move(message)), status_(status), body_(std::move(body)) {}
  int status() const { return status_; }
  const Json& body() const { return body_; }

 private:
  int status_;
  Json body_;
};

// Reads a function's answer as the caller does: returns `data` for a 2xx
// answer (parsed JSON, the text itself, or null for an empty body), throws
// FunctionError otherwise.
Json readFunctionAnswer(const std::string& name, int status, const std::string& body);

}  // namespace harvella::api
