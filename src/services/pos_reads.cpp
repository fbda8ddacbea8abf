/*
 * Answers the point of sale's reads by gathering ids first, fetching their rows by table and
 * grouping them in maps. The picker is a single SQL statement whose JSON is kept in a process-wide
 * cache, keyed by a fingerprint of the tables behind it. The line configurator and the cart check
 * share the same helpers and order: combos and modifiers are read first, because they reveal
 * further SKUs whose rows and prices are needed as well.
 */
#include "services/pos_reads.h"

#include <charconv>
#include <mutex>
#include <set>

#include "api/dialect.h"
#include "api/records.h"
#include "base/fields.h"
#include "base/text.h"
#include "lib/catalog/sku_rules.h"
#include "services/catalog_reads.h"
#include "services/pricing_reads.h"

namespace harvella::sales {

using nlohmann::json;
namespace dialect = api::dialect;

namespace {

json idList(const std::set<std::string>& ids) {
  return json(std::vector<std::string>(ids.begin(), ids.end()));
}

// An id without a row is simply absent from the result, so callers must look it up with find.
std::map<std::string, json> rowsById(api::Records& r, const char* table,
                                     const std::set<std::string>& ids) {
  std::map<std::string, json> out;
  if (ids.empty()) return out;
  // std::move is only a cast here: the id is read before emplace takes the row.
  for (auto& row : r.select(table, {.where = {{field::id, {{"$in", idList(ids)}}}}, .limit = 0}))
    out.emplace(textField(row, field::id), std::move(row));
  return out;
}

// No text means no price and stays empty, which differs from 0. The whole text must be a number:
// "12.5" gives 12.5, while "12.5x" gives 0.
std::optional<double> parseNumber(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  double v = 0;
  const auto [p, ec] = std::from_chars(text->data(), text->data() + text->size(), v);
  if (ec != std::errc() || p != text->data() + text->size()) return 0.0;  // not a number: 0
  return v;
}

// The combo definition of each combo SKU, the earliest where several name one.
std::map<std::string, ComboDefinition> combosOf(api::Records& r, const std::set<std::string>& ids) {
  std::map<std::string, ComboDefinition> out;
  // Rows come oldest first and a SKU already in the map is skipped, which is how the earliest
  // definition wins.
  if (ids.empty()) return out;
  for (const auto& row :
       r.select("combo_definitions",
                {.where = {{field::combo_definitions::sales_sku_id, {{"$in", idList(ids)}}}},
                .sort = "created_at",
                .limit = 0}))
    if (const std::string sku = textField(row, field::combo_definitions::sales_sku_id);
        !out.contains(sku))
      out.emplace(sku, comboDefinitionFromRow(row));
  return out;
}

// The attached modifier groups of each SKU, with their options.
std::map<std::string, std::vector<AttachedGroup>> modifiersOf(api::Records& r,
                                                              const std::set<std::string>& ids) {
  // Three reads feed this: the SKUs' assignments, the groups those name, and the options of those
  // groups. Assignments and options keep their order of creation. A SKU without assignments gets
  // no entry.
  std::map<std::string, std::vector<AttachedGroup>> out;
  if (ids.empty()) return out;
  std::map<std::string, std::vector<json>> bySku;
  std::set<std::string> groupIds;
  for (auto& a :
       r.select("modifier_assignments",
                {.where = {{field::modifier_assignments::parent_type, "sales_sku"},
                           {field::modifier_assignments::parent_id, {{"$in", idList(ids)}}}},
                .sort = "created_at",
                .limit = 0})) {
    groupIds.insert(textField(a, field::modifier_assignments::modifier_group_id));
    // The subscript is evaluated before push_back takes the row, so the parent id is read from an
    // intact row.
    bySku[textField(a, field::modifier_assignments::parent_id)].push_back(std::move(a));
  }
  if (bySku.empty()) return out;
  const auto groups = rowsById(r, "modifier_groups", groupIds);
  std::map<std::string, std::vector<json>> options;
  for (auto& o : r.select(
           "modifier_options",
           {.where = {{field::modifier_options::modifier_group_id, {{"$in", idList(groupIds)}}}},
           .sort = "created_at",
           .limit = 0}))
    options[textField(o, field::modifier_options::modifier_group_id)].push_back(std::move(o));
  for (const auto& [sku, assignments] : bySku)
    out.emplace(sku, attachedGroups(assignments, groups, options));
  return out;
}

// A SKU without a price gets no entry, so a missing key means unpriced and is not the same as 0.
std::map<std::string, double> pricesOf(api::Records& r, const std::string& channel,
                                       const std::string& branchId,
                                       const std::set<std::string>& ids) {
  const std::vector<std::string> list(ids.begin(), ids.end());
  std::map<std::string, double> out;
  for (const auto& [id, p] : catalog::readResolvedPrices(r, channel, branchId, &list))
    if (p.price) out.emplace(id, *p.price);
  return out;
}

// The SKUs a line's combo and modifiers reach beyond the line's own.
void addReached(std::set<std::string>& ids, const ComboDefinition* combo,
                const std::vector<AttachedGroup>* groups) {
  if (combo) {
    for (const auto& f : combo->fixed) ids.insert(f.sku_id);
    for (const auto& g : combo->groups) ids.insert(g.allowed.begin(), g.allowed.end());
  }
  if (groups)
    for (const auto& g : *groups)
      for (const auto& o : g.options)
        if (!o.linked_sku_id.empty()) ids.insert(o.linked_sku_id);
  // A choice without a SKU leaves an empty id, which must not reach the id lookups that follow.
  ids.erase("");
}

}  // namespace

// Joins channel_prices twice, as o for the branch's own price and d for the channel default, and
// COALESCE takes o first. Both are left joins, so a SKU without any price is still listed, with an
// empty price.
std::vector<PickerSku> readPickerSkus(api::Records& r, const std::string& channel,
                                      const std::string& branchId) {
  const api::Engine e = r.tx().engine();
  auto text = [&](const char* alias, const char* f) { return dialect::fieldTextOf(e, alias, f); };
  auto orEmpty = [&](const char* alias, const char* f) {
    return dialect::textOrEmpty(e, alias, f);
  };
  // The SKU key as the expression index holds it: SQLite would give the
  // document's value the id column's text affinity (no index), PostgreSQL
  // compares JSON values.
  auto skuKey = [&](const char* alias) {
    // In SQLite the unary plus turns s.id into an expression without affinity, so the comparison
    // leaves the JSON value unconverted.
    return e == api::Engine::Sqlite
               ? text(alias, "sales_sku_id") + " = +s.id"
               : "(" + std::string(alias) + ".doc->'sales_sku_id') = to_jsonb(s.id)";
  };
  // Returns an unfinished join that ends at the branch_id expression; the caller appends the
  // comparison, a parameter for o and a blank for d. Each use brings one placeholder for the
  // channel.
  auto price = [&](const char* alias) {
    return "LEFT JOIN channel_prices " + std::string(alias) + " ON " + skuKey(alias) + " AND " +
           dialect::boolIsNot(e, alias, "active", false) + " AND " + text(alias, "channel_type") +
           " = ? AND " + orEmpty(alias, "branch_id");
  };
  // A filled sku_type wins; when it is blank the recipe flag chooses between recipe_based and
  // simple_direct.
  const std::string type = "CASE WHEN " + orEmpty("s", "sku_type") + " <> '' THEN " +
                           text("s", "sku_type") + " WHEN " +
                           dialect::boolIs(e, "s", "is_recipe_based", true) +
                           " THEN 'recipe_based' ELSE 'simple_direct' END";
  // The extra <> '' test on o matters when branchId is empty: without it the default row would
  // also match as the branch's own.
  const std::string sql =
      "SELECT s.id, " + text("s", "sales_sku_code") + ", " + text("s", "name_en") + ", " +
      text("s", "name_ar") + ", " + type + ", COALESCE(" + text("o", "price") + ", " +
      text("d", "price") + ") FROM sales_sku s " + price("o") + " = ? AND " +
      orEmpty("o", "branch_id") + " <> '' " + price("d") + " = '' WHERE " +
      dialect::boolIsNot(e, "s", "active", false) + " AND " + orEmpty("s", "sku_type") +
      " NOT IN ('modifier_free', 'modifier_paid', 'configurable_parent') ORDER BY s.created_at "
      "DESC, s.id DESC LIMIT " +
      std::to_string(kPickerLimit);
  std::vector<PickerSku> out;
  // Parameters bind in the order of the text: channel and branch for o, then channel for d.
  for (const auto& row : r.tx().query(sql, json::array({channel, branchId, channel}))) {
    out.push_back({.id = row.at(0).value_or(""),
                   .code = row.at(1).value_or(""),
                   .name_en = row.at(2).value_or(""),
                   .name_ar = row.at(3).value_or(""),
                   .type = row.at(4).value_or("simple_direct"),
                   .price = parseNumber(row.at(5))});
  }
  return out;
}

namespace {

// What the picker is computed from has not changed while these have not.
std::string pickerFingerprint(api::Records& r) {
  // The count and the newest time complement each other: deleting an older row leaves the maximum
  // alone but lowers the count, while an edit keeps the count and moves the time its row is
  // stamped with.
  std::string out;
  for (const char* table : {"sales_sku", "channel_prices", "branches"})
    for (const auto& row :
         r.tx().query(std::string("SELECT count(*), max(updated_at) FROM ") + table))
      out += row.at(0).value_or("") + "/" + row.at(1).value_or("") + ";";
  return out;
}

// The mutex guards the map only. The lists are const and shared, so a caller may go on using one
// after it has been dropped from here.
struct PickerCache {
  std::mutex m;
  std::map<std::string, std::shared_ptr<const PickerList>> byKey;  // fingerprint|channel|branch
};

}  // namespace

std::shared_ptr<const PickerList> readPickerList(api::Records& r, const std::string& channel,
                                                 const std::string& branchId) {
  static PickerCache cache;
  const std::string fingerprint = pickerFingerprint(r);
  const std::string key = fingerprint + "|" + channel + "|" + branchId;
  {
    std::lock_guard lock(cache.m);
    if (auto it = cache.byKey.find(key); it != cache.byKey.end()) return it->second;
  }
  // Built without the lock, so a slow query does not hold up other callers. Two callers may build
  // the same list at once; emplace then keeps the first and each returns its own.
  const auto skus = readPickerSkus(r, channel, branchId);
  json rows = json::array();
  // A SKU without an English name is shown by its code, and a missing price is sent as null, not
  // 0.
  for (const auto& s : skus)
    rows.push_back(json::array({s.id, s.code, s.name_en.empty() ? s.code : s.name_en, s.name_ar,
                                posTypeBadge(s.type), s.price ? json(*s.price) : json(nullptr)}));
  auto list =
      std::make_shared<const PickerList>(PickerList{skus.size(), scriptSafeJson(rows.dump())});
  std::lock_guard lock(cache.m);
  // Lists of an older catalog are dropped; a few branches and channels stay.
  for (auto it = cache.byKey.begin(); it != cache.byKey.end();)
    it = it->first.starts_with(fingerprint + "|") ? std::next(it) : cache.byKey.erase(it);
  // After the sweep the keys share one fingerprint, so the entry dropped at 64 is the first by
  // channel and branch, not the oldest.
  if (cache.byKey.size() >= 64) cache.byKey.erase(cache.byKey.begin());
  cache.byKey.emplace(key, list);
  return list;
}

// An unknown SKU returns at once with a null sku and everything else empty, so callers must test
// sku first.
LineSetup readLineSetup(api::Records& r, const std::string& skuId, const std::string& channel,
                        const std::string& branchId) {
  LineSetup s;
  const auto sku = r.get("sales_sku", skuId);
  if (!sku) return s;
  s.sku = *sku;
  auto combos = combosOf(r, {skuId});
  if (auto it = combos.find(skuId); it != combos.end()) s.combo = std::move(it->second);
  auto mods = modifiersOf(r, {skuId});
  if (auto it = mods.find(skuId); it != mods.end()) s.groups = std::move(it->second);
  std::set<std::string> ids;
  addReached(ids, s.combo ? &*s.combo : nullptr, &s.groups);
  s.skus = rowsById(r, "sales_sku", ids);
  // Added only after the rows were read: the SKU's own row is already in s.sku, but its price
  // belongs with the others.
  ids.insert(skuId);
  s.prices = pricesOf(r, channel, branchId, ids);
  return s;
}

// Works outward from the cart: the named SKUs, then the combos and modifiers of the lines'
// parents, then the SKUs those reach. Recipes and prices come last because they need the complete
// set.
CartCatalog readCartCatalog(api::Records& r, const PostedCart& cart) {
  CartCatalog c;
  const auto named = namedSkuIds(cart);
  std::set<std::string> ids(named.begin(), named.end());
  c.skus = rowsById(r, "sales_sku", ids);
  std::set<std::string> combos, parents;
  for (const auto& line : cart.lines) {
    const auto it = c.skus.find(line.parent_sku_id);
    // A line whose SKU has no row is passed over and stays absent from c.skus.
    if (it == c.skus.end()) continue;
    parents.insert(line.parent_sku_id);
    if (catalog::effectiveSkuType(it->second) == "combo_bundle") combos.insert(line.parent_sku_id);
  }
  c.combos = combosOf(r, combos);
  c.mods = modifiersOf(r, parents);
  std::set<std::string> reached;
  for (const auto& [_, def] : c.combos) addReached(reached, &def, nullptr);
  for (const auto& [_, groups] : c.mods) addReached(reached, nullptr, &groups);
  std::set<std::string> more;
  for (const auto& id : reached)
    if (!c.skus.contains(id)) more.insert(id);
  // Reached SKUs are not expanded in turn, so a combo offered inside another combo brings in its
  // row but not its own choices.
  for (auto& [id, row] : rowsById(r, "sales_sku", more)) c.skus.emplace(id, std::move(row));

  std::vector<std::string> recipeBased, all;
  for (const auto& [id, sku] : c.skus) {
    all.push_back(id);
    if (catalog::effectiveSkuType(sku) == "recipe_based") recipeBased.push_back(id);
  }
  // A recipe without the flag counts as active; only an exact false drops it.
  for (auto& [id, recipe] : catalog::recipesOf(r, recipeBased))
    if (recipe.value("active", json(true)) != json(false)) c.recipes.emplace(id, std::move(recipe));
  c.prices = pricesOf(r, cart.channel_type, cart.branch_id, {all.begin(), all.end()});
  return c;
}

}  // namespace harvella::sales
