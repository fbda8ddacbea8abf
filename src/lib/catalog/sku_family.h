// The product family of a SKU, from its type and the words of its names,
// category, variant group and linked item. Pure.
#pragma once

#include <array>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace harvella::catalog {

struct FamilyInfo {
  std::string_view key;
  std::string_view label;       // the chips
  std::string_view shortLabel;  // the cards ("" for other)
};

// In display order, `all` first.
inline constexpr std::array<FamilyInfo, 14> FAMILIES = {{
    {"all", "All", ""},
    {"espresso", "Espresso based", "Espresso"},
    {"cold", "Cold drinks", "Cold drinks"},
    {"tea", "Tea", "Tea"},
    {"bakery", "Bakery", "Bakery"},
    {"cookies", "Cookies", "Cookies"},
    {"cakes", "Cakes", "Cakes"},
    {"sweets", "Sweets", "Sweets"},
    {"beans", "Beans / Retail", "Beans"},
    {"water", "Water", "Water"},
    {"boxes", "Box products", "Boxes"},
    {"combos", "Combos", "Combo"},
    {"modifiers", "Modifiers", "Modifier"},
    {"other", "Other", ""},
}};

const FamilyInfo* family(std::string_view key);

// Whether `keyword` occurs in `text` without regard to case. `rule`: 'w' a
// whole word, 's' starting a word, 'e' ending a word, 0 anywhere; a word is
// a run of letters or digits of any script; a space in the keyword stands
// for any amount of white space, or none.
bool keywordMatches(std::string_view text, std::string_view keyword, char rule);

// The family key of a SKU (`linkedItem` null when it links none): combos and
// modifier SKUs by type, else the first family of the keyword table with a
// keyword in the SKU's names, category and variant group and the item's
// names and category; `other` when none.
std::string classifyFamily(const nlohmann::json& sku, const nlohmann::json& linkedItem);

}  // namespace harvella::catalog
