// The new-order page's catalog: one page of the active items of the order's
// source that match the search and the category chip, how many match in
// all, and the categories of the whole catalog. The search matches the
// English name, the code and the subcategory without regard to case, and
// the Arabic name as typed.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace harvella::api {
class Records;
}

namespace harvella::orders {

struct OrderCatalogQuery {
  std::string sourceType{};  // "Store" or "Central Kitchen"
  std::string q{};
  std::string category{};  // "" for every category
  int64_t shown = 200;
};

inline constexpr int64_t kOrderCatalogCountCap = 1000;

struct OrderCatalogPage {
  std::vector<nlohmann::json> items;  // by English name, without regard to case
  int64_t matching = 0;               // at most kOrderCatalogCountCap + 1
  std::vector<std::string> categories;
};

OrderCatalogPage readOrderCatalog(api::Records& r, const OrderCatalogQuery& q);

}  // namespace harvella::orders
