/*
 * Files exception requests for a branch and lets the store team decide them. A submission is
 * checked for form errors first; the branch is then looked up inside the create's transaction,
 * under the form's one-time key, and the audit entry and notification follow the commit. A request
 * starts as submitted, and a review moves it to approved or rejected through performStep. Who may
 * review is decided by the same test for a given request and inside the review step.
 */
#include "workflow/exception_requests.h"

#include "api/db.h"
#include "base/clock.h"
#include "base/errors.h"
#include "base/saudi_time.h"
#include "base/text.h"
#include "lib/notify/notify.h"
#include "lib/orders/order_flow.h"
#include "lib/people/permissions.h"
#include "workflow/create_once.h"
#include "workflow/step.h"

namespace harvella::workflow {

using nlohmann::json;

namespace {

constexpr const char* kTable = "exception_requests";

// Only an explicit false makes a branch inactive; a missing or non-boolean `active` counts as
// active.
bool isActive(const json& branch) {
  auto it = branch.find("active");
  return it == branch.end() || !it->is_boolean() || it->get<bool>();
}

// The shape is checked before parsing, so a text the parser might take but that isn't a plain date
// is refused: "2024-5-1" has 8 characters, and "2024-05-01T10:00" has 16.
bool isCalendarDate(const std::string& text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  return parseBackendTimestamp(text).has_value();
}

}  // namespace

bool canReviewExceptionRequests(const json& user) { return isStoreTeam(user); }

// Needs both the role and a request still waiting, so a decided request is closed to the store
// team too.
bool canReviewExceptionRequest(const json& user, const json& request) {
  return textField(request, "status") == exception_status::kSubmitted &&
         canReviewExceptionRequests(user);
}

bool filesForOwnBranch(const json& user) { return isBranchScoped(user); }

// The first match wins, so the order of `branches` decides: submitExceptionRequest passes them
// newest first.
std::optional<json> defaultRequestBranch(const json& user, const std::vector<json>& branches) {
  for (const auto& b : branches)
    if (isActive(b) && canSeeBranch(user, textField(b, "id"))) return b;
  return std::nullopt;
}

// Pages count from 1: page 3 of 20 rows starts at offset 40. The branch filter is added only when
// allowedBranchIds returns a list.
api::ListQuery exceptionRequestsQuery(const json& user, int64_t page, int64_t pageSize) {
  api::ListQuery q{.sort = "-created_at", .limit = pageSize, .offset = (page - 1) * pageSize};
  if (auto ids = allowedBranchIds(user)) q.where = {{"branch_id", {{"$in", *ids}}}};
  return q;
}

json submitExceptionRequest(api::Db& db, const json& user, const ExceptionRequestInput& in) {
  const std::string reason = trim(in.reason);
  const std::string date = trim(in.requested_for_date);
  // For these users the posted `branch_id` is neither required nor read; the branch comes from
  // their account.
  const bool ownBranch = filesForOwnBranch(user);
  // Every missing field is reported in one error, so the form can mark them together. The checks
  // after this one stop at the first problem.
  if ((!ownBranch && trim(in.branch_id).empty()) || reason.empty() || date.empty()) {
    std::map<std::string, std::string> fields;
    if (!ownBranch && trim(in.branch_id).empty()) fields["branch_id"] = "Required";
    if (date.empty()) fields["requested_for_date"] = "Required";
    if (reason.empty()) fields["reason"] = "Required";
    throw UserError("Fill all fields", fields);
  }
  if (in.order_type != order_type::kStore && in.order_type != order_type::kCentralKitchen)
    throw UserError("Choose the order type", {{"order_type", "Choose the order type"}});
  if (!isCalendarDate(date))
    throw UserError("Enter the date as a calendar date", {{"requested_for_date", "Not a date"}});

  // Taken once, outside the transaction, and handed to the reference number.
  const TimePoint t = now();
  auto create = [&](api::Records& r) -> Creation {
    json branch;
    if (ownBranch) {
      // Reads the assigned branches inside the transaction, so the choice rests on the stored rows
      // and not on what the form showed.
      auto found = defaultRequestBranch(
          user, r.select("branches", {.where = {{"id", {{"$in", getAssignedBranchIds(user)}}}},
                                      .sort = "-created_at",
                                      .limit = 0}));
      if (!found) throw UserError("No branch is assigned to your account.");
      branch = *found;
    } else {
      auto found = r.get("branches", trim(in.branch_id));
      // A branch that is gone, inactive or out of the user's sight gets the same answer.
      if (!found || !isActive(*found) || !canSeeBranch(user, textField(*found, "id")))
        throw UserError("Choose one of your active branches", {{"branch_id", "Not available"}});
      branch = *found;
    }
    // The branch's name is copied as it is now, next to its id. No `answer` is set, so the key
    // keeps an empty object.
    return Creation{r.insert(kTable, {{"reference_number", nextReference(r, "exception", t)},
                                      {"branch_id", textField(branch, "id")},
                                      {"branch_name", textField(branch, "name")},
                                      {"order_type", in.order_type},
                                      {"requested_for_date", date},
                                      {"reason", reason},
                                      {"status", exception_status::kSubmitted},
                                      {"requested_by_email", textField(user, "email")},
                                      {"used", false}})};
  };
  auto effects = [&](const json& created) {
    AuditEntry audit = auditEntryOf(created, "Exceptions", "ExceptionRequest");
    audit.action = "submit";
    afterCreate({.db = db, .user = user}, created, std::move(audit),
                [](const Notifier& n, const json& r) { notifyExceptionSubmitted(n, r); });
  };
  // The key is tied to this action and the user's e-mail. A repeated post returns the stored row,
  // which may have been decided since, and the caller can't tell it from a first one.
  return createOnce(db,
                    {.label = "exception_requests.create",
                     .table = kTable,
                     .key = {in.form_key, "exception_requests.create", textField(user, "email")}},
                    create, effects)
      .record;
}

json reviewExceptionRequest(api::Db& db, const json& user, const std::string& id, bool approve) {
  const std::string decided = approve ? exception_status::kApproved : exception_status::kRejected;
  // `expectedStatus` is what lets only one of two reviewers decide: the second finds another
  // status and gets the `movedOn` text.
  StepTarget target{.table = kTable,
                    .id = id,
                    .label = std::string("exception_requests.") + (approve ? "approve" : "reject") +
                             "(" + id + ")",
                    .expectedStatus = exception_status::kSubmitted,
                    .goneMessage = "This exception request no longer exists.",
                    .movedOn = [](const std::string& status) {
                      return "This request was decided in the meantime: it is now \"" + status +
                             "\". Reload the page to see it.";
                    }};
  auto done = performStep(
      {.db = db, .user = user}, target, [&](api::Records&, const json& stored, const StepActor& a) {
        // Checked on the stored row within the step, not on the copy the page was showing.
        if (!canReviewExceptionRequest(user, stored))
          throw ForbiddenError("Only the store team decides exception requests.");
        StepPlan s = beginStep(stored, approve ? "approve" : "reject", decided);
        s.patch = {{"status", decided}, {"reviewed_by_email", a.email()}, {"reviewed_at", a.now}};
        s.audit = auditEntryOf(stored, "Exceptions", "ExceptionRequest");
        // The audit entry takes the verb ("approve"), the revision below the outcome ("approved");
        // keep the two apart when changing either.
        s.audit.action = approve ? "approve" : "reject";
        s.audit.new_value_summary = decided;
        RevisionInput rev;
        rev.workflow = "exception";
        rev.record = stored;
        rev.stage = "exception_review";
        rev.decision = approve ? "approved" : "rejected";
        rev.before_status = s.fromStatus;
        rev.after_status = decided;
        s.revision = std::move(rev);
        // `approve` is captured by value because the plan carries this function out of the step's
        // lambda.
        s.notify = [approve](const Notifier& n, const json& after) {
          if (approve)
            notifyExceptionApproved(n, after);
          else
            notifyExceptionRejected(n, after);
        };
        return s;
      });
  return done.after;
}

}  // namespace harvella::workflow
