/*
 * Builds one JSON filter over the items table and uses it for both the visible rows and the match
 * count, so the two agree on what matches. The categories come from the same filter without search
 * or category, so picking a category does not shrink the choices.
 */
#include "services/order_catalog.h"

#include "api/dialect.h"
#include "api/filter.h"
#include "api/records.h"
#include "base/text.h"

namespace harvella::orders {

using nlohmann::json;

namespace {

json catalogWhere(const std::string& sourceType, const std::string& typed,
                  const std::string& category) {
  json all = json::array({{{"source_type", sourceType}}, {{"$not", {{"active", false}}}}});
  if (!category.empty()) all.push_back({{"category", category}});
  // A search of blanks alone trims to nothing and adds no search clause.
  const std::string q = trim(typed);
  if (!q.empty()) {
    const std::string p = api::containsPattern(q);
    all.push_back({{"$or", json::array({{{"name_en", {{"$ilike", p}}}},
                                        {{"item_code", {{"$ilike", p}}}},
                                        {{"subcategory", {{"$ilike", p}}}},
                                        {{"name_ar", {{"$like", p}}}}})}});
  }
  return {{"$and", all}};
}

}  // namespace

OrderCatalogPage readOrderCatalog(api::Records& r, const OrderCatalogQuery& q) {
  OrderCatalogPage out;
  const json where = catalogWhere(q.sourceType, q.q, q.category);
  out.items = r.select(
      "items", {.where = where, .sort = "name_en", .limit = q.shown, .sortIgnoringCase = true});
  // A short page already holds every match: 37 rows with shown = 200 gives 37 without a count
  // query.
  out.matching = static_cast<int64_t>(out.items.size()) < q.shown
                     ? static_cast<int64_t>(out.items.size())
                     : r.countUpTo("items", {.where = where}, kOrderCatalogCountCap);
  out.categories =
      r.distinctText("items", "category", {.where = catalogWhere(q.sourceType, "", "")});
  return out;
}

}  // namespace harvella::orders
