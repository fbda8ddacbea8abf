// Line-state rules shared by every item table (orders, transfers, waste):
// what each review stage did to a line, the line's current quantity, the
// unavailable mark and the receipt variance; plus the view models of the
// identity cell and the read-only quantity cell.
//
// Lines are JSON objects with the fields of order lines (`requested_qty`,
// `area_manager_qty`, `approved_qty`, `received_qty`, `line_origin_stage`,
// `removed_by_stage`, ...) or of transfer lines (`quantity`). A quantity is
// present when it is neither null nor missing (0 is present); present values
// that are not numbers count as 0.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace harvella {

// What a review stage did to a line. `kind` is "added", "removed",
// "increased", "reduced" or "unchanged" (the change types of revision diffs);
// `delta` is the signed change for increased/reduced and 0 otherwise;
// `stageLabel` is "AM" or "SM".
struct StageDelta {
  std::string kind;
  double delta = 0;
  std::string stageLabel;
};

// The change a line went through at stage "am" (area manager) or "sm"
// (store manager); nullopt when that stage has not run on the line yet or
// for any other stage. Removal at the stage wins over everything else.
std::optional<StageDelta> orderStageDelta(const nlohmann::json& line, std::string_view stage);

// The current quantity of an order line. Two-stage flow (`v2`):
// `approved_qty`, else `area_manager_qty`, else `requested_qty`, else 0.
// Legacy one-stage flow: `approved_qty`, else `requested_qty`, else 0.
double orderFinalQty(const nlohmann::json& line, bool v2 = true);

// The warehouse confirmed the line will not be delivered: not removed, final
// quantity exactly 0, and either requested above 0 or added by a reviewer.
bool isUnavailable(const nlohmann::json& line, bool v2 = true);

// received − baseline once `received_qty` is set (null and blank texts are not
// set). The baseline is the first present of `approved_qty`,
// `area_manager_qty`, `requested_qty` (v2) or of `approved_qty`,
// `requested_qty` (legacy); nullopt without one.
std::optional<double> receiptVariance(const nlohmann::json& line, bool v2 = true);

// The area manager's change to a transfer line against the quantity first
// requested: "added" for a line of origin "area_manager", nullopt without a
// first-requested quantity, else `quantity` − first requested.
std::optional<StageDelta> transferStageDelta(const nlohmann::json& line,
                                             const nlohmann::json& firstRequested);

// Inputs of the identity cell beyond the line itself.
struct ItemIdentityOptions {
  std::string origin = "branch";  // "branch", "area_manager", "store_manager", "branch_receipt"
  std::string removedStage;       // "area_manager" or "store_manager" when removed
  bool unavailable = false;
  std::optional<double> variance;  // signed, base units
  bool showPackRule = true;
  // Where the pack metadata comes from when not from the line itself (a
  // transfer line is shown packed by its master item): see packMetaFromLine.
  std::optional<nlohmann::json> packSource;
};

// View model of the left cell of an operational item table:
//   name           `name_en`, else `item_code`, else "—"
//   struck         true when removed (struck through and muted)
//   origin_chip    "Added by AM" / "Added by SM" / "Branch added", or null
//                  (none for origin "branch" or a removed line)
//   removed_pill   {text: "Removed by AM", tone: "amber"} when removed, or null
//   unavailable_chip  "Unavailable" when unavailable and not removed, or null
//   variance_chip  {kind: "short"|"over", text: "Short 5" / "Over +5"} for a
//                  variance that does not print as 0, or null
//   code, name_ar  texts ("" when missing)
//   pack_rule      {text: "40 Pcs / Box", tooltip: "1 Box = 40 Pcs"} for a
//                  packed line when the rule is shown, or null
//   second_line    code, then name_ar and the pack rule text when present,
//                  joined by " · "
nlohmann::json itemIdentityCell(const nlohmann::json& line,
                                const ItemIdentityOptions& options = {});

// View model of the read-only quantity cell:
//   empty      true for a null, missing or blank value (then text is the
//              empty label and base_line is null)
//   text       formatQty(value) for an unpacked line; "13.6 Box" for a packed one
//   base_line  "= 341 Kg" under a packed value above 0, else null
//   tone       "default", "muted", "primary" or "received" (others: "default")
nlohmann::json packQtyDisplay(const nlohmann::json& line, const nlohmann::json& value,
                              std::string_view tone = "default", std::string_view emptyLabel = "—");

}  // namespace harvella
