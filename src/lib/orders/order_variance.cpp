/*
 * Sorts order lines in two separate ways: by the gap between what was sent and what was counted at
 * receipt, and by whether a reviewer cut them to zero. computeOrderVariance does the first walk
 * and fills an OrderVariance, from which the summary text and the stored snapshot are built
 * without going back to the order. unavailableLines reads the order itself, and unavailablePill
 * words its result from the markedBy texts.
 */
#include "lib/orders/order_variance.h"

#include <cmath>

#include "base/text.h"
#include "lib/items/pack_units.h"
#include "lib/orders/order_flow.h"

namespace harvella {

using nlohmann::json;

namespace {

std::string counted(int n, const char* one, const char* many) {
  return std::to_string(n) + (n == 1 ? one : many);
}

}  // namespace

double lineSentQty(const json& line) {
  // Presence decides, not size: a `sent_qty` of 0 ends the search, so a line sent as 0 with 10
  // approved counts as 0 sent, not 10.
  for (const char* key : {"sent_qty", "approved_qty", "area_manager_qty", "requested_qty"})
    if (hasLineQty(line, key)) return numberOr0(fieldOf(line, key));
  return 0;
}

double lineReceivedQty(const json& line) { return numberOr0(fieldOf(line, "received_qty")); }

OrderVariance computeOrderVariance(const json& order) {
  OrderVariance v;
  const json& lines = fieldOf(order, "lines");
  if (!lines.is_array()) return v;
  for (const json& line : lines) {
    const double sent = lineSentQty(line);
    const double received = lineReceivedQty(line);
    const double diff = received - sent;
    const std::string origin = textField(line, "line_origin_stage");
    std::string kind;
    // Tested before the sign of diff, so a line added at receipt is extra even when its sent
    // quantity is above 0. Otherwise sent 10 and received 7 give diff -3, kind "short" and 3 more
    // in shortageQty.
    if (origin == "branch_receipt" || (sent == 0 && received > 0 && origin != "branch"))
      kind = "extra";
    else
      kind = diff < 0 ? "short" : diff > 0 ? "over" : "match";
    // Assigning by key throws on a JSON number or text, so a line that is not an object starts as
    // an empty one.
    json enriched = line.is_object() ? line : json::object();
    enriched["sent"] = sent;
    enriched["received"] = received;
    enriched["diff"] = diff;
    enriched["kind"] = kind;
    if (kind == "short") {
      v.totals.shortageQty += std::fabs(diff);
      v.shortageLines.push_back(enriched);
    } else if (kind == "over") {
      v.totals.overageQty += diff;
      v.overageLines.push_back(enriched);
    } else if (kind == "extra") {
      // Adds the received quantity rather than diff, since an extra line can carry a sent quantity
      // too.
      v.totals.extraQty += received;
      v.extraLines.push_back(enriched);
    }
    // Moved last, after the lists above have taken their copies.
    v.lines.push_back(std::move(enriched));
  }
  v.totals.affectedLines =
      static_cast<int>(v.shortageLines.size() + v.overageLines.size() + v.extraLines.size());
  v.hasVariance = v.totals.affectedLines > 0;
  return v;
}

std::optional<std::string> varianceSummaryText(const OrderVariance& v) {
  if (!v.hasVariance) return std::nullopt;
  std::string text;
  auto add = [&text](const std::string& part) { text += (text.empty() ? "" : " • ") + part; };
  if (!v.shortageLines.empty())
    add(std::to_string(v.shortageLines.size()) + " short (" + formatQty(v.totals.shortageQty) +
        " units)");
  if (!v.overageLines.empty())
    add(std::to_string(v.overageLines.size()) + " over (+" + formatQty(v.totals.overageQty) +
        " units)");
  if (!v.extraLines.empty())
    add(counted(static_cast<int>(v.extraLines.size()), " extra item", " extra items"));
  return text;
}

std::optional<json> buildVarianceSnapshot(const OrderVariance& v) {
  if (!v.hasVariance) return std::nullopt;
  // The summary text can be dereferenced below because varianceSummaryText tests the same
  // hasVariance flag.
  return json{{"has_variance", true},
              {"shortage_lines", v.shortageLines.size()},
              {"overage_lines", v.overageLines.size()},
              {"extra_lines", v.extraLines.size()},
              {"shortage_qty", v.totals.shortageQty},
              {"overage_qty", v.totals.overageQty},
              {"extra_qty", v.totals.extraQty},
              {"summary_text", *varianceSummaryText(v)}};
}

std::vector<UnavailableLine> unavailableLines(const json& order) {
  std::vector<UnavailableLine> out;
  const json& lines = fieldOf(order, "lines");
  if (!lines.is_array()) return out;
  for (const json& line : lines) {
    const std::string origin = lineOriginStage(line);
    if (origin == "store_manager" || origin == "branch_receipt") continue;
    const bool hasApproved = hasLineQty(line, "approved_qty");
    const bool hasAm = hasLineQty(line, "area_manager_qty");
    if (!hasApproved && !hasAm) continue;
    const double finalQty =
        numberOr0(fieldOf(line, hasApproved ? "approved_qty" : "area_manager_qty"));
    if (finalQty != 0) continue;
    const double am = numberOr0(fieldOf(line, "area_manager_qty"));
    if (!(numberOr0(fieldOf(line, "requested_qty")) > 0 || am > 0)) continue;
    // Requested 5, area manager 5 and approved 0 give "Store Manager"; requested 5 with both
    // others at 0 gives "Area Manager".
    out.push_back({line, hasAm && am == 0 ? "Area Manager" : "Store Manager"});
  }
  return out;
}

std::string unavailablePill(const std::vector<UnavailableLine>& lines) {
  bool byAm = false, bySm = false;
  // The mark is compared as text; whatever is not exactly "Area Manager" counts for the store
  // manager.
  for (const auto& l : lines) (l.markedBy == "Area Manager" ? byAm : bySm) = true;
  if (byAm && bySm) return "By Store + Area Manager";
  if (bySm) return "By Store Manager";
  if (byAm) return "By Area Manager";
  return {};
}

}  // namespace harvella
