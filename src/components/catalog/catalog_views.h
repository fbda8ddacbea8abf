// View models of the sales catalog's shared pieces: a stock item as the SKU
// screens show it (the linked card, the picker's cards and preview, a recipe
// candidate) and a SKU as a list row. Each has a partial under
// components/catalog/ that lays it out.
#pragma once
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace harvella::web {

// An item's identity for the catalog screens: id, code, names, source badge
// ("CK" for the Central Kitchen), unit, pack size "{pieces} {unit} / {pack
// unit}" for packed items, category, and "{n} linked" when `links` other SKUs
// link it.
nlohmann::json catalogItemView(const nlohmann::json& item, int64_t links = 0);

// A SKU as the list shows it: code, names, category, type label, unit, its
// stock rule in words and whether it is archived.
nlohmann::json skuRowView(const nlohmann::json& sku);

// A stored number as a form shows it ("" for none).
std::string catalogNumberText(const nlohmann::json& v);

// Whether a typed quantity is a number above 0 (and at most 1e9).
bool isPositiveQuantity(const std::string& text);

// "{n} {word}" with "s" after the word for every count but 1.
std::string countedNoun(int64_t n, const std::string& word);

}  // namespace harvella::web
