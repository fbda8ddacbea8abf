/*
 * Turns the editor's posted fields into a recipe record and works out what a sale takes from
 * stock. The writing side is recipePayload, which checks the SKU, the yield and then the
 * components as posted, and stops at the first failure with a UserError. The reading side,
 * recipeConsumption, falls back to a yield of 1 and skips components it can't use. Nothing is kept
 * between calls.
 */
#include "lib/catalog/recipe_rules.h"

#include <charconv>
#include <cmath>
#include <map>
#include <optional>
#include <set>

#include "base/errors.h"
#include "base/text.h"
#include "lib/catalog/sku_rules.h"

namespace harvella::catalog {

using nlohmann::json;

namespace {

// Upper bound of both a yield and a quantity; the bound itself is accepted.
constexpr double kMaxQuantity = 1e9;

// The whole trimmed text must parse: "2.5" gives 2.5, while "2.5kg" and "1,5" leave characters
// over and give nothing. from_chars ignores the locale but accepts "inf" and "nan", so callers
// still have to test isfinite.
std::optional<double> typedNumber(const std::string& text) {
  const std::string t = trim(text);
  if (t.empty()) return std::nullopt;
  double v = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || p != t.data() + t.size()) return std::nullopt;
  return v;
}

double numberOr(const json& v, double fallback) {
  return v.is_number() && std::isfinite(v.get<double>()) ? v.get<double>() : fallback;
}

}  // namespace

// The result is above 0 whatever is stored, so it can be divided by.
double recipeYield(const json& recipe) {
  const double y =
      numberOr(recipe.is_object() ? recipe.value("yield_quantity", json()) : json(), 0);
  return y > 0 ? y : 1;
}

// 3 sold at quantity 500 and yield 12 consume 3 × 500 ÷ 12 = 125. The yield is guarded again
// because callers may pass one that did not come from recipeYield.
double componentConsumption(double sold, double componentQuantity, double yield) {
  return sold * componentQuantity / (yield > 0 ? yield : 1);
}

std::vector<std::pair<std::string, double>> recipeConsumption(const json& recipe, double sold) {
  std::vector<std::pair<std::string, double>> out;
  const double yield = recipeYield(recipe);
  // find gives end() on JSON that is not an object, so a null recipe consumes nothing.
  const auto it = recipe.find("components");
  if (it == recipe.end() || !it->is_array()) return out;
  for (const auto& c : *it) {
    const std::string item = textField(c, "item_id");
    const double q = numberOr(c.value("quantity", json()), 0);
    // An item listed twice gives two entries; they are not added up here.
    if (item.empty() || !(q > 0)) continue;
    out.emplace_back(item, componentConsumption(sold, q, yield));
  }
  return out;
}

json recipePayload(const json& sku, const std::vector<PostedComponent>& posted,
                   const std::string& yieldText, const std::vector<json>& items,
                   const json& stored) {
  if (!isRecipeBased(sku)) throw UserError("This SKU is not recipe-based.");
  if (posted.empty()) throw UserError("Add at least one component.");
  double yield = 1;
  // A typed 0 fails this test and the next one, so the yield stays 1. "-2" and "inf" parse, come
  // in here and are refused.
  if (const auto y = typedNumber(yieldText); y && *y != 0) {
    if (!std::isfinite(*y) || *y < 0 || *y > kMaxQuantity)
      throw UserError("The yield must be a number greater than 0.");
    yield = *y;
  } else if (!trim(yieldText).empty() && !y) {
    yield = 1;  // not a number: stored as 1, as the editor does
  }
  std::map<std::string, json> storedComponents;
  if (stored.is_object() && stored.contains("components") && stored["components"].is_array())
    for (const auto& c : stored["components"]) storedComponents[textField(c, "item_id")] = c;
  // Points into `items`, which must stay unchanged while the map is in use.
  std::map<std::string, const json*> byId;
  for (const auto& row : items) byId[textField(row, "id")] = &row;

  std::set<std::string> seen;
  json components = json::array();
  for (const auto& p : posted) {
    if (!seen.insert(p.item_id).second) throw UserError("An item is listed twice.");
    const auto it = byId.find(p.item_id);
    const json* item = it == byId.end() ? nullptr : it->second;
    // A missing or null flag counts as yes; just an explicit false refuses the item.
    if (!item || item->value("active", json(true)) == json(false) ||
        item->value("can_be_stocked", json(true)) == json(false))
      throw UserError("A component is not an active stock item: remove it and pick another.");
    const auto q = typedNumber(p.quantity);
    const std::string name = textField(*item, "name_en");
    // Written as !(> 0) so that NaN fails too.
    if (!q || !std::isfinite(*q) || !(*q > 0) || *q > kMaxQuantity)
      throw UserError("\"" + name + "\": the quantity must be greater than 0.");
    json c;
    // The stored copies win even if the item has since been renamed. Notes are not posted, so this
    // branch is what carries them through an edit.
    if (const auto kept = storedComponents.find(p.item_id); kept != storedComponents.end()) {
      c = {{"item_id", p.item_id},
           {"item_code", kept->second.value("item_code", json(""))},
           {"item_name_en", kept->second.value("item_name_en", json(""))},
           {"unit", kept->second.value("unit", json(""))},
           {"notes", kept->second.value("notes", json(""))}};
    } else {
      c = {{"item_id", p.item_id},
           {"item_code", textField(*item, "item_code")},
           {"item_name_en", name},
           {"unit", textField(*item, "unit")},
           {"notes", ""}};
    }
    c["quantity"] = *q;
    components.push_back(std::move(c));
  }
  // The list is built from `posted` alone: a stored component that was not posted again is
  // dropped.
  return {{"sales_sku_id", textField(sku, "id")},
          {"sales_sku_code", textField(sku, "sales_sku_code")},
          {"sales_sku_name", textField(sku, "name_en")},
          {"yield_quantity", yield},
          {"components", std::move(components)},
          {"active", true}};
}

std::string componentCountText(const json& recipe) {
  const auto it = recipe.find("components");
  const size_t n = it != recipe.end() && it->is_array() ? it->size() : 0;
  return std::to_string(n) + (n == 1 ? " component" : " components");
}

}  // namespace harvella::catalog
