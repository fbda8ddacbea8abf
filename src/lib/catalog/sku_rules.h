// Sales SKUs: the eight types and how a sale of each reaches stock, the ERP
// default code, the form's checks and save payload, duplicate codes, and the
// delete-or-archive decision. Pure.
#pragma once

#include <array>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace harvella::catalog {

struct SkuTypeInfo {
  std::string_view value;
  std::string_view label;
  bool preserved;  // the SKU form never changes it
};

inline constexpr std::array<SkuTypeInfo, 8> SKU_TYPES = {{
    {"simple_direct", "Simple", false},
    {"recipe_based", "Recipe", false},
    {"combo_bundle", "Combo", true},
    {"modifier_paid", "Add-on", true},
    {"modifier_free", "Free mod", true},
    {"equipment_retail", "Retail", true},
    {"offer_item", "Offer", true},
    {"configurable_parent", "Variant parent", true},
}};

// The type's entry, nullptr for any other text.
const SkuTypeInfo* skuType(std::string_view value);

// The stored `sku_type`, or for an empty one "recipe_based" when
// `is_recipe_based` is true and "simple_direct" otherwise.
std::string effectiveSkuType(const nlohmann::json& sku);

// Active (missing counts as active) and of effective type "recipe_based",
// where an empty type with the legacy flag counts and any other set type
// does not.
bool isRecipeBased(const nlohmann::json& sku);

inline const std::vector<std::string> SALES_UNITS = {"Pcs",  "Cup",   "Bottle", "Box",
                                                     "Pack", "Plate", "Slice"};

// The ERP internal reference from the English name: trimmed, upper-cased,
// the Arabic block U+0600–U+06FF removed, every run of characters other than
// A–Z and 0–9 one hyphen, hyphens at both ends removed, cut to 40
// characters, "POS-" in front; an empty slug gives "".
std::string buildOdooDefaultCode(std::string_view nameEn);

// The SKU code as stored: trimmed and upper-cased (ASCII letters).
std::string normaliseSkuCode(std::string_view code);

// What the SKU form posts, once read.
struct SkuForm {
  std::string sales_sku_code{};
  std::string name_en{};
  std::string name_ar{};
  std::string category{};
  std::string sales_unit = "Pcs";
  std::string odoo_product_id{};  // as typed: a whole number or empty
  std::string barcode{};
  bool active = true;
  bool recipe_based = false;
  std::string linked_item_id{};
  std::string deduction_qty{};  // as typed
};

// The first reason the form cannot be saved, in the screen's order, or
// nullopt. `codeTaken`: another SKU (the edited one excluded) has this code
// without regard to case. `linkedItem`: the stored item the form links (null
// when none or gone); an inactive item cannot be linked.
std::optional<std::string> skuFormBlocker(const SkuForm& form, bool codeTaken,
                                          const nlohmann::json& linkedItem);

// The record to write. `stored`: the SKU as stored when editing (null when
// creating): its type is kept when preserved, its code is kept whatever the
// form says, its `bom_pending` kept for a recipe-based edit and its `notes`
// kept. `linkedItem`: the stored item (its id and code are copied). Call after
// skuFormBlocker found nothing.
nlohmann::json skuSavePayload(const SkuForm& form, const nlohmann::json& stored,
                              const nlohmann::json& linkedItem);

// The code a duplicate takes: the code without a trailing "-COPY" or
// "-COPY-{digits}" (any case), then "{base}-COPY", "{base}-COPY-2", … the
// first that `taken` refuses.
std::string duplicateCode(std::string_view code,
                          const std::function<bool(const std::string&)>& taken);

// The new SKU of a duplicate: every field of `source` but the id and times,
// with the new code as code and ERP default code, "{name_en} (copy)" and no
// ERP product.
nlohmann::json duplicatePayload(const nlohmann::json& source, const std::string& code);

// What references a SKU, counted over every table that can name it.
struct SkuDependencies {
  long long sale_attributions = 0;
  long long recipes = 0;
  bool is_combo_parent = false;
  std::vector<std::string> combo_fixed_refs{};   // combo codes, each once
  std::vector<std::string> combo_choice_refs{};  // combo codes, each once
  long long modifier_options = 0;
  long long prices = 0;
  long long availability = 0;
  long long assignments = 0;
};

struct DeletionItem {
  std::string key;
  std::string label;
  std::string detail;  // empty for soft cleanups
};

struct DeletionSafety {
  std::string suggestedAction;  // "delete" or "archive"
  std::vector<DeletionItem> hardBlockers;
  std::vector<DeletionItem> softCleanups;
};

DeletionSafety evaluateDeletionSafety(const SkuDependencies& deps);

// Whether the typed confirmation matches the code (trimmed, case-blind).
bool deleteConfirmed(std::string_view typed, std::string_view code);

// Combo definitions naming the SKU: each definition other than the SKU's own
// counts once as a fixed reference when a fixed component names it and once
// as a choice reference when a configurable group allows it or has it as the
// default; reported by the definition's code (its SKU id without one).
void addComboReferences(SkuDependencies& deps, const std::string& skuId,
                        const std::vector<nlohmann::json>& comboDefinitions);

// ---- the stock item picker ----

// The score of an item against the SKU's name and category (both compared
// lower-cased): +10 per word of the name (3+ characters) in the item's name,
// +50 for an equal name, +15 when one name contains the other, +12 for equal
// or contained categories; name rules only when both names are set.
int itemMatchScore(const nlohmann::json& item, std::string_view skuName,
                   std::string_view skuCategory);

struct SanityMessage {
  std::string level;  // "caution" or "info"
  std::string text;
};

// The picker's sanity check of an item against the form, in order.
// `otherLinks`: how many other SKUs link the item.
std::vector<SanityMessage> pickerSanityCheck(const nlohmann::json& item, const SkuForm& form,
                                             long long otherLinks);

// The form's conversion line ("1 sold = 2 Kg deducted from BEAN (≈ 0.05 Box).").
std::string conversionLine(const SkuForm& form, const nlohmann::json& linkedItem);

}  // namespace harvella::catalog
