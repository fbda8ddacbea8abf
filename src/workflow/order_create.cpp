/*
 * Places one order and reports what was created. submitOrder() first refuses on the user's role
 * and branch scope, then hands two callbacks to createOnce(): one does the reads and writes inside
 * the transaction, the other queues the audit entry and the notice. Both share the local result,
 * which the first fills and the second reads. currentGate() decides whether the branch may order,
 * and is asked again after a unique-key failure to word the refusal.
 */
#include "workflow/order_create.h"

#include "api/db.h"
#include "api/errors.h"
#include "api/records.h"
#include "base/clock.h"
#include "base/errors.h"
#include "base/saudi_time.h"
#include "base/text.h"
#include "lib/notify/notify.h"
#include "lib/orders/new_order.h"
#include "lib/people/permissions.h"
#include "workflow/create_once.h"
#include "workflow/step.h"

namespace harvella::workflow {

using nlohmann::json;

namespace {

constexpr const char* kNotYourBranch = "You cannot place orders for this branch.";
constexpr const char* kExceptionTaken =
    "The exception request that allowed this order was used by another order. Reload the "
    "page.";

// The branch's orders of this type for the day, oldest first (a handful at
// most), found by the requested-date index. Left to itself, SQLite's planner
// (without statistics) takes the creation-time or the order-type index and
// walks a large part of the history, reading every order's document.
std::vector<json> ordersOfTheDay(api::Records& r, const std::string& branchId,
                                 std::string_view orderType, const std::string& day) {
  return r.selectByIndex("orders", "requested_date",
                         {.where = {{"requested_date", day},
                                    {"branch_id", branchId},
                                    {"order_type", std::string(orderType)}},
                          .sort = "created_at",
                          .limit = 20});
}

}  // namespace

OrderGate currentGate(api::Records& r, const OrderKind& kind, const json& branch, TimePoint t) {
  const std::string branchId = textField(branch, "id");
  // Days are counted in Saudi time, UTC+3: at 21:30 UTC it is 00:30 there, so today is already the
  // next calendar date.
  const std::string today = saudiDateISO(t), tomorrow = saudiTomorrowISO(t);
  GateInput in{.kind = kind, .branch = branch, .ordered = {}, .approved = {}, .now = t};
  in.ordered = ordersOfTheDay(r, branchId, kind.orderType, today);
  // Only kinds that keep a schedule can be opened by an exception, so for the others the approved
  // list stays empty and the query is saved. Requests for today and for tomorrow are both handed
  // to the gate.
  if (kind.keepsSchedule)
    in.approved =
        r.select("exception_requests",
                 {.where = {{"branch_id", branchId},
                            {"order_type", std::string(kind.orderType)},
                            {"status", "Approved"},
                            {"requested_for_date", {{"$in", json::array({today, tomorrow})}}}},
                  .sort = "created_date",
                  .limit = 50});
  return evaluateOrderGate(in);
}

SubmittedOrder submitOrder(const StepContext& ctx, const OrderKind& kind,
                           const OrderSubmission& in) {
  api::Db& db = ctx.db;
  const json& user = ctx.user;
  // Said in so many words: the guard's generic refusal would not say which.
  if (!canPlaceOrder(user, kind)) throw UserError(kNoPermissionToOrder, 403);
  const std::string branchId = trim(in.branchId);
  if (branchId.empty()) throw UserError("Select a branch to order for.");
  if (!canSeeBranch(user, branchId)) throw UserError(kNotYourBranch, 403);

  // One instant serves the gate, the reference and the timestamp. Reading the clock again for each
  // could split an order placed around midnight between two days.
  const TimePoint t = now();
  const std::string at = toIsoUtc(t);
  const std::string email = textField(user, "email");
  SubmittedOrder created;
  auto create = [&](api::Records& r) -> Creation {
    // Starts from an empty result, so a further run of this callback would carry nothing over from
    // an earlier one.
    created = {};
    auto branch = r.get("branches", branchId);
    if (!branch) throw UserError("This branch no longer exists.", 404);
    // The scope check above saw only the id. This one judges the stored branch row, so it has to
    // come after the read.
    if (orderableBranches(user, {*branch}).empty()) throw UserError(kNotYourBranch, 403);
    created.branch = *branch;

    const OrderGate gate = currentGate(r, kind, *branch, t);
    if (!gate.open) {
      // An order already placed is a conflict with stored data; any other closed gate is an
      // ordinary refusal. Both show the gate's own message.
      if (gate.alreadyOrdered) throw ConflictError(gate.message);
      throw UserError(gate.message);
    }

    // Snapshots come from the stored items, never from the form.
    std::set<std::string> ids;
    // The set holds each item id once, so an item posted on two lines is loaded once.
    for (const auto& l : in.lines) ids.insert(l.itemId);
    BuiltLines lines = buildOrderLines(in.lines, loadItems(r, ids), kind.sourceType);
    if (!lines.ok()) throw UserError(lines.error);

    // Taken after the gate and the lines have passed, so a refused order does not reach the
    // counter. It uses the same instant as the gate, which keeps both on one day.
    const std::string reference = nextReference(r, kind.refType, t);
    created.byAreaManager = isOwnBranchOfAreaManager(user, branchId);
    created.order =
        r.insert("orders", newOrderRecord(kind, *branch, user, gate, std::move(lines.lines),
                                          trim(in.notes), reference, at, created.byAreaManager));
    if (gate.usesException) {
      // Guarded: an exception serves one order only.
      const std::string exceptionId = textField(*gate.exception, "id");
      // The condition is tested by the update itself, not by the earlier gate read. If two orders
      // rely on one request, the second finds it used and fails with kExceptionTaken, which also
      // abandons the order inserted just above.
      created.exceptionUsed = r.transition("exception_requests", exceptionId,
                                           {{"status", "Approved"}, {"$not", {{"used", true}}}},
                                           {{"used", true}}, kExceptionTaken);
    }
    return {created.order};
  };
  auto effects = [&](const json& order) {
    AuditEntry audit = auditEntryOf(order, "Orders", "Order");
    audit.action = "submit";
    audit.new_value_summary = submissionSummary(order, created.byAreaManager);
    // The notice callback takes its own copies of the flag and the actor, so it does not depend on
    // this function's locals when it runs. An area manager's own order is announced as approved;
    // any other goes to the branch's area managers as pending.
    afterCreate(ctx, order, std::move(audit),
                [byAreaManager = created.byAreaManager, actor = actorOf(ctx)](const Notifier& n,
                                                                              const json& after) {
                  if (byAreaManager)
                    notifyOrderApprovedByAreaManager(n, after);
                  else
                    notifyOrderPendingAreaManager(
                        n, after, actor.areaManagersOf(textField(after, "branch_id")));
                });
  };
  CreatedOnce done;
  try {
    done = createOnce(
        db,
        {.label = "orders.submit", .table = "orders", .key = {in.formKey, "orders.create", email}},
        create, effects);
  } catch (const api::DbError& e) {
    // Only a unique-key failure is turned into a conflict; other storage errors pass through
    // unchanged.
    if (e.code() != api::kUniqueViolation) throw;
    // Another tab or a retry placed the day's order first: say which one.
    std::string message = "This branch already has a " + asciiLower(kind.orderType) +
                          " submitted today. Only one per day is allowed.";
    // This lookup only improves the wording. If it fails, the error is swallowed and the general
    // message is still thrown as the conflict.
    try {
      db.readOnly("orders.submit.existing", [&](api::Records& r) {
        auto branch = r.get("branches", branchId);
        if (!branch) return;
        const OrderGate gate = currentGate(r, kind, *branch, t);
        if (gate.alreadyOrdered && gate.areaManager) message = gate.message;
      });
    } catch (const std::exception&) {
    }
    throw ConflictError(message);
  }
  // A repeat returns the stored order alone: branch, exceptionUsed and byAreaManager go back to
  // their defaults, so callers must check repeated before relying on them.
  if (done.repeated) created = {};
  created.order = std::move(done.record);
  created.repeated = done.repeated;
  return created;
}

}  // namespace harvella::workflow
