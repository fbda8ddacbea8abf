// The errors an action or a page may throw for the person using it. The web
// frame turns each into one kind of answer (a toast, a re-rendered form, a
// 404 page, a redirect) in one place; anything else is a logged failure.
#pragma once
#include <map>
#include <stdexcept>
#include <string>

namespace harvella {

// Something the user can mend: bad input, a refused step. `fields` names the
// form fields at fault, each with its message; `message` is the summary.
class UserError : public std::runtime_error {
 public:
  explicit UserError(const std::string& message, int status = 400)
      : std::runtime_error(message), status_(status) {}
  UserError(const std::string& message, std::map<std::string, std::string> fields, int status = 422)
      : std::runtime_error(message), status_(status), fields_(std::move(fields)) {}
  int status() const { return status_; }
  const std::map<std::string, std::string>& fields() const { return fields_; }

 private:
  int status_;
  std::map<std::string, std::string> fields_;
};

// The record moved on since the page was drawn (another device, a second
// tab, a retried request): nothing was written.
class ConflictError : public UserError {
 public:
  explicit ConflictError(const std::string& message) : UserError(message, 409) {}
};

// The record (or page) does not exist (any more).
class NotFoundError : public UserError {
 public:
  explicit NotFoundError(const std::string& message) : UserError(message, 404) {}
};

// The signed-in person may not do this.
class ForbiddenError : public UserError {
 public:
  explicit ForbiddenError(const std::string& message) : UserError(message, 403) {}
};

}  // namespace harvella
