/*
 * Shows order quantities two ways: as they stood at one stage, with a pill for what that stage
 * changed, and as a signed receipt variance. Both take base units and use the pack form when the
 * line is packed. A line removed at the stage overrides the tone the caller asked for.
 */
#include "components/orders/order_cells.h"

#include <cmath>
#include <string>

#include "base/text.h"
#include "components/history/diff_pill.h"
#include "lib/items/pack_units.h"

namespace harvella::web {

using nlohmann::json;

namespace {
constexpr const char* kMinus = "\u2212";
}

json stageQtyCellView(const json& line, const json& value, const std::optional<StageDelta>& delta,
                      std::string_view tone, bool showBaseHint, std::string_view emptyLabel) {
  const bool removed = delta && delta->kind == "removed";
  json pill = nullptr;
  if (delta && delta->kind != "unchanged") {
    // Only an increase or a reduction passes its amount to the pill; the other kinds pass none.
    const bool signedKind = delta->kind == "increased" || delta->kind == "reduced";
    pill =
        diffPillView(diffPill(delta->kind, signedKind ? std::optional(delta->delta) : std::nullopt,
                              delta->stageLabel),
                     true)["pill"];
  }
  // A line removed at this stage shows its 0 struck through, even unset.
  const json shown = isBlank(value) && removed ? json(0) : value;
  json cell = packQtyDisplay(line, shown, removed ? "muted" : tone, emptyLabel);
  if (!showBaseHint) cell["base_line"] = nullptr;
  cell["struck"] = removed;
  cell["pill"] = pill;
  return {{"stage_qty", std::move(cell)}};
}

json varianceDisplayView(const json& line, const json& delta) {
  const double d = numberOr0(delta);
  const std::string magnitude = formatQty(std::fabs(d));
  // Tests the formatted text, so a difference too small for formatQty() to show counts as zero and
  // gets no sign.
  if (magnitude == "0")
    return {
        {"variance", {{"zero", true}, {"kind", nullptr}, {"text", "0"}, {"pack_line", nullptr}}}};
  const std::string sign = d > 0 ? "+" : kMinus;
  const std::string unit = textField(line, "unit");
  json packLine = nullptr;
  // With 40 Pcs per Box, -80 gives "−80 Pcs" and "= −2 Box".
  if (auto label = packLabel(line))
    packLine = "= " + sign + formatQty(std::fabs(baseToPacks(line, d))) + " " + *label;
  return {{"variance",
           {{"zero", false},
            {"kind", d > 0 ? "over" : "short"},
            {"text", sign + magnitude + (unit.empty() ? "" : " " + unit)},
            {"pack_line", packLine}}}};
}

}  // namespace harvella::web
