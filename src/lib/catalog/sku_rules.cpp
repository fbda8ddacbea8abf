/*
 * Decides how a sales SKU is classified, coded, checked, saved, duplicated, deleted and matched to
 * a stock item, working on JSON records and form text without touching storage. A save runs in two
 * steps: skuFormBlocker vets the typed form, then skuSavePayload builds the record and relies on
 * that check for its number conversions. A delete starts from SkuDependencies, where
 * addComboReferences enters the combos and evaluateDeletionSafety derives blockers, cleanups and a
 * suggested action. For the item picker, itemMatchScore gives the rank and pickerSanityCheck the
 * messages.
 */
#include "lib/catalog/sku_rules.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <regex>

#include "base/text.h"
#include "lib/items/pack_units.h"

namespace harvella::catalog {

using nlohmann::json;

namespace {

// A null or other non-object row is inactive, so a missing record can be passed straight in. Only
// a literal false switches a row off; a missing key or a null leaves it active.
bool isActive(const json& row) {
  return row.is_object() && row.value("active", json(true)) != json(false);
}

std::optional<double> typedNumber(const std::string& text) {
  const std::string t = trim(text);
  if (t.empty()) return std::nullopt;
  double v = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || p != t.data() + t.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// The next code point of UTF-8 text (U+FFFD for a malformed byte).
char32_t nextCodePoint(std::string_view s, size_t& i) {
  // Takes the byte before any test, so i moves forward on each call and a caller's loop ends. i
  // must be below s.size() on entry.
  const auto b = static_cast<unsigned char>(s[i++]);
  if (b < 0x80) return b;
  int more = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
  if (more < 0) return 0xFFFD;
  // Keeps the payload bits of the lead byte: 5, 4 or 3 bits for 1, 2 or 3 following bytes. For the
  // bytes D8 A7, D8 & 1F is 18 hex, and shifting by 6 and adding 27 hex gives U+0627.
  char32_t cp = b & (0x3F >> more);
  for (int k = 0; k < more; ++k) {
    // A byte that doesn't continue the sequence is left unread, so a cut-off sequence yields one
    // U+FFFD and the next character is still decoded on its own.
    if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
  }
  return cp;
}

std::string plural(long long n, const std::string& one) {
  return std::to_string(n) + " " + one + (n == 1 ? "" : "s");
}

std::string joined(const std::vector<std::string>& v, const char* sep) {
  std::string out;
  for (const auto& s : v) out += (out.empty() ? "" : sep) + s;
  return out;
}

bool contains(const std::string& hay, const std::string& needle) {
  return hay.find(needle) != std::string::npos;
}

std::string lowered(std::string_view s) { return asciiLower(trimView(s)); }

}  // namespace

const SkuTypeInfo* skuType(std::string_view value) {
  for (const auto& t : SKU_TYPES)
    if (t.value == value) return &t;
  return nullptr;
}

std::string effectiveSkuType(const json& sku) {
  const std::string stored = textField(sku, "sku_type");
  if (!stored.empty()) return stored;
  return sku.value("is_recipe_based", json(false)) == json(true) ? "recipe_based" : "simple_direct";
}

bool isRecipeBased(const json& sku) {
  return isActive(sku) && effectiveSkuType(sku) == "recipe_based";
}

std::string buildOdooDefaultCode(std::string_view nameEn) {
  const std::string_view name = trimView(nameEn);
  std::string slug;
  bool inRun = false;
  for (size_t i = 0; i < name.size();) {
    char32_t cp = nextCodePoint(name, i);
    // Skipped without touching inRun, so Arabic letters neither add a hyphen nor end a run: a
    // Latin word, a space, an Arabic word, a space and a second Latin word give one hyphen between
    // the Latin words.
    if (cp >= 0x0600 && cp <= 0x06FF) continue;
    if (cp >= 'a' && cp <= 'z') cp -= 'a' - 'A';
    if ((cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9')) {
      slug += static_cast<char>(cp);
      inRun = false;
    } else if (!inRun) {
      slug += '-';
      inRun = true;
    }
  }
  const auto b = slug.find_first_not_of('-');
  if (b == std::string::npos) return "";
  // The hyphens go before the cut, so leading ones don't use up the 40 characters. The slug is
  // plain ASCII by now, so cutting by bytes can't split a character. "Iced Latte (12oz)" gives
  // "POS-ICED-LATTE-12OZ".
  slug = slug.substr(b, slug.find_last_not_of('-') - b + 1).substr(0, 40);
  return "POS-" + slug;
}

std::string normaliseSkuCode(std::string_view code) {
  std::string out(trimView(code));
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : static_cast<char>(c);
  });
  return out;
}

std::optional<std::string> skuFormBlocker(const SkuForm& form, bool codeTaken,
                                          const json& linkedItem) {
  if (trim(form.sales_sku_code).empty()) return "Add a SKU code first.";
  if (codeTaken) return "This SKU code already exists.";
  if (trim(form.name_en).empty()) return "Add an English name.";
  if (trim(form.sales_unit).empty()) return "Pick a sales unit.";
  // isActive is false for null, so this one test covers no link, a link to an item that is gone
  // and an inactive item.
  if (!form.recipe_based && !isActive(linkedItem))
    return "Pick a linked stock item or switch to Recipe-based.";
  if (!form.recipe_based) {
    // A passing quantity is above 0 and at most 1e9. skuSavePayload dereferences the same
    // conversion with no test of its own, so text that typedNumber can't read must be stopped
    // here.
    const auto q = typedNumber(form.deduction_qty);
    if (!q || !(*q > 0) || *q > 1e9) return "Deduction qty must be greater than 0.";
  }
  const std::string product = trim(form.odoo_product_id);
  if (!product.empty()) {
    const auto id = typedNumber(product);
    // The cap sits below 2^53, so the double holds the whole number exactly and std::stoll can't
    // overflow later in skuSavePayload. The digits-only test is still needed because typedNumber
    // accepts forms such as "5.0" and "1e3", which stoll would read as 5 and 1.
    if (!id || *id != std::floor(*id) || *id < 1 || *id > 9.0e15 ||
        product.find_first_not_of("0123456789") != std::string::npos)
      return "Some required fields are missing.";
  }
  return std::nullopt;
}

json skuSavePayload(const SkuForm& form, const json& stored, const json& linkedItem) {
  const bool editing = stored.is_object();
  const std::string storedType = editing ? textField(stored, "sku_type") : "";
  const SkuTypeInfo* kept = skuType(storedType);
  // A preserved type survives whatever the form says; a missing, unlisted or unpreserved one
  // follows the recipe switch. An edited "combo_bundle" stays so, while "recipe_based" with the
  // switch off becomes "simple_direct".
  const std::string type = kept && kept->preserved ? storedType
                           : form.recipe_based     ? "recipe_based"
                                                   : "simple_direct";
  // A new recipe-based SKU starts as pending, an edit carries over the stored flag, and turning
  // the recipe switch off clears it.
  const bool bomPending =
      form.recipe_based && (!editing || stored.value("bom_pending", json(false)) == json(true));
  auto textOrNull = [](const std::string& v) {
    const std::string t = trim(v);
    return t.empty() ? json(nullptr) : json(t);
  };
  const std::string code =
      editing ? textField(stored, "sales_sku_code") : normaliseSkuCode(form.sales_sku_code);
  const std::string product = trim(form.odoo_product_id);
  json out = {
      {"sales_sku_code", code},
      {"name_en", trim(form.name_en)},
      {"name_ar", textOrNull(form.name_ar)},
      {"category", textOrNull(form.category)},
      {"barcode", textOrNull(form.barcode)},
      {"sales_unit", trim(form.sales_unit)},
      {"sku_type", type},
      {"is_recipe_based", form.recipe_based},
      {"linked_item_id", nullptr},
      {"linked_item_code", nullptr},
      {"deduction_qty_in_base_unit", 0},
      {"odoo_product_id", product.empty() ? json(nullptr) : json(std::stoll(product))},
      {"odoo_default_code", buildOdooDefaultCode(form.name_en)},
      {"active", form.active},
      {"bom_pending", bomPending},
  };
  if (editing && stored.contains("notes")) out["notes"] = stored["notes"];
  if (!form.recipe_based && linkedItem.is_object()) {
    out["linked_item_id"] = textField(linkedItem, "id");
    out["linked_item_code"] = textField(linkedItem, "item_code");
    // Dereferences without a test: the result is empty for unreadable text, and only the earlier
    // skuFormBlocker call rules that out.
    out["deduction_qty_in_base_unit"] = *typedNumber(form.deduction_qty);
  }
  return out;
}

std::string duplicateCode(std::string_view code,
                          const std::function<bool(const std::string&)>& taken) {
  // Built once, on the first call, and reused. Anchored at the end, so it strips a single suffix:
  // "LATTE-COPY-3" gives "LATTE", and "LATTE-COPY-COPY" gives "LATTE-COPY".
  static const std::regex kCopySuffix("-COPY(-[0-9]+)?$", std::regex::icase);
  const std::string base = std::regex_replace(std::string(trimView(code)), kCopySuffix, "");
  std::string candidate = base + "-COPY";
  // The loop ends only when taken returns false, so taken must do so for some candidate.
  for (int n = 2; taken(candidate); ++n) candidate = base + "-COPY-" + std::to_string(n);
  return candidate;
}

json duplicatePayload(const json& source, const std::string& code) {
  json out = source;
  for (const char* f : {"id", "created_at", "updated_at", "created_date", "updated_date"})
    out.erase(f);
  out["sales_sku_code"] = code;
  out["odoo_default_code"] = code;
  out["name_en"] = textField(source, "name_en") + " (copy)";
  out["odoo_product_id"] = nullptr;
  return out;
}

DeletionSafety evaluateDeletionSafety(const SkuDependencies& d) {
  DeletionSafety s;
  auto& hard = s.hardBlockers;
  if (d.sale_attributions > 0)
    hard.push_back({"sales_history", "Has sales history",
                    "This SKU appears in past sale attributions. Deleting it would orphan revenue "
                    "records."});
  if (d.recipes > 0)
    hard.push_back({"recipe", plural(d.recipes, "recipe"),
                    "Recipe / BOM rows reference this SKU. Remove the recipe first if you really "
                    "mean to delete."});
  if (d.is_combo_parent)
    hard.push_back({"is_combo_parent", "Is a combo parent",
                    "This SKU IS the combo. Delete the combo definition first."});
  if (!d.combo_fixed_refs.empty())
    hard.push_back({"combo_fixed_ref",
                    "Used in " + plural(static_cast<long long>(d.combo_fixed_refs.size()), "combo"),
                    "Fixed component in: " + joined(d.combo_fixed_refs, ", ")});
  if (!d.combo_choice_refs.empty())
    hard.push_back(
        {"combo_option_ref",
         "Choice option in " + plural(static_cast<long long>(d.combo_choice_refs.size()), "combo"),
         "Used as a configurable choice in: " + joined(d.combo_choice_refs, ", ")});
  if (d.modifier_options > 0)
    hard.push_back({"modifier_option_ref",
                    "Linked from " + plural(d.modifier_options, "modifier option"),
                    "A paid modifier option points at this SKU. Detach those options before "
                    "deleting."});
  // Soft cleanups are listed but don't change the suggested action: 3 price rows alone still give
  // "delete", while one recipe is enough for "archive".
  if (d.prices > 0) s.softCleanups.push_back({"prices", plural(d.prices, "price row"), ""});
  if (d.availability > 0)
    s.softCleanups.push_back({"availability", plural(d.availability, "availability row"), ""});
  if (d.assignments > 0)
    s.softCleanups.push_back({"assignments", plural(d.assignments, "modifier attachment"), ""});
  s.suggestedAction = hard.empty() ? "delete" : "archive";
  return s;
}

bool deleteConfirmed(std::string_view typed, std::string_view code) {
  // Without the first test, an empty code would be confirmed by an empty confirmation.
  return !trimView(code).empty() && normaliseSkuCode(typed) == normaliseSkuCode(code);
}

// Appends to deps without clearing it, so run it once per SkuDependencies; a second run would list
// the same combos again.
void addComboReferences(SkuDependencies& deps, const std::string& skuId,
                        const std::vector<json>& definitions) {
  auto listed = [&](const json& list) {
    if (!list.is_array()) return false;
    return std::any_of(list.begin(), list.end(), [&](const json& v) {
      return v.is_string() && v.get<std::string>() == skuId;
    });
  };
  for (const auto& def : definitions) {
    if (textField(def, "sales_sku_id") == skuId) {
      deps.is_combo_parent = true;
      continue;
    }
    std::string name = textField(def, "sales_sku_code");
    if (name.empty()) name = textField(def, "sales_sku_id");
    const json fixed = def.value("fixed_components", json::array());
    if (fixed.is_array() && std::any_of(fixed.begin(), fixed.end(), [&](const json& c) {
          return textField(c, "component_sales_sku_id") == skuId;
        }))
      deps.combo_fixed_refs.push_back(name);
    const json groups = def.value("configurable_groups", json::array());
    if (groups.is_array() && std::any_of(groups.begin(), groups.end(), [&](const json& g) {
          return listed(g.value("allowed_sales_sku_ids", json::array())) ||
                 textField(g, "default_sales_sku_id") == skuId;
        }))
      deps.combo_choice_refs.push_back(name);
  }
}

int itemMatchScore(const json& item, std::string_view skuName, std::string_view skuCategory) {
  const std::string name = lowered(skuName), category = lowered(skuCategory);
  const std::string itemName = lowered(textField(item, "name_en"));
  const std::string itemCategory = lowered(textField(item, "category"));
  int score = 0;
  // An empty string is contained in every string, so without this test a blank name would earn the
  // containment points. The category rule below needs its own test for the same reason.
  if (!name.empty() && !itemName.empty()) {
    size_t i = 0;
    while (i < name.size()) {
      const size_t b = name.find_first_not_of(" \t\r\n", i);
      if (b == std::string::npos) break;
      const size_t e = std::min(name.find_first_of(" \t\r\n", b), name.size());
      const std::string word = name.substr(b, e - b);
      // Looks for the word anywhere in the item name, not as a whole word: "tea" also matches
      // "steak". A repeated word scores each time.
      if (word.size() >= 3 && contains(itemName, word)) score += 10;
      i = e;
    }
    if (itemName == name) score += 50;
    // The name rules add up. For the name "Iced Latte", the item "Iced Latte Beans" gets 10 + 10 +
    // 15 = 35, and an item named "Iced Latte" gets 10 + 10 + 50 + 15 = 85, or 97 with a matching
    // category.
    if (contains(itemName, name) || contains(name, itemName)) score += 15;
  }
  if (!category.empty() && !itemCategory.empty() &&
      (category == itemCategory || contains(category, itemCategory) ||
       contains(itemCategory, category)))
    score += 12;
  return score;
}

std::vector<SanityMessage> pickerSanityCheck(const json& item, const SkuForm& form,
                                             long long otherLinks) {
  std::vector<SanityMessage> out;
  const std::string unit = textField(item, "unit");
  const bool packed = isPacked(item);
  // For a packed item a differing base unit raises no caution; its pack unit is compared next
  // instead.
  if (!trim(form.sales_unit).empty() && !unit.empty() && !packed &&
      lowered(form.sales_unit) != lowered(unit))
    out.push_back({"caution", "Sales unit \"" + form.sales_unit +
                                  "\" differs from item base unit \"" + unit +
                                  "\". Make sure the deduction qty reflects the conversion."});
  const std::string packUnit = textField(item, "pack_unit");
  if (packed && !packUnit.empty() && lowered(packUnit) == lowered(form.sales_unit))
    out.push_back({"info", "Selling per " + packUnit + ". Deduction qty should equal " +
                               formatQty(item.value("pieces_per_pack", json(0))) + " " + unit +
                               "."});
  if (otherLinks > 0)
    out.push_back({"info", "This item is already linked by " + std::to_string(otherLinks) +
                               " other Sales SKU" + (otherLinks > 1 ? "s" : "") +
                               ". That's OK — multiple SKUs can share the same stock item."});
  const std::string itemCategory = textField(item, "category");
  if (!trim(form.category).empty() && !itemCategory.empty() &&
      lowered(form.category) != lowered(itemCategory))
    out.push_back({"caution", "Category mismatch: SKU is \"" + form.category + "\", item is \"" +
                                  itemCategory + "\"."});
  return out;
}

std::string conversionLine(const SkuForm& form, const json& linkedItem) {
  if (form.recipe_based)
    return "Recipe-based — stock won't be auto-deducted until a BOM is defined.";
  if (!linkedItem.is_object()) return "Pick a stock item to enable auto-deduction.";
  const double qty = typedNumber(form.deduction_qty).value_or(0);
  std::string out = "1 sold = " + formatQty(qty) + " " + textField(linkedItem, "unit") +
                    " deducted from " + textField(linkedItem, "item_code");
  const json perPackValue = linkedItem.value("pieces_per_pack", json(0));
  const double perPack = perPackValue.is_number() ? perPackValue.get<double>() : 0;
  if (isPacked(linkedItem) && perPack > 0 && qty > 0) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3f", qty / perPack);
    std::string packs = buf;
    // For 2 of 40 per pack, "0.050" becomes "0.05"; for 80 of 40, "2.000" becomes "2." and then
    // "2". The three fixed decimals put a point in the text, so stripping zeros from "10.000"
    // can't reach the whole part.
    packs.erase(packs.find_last_not_of('0') + 1);
    if (!packs.empty() && packs.back() == '.') packs.pop_back();
    std::string packUnit = textField(linkedItem, "pack_unit");
    if (packUnit.empty()) packUnit = "pack";
    return out + " (≈ " + packs + " " + packUnit + ").";
  }
  return out + ".";
}

}  // namespace harvella::catalog
