/*
 * Prepares the two ways of adding items to an order: the catalog of a new order and the dialog
 * that adds one item to an existing one. itemFacts() supplies the fields both show, and each view
 * adds its own detail text and quantity stepper. The dialog shows either one chosen item or search
 * results; what it posts comes back through readAddedItem(), which checks the typed quantity and
 * turns packs into base units.
 */
#include "components/orders/item_picker.h"

#include "base/errors.h"
#include "base/text.h"
#include "components/common/components.h"
#include "lib/items/pack_units.h"
#include "lib/orders/order_lines.h"

namespace harvella::web {

using nlohmann::json;

namespace {

// Mustache sections take any text, even an empty one, as true: a text a
// template tests is null when there is none.
json textOrNull(const std::string& text) { return text.empty() ? json(nullptr) : json(text); }

// The texts of an item the picker rows and the dialog show.
json itemFacts(const json& item) {
  // An unpacked item gets "1" piece per pack, and an item without a pack unit gets "Box", so the
  // templates have a value either way.
  const bool packed = isPacked(item);
  const std::string label = packLabel(item).value_or("");
  const std::string packUnit = trimmedField(item, "pack_unit");
  return {{"id", textField(item, "id")},
          {"name_en", textField(item, "name_en")},
          {"name_ar", textField(item, "name_ar")},
          {"code", textField(item, "item_code")},
          {"category", textField(item, "category")},
          {"unit", textField(item, "unit")},
          {"packed", packed},
          {"ppp", packed ? formatQty(piecesPerPack(item)) : std::string("1")},
          {"pack_label", label},
          {"pack_unit", packUnit.empty() ? std::string("Box") : packUnit},
          {"chip", textOrNull(packRuleText(item).value_or(""))}};
}

}  // namespace

std::string pickerDetailText(const json& item) {
  std::string out;
  // Puts the separator only between parts that have text: no Arabic name, code A1 and unit Kg give
  // "A1 · Kg".
  auto add = [&out](const std::string& part) {
    if (trimView(part).empty()) return;
    if (!out.empty()) out += " · ";
    out += part;
  };
  add(textField(item, "name_ar"));
  add(textField(item, "item_code"));
  if (auto label = packLabel(item))
    add("Order by " + *label);
  else
    add(textField(item, "unit"));
  return out;
}

json itemPickerView(const std::vector<json>& catalog, const std::vector<std::string>& categoryList,
                    const std::string& active) {
  json categories = json::array({{{"label", "All"}, {"value", ""}, {"active", active.empty()}}});
  // Chips match the active category by exact text, so an active value missing from the list leaves
  // no chip selected, "All" included.
  for (const auto& c : categoryList)
    if (!trimView(c).empty())
      categories.push_back({{"label", c}, {"value", c}, {"active", c == active}});
  json rows = json::array();
  for (const auto& item : catalog) {
    json row = itemFacts(item);
    row["detail"] = pickerDetailText(item);
    // What the search box matches (name_ar apart: it is matched as typed).
    row["search"] = asciiLower(textField(item, "name_en")) + "\n" +
                    asciiLower(textField(item, "item_code")) + "\n" +
                    asciiLower(textField(item, "subcategory"));
    StepperOptions entry;  // no name: only the selected lines are posted
    entry.value = 1;
    entry.integerOnly = row["packed"];
    entry.compact = true;
    entry.label = "Quantity of " + textField(item, "name_en");
    // On an equal key the stepper's value replaces the item's, so the two must not share field
    // names.
    row.update(stepper(entry));
    rows.push_back(std::move(row));
  }
  json view = json::object();
  view["empty_catalog"] = rows.empty();
  view["categories"] = std::move(categories);
  view["rows"] = std::move(rows);
  return view;
}

json addItemDialogView(const std::vector<json>& items, std::string_view sourceType,
                       const std::set<std::string>& onOrder, std::string_view query,
                       const std::optional<json>& chosen, const AddItemDialogOptions& options) {
  json view = {{"title", "Add item to order"}, {"subtitle", addItemSubtitle(sourceType)},
               {"url", options.url},           {"action", options.action},
               {"csrf", options.csrf},         {"q", std::string(query)},
               {"note", options.note},         {"errors", options.errors}};
  // A choice that is not eligible for the source or is already on the order is passed over, and
  // the dialog falls back to the search results.
  if (chosen && eligibleForAddItem(*chosen, sourceType) &&
      !onOrder.count(textField(*chosen, "id"))) {
    json c = itemFacts(*chosen);
    const bool packed = c["packed"];
    const std::string label = c["pack_label"];
    c["code_unit"] = textField(*chosen, "item_code") + " · " + textField(*chosen, "unit");
    c["qty_label"] = "Quantity (" + (packed ? label : textField(*chosen, "unit")) + ")";
    c["full_only"] = textOrNull(packed ? "Full " + asciiLower(label) + " only" : "");
    StepperOptions qty;
    qty.name = "qty";
    // Where the text is no number, an empty field starts at 1 and anything else, such as "abc", at
    // 0. A packed item's value counts packs, not base units.
    qty.value = toNumber(json(options.qty)).value_or(options.qty.empty() ? 1 : 0);
    qty.integerOnly = packed;
    qty.error = options.errors.count("qty") > 0;
    qty.label = c["qty_label"].get<std::string>();
    c.update(stepper(qty));
    view["chosen"] = c;
    return view;
  }
  const AddItemCandidates found = addItemCandidates(items, sourceType, onOrder, query);
  json rows = json::array();
  for (const auto& item : found.items) {
    json row = itemFacts(item);
    std::string detail = textField(item, "item_code") + " · ";
    if (auto label = packLabel(item))
      detail += "Order by " + *label;
    else
      detail += textField(item, "unit");
    if (!trimmedField(item, "category").empty()) detail += " · " + textField(item, "category");
    row["detail"] = detail;
    // Replaces the rule text from itemFacts() with a pack size such as "12 Pcs/Box", or null for
    // an unpacked item.
    row["chip"] =
        textOrNull(isPacked(item) ? formatQty(piecesPerPack(item)) + " " + textField(item, "unit") +
                                        "/" + packLabel(item).value_or("")
                                  : std::string());
    rows.push_back(std::move(row));
  }
  view["rows"] = rows;
  view["empty_text"] =
      textOrNull(found.items.empty() ? addItemEmptyText(options.catalogEmpty) : std::string());
  return view;
}

AddedItem readAddedItem(const json& item, const std::string& typedQty, const std::string& note) {
  AddedItem out{item, 0, trim(note)};
  const bool packed = isPacked(item);
  if (packed) {
    // Packed items are checked first, so a quantity that breaks the pack rule is refused with the
    // pack message. The errors sit under "qty", the key addItemDialogView() looks for to mark the
    // field.
    const PackQtyCheck check = validatePackQty(json(typedQty));
    if (!check.ok) throw UserError(check.message, {{"qty", check.message}});
  }
  // Text that is no number becomes 0 and is refused below; the negated test also stops NaN, for
  // which qty > 0 is false.
  const double qty = numberOr0(json(typedQty));
  if (!(qty > 0)) {
    const std::string message = "Enter a quantity above 0";
    throw UserError(message, {{"qty", message}});
  }
  out.baseQty = packed ? qty * piecesPerPack(item) : qty;
  // Checked after the conversion, so the limit holds for base units: 3 packs of 40 count as 120,
  // not 3.
  if (out.baseQty > MAX_LINE_QTY) {
    const std::string message = "The quantity is too large.";
    throw UserError(message, {{"qty", message}});
  }
  return out;
}

}  // namespace harvella::web
