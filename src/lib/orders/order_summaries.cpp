/*
 * Condenses an order's JSON into one short text per actor. orderActionSummary counts the branch's
 * own lines directly and hands the rest to helpers: one shared by both review stages, one for the
 * driver and one for the receipt. The helpers read the order independently and change nothing, so
 * their calls could run in any order.
 */
#include "lib/orders/order_summaries.h"

#include <cmath>
#include <string_view>

#include "base/text.h"
#include "lib/items/pack_units.h"
#include "lib/orders/order_flow.h"

namespace harvella {

namespace {

using nlohmann::json;

constexpr double kTolerance = 1e-9;
constexpr std::string_view kSep = " • ";

// Returns a reference, either into the order or to the static empty array, so the order must
// outlive its use. The static array lets callers loop without checking for missing lines.
const json& linesOf(const json& order) {
  static const json kNone = json::array();
  const json& lines = fieldOf(order, "lines");
  return lines.is_array() ? lines : kNone;
}

// The singular is used only for 1 within the tolerance, so 0 and 0.5 take the plural.
std::string counted(double n, std::string_view singular, std::string_view plural) {
  return formatQty(n) + " " + std::string(std::fabs(n - 1) < kTolerance ? singular : plural);
}

// "Revised 2 lines • 30 units • +1 added" for one review stage; the rejection
// when a reason is stored; nothing before the stage ran.
std::string reviewSummary(const json& order, std::string_view reasonKey, std::string_view atKey,
                          std::string_view qtyKey, std::string_view verb, std::string_view origin) {
  // The rejection is tested before the timestamp, so a stored reason is shown even when the review
  // time is blank.
  const std::string reason = trimmedField(order, reasonKey);
  if (!reason.empty()) return "Rejected: \"" + reason + "\"";
  if (isBlank(fieldOf(order, atKey))) return {};
  int kept = 0;
  int added = 0;
  double total = 0;
  // Quantities of 10, 20 and 0, with the 20 on a line this stage added, give 2 lines, 30 units and
  // "+1 added". A line the stage added counts as added even when its quantity is 0.
  for (const json& line : linesOf(order)) {
    const double qty = numberOr0(fieldOf(line, qtyKey));
    if (qty > 0) ++kept;
    total += qty;
    if (textField(line, "line_origin_stage") == origin) ++added;
  }
  std::string text = std::string(verb) + " " + counted(kept, "line", "lines") + std::string(kSep) +
                     counted(total, "unit", "units");
  if (added > 0) text += std::string(kSep) + "+" + std::to_string(added) + " added";
  return text;
}

std::string driverSummary(const json& order) {
  std::string text;
  // The arrow is written only between steps, so an order with a pickup time but no assignment time
  // starts with "Picked up".
  auto step = [&text](std::string_view name) {
    if (!text.empty()) text += " -> ";
    text += name;
  };
  if (!isBlank(fieldOf(order, "assigned_driver_at"))) step("Assigned");
  if (!isBlank(fieldOf(order, "driver_pickup_at"))) step("Picked up");
  const std::string status = textField(order, "status");
  if (status == order_status::kOutForDelivery || status == order_status::kDeliveredToBranch ||
      status == order_status::kClosed)
    step("Delivered");
  return text;
}

std::string receivedSummary(const json& order) {
  if (isBlank(fieldOf(order, "received_at"))) return {};
  int count = 0;
  double received = 0, sent = 0, approved = 0;
  for (const json& line : linesOf(order)) {
    const double qty = numberOr0(fieldOf(line, "received_qty"));
    if (qty > 0) {
      ++count;
      received += qty;
    }
    sent += numberOr0(fieldOf(line, "sent_qty"));
    approved += numberOr0(fieldOf(line, "approved_qty"));
  }
  // The fallback depends on the total, not on single lines: one line with a sent quantity is
  // enough to keep the sent total.
  if (std::fabs(sent) < kTolerance) sent = approved;
  std::string text = "Received " + counted(count, "line", "lines") + std::string(kSep) +
                     counted(received, "unit", "units");
  const double diff = received - sent;
  // The sign is ASCII: the document font has no minus sign.
  if (formatQty(std::fabs(diff)) != "0")
    text += " (" + std::string(diff > 0 ? "+" : "-") + formatQty(std::fabs(diff)) + " vs sent)";
  return text;
}

}  // namespace

OrderActionSummary orderActionSummary(const json& order) {
  OrderActionSummary s;
  int requested = 0;
  double units = 0;
  for (const json& line : linesOf(order)) {
    if (lineOriginStage(line) != "branch") continue;
    ++requested;
    units += numberOr0(fieldOf(line, "requested_qty"));
  }
  s.submitted = "Requested " + counted(requested, "item", "items") + std::string(kSep) +
                counted(units, "unit", "units");
  // The arguments after the order are all string views, so the compiler cannot catch a swap:
  // reason key, time key, quantity key, verb, origin.
  s.areaManager = reviewSummary(order, "area_manager_rejection_reason", "area_manager_reviewed_at",
                                "area_manager_qty", "Revised", "area_manager");
  s.storeManager = reviewSummary(order, "store_manager_rejection_reason", "reviewed_at",
                                 "approved_qty", "Approved", "store_manager");
  s.driver = driverSummary(order);
  s.received = receivedSummary(order);
  return s;
}

}  // namespace harvella
