// The stock a new waste report may draw on: the branch's stock rows with
// something on hand, highest stock first, each with what the line card shows
// (unit, on-hand text, pack equivalent, Arabic name, the item list's
// `option_text`) and the pack fields the picker (/picker.js) reads. Pure.
#pragma once
#include <nlohmann/json.hpp>
#include <unordered_map>
#include <vector>

namespace harvella::web {

// `rows`: the branch's `branch_stock` rows; `items`: the master items by id
// (for the pack model; a row whose item is missing is offered in base units).
nlohmann::json wasteStockOptions(const std::vector<nlohmann::json>& rows,
                                 const std::unordered_map<std::string, nlohmann::json>& items);

}  // namespace harvella::web
