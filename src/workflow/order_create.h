// Placing a store or kitchen order: one unit of work that checks the gate
// again with the server's clock, builds the lines from the stored items,
// takes the day's reference number and creates the order
// (lib/orders/new_order.h), and uses up the exception request that opened
// the gate; after the commit, the audit line and the notice follow through
// AfterCommit. The database keeps one order per branch, type and requested
// date (a unique key), so a second tab or a retry cannot create a second one;
// a repeat of the same form (its one-time key) answers with the order its
// first post created instead of the refusal (workflow/create_once.h).
#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "lib/orders/order_gate.h"
#include "lib/orders/order_lines.h"
#include "workflow/step_context.h"

namespace harvella::api {
class Records;
}  // namespace harvella::api

namespace harvella::workflow {

// The gate of a branch as stored now (its orders of the kind requested
// today, its approved exceptions), read inside the caller's transaction.
OrderGate currentGate(api::Records& r, const OrderKind& kind, const nlohmann::json& branch,
                      TimePoint now);

struct OrderSubmission {
  std::string branchId{};
  std::vector<PostedLine> lines{};
  std::string notes{};
  std::string formKey{};  // the form's one-time key (empty: none)
};

struct SubmittedOrder {
  nlohmann::json order;
  nlohmann::json branch;
  std::optional<nlohmann::json> exceptionUsed;
  bool byAreaManager = false;  // went straight to the store manager's review
  bool repeated = false;       // the repeat of a post that created `order` (nothing written)
};

// The refusal of an order by a role that may not place it; the screens'
// guard says it too when it refuses the post.
inline constexpr const char* kNoPermissionToOrder = "You don't have permission to place this order";

// Creates the order, or throws UserError: 403 kNoPermissionToOrder for a role that may not order
// the kind, or a branch the user may not order for; a gate that is closed (the banner's reason) or
// lines that are refused (order_lines.h). ConflictError when the day's order
// exists already or the exception was used by another order meanwhile.
// Storage failures pass as api::DbError. The audit entry and the
// notification follow the commit and never fail it.
SubmittedOrder submitOrder(const StepContext& ctx, const OrderKind& kind,
                           const OrderSubmission& in);

}  // namespace harvella::workflow
