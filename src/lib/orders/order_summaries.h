// One line of plain text per actor of an order: what the branch asked for,
// what each reviewer did, how far the driver got and what arrived. The detail
// page's actor cards and the order document print the same lines.
//
// Plain text only: parts are separated by " • " and steps by the ASCII arrow
// " -> ", which every document font can print. Pure; the order is an `orders`
// row as JSON.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace harvella {

// Each text is empty when there is nothing to say for that actor.
struct OrderActionSummary {
  std::string submitted;     // "Requested 3 items • 42 units"
  std::string areaManager;   // "Revised 2 lines • 30 units • +1 added", "Rejected: \"reason\""
  std::string storeManager;  // "Approved 2 lines • 28 units", "Rejected: \"reason\""
  std::string driver;        // "Assigned -> Picked up -> Delivered"
  std::string received;      // "Received 2 lines • 22 units (-6 vs sent)"
};

// Submitted: over the lines the branch ordered (origin missing or "branch").
// Area manager / store manager: the rejection reason when one is stored;
// nothing before the review (`area_manager_reviewed_at` / `reviewed_at`);
// else the lines above 0 and the sum of `area_manager_qty` / `approved_qty`,
// and the lines that stage added. Driver: the stages reached. Received:
// nothing before `received_at`; else the lines received above 0 and their
// sum, with the difference against what was sent (the `sent_qty` total, or
// the `approved_qty` total when that is 0) when the two differ.
OrderActionSummary orderActionSummary(const nlohmann::json& order);

}  // namespace harvella
