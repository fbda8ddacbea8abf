// A stock adjustment: a counted surplus added ("Increase") or a loss removed
// ("Decrease") for one item at one branch, with a reason, and the movement it
// posts. Pure: the caller reads the branch and the item in the transaction
// that writes the plan.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "lib/stock/stock.h"

namespace harvella::stock {

struct PostedAdjustment {
  std::string branch_id{};
  std::string item_id{};
  std::string adjustment_type{};  // "Increase" or "Decrease"
  std::string quantity{};         // as typed, base units
  std::string reason{};
};

struct AdjustmentPlan {
  // The record without `reference_number` (allocated in the transaction).
  nlohmann::json adjustment;
  // "{type} {quantity} of {name_en}": the audit entry's new value.
  std::string auditValue;

  // The "Adjustment Increase" / "Adjustment Decrease" movement, once the
  // record has its id and reference; the reason is its notes.
  StockMovement movement(const std::string& id, const std::string& reference) const;
};

// Checks the form against the stored branch and item (`branch`, `item`: the
// rows, null when missing) and builds the plan. Throws UserError: "Fill all
// fields" for a missing branch, item, quantity or reason; and for what the
// form cannot send honestly: a type other than the two, a quantity that is not
// a finite number in [0, 1e9], an unknown or inactive branch or item. A
// decrease may take the balance below zero.
AdjustmentPlan planAdjustment(const PostedAdjustment& posted, const nlohmann::json& branch,
                              const nlohmann::json& item, const std::string& userEmail);

}  // namespace harvella::stock
