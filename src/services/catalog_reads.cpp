/*
 * Reads the catalog for the SKU list, for picking an item for a SKU and for recipes, and writes
 * nothing. Most of it builds JSON filters that Records runs as queries; small builders are joined
 * under $and, and one recipe-based filter serves both the counters and the list, so the two agree
 * on what counts. Picking adds a second stage: SQL narrows the items to plausible ones,
 * itemMatchScore rates them in memory, and link counts are added to the finished rows. Grouped
 * link counts and the count of SKUs with a recipe use SQL of their own.
 */
#include "services/catalog_reads.h"

#include <algorithm>
#include <set>
#include <sstream>

#include "api/dialect.h"
#include "api/filter.h"
#include "base/fields.h"
#include "base/text.h"
#include "lib/catalog/sku_rules.h"

namespace harvella::catalog {

using nlohmann::json;
namespace sku = field::sales_sku;
namespace item = field::items;

namespace {

// The same text, without regard to case, as a whole.
json sameTextAs(const std::string& text) {
  // The wildcards of LIKE are escaped and none are added, so the pattern matches the whole text
  // and nothing else: 50%_mix becomes 50\%\_mix.
  std::string p;
  for (char c : text) {
    if (c == '%' || c == '_' || c == '\\') p += '\\';
    p += c;
  }
  return {{"$ilike", p}};
}

// Asks for not false rather than for true; the archived status in skuListQuery asks for false.
json activeWhere() { return {{"$not", {{sku::active, false}}}}; }

// All three conditions must hold, but a pack unit in one of the two languages is enough.
json packedWhere() {
  return {{item::is_packed, true},
          {item::pieces_per_pack, {{"$gt", 0}}},
          {"$or", json::array({{{item::pack_unit, {{"$gt", ""}}}},
                               {{item::pack_unit_ar, {{"$gt", ""}}}}})}};
}

json idList(const std::vector<std::string>& ids) { return json(ids); }

// Splits at white space and drops words under three bytes, so "Cup of Tea" gives Cup and Tea. The
// length is in bytes, not letters: a word of two Arabic letters takes four bytes in UTF-8 and
// stays.
std::vector<std::string> nameWords(const std::string& name) {
  std::vector<std::string> out;
  std::istringstream in(name);
  for (std::string w; in >> w;)
    if (w.size() >= 3) out.push_back(w);
  return out;
}

// Items that can score at all against the name and category: a word, the
// whole name or the category in theirs. The score itself is itemMatchScore.
json mayScoreWhere(const std::string& name, const std::string& category) {
  json any = json::array();
  const std::string n = trim(name), c = trim(category);
  if (!n.empty()) {
    any.push_back({{item::name_en, {{"$ilike", api::containsPattern(n)}}}});
    for (const auto& w : nameWords(n))
      any.push_back({{item::name_en, {{"$ilike", api::containsPattern(w)}}}});
  }
  // Lets in items of every category, not just the SKU's own; itemMatchScore settles whether the
  // two match.
  if (!c.empty()) any.push_back({{item::category, {{"$gt", ""}}}});
  // Null means that there is nothing to compare with, and scored then returns an empty list
  // without a query.
  if (any.empty()) return nullptr;
  return {{"$or", any}};
}

std::vector<std::string> idsOf(const std::vector<json>& rows) {
  std::vector<std::string> ids;
  for (const auto& r : rows) ids.push_back(textField(r, field::id));
  return ids;
}

// Counts the links of all the rows in one grouped query. Items that no other SKU links to are
// missing from its result and get 0.
void withLinks(api::Records& r, std::vector<json>& rows, const std::string& exceptSkuId) {
  const auto counts = itemLinkCounts(r, idsOf(rows), exceptSkuId);
  for (auto& row : rows) {
    auto it = counts.find(textField(row, field::id));
    row["links"] = it == counts.end() ? 0 : it->second;
  }
}

// The scored candidates among `where`, highest first (ties in the SQL order).
std::vector<json> scored(api::Records& r, json where, const PickerQuery& q, int minScore,
                         size_t limit) {
  json may = mayScoreWhere(q.skuName, q.skuCategory);
  if (may.is_null()) return {};
  where = {{"$and", json::array({std::move(where), std::move(may)})}};
  // At most the 500 newest candidates are rated, which bounds the work done in memory; older ones
  // beyond that are not considered.
  auto rows = r.select("items", {.where = where, .sort = "-created_at", .limit = 500});
  std::vector<json> out;
  for (auto& row : rows) {
    const int s = itemMatchScore(row, q.skuName, q.skuCategory);
    // The floor is 1 even when the caller passes less, so an item that scores 0 is never offered.
    if (s < std::max(minScore, 1)) continue;
    row["score"] = s;
    out.push_back(std::move(row));
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const json& a, const json& b) { return a["score"] > b["score"]; });
  // Cut only after sorting, so that the best are kept and not merely the newest.
  if (out.size() > limit) out.resize(limit);
  return out;
}

}  // namespace

