/*
 * Works out the state of an order or transfer line from its stored quantities and stage marks, and
 * builds JSON view models for table cells. The functions keep no state between calls. The cell
 * builders don't call the line-state functions: itemIdentityCell takes the removed stage, the
 * unavailable flag and the variance ready-made in its options, so a caller has to work them out
 * first. Pack names and quantity texts come from the pack unit functions, so both cells format
 * numbers by the same rules.
 */
#include "lib/items/item_row.h"

#include <cmath>

#include "base/text.h"
#include "lib/audit/revisions.h"
#include "lib/items/pack_units.h"

namespace harvella {

namespace {

using nlohmann::json;

// A change smaller than this is binary noise, not a change.
constexpr double kDeltaTolerance = 1e-9;

// Differences within the tolerance get a delta of exactly 0, so 0.3 - (0.1 + 0.2), about -5.6e-17,
// is not shown as a reduction.
StageDelta classify(double delta, std::string stageLabel) {
  if (delta > kDeltaTolerance) return {"increased", delta, std::move(stageLabel)};
  if (delta < -kDeltaTolerance) return {"reduced", delta, std::move(stageLabel)};
  return {"unchanged", 0, std::move(stageLabel)};
}

// The first present of the given fields, as a number; nullopt when none is.
std::optional<double> firstPresent(const json& line, std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    // Presence alone ends the search: a field holding "" or "abc" yields 0 and the later keys are
    // not tried.
    if (isPresent(line, key)) return numberOr0(fieldOf(line, key));
  }
  return std::nullopt;
}

bool isRemoved(const json& line) { return !isBlank(fieldOf(line, "removed_by_stage")); }

std::string stageShortLabel(std::string_view stage) {
  if (stage == "area_manager") return "AM";
  if (stage == "store_manager") return "SM";
  return {};
}

}  // namespace

std::optional<StageDelta> orderStageDelta(const json& line, std::string_view stage) {
  std::string_view stageKey;
  std::string label;
  if (stage == "am") {
    stageKey = "area_manager";
    label = "AM";
  } else if (stage == "sm") {
    stageKey = "store_manager";
    label = "SM";
  } else {
    return std::nullopt;
  }
  if (!line.is_object()) return std::nullopt;
  if (textField(line, "removed_by_stage") == stageKey) return StageDelta{"removed", 0, label};
  // Has to come before the quantity comparison: a line the area manager added with 5 and no
  // requested quantity would otherwise be reported as increased by 5.
  if (textField(line, "line_origin_stage") == stageKey) return StageDelta{"added", 0, label};
  if (stage == "am") {
    if (!isPresent(line, "area_manager_qty")) return std::nullopt;
    return classify(
        numberOr0(fieldOf(line, "area_manager_qty")) - numberOr0(fieldOf(line, "requested_qty")),
        label);
  }
  if (!isPresent(line, "approved_qty")) return std::nullopt;
  // Each stage is measured against the one before it. With 10 requested, 8 from the area manager
  // and 9 approved, "am" gives reduced by -2 and "sm" gives increased by 1.
  double previous = firstPresent(line, {"area_manager_qty", "requested_qty"}).value_or(0);
  return classify(numberOr0(fieldOf(line, "approved_qty")) - previous, label);
}

double orderFinalQty(const json& line, bool v2) {
  auto qty = v2 ? firstPresent(line, {"approved_qty", "area_manager_qty", "requested_qty"})
                : firstPresent(line, {"approved_qty", "requested_qty"});
  return qty.value_or(0);
}

bool isUnavailable(const json& line, bool v2) {
  if (!line.is_object() || isRemoved(line)) return false;
  // With 10 requested and no later quantity the final quantity is still 10, so the line is not
  // unavailable; an approved quantity of 0 makes it so.
  if (orderFinalQty(line, v2) != 0) return false;
  if (numberOr0(fieldOf(line, "requested_qty")) > 0) return true;
  std::string origin = textField(line, "line_origin_stage");
  return origin == "area_manager" || origin == "store_manager";
}

std::optional<double> receiptVariance(const json& line, bool v2) {
  const json& received = fieldOf(line, "received_qty");
  if (isBlank(received)) return std::nullopt;
  auto baseline = v2 ? firstPresent(line, {"approved_qty", "area_manager_qty", "requested_qty"})
                     : firstPresent(line, {"approved_qty", "requested_qty"});
  // A missing baseline is kept apart from a baseline of 0, which would turn the whole receipt into
  // an overage.
  if (!baseline) return std::nullopt;
  return numberOr0(received) - *baseline;
}

