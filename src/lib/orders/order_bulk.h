// The fulfilment queue and its bulk steps, decided on the stored order.
//
// The queue shows the open orders of the user's branches whose type the
// user's side works on. A bulk step ("Approve all", "Mark ready") is planned
// per order: the same predicates as the order page (lib/orders/order_flow.h), the
// new status, the appended events (note "Bulk approve" / "Bulk mark_ready",
// no `by_branch_id`) and the reviewer fields — or a reason to skip it. Bulk
// steps change no lines, record no revision and send no notifications.
//
// Legacy orders are moved only where the legacy flow goes on from: a legacy
// "Submitted" order is approved to "Approved" by a store manager or an
// administrator. Every other legacy order is skipped, since the v2 statuses a
// bulk step writes would leave it where no step of either flow acts.
//
// Pure: workflow/order_bulk.h loads and writes.
#pragma once

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "lib/audit/audit.h"
#include "lib/orders/order_flow.h"

namespace harvella {

// The statuses the queue lists (orders that are neither closed nor rejected).
inline constexpr std::array<std::string_view, 16> FULFILLMENT_QUEUE_STATUSES = {
    order_status::kSubmitted,
    order_status::kReceivedByStoreTeam,
    order_status::kPreparing,
    order_status::kApproved,
    order_status::kPartiallyApproved,
    order_status::kReadyForDispatch,
    order_status::kDispatched,
    order_status::kPendingAreaManagerReview,
    order_status::kApprovedByAreaManager,
    order_status::kPendingStoreManagerReview,
    order_status::kApprovedByStoreManager,
    order_status::kReadyForPickup,
    order_status::kDriverAssigned,
    order_status::kPickedUpByDriver,
    order_status::kOutForDelivery,
    order_status::kDeliveredToBranch,
};

// Which order types the user's side sees in the queue: store orders for
// administrators, area managers and the store team; kitchen orders for
// administrators, area managers, store managers and the central-kitchen team.
bool queueShowsStoreOrders(const nlohmann::json& user);
bool queueShowsKitchenOrders(const nlohmann::json& user);

// The order is in the user's queue: a queue status, a branch the user can
// see, and a type the user's side sees.
bool inFulfillmentQueue(const nlohmann::json& user, const nlohmann::json& order);

enum class BulkAction { Approve, MarkReady };

// "approve" / "mark_ready"; nullopt for anything else.
std::optional<BulkAction> bulkActionFromKey(std::string_view key);

// What the bar offers for a selection: "Approve all" when every selected
// status is "Submitted", "Pending Area Manager Review" or "Pending Store
// Manager Review"; "Mark ready" when every one is "Approved by Store
// Manager", "Approved" or "Preparing". The server decides again per order.
bool bulkApproveOffered(std::string_view status);
bool bulkMarkReadyOffered(std::string_view status);

enum class BulkSkip {
  None,
  NotInQueue,   // outside the user's queue (scope, type or status)
  NoBulkStep,   // the action has no step from this status
  NotAllowed,   // the step's predicate does not hold for the user
  LegacyOrder,  // a legacy order the bulk step would strand
};

struct BulkPlan {
  BulkSkip skip = BulkSkip::None;
  std::string fromStatus;
  std::string toStatus;
  nlohmann::json events = nlohmann::json::array();  // appended to the timeline
  // `status`, the whole `status_timeline` and the reviewer fields.
  nlohmann::json patch = nlohmann::json::object();

  bool skipped() const { return skip != BulkSkip::None; }
};

// The bulk step for the stored order. `branch` is the order's `branches` row
// (null when missing: only an administrator passes the area-manager stage);
// `now` the step's time ("YYYY-MM-DDTHH:MM:SS.mmmZ").
BulkPlan planBulkStep(BulkAction action, const nlohmann::json& user, const nlohmann::json& order,
                      const nlohmann::json& branch, const std::string& now);

// The audit line written after an order's bulk step commits.
AuditEntry bulkAuditEntry(BulkAction action, const nlohmann::json& order,
                          const std::string& toStatus);

// "{ok} order(s) updated", with " · {skipped} skipped" when any were.
std::string bulkResultText(int updated, int skipped);

}  // namespace harvella
