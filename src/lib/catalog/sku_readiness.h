// What the SKU directory and the SKU dialog say of a SKU's readiness: its
// status flags and badge, the readiness banner's checks, and the words of
// the cards' pills and the compact rows. Pure.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "lib/catalog/branch_menu.h"
#include "lib/catalog/modifier_rules.h"

namespace harvella::catalog {

// What the readiness of one SKU is decided from.
struct SkuFacts {
  bool active = true;
  std::string effectiveType = "simple_direct";
  bool recipeBased = false;  // `is_recipe_based` or type "recipe_based"
  bool bomPending = false;
  bool linked = false;  // `linked_item_id` set
  double deductionQty = 0;
  bool odooMapped = false;
  bool identityComplete = true;  // code, English name and sales unit set
  SkuPricingSummary pricing{};
  long long modifierGroups = 0;  // attached groups whose group exists
  long long paidOptions = 0;     // "paid_addon" options in them
  long long unlinkedPaid = 0;    // of which without a linked SKU
};

// The SKU's facts from its record (the pricing and modifier counts are the
// caller's).
SkuFacts skuFactsOf(const nlohmann::json& sku);

SkuReadiness modifierReadinessOf(const SkuFacts& f);

struct SkuStatus {
  bool archived = false;
  bool missingPrice = false;
  bool noStockRule = false;
  bool odooUnmapped = false;
  bool bomPending = false;
  bool modifiersNeedSetup = false;
  std::string badge;  // "ARCHIVED", "NO STOCK", …, "READY"
  std::string tone;   // "grey", "red", "amber", "green"
  std::string key;    // "archived", "needs_attn", "ready"
};

// The flags and the first badge that applies.
SkuStatus deriveSkuStatus(const SkuFacts& f);

struct ReadinessCheck {
  std::string label;   // "IDENTITY", "STOCK", "POS", "DELIVERY", "MODIFIERS"
  std::string detail;  // "OK", "Linked", "3/4", …
  std::string level;   // "ok", "warn", "fail"
};

struct ReadinessBanner {
  std::vector<ReadinessCheck> checks;
  std::string title;  // "Ready to sell", "Almost ready", "Needs setup"
  std::string level;  // "ok", "warn", "fail"
};

ReadinessBanner skuReadinessBanner(const SkuFacts& f);

struct Pill {
  std::string text;
  std::string tone;  // "green", "amber", "red", "grey"
};

// A channel's pill on a card ("POS": `delivery` false).
Pill channelPill(const ChannelSummary& s, bool delivery);
// A channel's mark on a compact row: "{sellable}/{total}", "no price",
// "hidden", "—".
std::string channelMark(const ChannelSummary& s);
Pill modifiersPill(const SkuFacts& f);
// The stock rule line of a card, and the stock column of a compact row.
Pill stockRuleLine(const SkuFacts& f, const std::string& itemCode, const std::string& qty,
                   const std::string& unit);
std::string stockColumn(const SkuFacts& f, const std::string& itemCode, const std::string& qty,
                        const std::string& unit);

}  // namespace harvella::catalog
