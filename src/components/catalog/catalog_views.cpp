/*
 * Turns stored item and SKU records into flat JSON for cards and list rows. Both view builders
 * work out the derived facts first (packed or not, stock rule, archived), then fill the object,
 * and last replace certain empty texts with null. The small text helpers also serve other catalog
 * views, and nothing here keeps state between calls.
 */
#include "components/catalog/catalog_views.h"

#include "base/fields.h"
#include "base/number_format.h"
#include "base/text.h"
#include "lib/catalog/sku_rules.h"

namespace harvella::web {

using nlohmann::json;
namespace item = field::items;
namespace sku = field::sales_sku;

std::string catalogNumberText(const json& v) {
  // Integers are tested first so that they print exactly, without a detour through double.
  if (v.is_number_integer()) return std::to_string(v.get<int64_t>());
  if (v.is_number()) return formatQuantity(v.get<double>());
  return v.is_string() ? v.get<std::string>() : std::string();
}

bool isPositiveQuantity(const std::string& text) {
  const std::string t = trim(text);
  // stod throws on empty or non-numeric text and on overflow, which the catch turns into false. It
  // also stops quietly at the first character it can't read, so `used` must reach the end: "12kg"
  // parses as 12 with used 2 of 4 and is refused. NaN fails q > 0.
  try {
    size_t used = 0;
    const double q = std::stod(t, &used);
    return used == t.size() && q > 0 && q <= 1e9;
  } catch (...) {
    return false;
  }
}

std::string countedNoun(int64_t n, const std::string& word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

json catalogItemView(const json& it, int64_t links) {
  const std::string source = textField(it, item::source_type);
  const std::string unit = textField(it, item::unit);
  const json pppValue = it.value(item::pieces_per_pack, json(0));
  const double ppp = pppValue.is_number() ? pppValue.get<double>() : 0.0;
  // Both the flag and a positive piece count are needed. A flagged item whose count is null or 0
  // counts as unpacked, and its three pack fields become null together.
  const bool packed = it.value(item::is_packed, json(false)) == json(true) && ppp > 0;
  std::string packUnit = textField(it, item::pack_unit);
  if (packUnit.empty()) packUnit = "pack";
  json v = {{"id", textField(it, field::id)},
            {"code", textField(it, item::item_code)},
            {"name_en", textField(it, item::name_en)},
            {"name_ar", textField(it, item::name_ar)},
            {"source", source == "Central Kitchen" ? std::string("CK") : source},
            {"unit", unit},
            {"category", textField(it, item::category)},
            {"packed", packed},
            {"pack_unit", packed ? json(packUnit) : json(nullptr)},
            {"pieces_per_pack", packed ? json(formatQuantity(ppp)) : json(nullptr)},
            {"pack_size",
             packed ? json(formatQuantity(ppp) + " " + unit + " / " + packUnit) : json(nullptr)},
            {"links", links > 0 ? json(std::to_string(links) + " linked") : json(nullptr)}};
  // Null hides the template section; an empty text would still count as present.
  if (v["category"] == "") v["category"] = nullptr;
  if (v["source"] == "") v["source"] = nullptr;
  if (v["name_ar"] == "") v["name_ar"] = nullptr;
  return v;
}

json skuRowView(const json& s) {
  const std::string type = catalog::effectiveSkuType(s);
  const auto* info = catalog::skuType(type);
  std::string rule;
  if (type == "recipe_based")
    rule = s.value(sku::bom_pending, json(false)) == json(true) ? "Recipe · BOM pending" : "Recipe";
  else if (!textField(s, sku::linked_item_code).empty()) {
    // value() returns a temporary, which the const reference keeps alive to the end of this block.
    // A missing or null quantity reads as 1 per sale.
    const json& q = s.value(sku::deduction_qty_in_base_unit, json(nullptr));
    rule = (q.is_number() ? formatQuantity(q.get<double>()) : std::string("1")) + " × " +
           textField(s, sku::linked_item_code);
  } else
    rule = "No stock link";
  // Only a stored false archives the SKU; a missing or null flag leaves it active.
  const bool archived = s.value(sku::active, json(true)) == json(false);
  json v = {{"id", textField(s, field::id)},
            {"code", textField(s, sku::sales_sku_code)},
            {"name_en", textField(s, sku::name_en)},
            {"name_ar", textField(s, sku::name_ar)},
            {"category", textField(s, sku::category)},
            {"type_label", info ? std::string(info->label) : type},
            {"unit", textField(s, sku::sales_unit)},
            {"rule", rule},
            {"recipe", type == "recipe_based"},
            {"archived", archived}};
  if (v["category"] == "") v["category"] = nullptr;
  if (v["name_ar"] == "") v["name_ar"] = nullptr;
  return v;
}

}  // namespace harvella::web