// Filters by the type a SKU counts as: the stored sku_type wins, and a SKU without one is judged
// by is_recipe_based. An empty type filters nothing, and a type other than the two below matches
// the stored value alone.
json effectiveTypeWhere(const std::string& type) {
  if (type.empty()) return json::object();
  const json noType = {
      {"$or", json::array({{{sku::sku_type, {{"$exists", false}}}}, {{sku::sku_type, ""}}})}};
  if (type == "recipe_based")
    return {
        {"$or", json::array({{{sku::sku_type, type}},
                             {{"$and", json::array({noType, {{sku::is_recipe_based, true}}})}}})}};
  if (type == "simple_direct")
    return {{"$or",
             json::array(
                 {{{sku::sku_type, type}},
                  {{"$and", json::array({noType, {{"$not", {{sku::is_recipe_based, true}}}}})}}})}};
  return {{sku::sku_type, type}};
}

json recipeBasedWhere() {
  return {{"$and", json::array({activeWhere(), effectiveTypeWhere("recipe_based")})}};
}

api::ListQuery skuListQuery(const SkuListFilters& f) {
  json parts = json::array();
  // Any status other than "archived" and "all", an unknown one included, lists the active SKUs.
  if (f.status == "archived")
    parts.push_back({{sku::active, false}});
  else if (f.status != "all")
    parts.push_back(activeWhere());
  // A type that skuType does not know is ignored and does not empty the list.
  if (skuType(f.type)) parts.push_back(effectiveTypeWhere(f.type));
  api::ListQuery q;
  q.where = parts.empty() ? json::object() : json{{"$and", parts}};
  q.search = {{sku::sales_sku_code, sku::name_en, sku::name_ar}, trim(f.q)};
  q.sort = sku::sales_sku_code;
  q.sortIgnoringCase = true;
  q.limit = kSkuPageSize;
  // Pages count from 1, and lower numbers are read as 1: page 3 skips two pages of rows.
  q.offset = (std::max<int64_t>(f.page, 1) - 1) * kSkuPageSize;
  return q;
}

// Returns entries only for items that have links, so callers must read a missing id as 0. The SKU
// named by exceptSkuId is left out of the counts.
std::map<std::string, int64_t> itemLinkCounts(api::Records& r, const std::vector<std::string>& ids,
                                              const std::string& exceptSkuId) {
  std::map<std::string, int64_t> out;
  if (ids.empty()) return out;
  api::Tx& tx = r.tx();
  const std::string col = api::dialect::fieldText(tx.engine(), sku::linked_item_id);
  std::string sql =
      "SELECT " + col + ", COUNT(*) FROM sales_sku WHERE id <> ? AND " + col + " IN (";
  // Bound first because its placeholder stands before the IN list in the statement.
  json params = json::array({exceptSkuId});
  for (size_t i = 0; i < ids.size(); ++i) {
    sql += i ? ",?" : "?";
    params.push_back(ids[i]);
  }
  sql += ") GROUP BY " + col;
  for (const auto& row : tx.query(sql, params))
    if (row.at(0) && row.at(1)) out[*row[0]] = std::stoll(*row[1]);
  return out;
}

// Names up to 100 linking SKUs in the order of their codes; a SKU without a code is named by its
// English name.
std::vector<std::string> itemLinkingSkus(api::Records& r, const std::string& itemId,
                                         const std::string& exceptSkuId) {
  std::vector<std::string> out;
  if (itemId.empty()) return out;
  for (const auto& s : r.select("sales_sku", {.where = {{sku::linked_item_id, itemId},
                                                        {field::id, {{"$ne", exceptSkuId}}}},
                                             .sort = sku::sales_sku_code,
                                             .limit = 100})) {
    const std::string code = textField(s, sku::sales_sku_code);
    out.push_back(code.empty() ? textField(s, sku::name_en) : code);
  }
  return out;
}

