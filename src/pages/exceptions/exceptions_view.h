// View models of the exception request screens, as plain data a test can
// read without HTML.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "api/record_types.h"

namespace harvella::web {

// The list: one row per request with
//   id, reference, line ("Branch · Store Order · for 27 Apr 2026"), reason,
//   badge (the status badge), can_review (review buttons: "Submitted" rows
//   for the reviewers only)
// plus `empty`, `rows` and the pager of /exceptions.
nlohmann::json exceptionsListView(const nlohmann::json& user, const api::Page& page,
                                  int64_t pageNumber, int64_t pageSize,
                                  const std::string& query = {});

// The new-request form: the branch picker (users who are not branch-scoped),
// the default branch's name (the others), the order types with the chosen
// one, the date, the reason and the field messages.
struct ExceptionFormValues {
  std::string branch_id{};
  std::string order_type = "Store Order";
  std::string requested_for_date{};
  std::string reason{};
};
nlohmann::json exceptionFormView(const nlohmann::json& user,
                                 const std::vector<nlohmann::json>& branches,
                                 const ExceptionFormValues& values,
                                 const std::map<std::string, std::string>& errors);

}  // namespace harvella::web