std::optional<StageDelta> transferStageDelta(const json& line, const json& firstRequested) {
  if (!line.is_object()) return std::nullopt;
  if (textField(line, "line_origin_stage") == "area_manager") return StageDelta{"added", 0, "AM"};
  // Only null means there is no first request; a blank text counts as 0 in the subtraction below.
  if (firstRequested.is_null()) return std::nullopt;
  return classify(numberOr0(fieldOf(line, "quantity")) - numberOr0(firstRequested), "AM");
}

json itemIdentityCell(const json& line, const ItemIdentityOptions& options) {
  json cell;
  std::string name = textField(line, "name_en");
  std::string code = textField(line, "item_code");
  std::string nameAr = textField(line, "name_ar");
  cell["name"] = !name.empty() ? name : !code.empty() ? code : "—";

  // Removal and origin are taken from the options, not from the line's own removed_by_stage and
  // line_origin_stage.
  const bool removed = !options.removedStage.empty();
  cell["struck"] = removed;

  json originChip = nullptr;
  if (!removed) {
    if (options.origin == "area_manager") originChip = "Added by AM";
    if (options.origin == "store_manager") originChip = "Added by SM";
    if (options.origin == "branch_receipt") originChip = "Branch added";
  }
  cell["origin_chip"] = originChip;

  cell["removed_pill"] = nullptr;
  if (removed) {
    std::string label = stageShortLabel(options.removedStage);
    auto pill =
        diffPill("removed", std::nullopt, label.empty() ? std::nullopt : std::optional(label));
    cell["removed_pill"] = {{"text", pill->text}, {"tone", pill->tone}};
  }

  cell["unavailable_chip"] = options.unavailable && !removed ? json("Unavailable") : json(nullptr);

  cell["variance_chip"] = nullptr;
  if (options.variance) {
    double v = *options.variance;
    std::string magnitude = formatQty(std::fabs(v));
    // Tests the printed text, not the number, so a variance of 0.004, which rounds to "0", gets no
    // chip.
    if (magnitude != "0") {
      cell["variance_chip"] = v < 0 ? json{{"kind", "short"}, {"text", "Short " + magnitude}}
                                    : json{{"kind", "over"}, {"text", "Over +" + magnitude}};
    }
  }

  cell["code"] = code;
  cell["name_ar"] = nameAr;
  std::string secondLine = code;
  auto appendPart = [&secondLine](const std::string& part) {
    secondLine += secondLine.empty() ? part : " · " + part;
  };
  if (!nameAr.empty()) appendPart(nameAr);

  cell["pack_rule"] = nullptr;
  if (options.showPackRule) {
    // A given pack source replaces the line entirely: if it is not packed, no rule is shown even
    // when the line has pack fields of its own.
    const json& packSource = options.packSource ? *options.packSource : line;
    if (isPacked(packSource)) {
      PackRuleChip chip = packRuleChip(packSource);
      cell["pack_rule"] = {{"text", chip.text}, {"tooltip", chip.tooltip}};
      appendPart(chip.text);
    }
  }
  cell["second_line"] = secondLine;
  return cell;
}

json packQtyDisplay(const json& line, const json& value, std::string_view tone,
                    std::string_view emptyLabel) {
  const bool knownTone =
      tone == "default" || tone == "muted" || tone == "primary" || tone == "received";
  json view{{"tone", knownTone ? std::string(tone) : std::string("default")},
            {"empty", false},
            {"base_line", nullptr}};
  // Null and blank stop here, while a quantity of 0 goes on and is printed as a real value.
  if (isBlank(value)) {
    view["empty"] = true;
    view["text"] = std::string(emptyLabel);
    return view;
  }
  auto label = packLabel(line);
  if (!label) {
    view["text"] = formatQty(value);
    return view;
  }
  view["text"] = formatQty(baseToPacks(line, value)) + " " + *label;
  // 60 with 40 Pcs per Box shows "1.5 Box" over "= 60 Pcs"; zero and negative values get no base
  // line.
  if (numberOr0(value) > 0) view["base_line"] = "= " + formatBaseQty(line, value);
  return view;
}

}  // namespace harvella
