#include "workflow/order_actions.h"

#include <set>

#include "api/db.h"
#include "api/records.h"
#include "base/clock.h"
#include "base/errors.h"
#include "base/text.h"
#include "lib/audit/audit.h"
#include "lib/notify/notify.h"
#include "lib/orders/order_flow.h"
#include "lib/people/area_managers.h"
#include "services/area_manager_lookup.h"
#include "services/audit_log.h"
#include "services/notifier.h"
#include "workflow/step.h"

namespace harvella::workflow {

using nlohmann::json;

namespace {

using PlanFn = std::function<OrderStep(api::Records&, const json& stored, const StepActor&)>;

struct OrderPlan {
  StepWrite write;
  OrderStep step;
};

// The master items of the order's lines and of the items being added.
MasterItems loadItems(api::Records& r, const json& order,
                      const std::vector<AddedItem>& added = {}) {
  std::set<std::string> ids;
  for (const auto& a : added) ids.insert(a.item_id);
  return loadOrderItems(r, order, ids);
}

json loadBranch(api::Records& r, const json& order) {
  const std::string id = textField(order, "branch_id");
  if (id.empty()) return nullptr;
  auto b = r.get("branches", id);
  return b ? *b : json(nullptr);
}

// The active directory entry of a driver e-mail, or null.
json loadDriver(api::Records& r, const std::string& email) {
  const std::string typed = trim(email);
  if (typed.empty()) return nullptr;
  const json candidates = json::array({typed, lowerTrimmed(typed)});
  for (auto& row : r.select("drivers", {.where = {{"email", {{"$in", candidates}}}}, .limit = 10}))
    if (fieldOf(row, "active") != json(false)) return row;
  return nullptr;
}

void requireOwnUpload(const OrderActionContext& ctx, const json& patch, const char* field) {
  const std::string url = textField(patch, field);
  if (url.empty()) return;
  if (!ctx.isOwnUpload || !ctx.isOwnUpload(url))
    throw UserError("Upload the photo here before confirming.",
                    {{"photo_url", "Upload the photo here"}});
}

// Links the revision diff recorded after a review from the review's timeline
// event, when that event is still there without one.
void linkRevision(api::Db& db, const std::string& orderId, const OrderStep& step,
                  const std::string& diffId) {
  db.transact("orders.link_revision(" + orderId + ")", [&](api::Records& r) {
    auto order = r.getForUpdate("orders", orderId);
    if (!order) return;
    json timeline = fieldOf(*order, "status_timeline");
    const size_t i = step.firstEventIndex;
    if (!timeline.is_array() || i >= timeline.size()) return;
    json& e = timeline[i];
    const json& planned = step.events[0];
    if (textField(e, "status") != textField(planned, "status") ||
        textField(e, "at") != textField(planned, "at") || isPresent(e, "revision_diff_id"))
      return;
    e["revision_diff_id"] = diffId;
    r.update("orders", orderId, {{"status_timeline", timeline}});
  });
}

json linesJson(const std::vector<json>& lines) {
  json out = json::array();
  for (const auto& l : lines) out.push_back(l);
  return out;
}

// The notifications of a committed step, about the order as committed.
void sendNotices(api::Db& db, const OrderStep& s, const json& order) {
  const Notifier n = notifierFor(db);
  auto areaManagers = [&] {
    return fetchBranchAreaManagerEmails(db, textField(order, "branch_id"));
  };
  const std::string& k = s.key;
  if (k == "area_manager_approve") {
    notifyOrderApprovedByAreaManager(n, order);
    if (!s.unavailable.empty())
      notifyOrderItemsUnavailable(n, order, linesJson(s.unavailable), areaManagers(),
                                  "Area Manager");
  } else if (k == "area_manager_reject") {
    notifyOrderRejectedByAreaManager(n, order, s.reason);
  } else if (k == "store_manager_approve") {
    const Emails ams = areaManagers();
    if (!s.unavailable.empty())
      notifyOrderItemsUnavailable(n, order, linesJson(s.unavailable), ams, "Store Manager");
    notifyOrderApprovedByStoreManager(n, order, ams);
  } else if (k == "store_manager_reject") {
    notifyOrderRejectedByStoreManager(n, order, s.reason, areaManagers());
  } else if (k == "assign_driver") {
    notifyDriverAssigned(n, order, s.driverEmail, areaManagers());
  } else if (k == "mark_preparing") {
    notifyOrderPreparing(n, order);
  } else if (k == "mark_ready") {
    notifyOrderReadyForPickup(n, order);
  } else if (k == "driver_pickup") {
    notifyOrderPickedUp(n, order, areaManagers());
  } else if (k == "mark_delivered") {
    notifyOrderDelivered(n, order, areaManagers());
  } else if (k == "branch_receipt") {
    const Emails ams = areaManagers();
    notifyBranchReceiptConfirmed(n, order, ams);
    if (s.varianceSnapshot) notifyOrderReceiptVariance(n, order, *s.varianceSnapshot, ams);
  } else if (k == "legacy_receipt") {
    notifyReceiptConfirmed(n, order);
  } else if (k.rfind("legacy_", 0) == 0) {
    if (s.toStatus == order_status::kReadyForDispatch)
      notifyOrderReadyForDispatch(n, order);
    else if (s.toStatus == order_status::kDispatched)
      notifyOrderDispatched(n, order);
    else
      notifyOrderStatusChange(n, order, s.toStatus);
  }
  // Out for delivery tells nobody.
}

// What follows a committed step: the revision diff of a review (linked from
// its timeline event), the audit line, the notifications.
void queueEffects(const OrderActionContext& ctx, const json& stored, const OrderStep& step,
                  AfterCommit& later) {
  api::Db& db = ctx.db;
  const json& user = ctx.user;
  const std::string id = textField(stored, "id");
  if (step.revision)
    later.add("recordRevisionDiff", [&db, &user, id, step](const json&) {
      const RevisionResult rev = recordRevisionDiff(db, user, *step.revision);
      if (rev.id) linkRevision(db, id, step, *rev.id);
    });
  later.add("logAudit", [&db, &user, stored, step](const json&) {
    AuditEntry e;
    e.module = "Orders";
    e.action = step.auditAction;
    e.entity_name = "Order";
    e.entity_id = textField(stored, "id");
    e.reference_number = textField(stored, "reference_number");
    e.branch_id = textField(stored, "branch_id");
    e.branch_name = textField(stored, "branch_name");
    e.branch_code = textField(stored, "branch_code");
    e.old_value_summary = step.fromStatus;
    e.new_value_summary = step.auditNewValue;
    logAudit(db, user, e);
  });
  later.add("notify", [&db, step](const json& after) { sendNotices(db, step, after); });
}

OrderActionResult perform(const OrderActionContext& ctx, const std::string& orderId,
                          const std::string& expectedStatus, const std::string& key,
                          const PlanFn& plan) {
  const StepActor actor{ctx.user, toIsoUtc(now())};
  StepTarget target{.table = "orders",
                    .id = orderId,
                    .label = "orders." + key + "(" + orderId + ")",
                    .expectedStatus = expectedStatus,
                    .goneMessage = "This order no longer exists.",
                    .movedOn = [](const std::string& s) { return orderMovedOnMessage(s); }};
  auto done = runStep(ctx.db, target, [&](api::Records& r, const json& stored, AfterCommit& later) {
    OrderStep step = plan(r, stored, actor);
    requireOwnUpload(ctx, step.patch, "driver_pickup_photo_url");
    requireOwnUpload(ctx, step.patch, "delivery_photo_url");
    if (!step.movements.empty() && !ctx.applyStockMovements)
      throw std::logic_error("order receipt without a stock posting");
    if (!step.movements.empty()) ctx.applyStockMovements(r, step.movements);
    queueEffects(ctx, stored, step, later);
    json patch = step.patch;
    return OrderPlan{StepWrite{.patch = std::move(patch)}, std::move(step)};
  });
  return {std::move(done.after), std::move(done.plan.step)};
}

}  // namespace

std::set<std::string> lineItemIds(const json& order) {
  std::set<std::string> ids;
  const json& lines = fieldOf(order, "lines");
  if (lines.is_array())
    for (const auto& l : lines) ids.insert(textField(l, "item_id"));
  ids.erase("");
  return ids;
}

MasterItems loadOrderItems(api::Records& r, const json& order, std::set<std::string> moreIds) {
  moreIds.merge(lineItemIds(order));
  moreIds.erase("");
  if (moreIds.empty()) return {};
  json in = json::array();
  for (const auto& id : moreIds) in.push_back(id);
  json rows = json::array();
  for (auto& row : r.select("items", {.where = {{"id", {{"$in", in}}}}, .limit = 0}))
    rows.push_back(std::move(row));
  return itemsById(rows);
}

OrderActionResult approveAsAreaManager(const OrderActionContext& ctx, const std::string& id,
                                       const std::string& expected, const ReviewInput& input) {
  return perform(ctx, id, expected, "area_manager_approve",
                 [&](api::Records& r, const json& o, const StepActor& a) {
                   return planAreaManagerApproval(o, loadBranch(r, o), a, expected, input,
                                                  loadItems(r, o, input.added));
                 });
}

OrderActionResult rejectAsAreaManager(const OrderActionContext& ctx, const std::string& id,
                                      const std::string& expected, const std::string& reason) {
  return perform(ctx, id, expected, "area_manager_reject",
                 [&](api::Records& r, const json& o, const StepActor& a) {
                   return planAreaManagerRejection(o, loadBranch(r, o), a, expected, reason);
                 });
}

OrderActionResult approveAsStoreManager(const OrderActionContext& ctx, const std::string& id,
                                        const std::string& expected, const ReviewInput& input) {
  return perform(ctx, id, expected, "store_manager_approve",
                 [&](api::Records& r, const json& o, const StepActor& a) {
                   return planStoreManagerApproval(o, a, expected, input,
                                                   loadItems(r, o, input.added));
                 });
}

OrderActionResult rejectAsStoreManager(const OrderActionContext& ctx, const std::string& id,
                                       const std::string& expected, const std::string& reason) {
  return perform(ctx, id, expected, "store_manager_reject",
                 [&](api::Records&, const json& o, const StepActor& a) {
                   return planStoreManagerRejection(o, a, expected, reason);
                 });
}

OrderActionResult assignDriver(const OrderActionContext& ctx, const std::string& id,
                               const std::string& expected, const std::string& driverEmail) {
  return perform(ctx, id, expected, "assign_driver",
                 [&](api::Records& r, const json& o, const StepActor& a) {
                   return planAssignDriver(o, a, expected, driverEmail, loadDriver(r, driverEmail));
                 });
}

OrderActionResult markPreparing(const OrderActionContext& ctx, const std::string& id,
                                const std::string& expected) {
  return perform(ctx, id, expected, "mark_preparing",
                 [&](api::Records&, const json& o, const StepActor& a) {
                   return planMarkPreparing(o, a, expected);
                 });
}

OrderActionResult markReadyForPickup(const OrderActionContext& ctx, const std::string& id,
                                     const std::string& expected) {
  return perform(ctx, id, expected, "mark_ready",
                 [&](api::Records&, const json& o, const StepActor& a) {
                   return planMarkReadyForPickup(o, a, expected);
                 });
}

OrderActionResult confirmDriverPickup(const OrderActionContext& ctx, const std::string& id,
                                      const std::string& expected, const std::string& photoUrl) {
  return perform(ctx, id, expected, "driver_pickup",
                 [&](api::Records&, const json& o, const StepActor& a) {
                   return planDriverPickup(o, a, expected, photoUrl);
                 });
}

OrderActionResult markOutForDelivery(const OrderActionContext& ctx, const std::string& id,
                                     const std::string& expected) {
  return perform(ctx, id, expected, "out_for_delivery",
                 [&](api::Records&, const json& o, const StepActor& a) {
                   return planOutForDelivery(o, a, expected);
                 });
}

OrderActionResult markDeliveredToBranch(const OrderActionContext& ctx, const std::string& id,
                                        const std::string& expected) {
  return perform(ctx, id, expected, "mark_delivered",
                 [&](api::Records&, const json& o, const StepActor& a) {
                   return planMarkDelivered(o, a, expected);
                 });
}

OrderActionResult confirmBranchReceipt(const OrderActionContext& ctx, const std::string& id,
                                       const std::string& expected, const ReceiptInput& input) {
  return perform(ctx, id, expected, "branch_receipt",
                 [&](api::Records& r, const json& o, const StepActor& a) {
                   return planBranchReceipt(o, a, expected, input, loadItems(r, o, input.extra));
                 });
}

OrderActionResult runLegacyStep(const OrderActionContext& ctx, const std::string& id,
                                const std::string& expected, LegacyStep step) {
  return perform(ctx, id, expected, "legacy_step",
                 [&](api::Records&, const json& o, const StepActor& a) {
                   return planLegacyStep(o, a, expected, step);
                 });
}

OrderActionResult confirmLegacyReceipt(const OrderActionContext& ctx, const std::string& id,
                                       const std::string& expected, const std::string& photoUrl,
                                       const std::string& note) {
  return perform(ctx, id, expected, "legacy_receipt",
                 [&](api::Records& r, const json& o, const StepActor& a) {
                   return planLegacyReceipt(o, a, expected, photoUrl, note, loadItems(r, o));
                 });
}

}  // namespace harvella::workflow
