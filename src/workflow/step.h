// One step of a workflow (orders, transfers, waste, requests) as one
// server-side operation:
//
//   1. read the stored record, locked until the commit;
//   2. refuse when the screen showed another status than the stored one;
//   3. decide on the stored record: a pure plan (lib/workflow/step_plan.h)
//      from the step's predicate for the signed-in user, the input's checks
//      and whatever the action read for it (throwing ForbiddenError,
//      UserError or ConflictError refuses and writes nothing);
//   4. write, in the same transaction, the plan's stock movements and the
//      record itself through the guarded transition (status compare-and-set:
//      a step never applies twice);
//   5. after the commit, run the queued effects: the revision diff (linked
//      from the step's first timeline event), the audit line and the plan's
//      notices, each on its own: a failing effect is logged and never fails
//      the step.
//
// `performStep` does all of it for a plan function. A new action is a pure
// plan plus one entry in its workflow's table of actions; a stock adjustment,
// say:
//
//   // lib/stock/adjustment_steps.cpp: pure, table-tested.
//   StepPlan planAdjustment(const json& adj, const StepActor& a, double counted) {
//     if (!canApproveAdjustment(a.user, adj)) throw ForbiddenError("...");
//     if (!saneQuantity(counted)) throw UserError("The count is too large.");
//     StepPlan s = beginStep(adj, "approve", "Approved");
//     appendEvents(s, adj, json::array({{{"status", "Approved"}, {"at", a.now}}}));
//     s.movements.push_back({.branch_id = ..., .movement_type = "Adjustment Increase", ...});
//     s.audit = auditEntryOf(adj, "Stock", "Adjustment");
//     s.audit.action = "approve";
//     s.notify = [](const Notifier& n, const json& after) { notifyAdjustmentApproved(n, after); };
//     s.toast = "Adjustment approved";
//     return s;
//   }
//
//   // workflow/adjustment_actions.cpp: the table entry.
//   const StepTable kAdjustments{"adjustments", "This adjustment no longer exists.", nullptr};
//   StepResult approveAdjustment(const StepContext& ctx, const std::string& id,
//                                const std::string& expected, double counted) {
//     return performStep(ctx, kAdjustments, "approve", id, expected,
//                        [&](api::Records&, const json& adj, const StepActor& a) {
//                          return planAdjustment(adj, a, counted);
//                        });
//   }
//
// A sale, a POS cart or an ERP posting is the same: the plan lists its
// movements (or its notice), the table entry names the record.
//
// Creating a record is one transaction too; its effects are queued the same
// way (`afterCreate`).
#pragma once

#include <spdlog/spdlog.h>

#include <functional>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "api/db.h"
#include "api/records.h"
#include "base/clock.h"
#include "base/errors.h"
#include "lib/items/pack_units.h"
#include "lib/workflow/step_plan.h"
#include "workflow/step_context.h"

namespace harvella::workflow {

using api::Json;

// Work that follows a committed step. Each function gets the record as
// committed; a function that throws is logged under its name and the rest
// still run. Nothing runs when the step did not commit.
class AfterCommit {
 public:
  // `name` (a literal) labels the function's failure in the log.
  void add(const char* name, std::function<void(const Json& after)> fn) {
    steps_.emplace_back(name, std::move(fn));
  }
  void clear() { steps_.clear(); }
  bool empty() const { return steps_.empty(); }
  // Runs every queued function in order, then forgets them. Never throws.
  void run(const Json& after) noexcept;

