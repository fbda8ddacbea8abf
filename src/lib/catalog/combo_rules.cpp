/*
 * Checks combo forms, turns them into SKU and definition rows, and plans moving older combos onto
 * SKUs. A form passes comboFormBlocker for its own contents, then comboReferenceBlocker against
 * the SKUs it names, before the payload builders run; the definition builder relies on the same
 * SKU map holding every fixed component. Typed quantities and limits go through the same helpers
 * in checking and writing, so both work from the same number. For an older combo, planLegacyCombo
 * only describes the outcome, while separate helpers build component SKUs and convert quantities.
 */
#include "lib/catalog/combo_rules.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>

#include "base/fields.h"
#include "base/text.h"
#include "lib/catalog/sku_rules.h"
#include "lib/catalog/typed_number.h"

namespace harvella::catalog {

using nlohmann::json;
namespace sku = field::sales_sku;
namespace def = field::combo_definitions;

namespace {

bool startsWithHttp(const std::string& url) {
  const std::string l = asciiLower(url);
  return l.rfind("http://", 0) == 0 || l.rfind("https://", 0) == 0;
}

}  // namespace

// Returns 0 for text that is no number, not above 0 or over 1e9; comboFormBlocker takes that 0 as
// the refusal.
double componentQuantity(std::string_view typed) {
  const auto v = typedNumber(typed);
  return v && *v > 0 && *v <= 1e9 ? *v : 0;
}
// Blank, unreadable or negative text means no minimum, so 0 is a valid result here, unlike in
// componentQuantity.
double groupMin(std::string_view typed) {
  const auto v = typedNumber(typed);
  return v && *v > 0 ? *v : 0;
}
// Anything below 1 or unreadable becomes 1, so a group's maximum is at least one selection.
double groupMax(std::string_view typed) {
  const auto v = typedNumber(typed);
  return v && *v >= 1 ? *v : 1;
}

// Reports only the first problem; the caller must look up codeTaken beforehand.
std::optional<std::string> comboFormBlocker(const ComboForm& f, bool codeTaken) {
  if (normaliseSkuCode(f.sales_sku_code).empty()) return "Add a combo SKU code first.";
  if (codeTaken) return "This code already exists.";
  if (trim(f.name_en).empty()) return "Add an English name.";
  if (f.components.empty() && f.groups.empty())
    return "A combo must have at least one fixed component or one configurable group.";
  for (const auto& c : f.components)
    if (trim(c.sku_id).empty() || componentQuantity(c.quantity) <= 0)
      return "Every fixed component needs a quantity above 0.";
  for (const auto& g : f.groups) {
    if (trim(g.group_id).empty() || trim(g.name_en).empty())
      return "Every choice group needs a group ID and an English label.";
    if (g.allowed.empty()) return "Every choice group needs at least one allowed SKU.";
    // Compares the values after their fallbacks: a minimum of "2" with an empty maximum is 1 < 2
    // and refused.
    if (groupMax(g.max) < groupMin(g.min))
      return "A choice group's maximum cannot be below its minimum.";
  }
  return std::nullopt;
}

std::optional<std::string> comboReferenceBlocker(const ComboForm& f, const std::string& selfId,
                                                 const std::map<std::string, json>& skus) {
  auto usable = [&](const std::string& id) -> std::optional<std::string> {
    // Tested before the lookup so a self-reference gets its own message; an empty selfId switches
    // the test off.
    if (!selfId.empty() && id == selfId) return "A combo cannot include itself.";
    auto it = skus.find(id);
    if (it == skus.end()) return "A SKU of this combo no longer exists. Reload and try again.";
    const json& s = it->second;
    const std::string code = textField(s, sku::sales_sku_code);
    // Only a stored false archives a SKU; a missing flag counts as active.
    if (s.value(sku::active, json(true)) == json(false))
      return code + " is archived and cannot be part of a combo.";
    if (effectiveSkuType(s) == "combo_bundle")
      return code + " is a combo and cannot be part of another.";
    return std::nullopt;
  };
  // Covers fixed components only, so a SKU may be fixed and also be a choice in a group.
  std::set<std::string> seen;
  for (const auto& c : f.components) {
    if (auto why = usable(trim(c.sku_id))) return why;
    if (!seen.insert(trim(c.sku_id)).second) return "A SKU can be a fixed component only once.";
  }
  std::set<std::string> ids;
  for (const auto& g : f.groups) {
    if (!ids.insert(trim(g.group_id)).second)
      return "Two choice groups share the ID \"" + trim(g.group_id) + "\".";
    for (const auto& a : g.allowed)
      if (auto why = usable(a)) return why;
    if (!g.default_sku_id.empty() &&
        std::find(g.allowed.begin(), g.allowed.end(), g.default_sku_id) == g.allowed.end())
      return "The default of \"" + trim(g.name_en) + "\" must be one of its allowed SKUs.";
  }
  if (!trim(f.image_url).empty() && !startsWithHttp(trim(f.image_url)))
    return "Image URL must start with http:// or https://";
  return std::nullopt;
}

// The combo row itself carries a deduction of 0 and null item links; its contents go into the
// definition from comboDefinitionPayload. A blank category becomes "Combos".
json comboSkuPayload(const ComboForm& f, bool creating) {
  json p = {{sku::name_en, trim(f.name_en)},
            {sku::category, trim(f.category).empty() ? std::string("Combos") : trim(f.category)},
            {sku::sku_type, "combo_bundle"},
            {sku::sales_unit, "Combo"},
            {sku::deduction_qty_in_base_unit, 0},
            {sku::is_recipe_based, false},
            {sku::bom_pending, false},
            {sku::is_addon, false},
            {sku::linked_item_id, nullptr},
            {sku::linked_item_code, nullptr},
            {sku::active, f.active},
            {sku::odoo_default_code, buildOdooDefaultCode(f.name_en)}};
  // Texts left empty are cleared, not kept from before.
  for (const auto& [k, v] :
       std::vector<std::pair<const char*, std::string>>{{sku::name_ar, f.name_ar},
                                                        {sku::description, f.description},
                                                        {sku::image_url, f.image_url},
                                                        {sku::revenue_tag, f.revenue_tag}})
    p[k] = trim(v).empty() ? json(nullptr) : json(trim(v));
  // An edit's payload holds neither field, so a changed code in the form is not part of an update.
  if (creating) {
    p[sku::sales_sku_code] = normaliseSkuCode(f.sales_sku_code);
    p[sku::source] = "manual";
  }
  return p;
}

json comboDefinitionPayload(const ComboForm& f, const json& comboSku,
                            const std::map<std::string, json>& skus) {
  json fixed = json::array();
  for (const auto& c : f.components) {
    // at() throws std::out_of_range for a component absent from the map. Code and name are copied
    // from the SKU row, not from the form.
    const json& s = skus.at(trim(c.sku_id));
    fixed.push_back({{"component_sales_sku_id", trim(c.sku_id)},
                     {"component_sales_sku_code", textField(s, sku::sales_sku_code)},
                     {"component_name_en", textField(s, sku::name_en)},
                     {"quantity", storedNumber(componentQuantity(c.quantity))},
                     {"notes", trim(c.notes)}});
  }
  json groups = json::array();
  long long index = 0;
  for (const auto& g : f.groups) {
    // Without a readable order the group's position from 0 is used; index also advances past
    // groups with a typed order, so a blank third group gets 2.
    const auto order = typedNumber(g.display_order);
    groups.push_back({{"group_id", trim(g.group_id)},
                      {"name_en", trim(g.name_en)},
                      {"name_ar", trim(g.name_ar)},
                      {"min_selections", storedNumber(groupMin(g.min))},
                      {"max_selections", storedNumber(groupMax(g.max))},
                      {"required", g.required},
                      {"allowed_sales_sku_ids", g.allowed},
                      {"default_sales_sku_id",
                       g.default_sku_id.empty() ? json(nullptr) : json(g.default_sku_id)},
                      {"paid_upgrade", g.paid_upgrade},
                      {"display_order", order ? storedNumber(*order) : json(index)}});
    ++index;
  }
  return {{def::sales_sku_id, textField(comboSku, field::id)},
          {def::sales_sku_code, textField(comboSku, sku::sales_sku_code)},
          {def::fixed_components, std::move(fixed)},
          {def::configurable_groups, std::move(groups)}};
}

// Gives sorted, distinct pairs of SKU id and role. A SKU that is both fixed and a choice appears
// twice, once per role. d must be a JSON object, since value() throws otherwise.
std::vector<std::pair<std::string, std::string>> comboMembers(const json& d) {
  std::set<std::pair<std::string, std::string>> out;
  for (const auto& c : d.value(def::fixed_components, json::array()))
    if (c.is_object() && !textField(c, "component_sales_sku_id").empty())
      out.insert({textField(c, "component_sales_sku_id"), "fixed"});
  for (const auto& g : d.value(def::configurable_groups, json::array())) {
    if (!g.is_object()) continue;
    for (const auto& a : g.value("allowed_sales_sku_ids", json::array()))
      if (a.is_string() && !a.get<std::string>().empty())
        out.insert({a.get<std::string>(), "choice"});
    if (!textField(g, "default_sales_sku_id").empty())
      out.insert({textField(g, "default_sales_sku_id"), "choice"});
  }
  return {out.begin(), out.end()};
}

std::pair<std::string, std::string> newComboGroup(const std::vector<std::string>& ids) {
  // Removed groups can leave gaps, so the count alone may give a used number: {"group-1",
  // "group-3"} starts at 3, finds it taken and gives "group-4".
  size_t n = ids.size() + 1;
  auto taken = [&](const std::string& id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
  };
  while (taken("group-" + std::to_string(n))) ++n;
  return {"group-" + std::to_string(n), "Choice " + std::to_string(n)};
}

// ---- the older combos ----

std::string legacyComboTargetCode(std::string_view comboCode) {
  // An empty code gives an empty target rather than a bare prefix, and planLegacyCombo blocks the
  // combo on it.
  const std::string code = normaliseSkuCode(comboCode);
  return code.empty() ? std::string() : "POS-CMB-" + code;
}

// Builds a preview without creating anything. sources is keyed by item id; an entry counts as
// found only if its item is an object, and a found component needs a new SKU when directSku is not
// one.
LegacyComboPlan planLegacyCombo(const json& combo, bool targetTaken,
                                const std::map<std::string, LegacyComponentSource>& sources) {
  LegacyComboPlan p;
  p.combo_id = textField(combo, field::id);
  p.combo_code = textField(combo, field::combos::combo_code);
  p.combo_name_en = textField(combo, field::combos::name_en);
  p.combo_name_ar = textField(combo, "name_ar");
  p.target_sku_code = legacyComboTargetCode(p.combo_code);
  bool missing = false;
  for (const auto& c : combo.value(field::combos::components, json::array())) {
    if (!c.is_object()) continue;
    LegacyComponentPlan cp;
    cp.item_id = textField(c, "item_id");
    const json q = c.value("quantity", json(0));
    cp.quantity = q.is_number() ? q.get<double>() : 0;
    auto it = sources.find(cp.item_id);
    const bool found = it != sources.end() && it->second.item.is_object();
    cp.item_name =
        found ? textField(it->second.item, field::items::name_en) : textField(c, "name_en");
    if (cp.item_name.empty()) cp.item_name = cp.item_id;
    cp.missing_item = !found;
    cp.will_create_sku = found && !it->second.directSku.is_object();
    // Sticky across the loop: one component without an item, or with a quantity that is missing,
    // non-numeric or not above 0, blocks the whole combo.
    missing = missing || cp.missing_item || cp.quantity <= 0;
    p.components.push_back(std::move(cp));
  }
  if (p.target_sku_code.empty() || p.components.empty()) missing = true;
  // A taken target outranks a blocked component, and the creation flags set in the loop are then
  // cleared.
  p.status = targetTaken ? "already_migrated" : missing ? "blocked_missing_item" : "to_migrate";
  if (targetTaken)
    for (auto& c : p.components) c.will_create_sku = false;
  return p;
}

// The new SKU deducts 1, so for it legacyComponentQuantity returns the base units unchanged apart
// from rounding.
json legacyComponentSkuPayload(const json& item, const std::string& code) {
  const std::string name = textField(item, field::items::name_en);
  return {{sku::sales_sku_code, code},
          {sku::name_en, name},
          {sku::name_ar, textField(item, field::items::name_ar)},
          {sku::category, textField(item, field::items::category)},
          {sku::sales_unit, "Pcs"},
          {sku::sku_type, "simple_direct"},
          {sku::is_recipe_based, false},
          {sku::bom_pending, false},
          {sku::linked_item_id, textField(item, field::id)},
          {sku::linked_item_code, textField(item, field::items::item_code)},
          {sku::deduction_qty_in_base_unit, 1},
          {sku::odoo_product_id, nullptr},
          {sku::odoo_default_code, buildOdooDefaultCode(name)},
          {sku::active, true},
          {sku::source, "legacy_combo"}};
}

double legacyComponentQuantity(double baseUnits, const json& directSku) {
  // A missing, non-numeric or non-positive deduction falls back to 1, which also avoids division
  // by zero.
  const json d = directSku.value(sku::deduction_qty_in_base_unit, json(1));
  const double per = d.is_number() && d.get<double>() > 0 ? d.get<double>() : 1;
  // Converts base units into SKU units: 0.5 at 0.25 each gives 2, and 10 at 3 gives 3.333333.
  return std::round(baseUnits / per * 1e6) / 1e6;
}

// Leaves item_id out of each component; the plan struct still has it.
json legacyPlanJson(const LegacyComboPlan& p) {
  json comps = json::array();
  for (const auto& c : p.components)
    comps.push_back({{"item_name", c.item_name},
                     {"quantity", storedNumber(c.quantity)},
                     {"missing_item", c.missing_item},
                     {"will_create_sku", c.will_create_sku}});
  return {{"combo_id", p.combo_id},           {"status", p.status},
          {"combo_code", p.combo_code},       {"combo_name_en", p.combo_name_en},
          {"combo_name_ar", p.combo_name_ar}, {"target_sku_code", p.target_sku_code},
          {"components", std::move(comps)}};
}

}  // namespace harvella::catalog
