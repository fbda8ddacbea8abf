// Receipt variance and unavailable items of an order: the single place where
// they are derived from the order's lines.
//
// A receipt variance is a difference between what the warehouse sent and what
// the branch counted at receipt. An unavailable item is one a reviewer set to
// 0 although the branch wanted it. Both are computed on the fly from the
// lines; the snapshot stored on the order at receipt (`variance_summary`)
// exists only so that lists and dashboards need not walk the lines.
//
// Pure functions over order lines as JSON (fields of lib/orders/order_flow.h).
// Quantities that are not numbers count as 0.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace harvella {

// What was sent: the first of `sent_qty`, `approved_qty`, `area_manager_qty`,
// `requested_qty` that is neither null, missing nor empty text. 0 for a
// missing line.
double lineSentQty(const nlohmann::json& line);

// `received_qty` as a number, 0 when missing or not a number.
double lineReceivedQty(const nlohmann::json& line);

struct VarianceTotals {
  double shortageQty = 0;  // sum of |diff| over short lines
  double overageQty = 0;   // sum of diff over over lines
  double extraQty = 0;     // sum of received over extra lines
  int affectedLines = 0;   // short, over and extra lines together
};

struct OrderVariance {
  bool hasVariance = false;
  // Every line with `sent`, `received`, `diff` (received − sent) and `kind`:
  // "extra" for a line of origin "branch_receipt", or one sent as 0 but
  // received above 0 whose origin is not the text "branch" (a missing origin
  // is not "branch" here); otherwise "short", "over" or "match" by the sign
  // of diff.
  nlohmann::json lines = nlohmann::json::array();
  nlohmann::json shortageLines = nlohmann::json::array();
  nlohmann::json overageLines = nlohmann::json::array();
  nlohmann::json extraLines = nlohmann::json::array();
  VarianceTotals totals;
};

// The variance of the order's `lines` (anything else: no lines).
OrderVariance computeOrderVariance(const nlohmann::json& order);

// "2 short (6 units) • 1 over (+5 units) • 1 extra item", the parts that
// apply in that order; nullopt without a variance.
std::optional<std::string> varianceSummaryText(const OrderVariance& variance);

// The snapshot stored on the order (`variance_summary`): `has_variance`,
// `shortage_lines`, `overage_lines`, `extra_lines`, `shortage_qty`,
// `overage_qty`, `extra_qty`, `summary_text`; nullopt without a variance.
std::optional<nlohmann::json> buildVarianceSnapshot(const OrderVariance& variance);

// An unavailable line and who zeroed it: "Area Manager" when the area
// manager's quantity is present and 0 (the store manager only inherited it),
// else "Store Manager".
struct UnavailableLine {
  nlohmann::json line;
  std::string markedBy;
};

// The lines the branch asked for that will not be sent: origin (missing means
// "branch") neither "store_manager" nor "branch_receipt"; a final quantity
// (`approved_qty` when present, else `area_manager_qty` when present) equal
// to 0; and demand (`requested_qty` or `area_manager_qty` above 0). Removed
// lines are listed too. In line order.
std::vector<UnavailableLine> unavailableLines(const nlohmann::json& order);

// The pill over the unavailable list: "By Store + Area Manager" when both
// reviewers zeroed lines, else "By Store Manager" or "By Area Manager";
// empty for no lines.
std::string unavailablePill(const std::vector<UnavailableLine>& lines);

}  // namespace harvella
