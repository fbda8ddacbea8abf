/*
 * Runs each order action as a plan function over the stored order. A public action wraps its plan
 * in a lambda, and perform() hands that lambda to performStep() with the orders table, a step key,
 * the order id and the status the screen showed. Inside the step the lambda receives the reader,
 * the stored order and the actor, loads whatever branch, driver or item rows its plan needs, and
 * returns the plan. The committed order and the plan come back together as the result.
 */
#include "workflow/order_actions.h"

#include "api/records.h"
#include "base/text.h"
#include "workflow/step.h"

namespace harvella::workflow {

using nlohmann::json;

namespace {

// Binds the shared step code to the orders table. The callback ignores its first argument and
// words the conflict from the status alone, so the text does not depend on which action was
// refused.
const StepTable kOrders{
    "orders", "This order no longer exists.",
    [](const std::string&, const std::string& status) { return orderMovedOnMessage(status); }};

// One order step: the stored order, locked, decided by `plan`.
OrderActionResult perform(const OrderActionContext& ctx, const std::string& id,
                          const std::string& expected, const std::string& key,
                          const PlanStep& plan) {
  // The strings change order here: perform() takes id, expected, key, while performStep() takes
  // key, id, expected. All three are strings in perform(), so the compiler would accept a swapped
  // pair from a caller.
  StepResult done = performStep(ctx, kOrders, key, id, expected, plan);
  return {std::move(done.after), std::move(done.plan)};
}

// Gathers the ids of the added items in a set, so an item added twice is looked up once, and
// passes them on beside the order's own lines. Without them the plan would get no master row for
// an item the order does not hold yet.
MasterItems itemsOf(api::Records& r, const json& order, const std::vector<AddedItem>& added = {}) {
  std::set<std::string> ids;
  for (const auto& a : added) ids.insert(a.item_id);
  return loadOrderItems(r, order, ids);
}

// The branch id comes from the stored order, not from the caller, and the row is read through the
// step's own reader.
json branchOf(api::Records& r, const json& order) {
  return loadBranch(r, textField(order, "branch_id"));
}

}  // namespace

// The set is taken by value because merge() changes it. An id on both sides stays single: extras
// {a, b} and lines {b, c} give one read for {a, b, c}.
MasterItems loadOrderItems(api::Records& r, const json& order, std::set<std::string> moreIds) {
  moreIds.merge(lineItemIds(order));
  return loadItems(r, moreIds);
}

OrderActionResult approveAsAreaManager(const OrderActionContext& ctx, const std::string& id,
                                       const std::string& expected, const ReviewInput& in) {
  // The lambda captures by reference, which holds because the arguments outlive the perform()
  // call. A plan kept beyond that call would be left with dangling references.
  return perform(ctx, id, expected, "area_manager_approve",
                 [&](api::Records& r, const json& o, const StepActor& a) {
                   // The branch and the items are read while the arguments are evaluated, so both
                   // lookups happen even when the plan then refuses the step.
                   return planAreaManagerApproval(o, branchOf(r, o), a, expected, in,
                                                  itemsOf(r, o, in.added));
                 });
}

OrderActionResult rejectAsAreaManager(const OrderActionContext& ctx, const std::string& id,
                                      const std::string& expected, const std::string& reason) {
  return perform(ctx, id, expected, "area_manager_reject",
                 [&](api::Records& r, const json& o, const StepActor& a) {
                   // The rejection is judged with the branch, as the approval is, but changes no
                   // lines through added items, so no item rows are loaded.
                   return planAreaManagerRejection(o, branchOf(r, o), a, expected, reason);
                 });
}

OrderActionResult approveAsStoreManager(const OrderActionContext& ctx, const std::string& id,
                                        const std::string& expected, const ReviewInput& in) {
  return perform(ctx, id, expected, "store_manager_approve",
                 [&](api::Records& r, const json& o, const StepActor& a) {
                   // This plan takes no branch, unlike the area manager's. The items still cover
                   // in.added as well as the stored lines.
                   return planStoreManagerApproval(o, a, expected, in, itemsOf(r, o, in.added));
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
                   // The driver is looked up inside the step, and the plan receives both the
                   // posted e-mail and the result of the lookup.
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
                                       const std::string& expected, const ReceiptInput& in) {
  return perform(ctx, id, expected, "branch_receipt",
                 [&](api::Records& r, const json& o, const StepActor& a) {
                   // in.extra plays the part that in.added plays in the approvals: its ids join
                   // the lookup, so the plan can find master rows beyond the order's lines.
                   return planBranchReceipt(o, a, expected, in, itemsOf(r, o, in.extra));
                 });
}

OrderActionResult runLegacyStep(const OrderActionContext& ctx, const std::string& id,
                                const std::string& expected, LegacyStep step) {
  // Every LegacyStep value runs under this one key, so the key does not tell which step ran; the
  // plan learns that from its last argument.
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
                   // With no added items passed, the lookup is limited to the order's own lines.
                   return planLegacyReceipt(o, a, expected, photoUrl, note, itemsOf(r, o));
                 });
}

}  // namespace harvella::workflow
