// The Stock Items list as data: filters, the SQL query they make, sorting,
// header, one page of rows and the pager.
#pragma once
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "api/record_types.h"

namespace harvella::web {

struct ItemFilters {
  std::string q{};                 // free text: code, EN name or AR name
  std::string source{};            // "" = all sources
  std::string category{};          // "" = all categories
  std::string pack{};              // "", "packed", "loose"
  std::string sku{};               // "", "linked", "unlinked"
  std::string sort = "item_code";  // item_code, name_en, category
  bool desc = false;
  int64_t page = 1;
};

inline constexpr int64_t kItemsPageSize = 50;

// The list query of the filters: one page, sorted, filtered in SQL.
api::ListQuery itemsQuery(const ItemFilters& f);

// What the list page reads, in one snapshot.
struct ItemsPageData {
  api::Page page;                       // the rows shown and how many match
  int64_t catalogSize = 0;              // every item
  int64_t linkedCount = 0;              // items a sales SKU links to
  std::vector<std::string> categories;  // categories in use
  std::vector<nlohmann::json> skus;     // the sales SKUs linked to the rows shown
};

// Takes the data by value: the rows' texts move into the view.
nlohmann::json itemsListView(ItemsPageData data, const ItemFilters& f, bool canEdit,
                             const nlohmann::json& user);

// The query string of the filters (for sort links and refreshes), without the page.
std::string itemFiltersQuery(const ItemFilters& f);

}  // namespace harvella::web
