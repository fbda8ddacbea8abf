// Exception requests: a branch asks to order outside its ordering days or
// window; the warehouse side approves or rejects it once.
//
// "Submitted" → "Approved" or "Rejected"; both are final. The review is a
// workflow step (workflow/step.h): decided on the stored request under lock,
// only while "Submitted", only by the reviewers below, through the guarded
// transition; the revision diff, the audit line and the notifications follow
// the commit.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "api/record_types.h"

namespace harvella::api {
class Db;
}

namespace harvella::workflow {

namespace exception_status {
inline constexpr const char* kSubmitted = "Submitted";
inline constexpr const char* kApproved = "Approved";
inline constexpr const char* kRejected = "Rejected";
}  // namespace exception_status

// Administrators and the store team (super_admin, admin, store_manager,
// store_staff) decide requests.
bool canReviewExceptionRequests(const nlohmann::json& user);
// The same, for one request: only while it is "Submitted".
bool canReviewExceptionRequest(const nlohmann::json& user, const nlohmann::json& request);

// Branch-scoped users file for their default branch and get the list's
// "Request" button; everyone else who opens the page picks the branch.
bool filesForOwnBranch(const nlohmann::json& user);

// The branch a new request is filed for by default: the first active branch
// of the user's scope, in the order given (the branch list, newest first);
// nullopt when there is none.
std::optional<nlohmann::json> defaultRequestBranch(const nlohmann::json& user,
                                                   const std::vector<nlohmann::json>& branches);

// One page of the requests the user may see, newest first (branch scope in
// SQL).
api::ListQuery exceptionRequestsQuery(const nlohmann::json& user, int64_t page, int64_t pageSize);

struct ExceptionRequestInput {
  std::string branch_id{};  // ignored for users who file for their own branch
  std::string order_type = "Store Order";
  std::string requested_for_date{};  // "YYYY-MM-DD"
  std::string reason{};
  std::string form_key{};  // the form's one-time key (empty: none)
};

// Files a request: "Fill all fields" without a branch, a date or a reason;
// an order type other than the two is refused, a date that is not a calendar
// date is refused, a branch outside the user's scope or inactive is refused.
// The branch's name, the requester and the EXC reference (the day's counter,
// Saudi date) come from the server. After the commit: the audit line and
// notifyExceptionSubmitted. Returns the stored request; a repeat of the
// form's key, the one its first post created (workflow/create_once.h).
nlohmann::json submitExceptionRequest(api::Db& db, const nlohmann::json& user,
                                      const ExceptionRequestInput& input);

// Approves or rejects a "Submitted" request: ForbiddenError for anyone but
// the reviewers, ConflictError when it was decided in the meantime,
// NotFoundError when it is gone. After the commit: the revision diff (linked
// from the request), the audit line and notifyExceptionApproved /
// notifyExceptionRejected. Returns the stored request.
nlohmann::json reviewExceptionRequest(api::Db& db, const nlohmann::json& user,
                                      const std::string& requestId, bool approve);

}  // namespace harvella::workflow
