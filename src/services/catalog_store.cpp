/*
 * Carries out the catalog's SKU and recipe writes by reading rows, handing them to the rule
 * functions and storing the payload those return. The SKU writes raise the catalog version, then
 * take the SKU row through requireSku, so what they decide rests on the locked row and not on what
 * the form claims. Deletion runs skuDependencies after that lock and removes dependent rows before
 * the SKU itself. Recipes hang on the same SKU lock and add a timestamp comparison to catch a
 * second editor.
 */
#include "services/catalog_store.h"

#include <set>

#include "api/dialect.h"
#include "api/errors.h"
#include "api/records.h"
#include "base/errors.h"
#include "base/fields.h"
#include "base/text.h"
#include "services/catalog_version.h"
#include "services/combo_store.h"

namespace harvella::catalog {

using nlohmann::json;
namespace sku = field::sales_sku;

namespace {

constexpr const char* kSkus = "sales_sku";

// An empty id counts as a missing SKU and is answered without a query. The row comes back locked,
// so callers must go through here before they decide anything about the SKU.
json requireSku(api::Records& r, const std::string& id) {
  auto found = id.empty() ? std::nullopt : r.getForUpdate(kSkus, id);
  if (!found) throw NotFoundError("This SKU no longer exists.");
  return std::move(*found);
}

int64_t countWhere(api::Records& r, const char* table, json where) { return r.count(table, where); }

// Two labels A and B give "A; B"; an empty list gives an empty string.
std::string joinedLabels(const std::vector<DeletionItem>& items) {
  std::string out;
  for (const auto& b : items) out += (out.empty() ? "" : "; ") + b.label;
  return out;
}

}  // namespace

// The stored code is put in capitals by SQL and the wanted one goes through normaliseSkuCode, so
// both sides must end in the same form to match. A blank code is never taken. With an empty
// `exceptId` no SKU is left out of the comparison.
bool skuCodeTaken(api::Records& r, const std::string& code, const std::string& exceptId) {
  const std::string wanted = normaliseSkuCode(code);
  if (wanted.empty()) return false;
  api::Tx& tx = r.tx();
  const std::string expr =
      "upper(" + api::dialect::fieldText(tx.engine(), sku::sales_sku_code) + ")";
  auto rows = tx.query("SELECT id FROM sales_sku WHERE " + expr + " = ? AND id <> ? LIMIT 1",
                       {wanted, exceptId});
  return !rows.empty();
}

json saveSku(api::Records& r, const SkuForm& form, const std::string& editingId) {
  bumpCatalogVersion(r);
  // From here on a null `stored` means a new SKU and an object means an edit.
  const json stored = editingId.empty() ? json(nullptr) : requireSku(r, editingId);
  // On an edit the stored code replaces whatever the form posted, so a save cannot rename a SKU's
  // code.
  const std::string code =
      stored.is_object() ? textField(stored, sku::sales_sku_code) : form.sales_sku_code;
  SkuForm checked = form;
  checked.sales_sku_code = code;
  // The item is looked up only for a SKU that is not recipe based and names one. When it is not
  // found the value stays null, and skuFormBlocker judges that case.
  json item = nullptr;
  if (!form.recipe_based && !trim(form.linked_item_id).empty())
    if (auto found = r.get("items", trim(form.linked_item_id))) item = std::move(*found);
  const bool taken = skuCodeTaken(r, code, editingId);
  if (auto blocker = skuFormBlocker(checked, taken, item)) {
    // The message is compared because a taken code need not be the blocker that was returned. With
    // a taken code and another blocker, a blank English name puts the error under `name_en`, and
    // anything else goes under `form`.
    const char* field = taken && *blocker == "This SKU code already exists." ? "sales_sku_code"
                        : trim(form.name_en).empty()                         ? "name_en"
                                                                             : "form";
    throw UserError(*blocker, {{field, *blocker}});
  }
  json payload = skuSavePayload(checked, stored, item);
  try {
    if (stored.is_object()) return r.update(kSkus, editingId, std::move(payload));
    payload[sku::source] = "manual";
    return r.insert(kSkus, std::move(payload));
  } catch (const api::DbError& e) {
    // Only a unique violation becomes a message about the code; other errors go on to the caller
    // unchanged.
    if (e.code() != api::kUniqueViolation) throw;
    throw UserError("This SKU code already exists.",
                    {{"sales_sku_code", "This SKU code already exists."}});
  }
}

json duplicateSku(api::Records& r, const std::string& id) {
  bumpCatalogVersion(r);
  const json source = requireSku(r, id);
  // The callback passes no exception id, so the source's own code counts as taken too.
  const std::string code = duplicateCode(textField(source, sku::sales_sku_code),
                                         [&](const std::string& c) { return skuCodeTaken(r, c); });
  return r.insert(kSkus, duplicatePayload(source, code));
}

SkuDependencies skuDependencies(api::Records& r, const std::string& id) {
  SkuDependencies d;
  // One sale is enough to matter, so the count is capped at 1: the figure tells whether there are
  // sales, not how many.
  d.sale_attributions = r.countUpTo(
      "sale_attributions", {.where = {{field::sale_attributions::component_sales_sku_id, id}}}, 1);
  d.recipes = countWhere(r, "recipes", {{field::recipes::sales_sku_id, id}});
  d.modifier_options =
      countWhere(r, "modifier_options", {{field::modifier_options::linked_sales_sku_id, id}});
  d.prices = countWhere(r, "channel_prices", {{field::channel_prices::sales_sku_id, id}});
  d.availability =
      countWhere(r, "channel_availability", {{field::channel_availability::sales_sku_id, id}});
  // The parent type is part of the filter because `parent_id` alone does not say which kind of
  // record it points at.
  d.assignments = countWhere(r, "modifier_assignments",
                             {{field::modifier_assignments::parent_type, "sales_sku"},
                              {field::modifier_assignments::parent_id, id}});
  // Combo definitions naming the SKU, found by the membership rows written
  // with each definition.
  const std::vector<json> definitions = comboDefinitionsNaming(r, id);
  addComboReferences(d, id, definitions);
  return d;
}

json deleteSku(api::Records& r, const std::string& id, const std::string& typedCode) {
  bumpCatalogVersion(r);
  const json stored = requireSku(r, id);
  if (!deleteConfirmed(typedCode, textField(stored, sku::sales_sku_code)))
    throw UserError("Type the SKU code to confirm");
  // The counts are taken after the SKU row is locked. A writer that locks the SKU before naming it
  // must wait, so it cannot slip a reference in between this check and the removal.
  const DeletionSafety safety = evaluateDeletionSafety(skuDependencies(r, id));
  if (!safety.hardBlockers.empty())
    throw UserError("Hard delete is locked for this SKU: " + joinedLabels(safety.hardBlockers) +
                    ". Archive it instead.");
  for (const auto& [table, where] : std::vector<std::pair<const char*, json>>{
           {"channel_prices", {{field::channel_prices::sales_sku_id, id}}},
           {"channel_availability", {{field::channel_availability::sales_sku_id, id}}},
           {"modifier_assignments",
            {{field::modifier_assignments::parent_type, "sales_sku"},
             {field::modifier_assignments::parent_id, id}}}})
    for (const auto& row : r.select(table, {.where = where, .limit = 0}))
      r.remove(table, textField(row, field::id));
  // The SKU goes after the rows that point at it; the copy read at the start is what the caller
  // gets back.
  r.remove(kSkus, id);
  return stored;
}

json setSkuActive(api::Records& r, const std::string& id, bool active) {
  bumpCatalogVersion(r);
  // Called for its lock and its NotFoundError; the row it returns is not needed.
  requireSku(r, id);
  return r.update(kSkus, id, {{sku::active, active}});
}

RecipeSave saveRecipe(api::Records& r, const std::string& skuId,
                      const std::vector<PostedComponent>& components, const std::string& yieldText,
                      const std::string& expectedUpdatedAt) {
  // Locking the SKU also covers the first save of a recipe, when there is no recipe row to lock:
  // two editors creating one at once queue here, and the second then finds the first one's row.
  const json stored = requireSku(r, skuId);
  auto existing =
      r.selectForUpdate("recipes", {.where = {{field::recipes::sales_sku_id, skuId}}, .limit = 1});
  const json recipe = existing.empty() ? json(nullptr) : existing.front();
  // With a recipe stored, the two timestamps must be equal; with none stored, the editor must have
  // loaded none. So an editor who opened an empty recipe is refused if one was created meanwhile,
  // and so is one whose recipe has since gone.
  if (recipe.is_object() ? textField(recipe, field::updated_at) != expectedUpdatedAt
                         : !expectedUpdatedAt.empty())
    throw ConflictError(
        "This recipe was changed by someone else since you opened it. Reopen it to see their "
        "changes.");
  // A set, so an item used by several components is asked for once.
  std::set<std::string> ids;
  for (const auto& c : components) ids.insert(c.item_id);
  std::vector<json> items;
  if (!ids.empty())
    items = r.select(
        "items",
        {.where = {{field::id, {{"$in", json(std::vector<std::string>(ids.begin(), ids.end()))}}}},
         .limit = 0});
  json payload = recipePayload(stored, components, yieldText, items, recipe);
  if (recipe.is_object())
    return {r.update("recipes", textField(recipe, field::id), std::move(payload)), false};
  json created = r.insert("recipes", std::move(payload));
  // Only a flag that is exactly true is cleared; a SKU without it is not written again.
  if (stored.value(sku::bom_pending, json(false)) == json(true))
    r.update(kSkus, skuId, {{sku::bom_pending, false}});
  return {std::move(created), true};
}

}  // namespace harvella::catalog
