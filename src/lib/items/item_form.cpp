/*
 * Carries a stock item from its stored record to the form and from the form to the write.
 * itemFormFromRecord fills the form with texts and defaults, validateItemForm returns the messages
 * per field, and itemWritePayload builds the JSON to store. The payload does not report bad input
 * but replaces it, so validation has to come first. Both steps read numbers through the same
 * helper, so they agree on what counts as one.
 */
#include "lib/items/item_form.h"

#include <cmath>
#include <cstdlib>

#include "base/text.h"

namespace harvella {

using nlohmann::json;

namespace {

// A finite number, or nullopt for empty or malformed text.
std::optional<double> number(const std::string& text) {
  // The end pointer must reach the end of the text, which refuses "12kg" and "1,5"; a value too
  // large for a double becomes infinite and is refused as well.
  const std::string t = trim(text);
  if (t.empty()) return std::nullopt;
  char* end = nullptr;
  double v = std::strtod(t.c_str(), &end);
  if (end != t.c_str() + t.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

json numberJson(double v) {
  // Whole values are stored as integers, 12.0 as 12, while 12.5 stays a double. Below 9e15 a
  // double still holds whole numbers exactly and the cast fits.
  if (v == std::floor(v) && std::fabs(v) < 9e15) return static_cast<long long>(v);
  return v;
}

}  // namespace

ItemFormInput itemFormFromRecord(const json& item) {
  ItemFormInput f;
  f.item_code = fieldAsText(item, "item_code");
  f.name_en = fieldAsText(item, "name_en");
  f.name_ar = fieldAsText(item, "name_ar");
  f.category = fieldAsText(item, "category");
  f.subcategory = fieldAsText(item, "subcategory");
  f.posting_group = fieldAsText(item, "posting_group");
  f.barcode = fieldAsText(item, "barcode");
  f.keywords = fieldAsText(item, "keywords");
  f.source_type = fieldAsText(item, "source_type");
  if (f.source_type.empty()) f.source_type = "Central Kitchen";
  f.unit = fieldAsText(item, "unit");
  if (f.unit.empty()) f.unit = "Pcs";
  // Only an explicit false makes the item inactive; a missing or non-boolean value counts as
  // active. is_packed is the reverse and needs an explicit true.
  f.active =
      !(item.contains("active") && item["active"].is_boolean() && !item["active"].get<bool>());
  f.is_packed = item.value("is_packed", json()) == true;
  f.pack_unit = fieldAsText(item, "pack_unit");
  f.pack_unit_ar = fieldAsText(item, "pack_unit_ar");
  f.pieces_per_pack = fieldAsText(item, "pieces_per_pack");
  // Unpacked items are written with 0 pieces, so 0 is shown as an empty field.
  if (f.pieces_per_pack == "0") f.pieces_per_pack = "";
  f.cost_per_base_unit = fieldAsText(item, "cost_per_base_unit");
  return f;
}

std::map<std::string, std::string> validateItemForm(const ItemFormInput& in,
                                                    const std::vector<json>& existing,
                                                    const std::string& editingId) {
  std::map<std::string, std::string> errors;
  const std::string code = trim(in.item_code);
  if (code.empty()) {
    errors["item_code"] = "Item code is required.";
  } else if (editingId.empty() && !isPrintableAscii(code)) {
    // Codes are compared case-blind by their ASCII letters (here and in the
    // database's unique index), so a new code keeps to printable ASCII:
    // "CAFÉ-1" and "café-1" cannot become two items. Stored codes stay as
    // they are.
    errors["item_code"] = kItemCodeCharacters;
  } else {
    for (const auto& it : existing) {
      // Without this skip an edited item would clash with its own stored code.
      if (!editingId.empty() && it.value("id", "") == editingId) continue;
      if (asciiLower(trim(fieldAsText(it, "item_code"))) == asciiLower(code)) {
        errors["item_code"] = "This code already exists.";
        break;
      }
    }
  }
  if (trim(in.name_en).empty()) errors["name_en"] = "Name (English) is required.";
  if (trim(in.unit).empty()) errors["unit"] = "Base unit is required.";
  // Compared exactly, without trimming or folding case, because the payload writes this text
  // unchanged.
  if (std::find(ITEM_SOURCE_TYPES.begin(), ITEM_SOURCE_TYPES.end(), in.source_type) ==
      ITEM_SOURCE_TYPES.end())
    errors["source_type"] = "Choose a source type.";
  // Pack fields are checked only for packed items; for others the payload clears them whatever was
  // typed.
  if (in.is_packed) {
    if (trim(in.pack_unit).empty()) errors["pack_unit"] = "Pack unit (EN) is required.";
    auto pieces = number(in.pieces_per_pack);
    if (!pieces || *pieces <= 0) errors["pieces_per_pack"] = "Pieces per pack must be above 0.";
  }
  // An empty cost is allowed and is written as null; a cost of 0 is valid too.
  if (!trim(in.cost_per_base_unit).empty()) {
    auto cost = number(in.cost_per_base_unit);
    if (!cost || *cost < 0) errors["cost_per_base_unit"] = "Enter a valid cost.";
  }
  return errors;
}

json itemWritePayload(const ItemFormInput& in, bool creating, const std::string& nowIso) {
  json p = json::object();
  // The code is left out of an edit, so a changed code in the form has no effect there.
  if (creating) p["item_code"] = trim(in.item_code);
  p["name_en"] = trim(in.name_en);
  const std::pair<const char*, const std::string*> optional[] = {
      {"name_ar", &in.name_ar},         {"category", &in.category},
      {"subcategory", &in.subcategory}, {"posting_group", &in.posting_group},
      {"barcode", &in.barcode},         {"keywords", &in.keywords}};
  for (const auto& [key, value] : optional)
    if (!trim(*value).empty()) p[key] = trim(*value);
  p["source_type"] = in.source_type;
  p["unit"] = trim(in.unit);
  p["active"] = in.active;
  p["is_packed"] = in.is_packed;
  if (in.is_packed) {
    p["pack_unit"] = trim(in.pack_unit);
    p["pack_unit_ar"] = trim(in.pack_unit_ar);
    // The fallback to 0 is reached only by text that validation refuses.
    p["pieces_per_pack"] = numberJson(number(in.pieces_per_pack).value_or(0));
  } else {
    // Written out as empty rather than left out, because a field that is left out keeps its stored
    // value and the old pack data would remain.
    p["pack_unit"] = "";
    p["pack_unit_ar"] = "";
    p["pieces_per_pack"] = 0;
  }
  auto cost = number(in.cost_per_base_unit);
  p["cost_per_base_unit"] = cost ? numberJson(*cost) : json();
  p["cost_currency"] = "SAR";
  // Tests whether a cost was given, not its value, so a cost of 0 is stamped too. The stamp is
  // renewed even when the cost equals the stored one.
  if (cost) p["cost_updated_at"] = nowIso;
  return p;
}

}  // namespace harvella
