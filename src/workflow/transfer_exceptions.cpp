/*
 * Files requests to send stock outside an area manager's own branches, lists them by what the user
 * may see, and records the one decision on each. A request goes through createOnce, which inserts
 * it as "Submitted" and then runs the audit and notification. The review goes through performStep
 * and expects exactly that status. The branch ids and requester's e-mail stored on filing are what
 * createTransfer later matches, so these fields tie the two flows together.
 */
#include "workflow/transfer_exceptions.h"

#include <algorithm>

#include "api/db.h"
#include "base/clock.h"
#include "base/errors.h"
#include "base/text.h"
#include "lib/notify/notify.h"
#include "lib/people/permissions.h"
#include "workflow/create_once.h"
#include "workflow/step.h"

namespace harvella::workflow {

using nlohmann::json;

namespace {

constexpr const char* kTable = "transfer_exceptions";

// Only a stored boolean false makes a branch inactive. A missing flag, or one of another type,
// counts as active.
bool isActive(const json& branch) {
  auto it = branch.find("active");
  return it == branch.end() || !it->is_boolean() || it->get<bool>();
}

// An administrator owns every branch by this test, so callers must ask isAdmin first wherever
// owning a branch is a reason to refuse.
bool ownBranch(const json& user, const std::string& id) {
  if (isAdmin(user)) return true;
  const auto ids = getAssignedBranchIds(user);
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

bool canRequestTransferException(const json& user) { return isAreaManager(user) || isAdmin(user); }

// Pages count from 1: page 3 with a size of 20 skips 40 rows and returns up to 20. Page 0 would
// give a negative offset, so the caller must pass at least 1.
api::ListQuery transferExceptionsQuery(const json& user, int64_t page, int64_t pageSize) {
  api::ListQuery q{.sort = "-created_at", .limit = pageSize, .offset = (page - 1) * pageSize};
  if (canReviewTransferExceptions(user)) return q;
  // Leaving the filter out would list every exception, so a user without rights still gets one,
  // which matches nothing. An area manager with an empty e-mail is treated the same way, as the
  // empty text could match rows stored without a requester.
  const std::string email = textField(user, "email");
  // Area managers see their own; anyone else none (an e-mail nobody has).
  q.where = {{"requested_by_email", isAreaManager(user) && !email.empty() ? email : "\x01"}};
  return q;
}

json submitTransferException(api::Db& db, const json& user, const TransferExceptionInput& in) {
  if (!canRequestTransferException(user))
    throw ForbiddenError("Only Area Managers can request transfer exceptions.");
  const std::string fromId = trim(in.from_branch_id), toId = trim(in.to_branch_id);
  if (fromId.empty() || toId.empty()) throw UserError("Select both branches");
  // Trimmed before the test, so a reason of spaces alone is refused. The second argument ties the
  // message to the `reason` field of the form.
  const std::string reason = trim(in.reason);
  if (reason.empty()) throw UserError("Please explain why", {{"reason", "Please explain why"}});
  if (fromId == toId) throw UserError("Source and destination must differ");
  if (!ownBranch(user, fromId)) throw UserError("The source must be one of your branches.", 403);
  // Without the isAdmin test an administrator could never file a request, since ownBranch is true
  // for every destination.
  if (!isAdmin(user) && ownBranch(user, toId))
    throw UserError("This branch is in your area: no exception is needed.");

  // Taken once, so the reference and requested_at come from the same instant.
  const TimePoint t = now();
  auto create = [&](api::Records& r) -> Creation {
    auto from = r.get("branches", fromId);
    auto to = r.get("branches", toId);
    // The destination must be active, while the source only has to exist. createTransfer checks
    // that both are active when the exception is put to use.
    if (!from || !to || !isActive(*to)) throw UserError("Select both branches");
    // The names are copied so that the lists, the audit line and the notifications can show them
    // without reading the branches. "Submitted" is the status reviewTransferException expects.
    return Creation{
        r.insert(kTable, {{"reference_number", nextReference(r, "transfer-exception", t)},
                          {"from_branch_id", fromId},
                          {"from_branch_name", textField(*from, "name")},
                          {"to_branch_id", toId},
                          {"to_branch_name", textField(*to, "name")},
                          {"reason", reason},
                          {"status", "Submitted"},
                          {"requested_by_email", textField(user, "email")},
                          {"requested_at", toIsoUtc(t)}})};
  };
  // Works from the inserted record rather than the input, so the summary shows the stored branch
  // names.
  auto effects = [&](const json& created) {
    AuditEntry audit = auditEntryOf(created, "TransferExceptions", "TransferException", "from_");
    audit.action = "submit";
    audit.new_value_summary = "Request: " + textField(created, "from_branch_name") + " → " +
                              textField(created, "to_branch_name");
    afterCreate({.db = db, .user = user}, created, std::move(audit),
                [](const Notifier& n, const json& e) { notifyTransferExceptionSubmitted(n, e); });
  };
  // The user's e-mail is part of the key, so two users sending the same form key each get their
  // own request. Only the record is returned: the caller is not told whether it was a repeat.
  return createOnce(db,
                    {.label = "transfer_exceptions.create",
                     .table = kTable,
                     .key = {in.form_key, "transfer_exceptions.create", textField(user, "email")}},
                    create, effects)
      .record;
}

// One function for both decisions, since they share the target, the guard and the patch, and
// differ only in the reason, the wording and the notification.
json reviewTransferException(api::Db& db, const json& user, const std::string& id, bool approve,
                             const std::string& reason) {
  const std::string decided = approve ? "Approved" : "Rejected";
  // The expected status is fixed here and not passed by the screen. Of two reviewers deciding at
  // once, the second finds "Approved" or "Rejected" instead of "Submitted" and gets the movedOn
  // message with that status.
  StepTarget target{.table = kTable,
                    .id = id,
                    .label = std::string("transfer_exceptions.") +
                             (approve ? "approve" : "reject") + "(" + id + ")",
                    .expectedStatus = "Submitted",
                    .goneMessage = "This transfer exception no longer exists.",
                    .movedOn = [](const std::string& status) {
                      return "This exception was decided in the meantime: it is now \"" + status +
                             "\". Reload the page to see it.";
                    }};
  // Trimmed outside the plan, so that the emptiness test, the stored notes and the audit summary
  // all use the same text.
  const std::string why = trim(reason);
  auto done = performStep(
      {.db = db, .user = user}, target, [&](api::Records&, const json& stored, const StepActor& a) {
        if (!canReviewTransferExceptions(user))
          throw ForbiddenError("Only Operations Managers and Admins decide transfer exceptions.");
        // Only a rejection needs the reason. One given with an approval is neither required nor
        // stored, as review_notes is written for rejections alone.
        if (!approve && why.empty())
          throw UserError("Reason is required", {{"reason", "Reason is required"}});
        StepPlan s = beginStep(stored, approve ? "approve" : "reject", decided);
        // The reviewer and the time come from the step's actor, not from the caller's arguments.
        s.patch = {{"status", decided}, {"reviewed_by_email", a.email()}, {"reviewed_at", a.now}};
        if (!approve) s.patch["review_notes"] = why;
        s.audit = auditEntryOf(stored, "TransferExceptions", "TransferException", "from_");
        s.audit.action = approve ? "approve" : "reject";
        s.audit.new_value_summary =
            approve ? "Approved → " + textField(stored, "to_branch_name") : "Rejected: " + why;
        // Captures `approve` by value because the callback leaves this function inside the plan
        // and is called after the parameter's use here has ended.
        s.notify = [approve](const Notifier& n, const json& after) {
          if (approve)
            notifyTransferExceptionApproved(n, after);
          else
            notifyTransferExceptionRejected(n, after);
        };
        return s;
      });
  return done.after;
}

}  // namespace harvella::workflow
