/*
 * Applies one bulk action to the listed orders in turn. Each order gets its own runStep() call, in
 * which planBulkStep() decides on the stored row, and the result goes into the counts. A Skip, a
 * conflict or a missing order counts as skipped and the loop goes on; other exceptions leave it.
 */
#include "workflow/order_bulk.h"

#include <set>

#include "api/db.h"
#include "api/records.h"
#include "base/clock.h"
#include "base/errors.h"
#include "base/text.h"
#include "lib/audit/audit.h"
#include "services/audit_log.h"
#include "workflow/step.h"

namespace harvella::workflow {

using nlohmann::json;

namespace {

// Thrown inside the step's transaction to leave the order as it is.
struct Skip {};

std::string_view keyOf(BulkAction a) {
  return a == BulkAction::Approve ? "bulk_approve" : "bulk_mark_ready";
}

}  // namespace

BulkOutcome runBulkAction(api::Db& db, const json& user, BulkAction action,
                          const std::vector<BulkTarget>& targets) {
  BulkOutcome out;
  std::set<std::string> seen;
  for (const auto& t : targets) {
    const std::string id = trim(t.id);
    // Blank and repeated ids are passed over uncounted, so a finished run has updated plus skipped
    // equal to the number of distinct ids.
    if (id.empty() || !seen.insert(id).second) continue;
    // The current id is already in the set: of 305 distinct ids, the first 300 run and the last 5
    // are skipped.
    if (seen.size() > kBulkMaxOrders) {
      ++out.skipped;
      continue;
    }
    const std::string now = toIsoUtc(harvella::now());
    StepTarget target{.table = "orders",
                      .id = id,
                      .label = "orders." + std::string(keyOf(action)) + "(" + id + ")",
                      .expectedStatus = t.shownStatus,
                      .goneMessage = "This order no longer exists."};
    try {
      runStep(db, target, [&](api::Records& r, const json& stored, AfterCommit& later) {
        json branch = nullptr;
        const std::string branchId = textField(stored, "branch_id");
        if (!branchId.empty())
          if (auto b = r.get("branches", branchId)) branch = *b;
        BulkPlan plan = planBulkStep(action, user, stored, branch, now);
        if (plan.skipped()) throw Skip{};
        // Runs after the commit, when the row and the plan are gone, so both values are captured
        // by copy.
        later.add("logAudit", [&db, &user, action, stored, to = plan.toStatus](const json&) {
          logAudit(db, user, bulkAuditEntry(action, stored, to));
        });
        return StepWrite{.patch = std::move(plan.patch)};
      });
      ++out.updated;
      out.updatedIds.push_back(id);
    } catch (const Skip&) {
      ++out.skipped;
    } catch (const ConflictError&) {
      ++out.skipped;  // moved on since the queue showed it
    } catch (const NotFoundError&) {
      ++out.skipped;
    }
  }
  return out;
}

}  // namespace harvella::workflow
