/*
 * Checks a typed adjustment against the stored branch and item, then builds the record to save and
 * the stock movement that follows from it. The movement is made from the plan's record, not from
 * the form, so the two agree. Saving and applying are left to the caller.
 */
#include "lib/stock/adjustment.h"

#include <charconv>
#include <cmath>

#include "base/errors.h"
#include "base/text.h"
#include "lib/items/pack_units.h"

namespace harvella::stock {

using nlohmann::json;

namespace {

constexpr double kMaxQuantity = 1e9;

// Only an explicit false makes a row inactive; a missing or null "active" counts as active.
bool isActive(const json& row) {
  return row.is_object() && row.value("active", json(true)) != json(false);
}

}  // namespace

AdjustmentPlan planAdjustment(const PostedAdjustment& posted, const json& branch, const json& item,
                              const std::string& userEmail) {
  const std::string quantity = trim(posted.quantity), reason = trim(posted.reason);
  if (trim(posted.branch_id).empty() || trim(posted.item_id).empty() || quantity.empty() ||
      reason.empty())
    throw UserError("Fill all fields");
  if (posted.adjustment_type != "Increase" && posted.adjustment_type != "Decrease")
    throw UserError("Choose Increase or Decrease");
  double q = 0;
  auto [p, ec] = std::from_chars(quantity.data(), quantity.data() + quantity.size(), q);
  // Parsing must use up the whole text, so "12kg" is refused although 12 was read. The finite
  // check is needed because from_chars accepts "inf" and "nan". Zero passes the checks that
  // follow.
  if (ec != std::errc() || p != quantity.data() + quantity.size() || !std::isfinite(q))
    throw UserError("Enter the quantity as a number");
  if (q < 0) throw UserError("The quantity cannot be negative: choose Decrease instead");
  if (q > kMaxQuantity) throw UserError("The quantity is too large");
  if (!branch.is_object() || !isActive(branch))
    throw UserError("This branch is not active: choose another");
  if (!item.is_object() || !isActive(item))
    throw UserError("This item is not active: choose another");

  AdjustmentPlan plan;
  // Ids, names and unit come from the stored rows; the posted ids were only checked for being
  // filled in.
  plan.adjustment = {{"branch_id", textField(branch, "id")},
                     {"branch_name", textField(branch, "name")},
                     {"item_id", textField(item, "id")},
                     {"item_code", textField(item, "item_code")},
                     {"name_en", textField(item, "name_en")},
                     {"unit", textField(item, "unit")},
                     {"adjustment_type", posted.adjustment_type},
                     {"quantity", storedQuantity(q)},
                     {"reason", reason},
                     {"created_by_email", userEmail}};
  plan.auditValue =
      posted.adjustment_type + " " + formatQty(q) + " of " + textField(item, "name_en");
  return plan;
}

StockMovement AdjustmentPlan::movement(const std::string& id, const std::string& reference) const {
  const bool increase = textField(adjustment, "adjustment_type") == "Increase";
  // Type and direction are chosen from the same flag because checkMovement refuses a mismatched
  // pair. The quantity stays positive: a Decrease of 5 is sent as 5 with Direction::Out.
  return {.branch_id = textField(adjustment, "branch_id"),
          .branch_name = textField(adjustment, "branch_name"),
          .item_id = textField(adjustment, "item_id"),
          .movement_type = increase ? "Adjustment Increase" : "Adjustment Decrease",
          .quantity = adjustment.value("quantity", 0.0),
          .direction = increase ? Direction::In : Direction::Out,
          .reference_type = "Adjustment",
          .reference_id = id,
          .reference_number = reference,
          .user_email = textField(adjustment, "created_by_email"),
          .notes = textField(adjustment, "reason")};
}

}  // namespace harvella::stock
