// The order actions every order screen calls: each step of the order
// workflow as one server-side operation (workflow/step.h) over the pure plans
// of lib/orders/order_flow_steps.h.
//
// Each action reads the stored order under lock, compares its status with
// the one the screen showed (`expectedStatus`; empty: not compared), asks the
// step's predicate for the signed-in user on the stored order, checks the
// input, and in one transaction posts the receipt's stock movements and
// writes the fields, the appended timeline events and the new status through
// the guarded transition. After the commit it records the revision diff of a
// review (and links it from the review's timeline event), writes the audit
// line and sends the step's notifications; none of these can fail the step.
//
// Refusals (nothing written): NotFoundError for an unknown order,
// ConflictError when the order moved on (a stale page, a second tab, a racing
// device: "This order was changed in the meantime: it is now "…". Reload the
// page to see where it stands."), ForbiddenError when the step is not the
// user's, UserError (with field messages where a form has the field) for bad
// input. Storage failures raise api::DbError labelled "orders.<step>(<id>)".
#pragma once

#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "lib/orders/order_flow_steps.h"
#include "workflow/step_context.h"

namespace harvella::api {
class Records;
}  // namespace harvella::api

namespace harvella::workflow {

using OrderActionContext = StepContext;
using harvella::lineItemIds;

// The committed order and the plan (its toast is the screen's message).
struct OrderActionResult {
  nlohmann::json order;
  StepPlan step;
};

// The master `items` rows of the order's lines and of `moreIds`, by id, in
// one read.
MasterItems loadOrderItems(api::Records& r, const nlohmann::json& order,
                           std::set<std::string> moreIds = {});

// --- v2 ---------------------------------------------------------------------------------
OrderActionResult approveAsAreaManager(const OrderActionContext& ctx, const std::string& orderId,
                                       const std::string& expectedStatus, const ReviewInput& input);
OrderActionResult rejectAsAreaManager(const OrderActionContext& ctx, const std::string& orderId,
                                      const std::string& expectedStatus, const std::string& reason);
OrderActionResult approveAsStoreManager(const OrderActionContext& ctx, const std::string& orderId,
                                        const std::string& expectedStatus,
                                        const ReviewInput& input);
OrderActionResult rejectAsStoreManager(const OrderActionContext& ctx, const std::string& orderId,
                                       const std::string& expectedStatus,
                                       const std::string& reason);
// The driver is looked up in the active `drivers` directory by e-mail.
OrderActionResult assignDriver(const OrderActionContext& ctx, const std::string& orderId,
                               const std::string& expectedStatus, const std::string& driverEmail);
OrderActionResult markPreparing(const OrderActionContext& ctx, const std::string& orderId,
                                const std::string& expectedStatus);
OrderActionResult markReadyForPickup(const OrderActionContext& ctx, const std::string& orderId,
                                     const std::string& expectedStatus);
OrderActionResult confirmDriverPickup(const OrderActionContext& ctx, const std::string& orderId,
                                      const std::string& expectedStatus,
                                      const std::string& photoUrl);
OrderActionResult markOutForDelivery(const OrderActionContext& ctx, const std::string& orderId,
                                     const std::string& expectedStatus);
OrderActionResult markDeliveredToBranch(const OrderActionContext& ctx, const std::string& orderId,
                                        const std::string& expectedStatus);
OrderActionResult confirmBranchReceipt(const OrderActionContext& ctx, const std::string& orderId,
                                       const std::string& expectedStatus,
                                       const ReceiptInput& input);

// --- legacy -----------------------------------------------------------------------------
OrderActionResult runLegacyStep(const OrderActionContext& ctx, const std::string& orderId,
                                const std::string& expectedStatus, LegacyStep step);
OrderActionResult confirmLegacyReceipt(const OrderActionContext& ctx, const std::string& orderId,
                                       const std::string& expectedStatus,
                                       const std::string& photoUrl, const std::string& note);

}  // namespace harvella::workflow