 private:
  std::vector<std::pair<const char*, std::function<void(const Json&)>>> steps_;
};

// The record a step works on.
struct StepTarget {
  std::string table{};  // "orders"
  std::string id{};
  std::string label{};           // names the transaction in storage errors: "orders.approve(42)"
  std::string expectedStatus{};  // the status the screen showed; empty: not compared
  std::string goneMessage = "This record no longer exists.";
  // The refusal when the record is no longer at expectedStatus, or the
  // guarded write finds it moved on; given the stored status. Null: the data
  // layer's reload hint.
  std::function<std::string(const std::string& storedStatus)> movedOn = nullptr;
};

// What a decision writes: `patch` merged into the record while its status is
// still the one decided on (plus `guard`'s extra conditions).
struct StepWrite {
  Json patch = Json::object();
  Json guard = Json::object();
};

template <class Plan>
struct StepDone {
  Json before;  // the record as stored when the step began
  Json after;   // as committed
  Plan plan;    // what the decision returned
};

// The stored record's status ("" when it has none).
std::string storedStatus(const Json& record);

// Runs one step (see the top of this file). `decide(Records&, const Json&
// stored, AfterCommit&)` returns a StepWrite, or a plan with a `StepWrite
// write` member. Returns the record before and after and the plan; the
// queued effects have run by then.
template <class Decide>
auto runStep(api::Db& db, const StepTarget& t, Decide&& decide) {
  using Plan = std::invoke_result_t<Decide&, api::Records&, const Json&, AfterCommit&>;
  AfterCommit later;
  auto movedOn = [&t](const std::string& status) {
    return t.movedOn ? t.movedOn(status) : std::string();
  };
  StepDone<Plan> done = db.transact(t.label, [&](api::Records& r) {
    later.clear();
    auto stored = r.getForUpdate(t.table, t.id);
    if (!stored) throw NotFoundError(t.goneMessage);
    const std::string status = storedStatus(*stored);
    if (!t.expectedStatus.empty() && t.expectedStatus != status) {
      const std::string message = movedOn(status);
      throw ConflictError(message.empty() ? "This record was changed in the meantime (another "
                                            "device or tab). Reload the page and try again."
                                          : message);
    }
    Plan plan = decide(r, *stored, later);
    const StepWrite* write;
    if constexpr (std::is_same_v<Plan, StepWrite>)
      write = &plan;
    else
      write = &plan.write;
    Json guard = write->guard.is_object() ? write->guard : Json::object();
    guard["status"] = status;
    Json after = r.transition(t.table, t.id, guard, write->patch, movedOn(status));
    return StepDone<Plan>{std::move(*stored), std::move(after), std::move(plan)};
  });
  later.run(done.after);
  return done;
}

// What a step function decides on the stored, locked record.
using PlanStep = std::function<StepPlan(api::Records&, const Json& stored, const StepActor&)>;

struct StepResult {
  Json before;  // as stored when the step began
  Json after;   // as committed
  StepPlan plan;
};

// Runs one step (see the top of this file): the plan's photos must be our
// own uploads, its movements are posted before the guarded write, and after
// the commit the revision diff, the audit line and the notices follow.
StepResult performStep(const StepContext& ctx, const StepTarget& target, const PlanStep& plan);

// A workflow's records: the table and the refusals of a step on a record
// that is gone or that moved on (given the step's key and the stored status).
struct StepTable {
  std::string table;
  std::string goneMessage;
  std::function<std::string(const std::string& key, const std::string& storedStatus)> movedOn;
};

// performStep on the record `id` of the table, labelled
// "<table>.<key>(<id>)", refused when the record is no longer at `expected`
// (empty: not compared).
StepResult performStep(const StepContext& ctx, const StepTable& t, const std::string& key,
                       const std::string& id, const std::string& expected, const PlanStep& plan);

// The actor of a step taken now, whose notices reach the area managers of a
// branch.
StepActor actorOf(const StepContext& ctx);

// What follows the creation of a record, through AfterCommit: the audit line
// (its entity fields taken from `created`) and the notices.
void afterCreate(const StepContext& ctx, const Json& created, AuditEntry audit,
                 const StepNotice& notify);

// The next reference number of a record type ("order", "waste", ...) for
// the Riyadh day of `t`, from the day's counter in the open transaction.
std::string nextReference(api::Records& r, std::string_view refType, TimePoint t);

// --- what actions read for their plans --------------------------------------------------

// The active directory entry of a driver e-mail, or null.
Json loadDriver(api::Records& r, const std::string& email);
// A branch by id, null when there is none.
Json loadBranch(api::Records& r, const std::string& id);
// The master `items` rows of the ids, by id, in one read.
ItemsById loadItems(api::Records& r, const std::set<std::string>& ids);

// Refuses ("Upload the photo here before confirming.") a non-blank photo
// address that is not one of our own uploads.
void requireOwnUpload(const StepContext& ctx, const std::string& url);

}  // namespace harvella::workflow
