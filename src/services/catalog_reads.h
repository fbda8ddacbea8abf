// The sales catalog's reads for its screens: the SKU list, the stock item
// picker (candidates, suggestions and link counts) and the recipes page with
// its editor's candidates. Every filter, search, count and limit runs in SQL;
// only the picker's score is computed here, over the candidates SQL returned.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "api/records.h"

namespace harvella::catalog {

// ---- the SKU list ----

struct SkuListFilters {
  std::string q{};                // code, English or Arabic name
  std::string type{};             // "" = every type; else an effective type
  std::string status = "active";  // "active", "archived", "all"
  int64_t page = 1;
};

inline constexpr int64_t kSkuPageSize = 50;

// The filter of the effective type (an empty `sku_type` reads through the
// legacy flag).
nlohmann::json effectiveTypeWhere(const std::string& type);
// Active (missing counts as active) recipe-based SKUs.
nlohmann::json recipeBasedWhere();

api::ListQuery skuListQuery(const SkuListFilters& f);

// ---- the stock item picker ----

struct PickerQuery {
  std::string q{};
  std::string source{};  // "", "Store", "Central Kitchen"
  std::string chip{};    // "", "suggested", "same_category", "pack", "unlinked"
  std::string skuName{};
  std::string skuCategory{};
  std::string exceptSkuId{};  // the SKU being edited: its own link is not counted
};

inline constexpr int64_t kPickerShown = 60;

struct PickerCandidates {
  std::vector<nlohmann::json> items;  // each with "score" and "links"
  int64_t total = 0;                  // every candidate matching, not only those shown
  std::vector<nlohmann::json> recommended;
};

PickerCandidates readPickerCandidates(api::Records& r, const PickerQuery& q);

// How many SKUs (the one excepted left out) link each of the items, by one
// GROUP BY over the SKUs linking them.
std::map<std::string, int64_t> itemLinkCounts(api::Records& r, const std::vector<std::string>& ids,
                                              const std::string& exceptSkuId);
// The codes (or names) of the SKUs linking one item, the excepted one left out.
std::vector<std::string> itemLinkingSkus(api::Records& r, const std::string& itemId,
                                         const std::string& exceptSkuId);

// ---- recipes ----

struct RecipeCounters {
  int64_t recipeBased = 0;
  int64_t withBom = 0;
};
RecipeCounters readRecipeCounters(api::Records& r);

// The recipe-based SKUs matching the search, by English name, one page.
api::Page readRecipeSkus(api::Records& r, const std::string& q, int64_t page);
inline constexpr int64_t kRecipePageSize = 50;

// The recipe of each SKU (the earliest created where several name one).
std::map<std::string, nlohmann::json> recipesOf(api::Records& r,
                                                const std::vector<std::string>& skuIds);

// Items a recipe may take: active, stockable, not in `exclude`, matching the
// search on name or code, newest first, at most 50.
std::vector<nlohmann::json> recipeCandidates(api::Records& r, const std::string& q,
                                             const std::vector<std::string>& exclude);
inline constexpr int64_t kRecipeCandidatesShown = 50;

}  // namespace harvella::catalog
