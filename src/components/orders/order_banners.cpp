/*
 * Turns a stored order into the two notices of its detail page, each null when it has nothing to
 * report. computeOrderVariance() sorts the receipt differences into shortages, overages and extra
 * items; for each kind with lines a tile gives the total and a group lists the first few, written
 * by that kind's row function. The unavailable banner works from unavailableLines() alone and does
 * not look at the receipt time.
 */
#include "components/orders/order_banners.h"

#include <cmath>

#include "base/text.h"
#include "lib/items/pack_units.h"
#include "lib/orders/order_variance.h"

namespace harvella::web {

using nlohmann::json;

namespace {

constexpr size_t kGroupRows = 5;
constexpr const char* kMinus = "\u2212";

// A line without a unit shows the bare number, with no trailing space.
std::string withUnit(double qty, const json& line) {
  const std::string unit = textField(line, "unit");
  return formatQty(qty) + (unit.empty() ? "" : " " + unit);
}

std::string lineCount(size_t n) { return std::to_string(n) + (n == 1 ? " line" : " lines"); }

json group(const char* title, const json& lines, std::string (*row)(const json&)) {
  json rows = json::array();
  // Stops after kGroupRows: 7 lines give five rows and "+ 2 more", while exactly 5 leave more
  // null.
  for (size_t i = 0; i < lines.size() && i < kGroupRows; ++i) rows.push_back(row(lines[i]));
  json more = nullptr;
  if (lines.size() > kGroupRows)
    more = "+ " + std::to_string(lines.size() - kGroupRows) + " more — see items table below";
  return {{"title", title}, {"rows", rows}, {"more", more}};
}

std::string shortRow(const json& l) {
  // l is const, so [] needs sent, received and diff to be present; numberOr0() only deals with
  // what they hold. The sign is printed apart from the amount, so a diff of -3 or 3 both read
  // "(−3)".
  return textField(l, "name_en") + " — sent " + withUnit(numberOr0(l["sent"]), l) + ", received " +
         withUnit(numberOr0(l["received"]), l) + " (" + kMinus +
         formatQty(std::fabs(numberOr0(l["diff"]))) + ")";
}

std::string overRow(const json& l) {
  // The plus is fixed text, so diff has to be positive for the lines given to this function.
  return textField(l, "name_en") + " — sent " + withUnit(numberOr0(l["sent"]), l) + ", received " +
         withUnit(numberOr0(l["received"]), l) + " (+" + formatQty(numberOr0(l["diff"])) + ")";
}

std::string extraRow(const json& l) {
  return textField(l, "name_en") + " — " + withUnit(numberOr0(l["received"]), l) +
         " (not on original order)";
}

}  // namespace

json varianceBannerView(const json& order) {
  // Before receipt there is nothing received to compare with what was sent, so the variance isn't
  // computed at all.
  if (textField(order, "received_at").empty()) return {{"variance_banner", nullptr}};
  const OrderVariance v = computeOrderVariance(order);
  if (!v.hasVariance) return {{"variance_banner", nullptr}};
  json tiles = json::array();
  // Tiles and groups leave out a kind on the same test, no lines, so each tile has its matching
  // group below.
  auto tile = [&](const char* label, const char* tone, const json& lines, double qty) {
    if (lines.empty()) return;
    tiles.push_back({{"label", label},
                     {"tone", tone},
                     {"lines", lineCount(lines.size())},
                     {"qty", formatQty(qty) + " units"}});
  };
  tile("Shortage", "red", v.shortageLines, v.totals.shortageQty);
  tile("Overage", "amber", v.overageLines, v.totals.overageQty);
  tile("Extra items", "violet", v.extraLines, v.totals.extraQty);
  json groups = json::array();
  if (!v.shortageLines.empty())
    groups.push_back(group("Short on receipt", v.shortageLines, shortRow));
  if (!v.overageLines.empty())
    groups.push_back(group("Received more than sent", v.overageLines, overRow));
  if (!v.extraLines.empty())
    groups.push_back(group("Extra items added at receipt", v.extraLines, extraRow));
  json acknowledged = nullptr;
  // The time alone decides that the variance counts as acknowledged; e-mail and notes are added if
  // present. This only adds a sentence, and the banner stays up.
  if (!textField(order, "variance_acknowledged_at").empty()) {
    std::string text = "Acknowledged";
    const std::string by = textField(order, "variance_acknowledged_by_email");
    if (!by.empty()) text += " by " + by;
    const std::string notes = textField(order, "variance_acknowledgement_notes");
    if (!notes.empty()) text += " — \"" + notes + "\"";
    acknowledged = text;
  }
  return {{"variance_banner",
           {{"title", "Receipt variance detected"},
            {"pill", "Action required"},
            {"text",
             "What the branch received doesn't match what was sent. This needs to be reconciled "
             "by the Store Manager and Area Manager."},
            {"tiles", tiles},
            {"groups", groups},
            {"acknowledged", acknowledged}}}};
}

json unavailableBannerView(const json& order) {
  const auto lines = unavailableLines(order);
  if (lines.empty()) return {{"unavailable_banner", nullptr}};
  // Picks singular or plural for both the heading and the text.
  const bool one = lines.size() == 1;
  json rows = json::array();
  for (const auto& u : lines) {
    const json& l = u.line;
    const std::string unit = textField(l, "unit");
    rows.push_back({{"name", textField(l, "name_en")},
                    {"name_ar", textField(l, "name_ar")},
                    {"detail", "· " + textField(l, "item_code") + " · requested " +
                                   formatQty(numberOr0(fieldOf(l, "requested_qty"))) +
                                   (unit.empty() ? "" : " " + unit)},
                    {"by", "by " + u.markedBy}});
  }
  return {{"unavailable_banner",
           {{"heading", std::to_string(lines.size()) +
                            (one ? " item marked Unavailable" : " items marked Unavailable")},
            {"pill", unavailablePill(lines)},
            {"text", std::string("The following ") + (one ? "item was" : "items were") +
                         " requested but will not be sent with this order. Plan a transfer or "
                         "re-order in the next cycle."},
            {"rows", rows}}}};
}

}  // namespace harvella::web
