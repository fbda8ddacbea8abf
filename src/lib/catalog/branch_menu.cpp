/*
 * Decides price, availability and channel status from JSON rows and precomputed counts. The
 * channel switch, the resolved price and the resolved availability are worked out separately and
 * meet in isSellable. The row checks share one flag test, which treats a missing or non-boolean
 * flag as not matching, so the default of a switch depends on which value it is tested against.
 * The summaries work on counts alone and do not call the resolvers.
 */
#include "lib/catalog/branch_menu.h"

#include <charconv>
#include <cmath>

#include "base/text.h"

namespace harvella::catalog {

using nlohmann::json;

namespace {

// True unless the field holds exactly this boolean. A non-object also gives true, so callers that
// need a row test is_object() themselves.
bool flagIsNot(const json& row, const char* field, bool value) {
  if (!row.is_object()) return true;
  const auto it = row.find(field);
  return it == row.end() || !it->is_boolean() || it->get<bool>() != value;
}

}  // namespace

bool isChannel(std::string_view channel) {
  return channel == CHANNELS[0] || channel == CHANNELS[1];
}

std::string_view channelLabel(std::string_view channel) {
  return channel == "Branch" ? "POS" : channel;
}

bool isBranchPosEnabled(const json& branch) {
  return branch.is_object() && flagIsNot(branch, "pos_enabled", false);
}

bool isBranchDeliveryEnabled(const json& branch) {
  // Negated, so only a stored true turns delivery on, while a missing flag leaves it off.
  return branch.is_object() && !flagIsNot(branch, "supports_delivery", true);
}

bool isBranchChannelEnabled(const json& branch, std::string_view channel) {
  if (channel == "Branch") return isBranchPosEnabled(branch);
  if (channel == "Delivery") return isBranchDeliveryEnabled(branch);
  return false;
}

bool isOperatingBranch(const json& branch) {
  if (!branch.is_object() || !flagIsNot(branch, "active", false)) return false;
  const std::string type = textField(branch, "branch_type");
  return type != "Central Kitchen" && type != "Store Warehouse";
}

bool isPriceInForce(const json& row) { return row.is_object() && flagIsNot(row, "active", false); }

ResolvedPrice resolvePrice(const json& override_, const json& default_) {
  auto priceOf = [](const json& row) -> std::optional<double> {
    const auto it = row.find("price");
    if (it == row.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
  };
  // An override in force but without a numeric price does not block the default; the search goes
  // on to it.
  if (isPriceInForce(override_))
    if (auto p = priceOf(override_)) return {p, "override", override_};
  if (isPriceInForce(default_))
    if (auto p = priceOf(default_)) return {p, "default", default_};
  return {std::nullopt, "", nullptr};
}

ResolvedAvailability resolveAvailability(const json& branchRow, const json& channelRow) {
  auto available = [](const json& row) { return flagIsNot(row, "is_available", false); };
  // A branch row decides even when the channel row hides the SKU, and a branch row without the
  // flag counts as available.
  if (branchRow.is_object()) return {available(branchRow), "branch", branchRow};
  if (channelRow.is_object()) return {available(channelRow), "channel", channelRow};
  return {true, "default", nullptr};
}

bool isSellable(bool channelEnabled, const ResolvedPrice& price,
                const ResolvedAvailability& availability) {
  return channelEnabled && price.price.has_value() && availability.is_available;
}

ChannelSummary channelSummary(const ChannelCounts& c) {
  ChannelSummary s;
  s.hasDefault = c.hasDefault;
  s.defaultPrice = c.hasDefault ? c.defaultPrice : std::nullopt;
  if (c.hasDefault && !c.currency.empty()) s.currency = c.currency;
  s.overrideCount = c.overrides;
  s.totalBranches = c.candidates;
  if (c.hasDefault) {
    s.hidden = c.hidden;
    s.sellable = c.candidates - c.hidden;
  } else {
    // Without a default only overrides can sell: 10 candidates, 4 overrides and 1 of those hidden
    // give 6 missing, 1 hidden and 3 sellable, hence "partial".
    s.missing = c.candidates - c.overrides;
    s.hidden = c.hiddenWithOverride;
    s.sellable = c.overrides - c.hiddenWithOverride;
  }
  // Zero candidates must be caught first, or sellable 0 would report "missing" or
  // "hidden_everywhere".
  if (c.candidates == 0)
    s.status = "n_a";
  else if (s.sellable == 0)
    s.status = c.hasDefault ? "hidden_everywhere" : "missing";
  else if (s.sellable == c.candidates)
    s.status = "configured";
  else
    s.status = "partial";
  return s;
}

SkuPricingSummary buildSkuPricingSummary(const SkuPricingCounts& c) {
  SkuPricingSummary s;
  s.branch = channelSummary(c.branch);
  s.delivery = channelSummary(c.delivery);
  s.totalActivePrices = c.activePrices;
  s.hasAnyPrice = c.activePrices > 0;
  s.overrideCount = c.activeOverrides;
  s.operatingBranchCount = c.operatingBranches;
  s.posBranchCount = c.branch.candidates;
  s.deliveryBranchCount = c.delivery.candidates;
  return s;
}

std::string_view summaryStatusLabel(std::string_view status) {
  if (status == "configured") return "Configured";
  if (status == "partial") return "Partial";
  if (status == "missing") return "Missing";
  if (status == "hidden_everywhere") return "Hidden";
  return "—";
}

std::optional<double> parsePrice(std::string_view text) {
  const std::string t = trim(text);
  if (t.empty()) return std::nullopt;
  double v = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // Parsing must consume the whole text, so "12 SAR" is refused; isfinite is needed because NaN
  // passes both range comparisons.
  if (ec != std::errc() || p != t.data() + t.size() || !std::isfinite(v) || v < 0 || v > 1e9)
    return std::nullopt;
  return std::round(v * 100) / 100;
}

}  // namespace harvella::catalog
