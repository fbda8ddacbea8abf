/*
 * Builds the item choices for a new waste report from a branch's stock rows. Rows without an item
 * id or without positive stock are dropped, and the rest are sorted by stock. Each is then paired
 * with its master item to word the quantities, and the finished option is turned into one line of
 * text.
 */
#include "components/waste/waste_stock_picker.h"

#include <algorithm>

#include "base/text.h"
#include "lib/items/pack_units.h"

namespace harvella::web {

using nlohmann::json;

namespace {

// "Cookie Box · [Box] · ST-0001 · Pcs · كوكيز — 200 Pcs (= 5 Box)": the item list's entry.
std::string optionText(const json& o) {
  std::string text;
  // Empty parts are skipped before the separator is added, so a missing code or Arabic name leaves
  // no doubled " · ".
  auto add = [&text](const std::string& part) {
    if (part.empty()) return;
    if (!text.empty()) text += " · ";
    text += part;
  };
  add(textField(o, "name_en"));
  if (o.value("packed", false)) add("[" + textField(o, "pack_label") + "]");
  add(textField(o, "item_code"));
  add(textField(o, "unit"));
  add(textField(o, "name_ar"));
  const std::string hint = textField(o, "pack_hint");
  return text + " — " + textField(o, "on_hand_text") + (hint.empty() ? "" : " (= " + hint + ")");
}

}  // namespace

json wasteStockOptions(const std::vector<json>& rows,
                       const std::unordered_map<std::string, json>& items) {
  // Holds pointers into `rows` so that sorting moves no JSON; they stay valid because `rows` is
  // not changed during the call.
  std::vector<const json*> inStock;
  for (const auto& r : rows)
    if (numberOr0(fieldOf(r, "current_stock")) > 0 && !textField(r, "item_id").empty())
      inStock.push_back(&r);
  // Stable, so items with equal stock keep the order of the input rows.
  std::stable_sort(inStock.begin(), inStock.end(), [](const json* a, const json* b) {
    return numberOr0(fieldOf(*a, "current_stock")) > numberOr0(fieldOf(*b, "current_stock"));
  });
  json out = json::array();
  for (const json* r : inStock) {
    const std::string id = textField(*r, "item_id");
    const auto it = items.find(id);
    // The pack model is the master item's; the unit and names the stock row's.
    json model = it == items.end() ? json::object() : it->second;
    // `model` is a copy, so the master item in the map keeps its own unit while the quantities
    // below are worded in the stock row's.
    model["unit"] = textField(*r, "unit");
    const double onHand = numberOr0(fieldOf(*r, "current_stock"));
    std::string name = textField(*r, "name_en");
    if (name.empty()) name = textField(model, "name_en");
    json o = {{"item_id", id},
              {"name_en", name},
              {"name_ar", textField(*r, "name_ar")},
              {"item_code", textField(*r, "item_code")},
              {"unit", textField(*r, "unit")},
              {"on_hand", onHand},
              {"on_hand_text", formatBaseQty(model, onHand)},
              {"packed", isPacked(model)}};
    // Items that are not packed get none of these keys. A pack without a label is called "Box".
    if (isPacked(model)) {
      o["is_packed"] = true;
      o["pack_unit"] = packLabel(model).value_or("Box");
      o["pack_label"] = packLabel(model).value_or("Box");
      o["pieces_per_pack"] = piecesPerPack(model);
      o["pack_hint"] = formatPackHint(model, onHand).value_or("");
    }
    // Has to come last, because optionText reads the fields set above, including `pack_label` and
    // `pack_hint`.
    o["option_text"] = optionText(o);
    out.push_back(std::move(o));
  }
  return out;
}

}  // namespace harvella::web
