#include "workflow/transfer_exceptions.h"

#include <algorithm>

#include "api/db.h"
#include "base/clock.h"
#include "base/errors.h"
#include "base/refs.h"
#include "base/text.h"
#include "lib/audit/audit.h"
#include "lib/notify/notify.h"
#include "lib/people/permissions.h"
#include "services/audit_log.h"
#include "services/notifier.h"
#include "workflow/step.h"

namespace harvella::workflow {

using nlohmann::json;

namespace {

constexpr const char* kTable = "transfer_exceptions";

bool isActive(const json& branch) {
  auto it = branch.find("active");
  return it == branch.end() || !it->is_boolean() || it->get<bool>();
}

bool ownBranch(const json& user, const std::string& id) {
  if (isAdmin(user)) return true;
  const auto ids = getAssignedBranchIds(user);
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

AuditEntry auditOf(const json& e, const char* action) {
  AuditEntry a;
  a.module = "TransferExceptions";
  a.action = action;
  a.entity_name = "TransferException";
  a.entity_id = textField(e, "id");
  a.reference_number = textField(e, "reference_number");
  a.branch_id = textField(e, "from_branch_id");
  a.branch_name = textField(e, "from_branch_name");
  return a;
}

}  // namespace

bool canRequestTransferException(const json& user) { return isAreaManager(user) || isAdmin(user); }

api::ListQuery transferExceptionsQuery(const json& user, int64_t page, int64_t pageSize) {
  api::ListQuery q{.sort = "-created_at", .limit = pageSize, .offset = (page - 1) * pageSize};
  if (canReviewTransferExceptions(user)) return q;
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
  const std::string reason = trim(in.reason);
  if (reason.empty()) throw UserError("Please explain why", {{"reason", "Please explain why"}});
  if (fromId == toId) throw UserError("Source and destination must differ");
  if (!ownBranch(user, fromId)) throw UserError("The source must be one of your branches.", 403);
  if (!isAdmin(user) && ownBranch(user, toId))
    throw UserError("This branch is in your area: no exception is needed.");

  const TimePoint t = now();
  json request = db.transact("transfer_exceptions.create", [&](api::Records& r) {
    auto from = r.get("branches", fromId);
    auto to = r.get("branches", toId);
    if (!from || !to || !isActive(*to)) throw UserError("Select both branches");
    const int64_t seq =
        r.nextCounter(std::string(refPrefix("transfer-exception")), saudiDateCompact(t));
    return r.insert(kTable, {{"reference_number", generateRef("transfer-exception", seq, t)},
                             {"from_branch_id", fromId},
                             {"from_branch_name", textField(*from, "name")},
                             {"to_branch_id", toId},
                             {"to_branch_name", textField(*to, "name")},
                             {"reason", reason},
                             {"status", "Submitted"},
                             {"requested_by_email", textField(user, "email")},
                             {"requested_at", toIsoUtc(t)}});
  });
  AfterCommit later;
  later.add("logAudit", [&](const json& e) {
    AuditEntry a = auditOf(e, "submit");
    a.new_value_summary =
        "Request: " + textField(e, "from_branch_name") + " → " + textField(e, "to_branch_name");
    logAudit(db, user, a);
  });
  later.add("notify", [&](const json& e) { notifyTransferExceptionSubmitted(notifierFor(db), e); });
  later.run(request);
  return request;
}

json reviewTransferException(api::Db& db, const json& user, const std::string& id, bool approve,
                             const std::string& reason) {
  const std::string decided = approve ? "Approved" : "Rejected";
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
  const std::string why = trim(reason);
  auto done = runStep(db, target, [&](api::Records&, const json&, AfterCommit& later) {
    if (!canReviewTransferExceptions(user))
      throw ForbiddenError("Only Operations Managers and Admins decide transfer exceptions.");
    if (!approve && why.empty())
      throw UserError("Reason is required", {{"reason", "Reason is required"}});
    later.add("logAudit", [&](const json& after) {
      AuditEntry a = auditOf(after, approve ? "approve" : "reject");
      a.new_value_summary =
          approve ? "Approved → " + textField(after, "to_branch_name") : "Rejected: " + why;
      logAudit(db, user, a);
    });
    later.add("notify", [&](const json& after) {
      const Notifier n = notifierFor(db);
      if (approve)
        notifyTransferExceptionApproved(n, after);
      else
        notifyTransferExceptionRejected(n, after);
    });
    json patch = {{"status", decided},
                  {"reviewed_by_email", textField(user, "email")},
                  {"reviewed_at", toIsoUtc(now())}};
    if (!approve) patch["review_notes"] = why;
    return StepWrite{.patch = std::move(patch)};
  });
  return done.after;
}

}  // namespace harvella::workflow
