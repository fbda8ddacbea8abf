/*
 * Reads quantities and pack fields leniently from JSON and turns base-unit quantities into pack
 * counts, display texts and validation results. toNumber decides what counts as a number and
 * isPacked what counts as packed; the conversions, texts and checks build on them, so changing
 * either shifts arithmetic, wording and validation together. Bad quantities come back from the
 * validators as messages, not exceptions. For views that hold only line snapshots, itemsById
 * builds the lookup that packMetaFromLine then uses to choose the record the pack fields are read
 * from.
 */
#include "lib/items/pack_units.h"

#include <charconv>
#include <cmath>

#include "base/number_format.h"
#include "base/text.h"

namespace harvella {

namespace {

using nlohmann::json;

// A quantity this close to a whole number (of units or of packs) is that
// whole number; it absorbs the noise of binary fractions.
constexpr double kWholeTolerance = 1e-9;

// The trimmed text of a field; empty when missing or not text.

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The size test must come first: with a shorter text the subtraction would wrap around and substr
// would throw.
bool endsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// The lower-cased English plural of a pack name ("Carton" -> "cartons",
// "Box" -> "boxes", "Tray" -> "trays", "Pouch" -> "pouches"). A name not
// written in Latin letters (an Arabic-only pack) gets the generic "packs".
std::string packPlural(const std::string& label) {
  // Only the last character is examined, so a Latin name ending in a digit, such as "Box 2", also
  // becomes "packs".
  if (label.empty() || !isAsciiLetter(label.back())) return "packs";
  std::string word = asciiLower(label);
  if (endsWith(word, "s") || endsWith(word, "x") || endsWith(word, "z") || endsWith(word, "ch") ||
      endsWith(word, "sh")) {
    return word + "es";
  }
  // Only a y after a consonant changes: "Body" gives "bodies", while "Tray" falls through to
  // "trays". The size test keeps a lone "y" from indexing before the start of the word.
  if (word.size() >= 2 && word.back() == 'y' &&
      std::string_view("aeiou").find(word[word.size() - 2]) == std::string_view::npos) {
    word.pop_back();
    return word + "ies";
  }
  return word + "s";
}

}  // namespace

std::optional<double> toNumber(const json& value) {
  if (value.is_number()) {
    double v = value.get<double>();
    if (!std::isfinite(v)) return std::nullopt;
    return v;
  }
  if (!value.is_string()) return std::nullopt;
  std::string_view s = trimView(value.get_ref<const std::string&>());
  // std::from_chars rejects a leading plus, so it is removed here, but not before a second sign;
  // otherwise "+-5" would be read as -5.
  if (s.size() > 1 && s.front() == '+' && s[1] != '-' && s[1] != '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  double v = 0;
  auto res = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  // from_chars stops quietly at the first character it can't use, so the end pointer check is what
  // rejects "12abc". It also accepts "inf" and "nan", which the finite check turns away.
  if (res.ec != std::errc() || res.ptr != s.data() + s.size() || !std::isfinite(v)) {
    return std::nullopt;
  }
  return v;
}

double numberOr0(const json& value) { return toNumber(value).value_or(0.0); }

// Returns a reference into obj, or to one shared null value, so obj must outlive the result; don't
// keep the reference from a temporary.
const json& fieldOf(const json& obj, std::string_view key) {
  static const json kNull;
  if (!obj.is_object()) return kNull;
  auto it = obj.find(key);
  return it == obj.end() ? kNull : *it;
}

bool isPresent(const json& obj, std::string_view key) { return !fieldOf(obj, key).is_null(); }

bool isBlank(const json& value) {
  if (value.is_null()) return true;
  return value.is_string() && trimView(value.get_ref<const std::string&>()).empty();
}

bool isPacked(const json& item) {
  if (!item.is_object()) return false;
  const json& flag = fieldOf(item, "is_packed");
  // Only a JSON boolean counts: the number 1 and the text "true" leave the item unpacked.
  if (!flag.is_boolean() || !flag.get<bool>()) return false;
  if (numberOr0(fieldOf(item, "pieces_per_pack")) <= 0) return false;
  return !trimmedField(item, "pack_unit").empty() || !trimmedField(item, "pack_unit_ar").empty();
}

// The factor is never 0, so the conversions can multiply and divide without a special case; for an
// unpacked item they leave the quantity unchanged.
double piecesPerPack(const json& item) {
  if (!isPacked(item)) return 1;
  double n = numberOr0(fieldOf(item, "pieces_per_pack"));
  return n == 0 ? 1 : n;
}

double packsToBase(const json& item, const json& packs) {
  return numberOr0(packs) * piecesPerPack(item);
}

double baseToPacks(const json& item, const json& baseQty) {
  return numberOr0(baseQty) / piecesPerPack(item);
}

std::string formatQty(double value) { return formatQuantity(value); }

std::string formatQty(const json& value) {
  auto n = toNumber(value);
  return n ? formatQty(*n) : "0";
}

// formatPackHint, packRuleText, packEquation and receiptPackHint treat a missing label as "not
// packed" and make no isPacked test of their own.
std::optional<std::string> packLabel(const json& item, std::string_view lang) {
  if (!isPacked(item)) return std::nullopt;
  std::string en = trimmedField(item, "pack_unit");
  std::string ar = trimmedField(item, "pack_unit_ar");
  if (lang == "ar") {
    if (!ar.empty()) return ar;
    if (!en.empty()) return en;
    return "كرتونة";
  }
  if (!en.empty()) return en;
  if (!ar.empty()) return ar;
  return "Box";
}

// A null quantity prints as "0 Pcs", so a caller that wants an empty cell has to test isBlank
// first, as packQtyDisplay does.
std::string formatBaseQty(const json& item, const json& baseQty) {
  std::string text = formatQty(baseQty);
  std::string unit = trimmedField(item, "unit");
  return unit.empty() ? text : text + " " + unit;
}

std::optional<std::string> formatPackHint(const json& item, const json& baseQty,
                                          std::string_view lang) {
  auto label = packLabel(item, lang);
  if (!label) return std::nullopt;
  std::string packs = formatQty(baseToPacks(item, baseQty));
  // Compares the rounded text, so 1 piece of a 1000-piece pack (0.001 packs) gives no hint instead
  // of "0 Box".
  if (packs == "0") return std::nullopt;
  return packs + " " + *label;
}

std::string formatQtyWithPack(const json& item, const json& baseQty, std::string_view lang) {
  std::string base = formatBaseQty(item, baseQty);
  auto hint = formatPackHint(item, baseQty, lang);
  return hint ? base + " (= " + *hint + ")" : base;
}

QtySplit splitQtyDisplay(const json& item, const json& baseQty, std::string_view lang) {
  return {formatBaseQty(item, baseQty), formatPackHint(item, baseQty, lang)};
}

bool isWholePackOnly(const json& item) { return isPacked(item); }

PackQtyCheck validatePackQty(const json& value) {
  if (isBlank(value)) return {false, "Quantity is required"};
  auto n = toNumber(value);
  if (!n) return {false, "Enter a valid number"};
  if (*n < 0) return {false, "Quantity cannot be negative"};
  // There is no tolerance here, unlike in validatePackedBaseQty, because the value is already in
  // packs and no division has added noise. "2.0" passes and "2.5" fails.
  if (std::floor(*n) != *n) return {false, "This item can only be ordered in full boxes"};
  return {true, ""};
}

PackQtyCheck validatePackedBaseQty(const json& item, const json& baseQty) {
  if (!isWholePackOnly(item)) return {true, ""};
  if (isBlank(baseQty)) return {true, ""};
  auto n = toNumber(baseQty);
  if (!n) return {false, "Enter a valid number"};
  if (*n < 0) return {false, "Quantity cannot be negative"};
  double packs = *n / piecesPerPack(item);
  // The tolerance is in packs, not base units. At 12 Pcs per Carton, 36 gives 3 and passes; 30
  // gives 2.5, which is 0.5 from the nearest whole number, and fails.
  if (std::fabs(packs - std::round(packs)) > kWholeTolerance) {
    std::string label = packLabel(item).value_or("Box");
    return {false, "This item can only be ordered in full " + packPlural(label) + " (" +
                       packEquation(item).value_or("") + ")"};
  }
  return {true, ""};
}

ItemsById itemsById(const json& items) {
  ItemsById out;
  if (!items.is_array()) return out;
  for (const json& item : items) {
    const json& id = fieldOf(item, "id");
    if (id.is_string() && !id.get_ref<const std::string&>().empty()) {
      // emplace leaves an existing entry alone, which is what makes the first row of an id win.
      out.emplace(id.get<std::string>(), item);
    } else if (id.is_number()) {
      // Must build the same key text as packMetaFromLine, or numeric ids stop matching. The number
      // 7 and the text "7" share one key.
      out.emplace(id.dump(), item);
    }
  }
  return out;
}

std::optional<json> packMetaFromLine(const json& line, const ItemsById& items) {
  if (!line.is_object()) return std::nullopt;
  const json& id = fieldOf(line, "item_id");
  std::string key = id.is_string() ? id.get<std::string>() : id.is_number() ? id.dump() : "";
  if (!key.empty()) {
    auto it = items.find(key);
    // Returns a copy of the master item, so the result stays valid after the map is gone. Its pack
    // fields take precedence over those saved on the line.
    if (it != items.end()) return it->second;
  }
  const json& flag = fieldOf(line, "is_packed");
  return json{{"is_packed", flag.is_boolean() && flag.get<bool>()},
              {"pack_unit", trimmedField(line, "pack_unit")},
              {"pack_unit_ar", trimmedField(line, "pack_unit_ar")},
              {"pieces_per_pack", numberOr0(fieldOf(line, "pieces_per_pack"))},
              {"unit", trimmedField(line, "unit")}};
}

std::optional<std::string> packRuleText(const json& item, std::string_view lang) {
  auto label = packLabel(item, lang);
  if (!label) return std::nullopt;
  std::string unit = trimmedField(item, "unit");
  // Without a unit the text is just "40 / Box".
  std::string pieces = formatQty(piecesPerPack(item));
  return (unit.empty() ? pieces : pieces + " " + unit) + " / " + *label;
}

std::optional<std::string> packEquation(const json& item, std::string_view lang) {
  auto label = packLabel(item, lang);
  if (!label) return std::nullopt;
  std::string unit = trimmedField(item, "unit");
  std::string text = "1 " + *label + " = " + formatQty(piecesPerPack(item));
  return unit.empty() ? text : text + " " + unit;
}

PackRuleChip packRuleChip(const json& item, std::string_view lang) {
  return {packRuleText(item, lang).value_or(""), packEquation(item, lang).value_or("")};
}

std::optional<std::string> receiptPackHint(const json& item, const json& baseQty,
                                           std::string_view lang) {
  auto label = packLabel(item, lang);
  if (!label) return std::nullopt;
  double base = numberOr0(baseQty);
  // Tests the number, not the printed text, so unlike formatPackHint a tiny non-zero quantity
  // still shows "= 0 Box" instead of the equation.
  if (base == 0) return packEquation(item, lang);
  return "= " + formatQty(baseToPacks(item, base)) + " " + *label;
}

}  // namespace harvella
