// A new store or kitchen order as a plain record: the fields, statuses and
// timeline events a submission stores, and the audit summary it leaves.
// Pure: workflow/order_create checks the gate and the lines and writes it.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "lib/orders/order_gate.h"

namespace harvella {

// The branch's own area manager submits straight to the store manager's
// review.
bool isOwnBranchOfAreaManager(const nlohmann::json& user, const std::string& branchId);

// The order to insert: "Pending Area Manager Review" (events "Draft",
// "Submitted", "Pending Area Manager Review"), or for the branch's own area
// manager "Pending Store Manager Review" with the area manager's approval
// stamped ("Auto-approved (submitted by Area Manager)").
nlohmann::json newOrderRecord(const OrderKind& kind, const nlohmann::json& branch,
                              const nlohmann::json& user, const OrderGate& gate,
                              nlohmann::json lines, const std::string& notes,
                              const std::string& reference, const std::string& at,
                              bool byAreaManager);

// The audit summary: "3 line(s), delivery 2026-04-27 → Area Manager", or
// "… → Store Manager (auto-approved by AM)".
std::string submissionSummary(const nlohmann::json& order, bool byAreaManager);

}  // namespace harvella
