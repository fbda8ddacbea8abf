// What a SKU costs, and whether it is sold, on a channel at a branch: the
// branch's channel switches, the price precedence (branch override, else the
// channel default, else none), the availability precedence (the branch's row,
// else the channel-wide row, else available), and the per-channel pricing
// summary computed from counts the caller reads in SQL. Pure: one resolver
// for every reader (menus, matrices, the selling setup, the POS cart).
#pragma once

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace harvella::catalog {

// The two sales channels. "Branch" shows as "POS".
inline constexpr std::array<std::string_view, 2> CHANNELS = {"Branch", "Delivery"};
bool isChannel(std::string_view channel);
// "POS" for "Branch", "Delivery" for "Delivery".
std::string_view channelLabel(std::string_view channel);

// POS is on unless `pos_enabled` is false; Delivery only when
// `supports_delivery` is true. False for no branch.
bool isBranchPosEnabled(const nlohmann::json& branch);
bool isBranchDeliveryEnabled(const nlohmann::json& branch);
bool isBranchChannelEnabled(const nlohmann::json& branch, std::string_view channel);

// Active (not false) and neither a central kitchen nor a store warehouse.
bool isOperatingBranch(const nlohmann::json& branch);

// A price row in force: `active` is not false.
bool isPriceInForce(const nlohmann::json& row);

struct ResolvedPrice {
  std::optional<double> price;  // nullopt: no price
  std::string source;           // "override", "default" or "" (none)
  nlohmann::json row;           // the row that decided (null for none)
};

// `override_`: the in-force row of the branch (null when none); `default_`:
// the channel default in force (null when none).
ResolvedPrice resolvePrice(const nlohmann::json& override_, const nlohmann::json& default_);

struct ResolvedAvailability {
  bool is_available = true;
  std::string source;  // "branch", "channel" or "default"
  nlohmann::json row;
};

ResolvedAvailability resolveAvailability(const nlohmann::json& branchRow,
                                         const nlohmann::json& channelRow);

// The channel on at the branch, a price, and available.
bool isSellable(bool channelEnabled, const ResolvedPrice& price,
                const ResolvedAvailability& availability);

// What the summary of one SKU on one channel is computed from, counted in
// SQL over the candidate branches (operating branches with the channel on).
struct ChannelCounts {
  long long candidates = 0;              // candidate branches
  bool hasDefault = false;               // an in-force channel default
  std::optional<double> defaultPrice{};  // its price
  std::string currency{};                // its currency ("" when none)
  long long overrides = 0;               // in-force overrides at candidate branches
  long long hidden = 0;                  // candidate branches with a branch row hiding it
  long long hiddenWithOverride = 0;      // of those, the ones with an override
};

struct ChannelSummary {
  bool hasDefault = false;
  std::optional<double> defaultPrice;
  std::string currency = "SAR";
  long long overrideCount = 0;
  long long sellable = 0;
  long long hidden = 0;
  long long missing = 0;
  long long totalBranches = 0;
  // "n_a", "missing", "hidden_everywhere", "configured" or "partial".
  std::string status;
};

// Per candidate branch: no override and no default → missing; else hidden →
// hidden; else sellable. Status: "n_a" without candidates; "missing" when
// nothing sells and there is no default; "hidden_everywhere" when nothing
// sells but a default exists; "configured" when every candidate sells; else
// "partial".
ChannelSummary channelSummary(const ChannelCounts& c);

// What one SKU's whole summary is computed from: the counts of each channel
// and, over both channels and every branch, its in-force rows.
struct SkuPricingCounts {
  ChannelCounts branch{};           // the "Branch" channel
  ChannelCounts delivery{};         // the "Delivery" channel
  long long activePrices = 0;       // in-force price rows of the SKU
  long long activeOverrides = 0;    // of those, the branch-specific ones
  long long operatingBranches = 0;  // operating branches of the chain
};

struct SkuPricingSummary {
  ChannelSummary branch;
  ChannelSummary delivery;
  long long totalActivePrices = 0;
  bool hasAnyPrice = false;
  long long overrideCount = 0;  // both channels
  long long operatingBranchCount = 0;
  long long posBranchCount = 0;
  long long deliveryBranchCount = 0;
};

SkuPricingSummary buildSkuPricingSummary(const SkuPricingCounts& c);

// "Configured", "Partial", "Missing", "Hidden", "—".
std::string_view summaryStatusLabel(std::string_view status);

// A price as the screens take it: a finite number of at least 0, stored
// with two decimals; nullopt for anything else ("Price must be a
// non-negative number").
std::optional<double> parsePrice(std::string_view text);

}  // namespace harvella::catalog
