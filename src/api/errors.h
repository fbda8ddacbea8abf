// Errors raised by the data layer. Every message starts with the operation's
// label in square brackets, e.g. "[orders.update(42)] ...".
#pragma once
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace harvella::api {

class DbError : public std::runtime_error {
 public:
  DbError(std::string message, std::string code = {}, int status = 0,
          nlohmann::json details = nullptr, std::string hint = {})
      : std::runtime_error(std::move(message)),
        code_(std::move(code)),
        status_(status),
        details_(std::move(details)),
        hint_(std::move(hint)) {}
  const std::string& code() const { return code_; }
  int status() const { return status_; }
  const nlohmann::json& details() const { return details_; }
  const std::string& hint() const { return hint_; }

 private:
  std::string code_;
  int status_;
  nlohmann::json details_;
  std::string hint_;
};

// Codes the engines report in a form that does not depend on the engine.
inline constexpr const char* kTimeoutCode = "TIMEOUT";
inline constexpr const char* kUniqueViolation = "23505";
inline constexpr const char* kInvalidInput = "22023";
inline constexpr const char* kUndefinedColumn = "42703";

// What an engine throws below the data layer; the data layer adds the label.
class StorageError : public std::runtime_error {
 public:
  StorageError(std::string message, std::string code = {})
      : std::runtime_error(std::move(message)), code_(std::move(code)) {}
  const std::string& code() const { return code_; }
  bool isTimeout() const { return code_ == kTimeoutCode; }

 private:
  std::string code_;
};

}  // namespace harvella::api
