// The Stock Items list as data: filters, sorting, header and rows.
#pragma once
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace harvella::web {

struct ItemFilters {
  std::string q;         // free text
  std::string source;    // "" = all sources
  std::string category;  // "" = all categories
  std::string pack;      // "", "packed", "loose"
  std::string sku;       // "", "linked", "unlinked"
  std::string sort = "item_code";  // item_code, name_en, category
  bool desc = false;
};

// The list's view model from every item and every sales SKU.
nlohmann::json itemsListView(const std::vector<nlohmann::json>& items,
                             const std::vector<nlohmann::json>& skus, const ItemFilters& f,
                             bool canEdit);

// The query string of the filters (for sort links and refreshes).
std::string itemFiltersQuery(const ItemFilters& f);

}  // namespace harvella::web
