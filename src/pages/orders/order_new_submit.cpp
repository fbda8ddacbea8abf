/*
 * Turns a posted order into a stored one, and says why when it can't. submitOrder checks the user
 * first, then in one transaction reads the branch again, asks currentGate whether ordering is
 * open, builds the lines, takes a reference number, inserts the order and marks the exception
 * used. One captured instant runs through all of it, so the gate, the dates and the reference
 * agree on the day. If a unique key rejects the insert, a second reading of the gate may supply a
 * better message. afterOrderSubmitted works from the returned SubmittedOrder and belongs after the
 * commit.
 */
#include "pages/orders/order_new_submit.h"

#include <spdlog/spdlog.h>

#include <algorithm>

#include "api/db.h"
#include "api/dialect.h"
#include "api/errors.h"
#include "api/records.h"
#include "lib/area_managers.h"
#include "lib/audit.h"
#include "lib/clock.h"
#include "lib/errors.h"
#include "lib/notify.h"
#include "lib/permissions.h"
#include "lib/refs.h"
#include "lib/saudi_time.h"
#include "lib/text.h"

namespace harvella::web {

using nlohmann::json;

namespace {

// Statuses and timeline events of a new order.
constexpr const char* kDraft = "Draft";
constexpr const char* kSubmitted = "Submitted";
constexpr const char* kPendingAreaManager = "Pending Area Manager Review";
constexpr const char* kApprovedByAreaManager = "Approved by Area Manager";
constexpr const char* kPendingStoreManager = "Pending Store Manager Review";
// Written in two places by newOrder: as the note of the approval event and as the order's
// `area_manager_notes`.
constexpr const char* kAutoApproved = "Auto-approved (submitted by Area Manager)";

constexpr const char* kNotYourBranch = "You cannot place orders for this branch.";
constexpr const char* kExceptionTaken =
    "The exception request that allowed this order was used by another order. Reload the "
    "page.";

// `by_branch_id` is the branch the order is for, as newOrder passes it, not a branch read from the
// user.
json timelineEvent(const std::string& status, const std::string& at, const std::string& email,
                   const std::string& branchId) {
  return {{"status", status}, {"at", at}, {"by_email", email}, {"by_branch_id", branchId}};
}

// The new order record (transition 1, or 1a for the branch's own area
// manager).
json newOrder(const OrderKind& kind, const json& branch, const json& user, const OrderGate& gate,
              json lines, const std::string& notes, const std::string& reference,
              const std::string& at, bool byAreaManager) {
  const std::string branchId = textField(branch, "id");
  const std::string email = textField(user, "email");
  // An ordinary order ends up with three events: Draft, Submitted and the pending review. For an
  // area manager the approval is put in before the last one, which makes four. They share one
  // `at`, so only their position in the array tells the sequence.
  json timeline = json::array(
      {timelineEvent(kDraft, at, email, branchId), timelineEvent(kSubmitted, at, email, branchId)});
  if (byAreaManager) {
    json approved = timelineEvent(kApprovedByAreaManager, at, email, branchId);
    approved["notes"] = kAutoApproved;
    timeline.push_back(approved);
  }
  // The order's `status` and its last timeline event both come from this variable, so they start
  // out equal.
  const char* status = byAreaManager ? kPendingStoreManager : kPendingAreaManager;
  timeline.push_back(timelineEvent(status, at, email, branchId));
  // Both dates are taken from the gate, not from the clock. `requested_date` is part of the
  // one-order-per-day key, so it has to be the day the gate was judged for.
  json order = {{"reference_number", reference},
                {"order_type", std::string(kind.orderType)},
                {"flow_version", "v2"},
                {"branch_id", branchId},
                {"branch_code", textField(branch, "code")},
                {"branch_name", textField(branch, "name")},
                {"requested_date", gate.today},
                {"delivery_date", gate.tomorrow},
                {"status", status},
                {"lines", std::move(lines)},
                {"submitted_by_email", email},
                {"submitted_at", at},
                {"branch_notes", notes},
                {"is_exception", gate.usesException},
                {"status_timeline", std::move(timeline)}};
  if (byAreaManager) {
    order["area_manager_reviewed_by_email"] = email;
    order["area_manager_reviewed_at"] = at;
    order["area_manager_notes"] = kAutoApproved;
  }
  return order;
}

// The branch's orders of this type for the day, oldest first (a handful at
// most), found by the requested-date index. Left to itself, SQLite's planner
// (without statistics) takes the creation-time or the order-type index and
// walks a large part of the history, reading every order's document.
std::vector<json> ordersOfTheDay(api::Records& r, const std::string& branchId,
                                 std::string_view orderType, const std::string& day) {
  namespace d = api::dialect;
  const api::Engine e = r.tx().engine();
  // The loop below reads the columns by position, 0 to 3, so their order matters. `INDEXED BY` is
  // SQLite syntax, and SQLite refuses the statement when the named index doesn't exist: renaming
  // or dropping that index breaks ordering there.
  const std::string sql = "SELECT id, created_at, updated_at, " + d::docSelect(e) + " FROM orders" +
                          (e == api::Engine::Sqlite ? " INDEXED BY ix_orders_requested_date" : "") +
                          " WHERE " + d::fieldText(e, "requested_date") + " = ? AND " +
                          d::fieldText(e, "branch_id") + " = ? AND " +
                          d::fieldText(e, "order_type") + " = ? ORDER BY created_at LIMIT 20";
  std::vector<json> out;
  for (const auto& row : r.tx().query(sql, {day, branchId, std::string(orderType)})) {
    json doc = json::parse(api::text(row, 3));
    // The row's own columns replace any values of the same name inside the document.
    doc["id"] = api::text(row, 0);
    doc["created_at"] = api::text(row, 1);
    doc["updated_at"] = api::text(row, 2);
    out.push_back(api::withAliases(std::move(doc)));
  }
  return out;
}

// An area manager whose allowedBranchIds has no value isn't limited to certain branches, so each
// branch counts as their own. Any other role gets false, even for a branch in its scope.
bool isOwnBranchOfAreaManager(const json& user, const std::string& branchId) {
  if (!isAreaManager(user)) return false;
  const auto allowed = allowedBranchIds(user);
  return !allowed || std::find(allowed->begin(), allowed->end(), branchId) != allowed->end();
}

}  // namespace

OrderGate currentGate(api::Records& r, const OrderKind& kind, const json& branch, TimePoint t) {
  const std::string branchId = textField(branch, "id");
  // These are Saudi dates, three hours ahead of UTC: at 22:30 UTC it is already 01:30 in Riyadh,
  // so `today` is the next calendar day.
  const std::string today = saudiDateISO(t), tomorrow = saudiTomorrowISO(t);
  GateInput in{.kind = kind, .branch = branch, .ordered = {}, .approved = {}, .now = t};
  in.ordered = ordersOfTheDay(r, branchId, kind.orderType, today);
  // For a kind that keeps no schedule `approved` stays empty. Otherwise requests for both today
  // and tomorrow are fetched, and evaluateOrderGate decides which of them counts.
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

SubmittedOrder submitOrder(api::Db& db, const json& user, const OrderKind& kind,
                           const OrderSubmission& in) {
  if (!canPlaceOrder(user, kind))
    throw ForbiddenError("You don't have permission to place this order");
  // The trimmed id is used from here on, in the lookups and in the message after a conflict.
  const std::string branchId = trim(in.branchId);
  if (branchId.empty()) throw UserError("Select a branch to order for.");
  if (!canSeeBranch(user, branchId)) throw UserError(kNotYourBranch, 403);

  // Taken once, before the transaction, and used again in the catch block. A submission that runs
  // across midnight is therefore judged, numbered and explained for the same day.
  const TimePoint t = now();
  const std::string at = toIsoUtc(t);
  try {
    return db.transact("orders.submit", [&](api::Records& r) {
      SubmittedOrder done;
      auto branch = r.get("branches", branchId);
      if (!branch) throw UserError("This branch no longer exists.", 404);
      // canSeeBranch above knew only the id. This check needs the stored branch, so it waits for
      // the read; an empty result means this user may not order for it.
      if (orderableBranches(user, {*branch}).empty()) throw UserError(kNotYourBranch, 403);
      done.branch = *branch;

      const OrderGate gate = currentGate(r, kind, *branch, t);
      if (!gate.open) {
        // A day that already has its order is a conflict, the same error type the unique key leads
        // to below; other closed gates are plain user errors.
        if (gate.alreadyOrdered) throw ConflictError(gate.message);
        throw UserError(gate.message);
      }

      // Snapshots come from the stored items, never from the form.
      json ids = json::array();
      for (const auto& l : in.lines) ids.push_back(l.itemId);
      ItemsById items;
      if (!ids.empty())
        for (auto& item : r.select("items", {.where = {{"id", {{"$in", ids}}}}, .limit = 0}))
          items.emplace(textField(item, "id"), std::move(item));
      // Errors come back in the result, not as exceptions. Building the lines before the counter
      // is touched means that refused lines never take a reference number.
      BuiltLines lines = buildOrderLines(in.lines, items, kind.sourceType);
      if (!lines.ok()) throw UserError(lines.error);

      const std::string prefix(refPrefix(kind.refType));
      // The counter is kept per prefix and Saudi day, so each kind's numbering starts afresh every
      // day.
      const std::string reference =
          generateRef(kind.refType, r.nextCounter(prefix, saudiDateCompact(t)), t);
      // Has to be set before the insert, because newOrder takes it to choose the first status and
      // the timeline.
      done.byAreaManager = isOwnBranchOfAreaManager(user, branchId);
      done.order = r.insert("orders", newOrder(kind, *branch, user, gate, std::move(lines.lines),
                                               trim(in.notes), reference, at, done.byAreaManager));
      if (gate.usesException) {
        // Guarded: an exception serves one order only.
        const std::string exceptionId = textField(*gate.exception, "id");
        // Runs after the insert but in the same transaction: if another order has used the request
        // meanwhile, the failure also undoes the order just inserted.
        done.exceptionUsed = r.transition("exception_requests", exceptionId,
                                          {{"status", "Approved"}, {"$not", {{"used", true}}}},
                                          {{"used", true}}, kExceptionTaken);
      }
      return done;
    });
  } catch (const api::DbError& e) {
    // Only a unique-key violation is translated; other storage errors go on to the caller
    // unchanged.
    if (e.code() != api::kUniqueViolation) throw;
    // Another tab or a retry placed the day's order first: say which one.
    std::string message = "This branch already has a " + asciiLower(kind.orderType) +
                          " submitted today. Only one per day is allowed.";
    // The failed transaction is over, so the gate is read in a new read-only unit. This only
    // improves the wording: if the read fails or the branch is gone, the general message above
    // stands and the caller still gets a ConflictError.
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
}

std::string submissionSummary(const SubmittedOrder& done) {
  const size_t n = fieldOf(done.order, "lines").size();
  return std::to_string(n) + " line(s), delivery " + textField(done.order, "delivery_date") +
         (done.byAreaManager ? " → Store Manager (auto-approved by AM)" : " → Area Manager");
}

void afterOrderSubmitted(api::Db& db, const json& user, const SubmittedOrder& done) {
  const json& o = done.order;
  AuditEntry audit;
  audit.module = "Orders";
  audit.action = "submit";
  audit.entity_name = "Order";
  audit.entity_id = textField(o, "id");
  audit.reference_number = textField(o, "reference_number");
  audit.branch_id = textField(o, "branch_id");
  audit.branch_name = textField(o, "branch_name");
  audit.branch_code = textField(o, "branch_code");
  audit.new_value_summary = submissionSummary(done);
  logAudit(db, user, audit);
  // Like the audit entry, the notification never fails the order.
  const Notifier n(db);
  // The area managers' addresses are looked up only when their review is pending; an order they
  // placed themselves goes straight to the other notice.
  if (done.byAreaManager)
    notifyOrderApprovedByAreaManager(n, o);
  else
    notifyOrderPendingAreaManager(n, o,
                                  fetchBranchAreaManagerEmails(db, textField(o, "branch_id")));
}

}  // namespace harvella::web
