// Placing a store or kitchen order: one unit of work that checks the gate
// again with the server's clock, builds the lines from the stored items,
// takes the day's reference number and creates the order, and uses up the
// exception request that opened the gate. The database keeps one order per
// branch, type and requested date (a unique key), so a second tab or a retry
// cannot create a second one.
#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "lib/orders/order_gate.h"
#include "lib/orders/order_lines.h"

namespace harvella::api {
class Db;
class Records;
}  // namespace harvella::api

namespace harvella::web {

// The gate of a branch as stored now (its orders of the kind requested
// today, its approved exceptions), read inside the caller's transaction.
OrderGate currentGate(api::Records& r, const OrderKind& kind, const nlohmann::json& branch,
                      TimePoint now);

struct OrderSubmission {
  std::string branchId{};
  std::vector<PostedLine> lines{};
  std::string notes{};
};

struct SubmittedOrder {
  nlohmann::json order;
  nlohmann::json branch;
  std::optional<nlohmann::json> exceptionUsed;
  bool byAreaManager = false;  // went straight to the store manager's review
};

// Creates the order, or throws: ForbiddenError for a role that may not order
// the kind; UserError for a branch the user may not order for, a gate that
// is closed (the banner's reason) or lines that are refused (order_lines.h);
// ConflictError when the day's order exists already or the exception was used
// by another order meanwhile. Storage failures pass as api::DbError.
SubmittedOrder submitOrder(api::Db& db, const nlohmann::json& user, const OrderKind& kind,
                           const OrderSubmission& in);

// What follows the commit: the audit entry and the notification. Never fails.
void afterOrderSubmitted(api::Db& db, const nlohmann::json& user, const SubmittedOrder& done);

// The audit summary: "3 line(s), delivery 2026-04-27 → Area Manager", or
// "… → Store Manager (auto-approved by AM)".
std::string submissionSummary(const SubmittedOrder& done);

}  // namespace harvella::web