PickerCandidates readPickerCandidates(api::Records& r, const PickerQuery& q) {
  PickerCandidates out;
  const json active = {{"$not", {{item::active, false}}}};
  json parts = json::array({active});
  // An item marked "Both" fits either source. Any other value of source filters nothing.
  if (q.source == "Store" || q.source == "Central Kitchen")
    parts.push_back({{item::source_type, {{"$in", json::array({q.source, "Both"})}}}});
  // When the SKU has no category the chip narrows nothing.
  if (q.chip == "same_category" && !trim(q.skuCategory).empty())
    parts.push_back({{item::category, sameTextAs(trim(q.skuCategory))}});
  if (q.chip == "pack") parts.push_back(packedWhere());
  const json where = {{"$and", parts}};
  const std::string text = trim(q.q);
  api::ListQuery list{.where = where,
                      .sort = item::item_code,
                      .limit = kPickerShown,
                      .search = {{item::item_code, item::name_en, item::name_ar, item::category,
                                  item::subcategory, item::barcode},
                                 text},
                      .sortIgnoringCase = true};
  // The condition goes into the query itself, so the total and the page are narrowed alike.
  if (q.chip == "unlinked") list.linked.push_back({"sales_sku", sku::linked_item_id, false});

  // Applies only while nothing is typed; a typed text turns the chip into a plain search by code.
  if (q.chip == "suggested" && text.empty()) {
    // Highest score first, then the rest by code.
    auto first = scored(r, where, q, 1, kPickerShown);
    // The page uses the same filter and can hold scored items again, so their ids are skipped.
    // With 3 scored items and a page of 20 that holds 2 of them, 3 + 18 = 21 are shown, or
    // kPickerShown if that is less. The total comes from the page's query and already covers the
    // scored ones.
    std::set<std::string> seen;
    for (const auto& row : first) seen.insert(textField(row, field::id));
    auto page = r.page("items", list);
    out.total = page.total;
    out.items = std::move(first);
    for (auto& row : page.rows)
      if (out.items.size() < static_cast<size_t>(kPickerShown) &&
          !seen.count(textField(row, field::id)))
        out.items.push_back(std::move(row));
  } else {
    auto page = r.page("items", list);
    out.total = page.total;
    out.items = std::move(page.rows);
  }
  // Rated over all active items and not over `where`, so source and category do not narrow it. At
  // most four come back, each scoring 12 or more.
  if (text.empty() && q.chip != "unlinked" && q.chip != "pack")
    out.recommended = scored(r, active, q, 12, 4);
  withLinks(r, out.items, q.exceptSkuId);
  withLinks(r, out.recommended, q.exceptSkuId);
  return out;
}

RecipeCounters readRecipeCounters(api::Records& r) {
  RecipeCounters c;
  c.recipeBased = r.count("sales_sku", api::ListQuery{.where = recipeBasedWhere(), .limit = 0});
  // Those a recipe names: one pass over the recipes' indexed SKU ids.
  api::Tx& tx = r.tx();
  api::Params params;
  // Fills params in the order of its placeholders; the rest of the statement has none. The IN test
  // counts a SKU once, even when three recipes name it.
  const std::string where = api::compileWhere(tx.engine(), "sales_sku", recipeBasedWhere(), params);
  const auto rows = tx.query(
      "SELECT COUNT(*) FROM sales_sku WHERE " + where + " AND id IN (SELECT " +
          api::dialect::fieldText(tx.engine(), field::recipes::sales_sku_id) + " FROM recipes)",
      params);
  c.withBom = rows.empty() || !rows[0].at(0) ? 0 : std::stoll(*rows[0][0]);
  return c;
}

api::Page readRecipeSkus(api::Records& r, const std::string& q, int64_t page) {
  return r.page("sales_sku", {.where = recipeBasedWhere(),
                              .sort = sku::name_en,
                              .limit = kRecipePageSize,
                              .offset = (std::max<int64_t>(page, 1) - 1) * kRecipePageSize,
                              .search = {{sku::name_en, sku::sales_sku_code}, trim(q)},
                              .sortIgnoringCase = true});
}

// Rows come oldest first and try_emplace keeps the first, so a SKU with several recipes gets its
// oldest. SKUs without a recipe have no entry.
std::map<std::string, json> recipesOf(api::Records& r, const std::vector<std::string>& skuIds) {
  std::map<std::string, json> out;
  if (skuIds.empty()) return out;
  for (auto& row :
       r.select("recipes", {.where = {{field::recipes::sales_sku_id, {{"$in", idList(skuIds)}}}},
                           .sort = "created_at",
                           .limit = 0}))
    out.try_emplace(textField(row, field::recipes::sales_sku_id), std::move(row));
  return out;
}

std::vector<json> recipeCandidates(api::Records& r, const std::string& q,
                                   const std::vector<std::string>& exclude) {
  json where = {{"$and", json::array({{{"$not", {{item::active, false}}}},
                                      {{"$not", {{item::can_be_stocked, false}}}}})}};
  // Added only for a non-empty list, so that no empty $nin is built.
  if (!exclude.empty()) where["$and"].push_back({{field::id, {{"$nin", idList(exclude)}}}});
  return r.select("items", {.where = where,
                            .limit = kRecipeCandidatesShown,
                            .search = {{item::name_en, item::item_code}, trim(q)}});
}

}  // namespace harvella::catalog
