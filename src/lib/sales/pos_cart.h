// A point-of-sale cart: sales SKUs rung up with their combo choices and
// modifier options, checked against the catalog as stored, and expanded into
// what the sale writes: the sale's lines, one attribution row per component
// (the SKU rung up, a combo's fixed components and choices, the modifiers'
// add-on SKUs), the revenue split in halalas, and the stock each row
// consumes. Pure: the caller reads the catalog inside the transaction that
// writes the plan.
//
// How a line expands:
//   direct SKU      one "direct" row; deducts deduction_qty_in_base_unit ×
//                   quantity of its linked item
//   recipe-based    one "direct" row with stock_deducted_qty 0; deducts each
//                   recipe component n × q ÷ yield (nothing without a recipe)
//   combo           one "combo_fixed" row per fixed component (× the line's
//                   quantity) and one "combo_choice" row per pick, each
//                   deducted by its own type; the combo's price is split by
//                   the components' own prices (equally when none has one),
//                   in halalas, the remainder on the last row
//   modifier        one "modifier_paid" (priced) or "modifier_free" row per
//                   chosen option that links a SKU, deducted through that SKU
// Stock may go below zero: the sale happened.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/stock/stock.h"

namespace harvella::sales {

// ---- the picker ----

// Types the picker leaves out (options and variant parents are not rung up
// on their own).
inline constexpr std::array<std::string_view, 3> POS_HIDDEN_TYPES = {
    "modifier_free", "modifier_paid", "configurable_parent"};
bool isPosSellableType(std::string_view effectiveType);
// "Simple", "Recipe", "Combo", "Add-on", "Retail", "Offer"; any other type
// shows "Simple".
std::string_view posTypeBadge(std::string_view effectiveType);

// ---- money ----

// SAR to halalas, rounded to the nearest; a value that is not a finite
// number in [0, 1e9] gives nullopt.
std::optional<int64_t> toHalalas(double sar);
double fromHalalas(int64_t halalas);

// ---- selection rules (the configurator's and the server's) ----

struct SelectionLimits {
  int64_t min = 0;  // as stored
  int64_t max = 1;
  // The picks a valid selection needs: a combo group's minimum when the group
  // is required (else none); a modifier group's minimum, and at least 1 when
  // its attachment is required.
  int64_t needed = 0;
  // The minimum the configurator shows.
  int64_t shownMin() const { return std::max(min, needed); }
};

// "Pick at least {needed}" below what the selection needs, "Max {max}" above the
// maximum, else nullopt.
std::optional<std::string> selectionError(const SelectionLimits& limits, size_t picks);

// A combo's choice group and fixed component, as the definition stores them.
struct ComboGroup {
  std::string group_id{};
  std::string name_en{};
  SelectionLimits limits{};  // `required` unless explicitly false
  std::vector<std::string> allowed{};
  std::string default_sku_id{};
  double display_order = 0;
};
struct ComboFixed {
  std::string sku_id{};
  std::string code{};
  std::string name_en{};
  double quantity = 0;  // per combo
};
struct ComboDefinition {
  std::vector<ComboFixed> fixed{};
  std::vector<ComboGroup> groups{};  // by display_order
};
ComboDefinition comboDefinitionFromRow(const nlohmann::json& row);

// A modifier group attached to a SKU, with its limits and active options.
struct ModifierOption {
  std::string id{};
  std::string option_code{};
  std::string name_en{};
  std::string option_type{};
  std::string linked_sku_id{};
};
struct AttachedGroup {
  std::string group_id{};
  std::string group_code{};
  std::string name_en{};
  SelectionLimits limits{};
  std::vector<ModifierOption> options{};  // by display_order
};

// The SKU's attached groups in the order shown: its active "sales_sku"
// assignments by display_order (equal orders keep the list order), leaving
// out those whose group is missing or inactive; limits from the assignment,
// else the group's defaults, else 0 and 1 (a maximum below 1 reads as 1);
// `required` from the assignment. Options: the group's active ones, by
// display_order.
std::vector<AttachedGroup> attachedGroups(
    const std::vector<nlohmann::json>& assignments,
    const std::map<std::string, nlohmann::json>& groupsById,
    const std::map<std::string, std::vector<nlohmann::json>>& optionsByGroup);

// ---- the posted cart ----

struct PostedModifier {
  std::string option_id{};
  nlohmann::json price;  // as posted
};
struct PostedLine {
  std::string parent_sku_id{};
  nlohmann::json parent_price;  // as posted
  nlohmann::json quantity;      // as posted
  std::vector<std::pair<std::string, std::vector<std::string>>> chosen_groups{};
  std::vector<PostedModifier> chosen_modifiers{};
};
struct PostedCart {
  std::string branch_id{};
  std::string channel_type = "Branch";
  std::string period_start{};
  std::string period_end{};
  std::string notes{};
  std::vector<PostedLine> lines{};
};

// The payload of the screen and of the server function. A posted
// `reference_number` is ignored (the server numbers every sale). Throws
// UserError for a payload of the wrong shape.
PostedCart postedCartFromJson(const nlohmann::json& payload);

// Every SKU id the cart names directly (parents and choices).
std::vector<std::string> namedSkuIds(const PostedCart& cart);

// ---- the plan ----

// What the cart is checked against, read by the caller.
struct CartCatalog {
  std::map<std::string, nlohmann::json> skus;              // every SKU named or reached
  std::map<std::string, ComboDefinition> combos;           // by combo SKU id (earliest)
  std::map<std::string, std::vector<AttachedGroup>> mods;  // by SKU id
  std::map<std::string, nlohmann::json> recipes;           // active recipes, by SKU id
  std::map<std::string, double> prices;                    // resolved on the channel + branch
};

struct CartContext {
  std::string branch_id{};
  std::string branch_name{};
  std::string user_email{};
  std::string submitted_at{};  // ISO timestamp
  std::string sold_time{};     // "THH:MM:SS+03:00", appended to the sale's date
};

struct Attribution {
  std::string parent_sku_id{};
  std::string parent_code{};
  std::string parent_type{};
  std::string component_sku_id{};
  std::string source{};  // "direct", "combo_fixed", "combo_choice", "modifier_*"
  double quantity = 0;
  double unit_revenue = 0;  // SAR per unit attributed
  int64_t revenue = 0;      // halalas: the row's share of the line
  double stock_deducted_qty = 0;
  std::string linked_item_id{};
};

struct CartPlan {
  nlohmann::json sale;    // without `reference_number`
  std::string sold_at{};  // the sale's date with the time of the entry
  std::vector<Attribution> rows;
  // Item id and base units, each item once, in the order first reached.
  std::vector<std::pair<std::string, double>> deductions;
  int64_t total = 0;  // halalas

  // The stored attribution rows once the sale has its id.
  std::vector<nlohmann::json> attributionDocs(const std::string& saleId) const;
  // The "Sales" out-movements of the deductions.
  std::vector<stock::StockMovement> movements(const std::string& saleId,
                                              const std::string& reference) const;
};

// Checks the cart and builds what it writes. Throws UserError (nothing to
// write): "Cart is empty"; "Prices changed — review the cart" when a posted
// parent or option price is not the one the catalog resolves now; a channel
// other than "Branch" or "Delivery"; a malformed date; a quantity that is
// not a whole number from 1 to 100,000; a parent that is missing, archived
// or of a type the picker hides; a combo without definition, a pick outside
// a group's allowed list, an unknown group, counts outside a group's limits;
// a modifier option not in an active group attached to the SKU, counts
// outside its limits (the minimum and `required` included).
CartPlan planPosSale(const PostedCart& cart, const CartCatalog& catalog, const CartContext& ctx);

// "Sale recorded · {n} attributions · {revenue} SAR".
std::string posSaleToast(size_t attributions, int64_t totalHalalas);

}  // namespace harvella::sales
