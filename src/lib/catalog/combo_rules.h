// Combos: the builder's form, its checks (the five of the screen and those
// only the stored rows can decide), the definition it writes, new choice
// groups, and the conversion of the older item-based combos. Pure.
#pragma once

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace harvella::catalog {

struct ComboComponentForm {
  std::string sku_id{};
  std::string quantity{};  // as typed
  std::string notes{};
};

struct ComboGroupForm {
  std::string group_id{};
  std::string name_en{};
  std::string name_ar{};
  std::string min{};  // as typed
  std::string max{};  // as typed
  bool required = true;
  std::vector<std::string> allowed{};
  std::string default_sku_id{};
  bool paid_upgrade = false;
  std::string display_order{};  // as loaded, "" for a new group
};

struct ComboForm {
  std::string sales_sku_code{};
  std::string name_en{};
  std::string name_ar{};
  std::string category{};
  std::string revenue_tag{};
  std::string image_url{};
  std::string description{};
  bool active = true;
  std::vector<ComboComponentForm> components{};
  std::vector<ComboGroupForm> groups{};
};

// A component's quantity as the builder keeps it: the number typed, 0 when
// not a number or below 0.
double componentQuantity(std::string_view typed);
// A group's limits: the minimum at least 0 (0 when not a number), the
// maximum at least 1 (1 when not a number).
double groupMin(std::string_view typed);
double groupMax(std::string_view typed);

// The first of the five checks of the builder that fails, with its text, or
// nullopt. `codeTaken`: another SKU has the code (any case).
std::optional<std::string> comboFormBlocker(const ComboForm& f, bool codeTaken);

// The checks only the stored rows decide, after comboFormBlocker: every
// component and choice is a stored, active SKU that is not a combo (`skus`,
// by id, holds the SKUs the form names); the combo names neither itself
// (`selfId`, "" when creating) nor a SKU twice as a component; group ids are
// unique; a default is one of its group's allowed SKUs; an image address is
// http(s). Returns the refusal's text.
std::optional<std::string> comboReferenceBlocker(const ComboForm& f, const std::string& selfId,
                                                 const std::map<std::string, nlohmann::json>& skus);

// The combo SKU's fields (type, unit, quantity and flags of a combo; texts
// trimmed, empty ones left out; category "Combos" when empty). The code is
// added only when creating.
nlohmann::json comboSkuPayload(const ComboForm& f, bool creating);

// The definition's fields: the combo SKU's id and code, the components with
// the codes and names of the stored SKUs, the groups in order.
nlohmann::json comboDefinitionPayload(const ComboForm& f, const nlohmann::json& comboSku,
                                      const std::map<std::string, nlohmann::json>& skus);

// Every SKU a definition names, with its role ("fixed" or "choice"): the
// membership rows written beside it.
std::vector<std::pair<std::string, std::string>> comboMembers(const nlohmann::json& definition);

// A new group's id and label: "group-{n}" / "Choice {n}", n from the number
// of groups plus one, raised until no group has that id.
std::pair<std::string, std::string> newComboGroup(const std::vector<std::string>& groupIds);

// ---- the older combos ----

// The combo SKU code an older combo converts to: "POS-CMB-" and its code,
// trimmed and upper-cased.
std::string legacyComboTargetCode(std::string_view comboCode);

// What the conversion knows of each component's item.
struct LegacyComponentSource {
  nlohmann::json item = nullptr;       // the stored item, null when gone
  nlohmann::json directSku = nullptr;  // an active direct SKU linking it, null when none
};

struct LegacyComponentPlan {
  std::string item_id;
  std::string item_name;
  double quantity = 0;  // per combo, in the legacy combo's base units
  bool missing_item = false;
  bool will_create_sku = false;
};

struct LegacyComboPlan {
  std::string combo_id;
  std::string status;  // "to_migrate", "already_migrated", "blocked_missing_item"
  std::string combo_code, combo_name_en, combo_name_ar, target_sku_code;
  std::vector<LegacyComponentPlan> components;
};

// `targetTaken`: a SKU with the target code exists (the combo was converted
// before). `sources`: by item id.
LegacyComboPlan planLegacyCombo(const nlohmann::json& combo, bool targetTaken,
                                const std::map<std::string, LegacyComponentSource>& sources);

// The direct SKU a conversion creates for an item no active direct SKU
// links: one of the item deducting 1 base unit, coded `code`.
nlohmann::json legacyComponentSkuPayload(const nlohmann::json& item, const std::string& code);

// The quantity of a component SKU per combo: the legacy base units divided
// by what one unit of the SKU deducts.
double legacyComponentQuantity(double baseUnits, const nlohmann::json& directSku);

nlohmann::json legacyPlanJson(const LegacyComboPlan& p);

}  // namespace harvella::catalog
