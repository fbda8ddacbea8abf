/*
 * Turns posted modifier groups, their options and their attachments to SKUs into the JSON rows to
 * write, and works out a SKU's readiness from counts. Texts are trimmed, codes upper-cased and
 * unrecognised choices replaced by a default, while a missing required text or an id with no
 * stored row stops the work with a message. The options dialog is handled as a comparison: posted
 * lines are set against the stored rows passed in, and the result is a batch for the caller to
 * carry out. The only lasting state is the fixed extraction table, whose group codes are picked by
 * a SKU's category.
 */
#include "lib/catalog/modifier_rules.h"

#include <cmath>
#include <cstdlib>

#include "base/errors.h"
#include "base/fields.h"
#include "base/text.h"
#include "lib/catalog/typed_number.h"

namespace harvella::catalog {

using nlohmann::json;
namespace grp = field::modifier_groups;
namespace opt = field::modifier_options;
namespace asg = field::modifier_assignments;

// Only a to z change, so " mod-é1 " becomes "MOD-é1" and the bytes of non-ASCII letters stay
// intact.
std::string normaliseModifierCode(std::string_view code) {
  std::string out = trim(code);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string_view selectionLabel(std::string_view t) {
  return t == "multi" ? "Pick many" : "Pick one";
}

std::string_view optionTypeLabel(std::string_view t) {
  if (t == "paid_addon") return "Paid";
  if (t == "informational") return "Info";
  return "Free";
}

bool isOptionType(std::string_view t) {
  return t == "free_choice" || t == "paid_addon" || t == "informational";
}

// The code is tested after normalising, so one made of spaces counts as empty. groupPayload does
// not repeat this test, so it has to run first.
std::optional<std::string> groupFormBlocker(const GroupForm& f) {
  if (normaliseModifierCode(f.group_code).empty() || trim(f.name_en).empty())
    return "Group code and English name are required";
  return std::nullopt;
}

json groupPayload(const GroupForm& f, bool creating) {
  // A number that does not parse and one that is not above 0 end the same way: a minimum of "-2"
  // or "abc" becomes 0, a maximum of "0" or "abc" becomes 1.
  const auto min = typedNumber(f.min);
  const auto max = typedNumber(f.max);
  json p = {{grp::name_en, trim(f.name_en)},
            {grp::name_ar, trim(f.name_ar)},
            {grp::selection_type, f.selection_type == "multi" ? "multi" : "single"},
            {grp::default_min_selections, storedNumber(min && *min > 0 ? *min : 0)},
            {grp::default_max_selections, storedNumber(max && *max > 0 ? *max : 1)},
            {grp::category, trim(f.category)},
            {grp::notes, trim(f.notes)},
            {grp::active, f.active}};
  // An edit carries neither the code nor the order, so saving the form cannot reset a group's
  // place to 0.
  if (creating) {
    p[grp::group_code] = normaliseModifierCode(f.group_code);
    p[grp::display_order] = 0;
  }
  return p;
}

OptionBatch planOptionBatch(const json& group, const std::map<std::string, json>& stored,
                            const std::vector<OptionLine>& lines,
                            const std::map<std::string, std::string>& paidSkus) {
  OptionBatch b;
  long long position = 0;
  for (const auto& line : lines) {
    // This runs before the remove branch, so deleting an unknown id is refused too, and the
    // stored.at lookup further down cannot fail.
    if (!line.id.empty() && !stored.count(line.id))
      throw UserError("An option of this dialog no longer exists. Reload and try again.");
    if (line.remove) {
      // A line that was added and removed before saving has no row to delete. Skipping it before
      // the position is raised keeps the order free of gaps: with the second of three lines
      // removed, the others get 0 and 1.
      if (!line.id.empty()) b.deletes.push_back(line.id);
      continue;
    }
    const std::string code = normaliseModifierCode(line.option_code);
    if (code.empty() || trim(line.name_en).empty())
      throw UserError("Every option needs a code and English name");
    const std::string type = isOptionType(line.option_type) ? line.option_type : "free_choice";
    // Both stay empty unless the type is paid_addon, so changing a linked paid option to another
    // type also clears its stored link.
    std::string linkId, linkCode;
    if (type == "paid_addon" && !trim(line.linked_sales_sku_id).empty()) {
      auto it = paidSkus.find(trim(line.linked_sales_sku_id));
      if (it == paidSkus.end()) throw UserError("Pick an add-on SKU that still exists");
      linkId = it->first;
      // The code is taken from the map and not from the posted line, so id and code belong to the
      // same SKU.
      linkCode = it->second;
    }
    json values = {{opt::option_code, code},           {opt::name_en, trim(line.name_en)},
                   {opt::name_ar, trim(line.name_ar)}, {opt::option_type, type},
                   {opt::linked_sales_sku_id, linkId}, {opt::linked_sales_sku_code, linkCode},
                   {opt::display_order, position}};
    ++position;
    // Only a new row gets its group and the two starting flags. An edit leaves them out, so it
    // cannot undo a changed default or active flag.
    if (line.id.empty()) {
      values[opt::modifier_group_id] = textField(group, field::id);
      values[opt::modifier_group_code] = textField(group, grp::group_code);
      values[opt::default_selected] = false;
      values[opt::active] = true;
      b.creates.push_back(std::move(values));
      continue;
    }
    const json& was = stored.at(line.id);
    json patch = json::object();
    for (auto& [k, v] : values.items()) {
      // Numbers are compared as doubles, so a stored 2.0 equals a position of 2. A stored order
      // that is absent or not a number counts as different and is written again.
      const json before = was.value(k, json(nullptr));
      const bool same =
          (v.is_string() && textField(was, k) == v.get<std::string>()) ||
          (v.is_number() && before.is_number() && before.get<double>() == v.get<double>());
      if (!same) patch[k] = v;
    }
    if (!patch.empty()) b.updates.emplace_back(line.id, std::move(patch));
  }
  // Positions start at 0 and rise once per kept line, so the final value is their count, unchanged
  // lines included.
  b.kept = position;
  return b;
}

// The order of the tests decides the state: an inactive SKU is reported as such even with unlinked
// paid options. A count of 1 gives "1 paid option not linked to add-on SKUs", 3 gives "3 paid
// options not linked to add-on SKUs".
SkuReadiness computeSkuReadiness(bool skuActive, long long attachedGroups, long long unlinkedPaid) {
  if (!skuActive) return {"inactive", "Inactive", {}};
  if (attachedGroups <= 0) return {"no_customizations", "No customizations", {}};
  if (unlinkedPaid > 0)
    return {"needs_setup",
            "Needs setup",
            {std::to_string(unlinkedPaid) + " paid option" + (unlinkedPaid == 1 ? "" : "s") +
             " not linked to add-on SKUs"}};
  return {"ready", "Ready for POS", {}};
}

json attachmentPayload(const json& sku, const json& group, long long displayOrder) {
  const std::string code = textField(group, grp::group_code);
  // Copies the group's limit as it is now; one that is absent or not a number becomes null, not 0.
  auto limit = [&](std::string_view f) {
    const json v = group.value(f, json(nullptr));
    return v.is_number() ? v : json(nullptr);
  };
  return {{asg::parent_type, "sales_sku"},
          {asg::parent_id, textField(sku, field::id)},
          {asg::parent_label, textField(sku, field::sales_sku::name_en)},
          {asg::modifier_group_id, textField(group, field::id)},
          {asg::modifier_group_code, code.empty() ? json(nullptr) : json(code)},
          {asg::required, false},
          {asg::min_selections, limit(grp::default_min_selections)},
          {asg::max_selections, limit(grp::default_max_selections)},
          {asg::display_order, displayOrder},
          {asg::active, true}};
}

// Built on the first call and then shared by reference. The string views point at literals, so
// they stay valid for the whole run; a text built at run time would not be fit for this table.
const std::vector<ExtractedGroup>& extractionGroups() {
  static const std::vector<ExtractedGroup> groups = {
      {"MOD-MILK",
       "Milk Type",
       "single",
       0,
       1,
       "Milk",
       {{"FULL", "Full Fat Milk", false},
        {"SKIM", "Skimmed Milk", false},
        {"ALMOND", "Almond Milk", true},
        {"COCONUT", "Coconut Milk", true},
        {"OAT", "Oat Milk", true}}},
      {"MOD-SIZE",
       "Size",
       "single",
       1,
       1,
       "Size",
       {{"SMALL", "Small", false}, {"MEDIUM", "Medium", false}, {"LARGE", "Large", false}}},
      {"MOD-SHOT", "Extra Shot", "single", 0, 1, "Add-on", {{"EXTRA-SHOT", "Extra Shot", true}}},
      {"MOD-SYRUP",
       "Syrup",
       "single",
       0,
       1,
       "Syrup",
       {{"CARAMEL", "Caramel Syrup", true}, {"VANILLA", "Vanilla Syrup", true}}},
  };
  return groups;
}

// The category is searched for parts of words in lower case, and espresso is tested first, so
// "Cold Espresso" gets all four groups and not just the size. The codes returned must match those
// in extractionGroups.
std::vector<std::string> extractionGroupsFor(const json& sku) {
  const std::string category = asciiLower(textField(sku, field::sales_sku::category));
  if (category.find("espresso") != std::string::npos)
    return {"MOD-MILK", "MOD-SIZE", "MOD-SHOT", "MOD-SYRUP"};
  if (category.find("tea") != std::string::npos || category.find("cold") != std::string::npos)
    return {"MOD-SIZE"};
  return {};
}

}  // namespace harvella::catalog
