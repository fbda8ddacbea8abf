// The sales catalog's writes and the reads they decide on, inside the
// caller's unit of work: SKUs (save, duplicate, archive, delete with its
// dependency check) and recipes (one per SKU, saved as an upsert). The rules
// are lib/catalog; every decision here is taken on the rows as stored in the
// same transaction, never on a list the page loaded. Every write that names
// a SKU (a recipe, a combo, a sale attribution) locks the SKU row first, so a
// delete and a new reference to the SKU serialise and neither orphans the
// other.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "lib/catalog/recipe_rules.h"
#include "lib/catalog/sku_rules.h"

namespace harvella::api {
class Records;
}

namespace harvella::catalog {

// Whether a SKU other than `exceptId` has this code, without regard to case.
bool skuCodeTaken(api::Records& r, const std::string& code, const std::string& exceptId = {});

// Creates (empty `editingId`) or updates a SKU from the form. The stored
// type, flag and code are read here; the linked item is read from `items`
// and must be active. Throws UserError with the field of the first blocker
// ("This SKU code already exists." under `sales_sku_code`), NotFoundError for
// a SKU that is gone.
nlohmann::json saveSku(api::Records& r, const SkuForm& form, const std::string& editingId);

// A copy of the SKU under the first free "-COPY" code, chosen in this
// transaction (the unique index on the code decides a race).
nlohmann::json duplicateSku(api::Records& r, const std::string& id);

// Everything that names the SKU, counted over whole tables.
SkuDependencies skuDependencies(api::Records& r, const std::string& id);

// Deletes the SKU with its prices, availability rows and modifier
// attachments, after recomputing its blockers; refuses (UserError naming the
// blockers) when any exists, or when `typedCode` does not match its code.
// Returns the deleted SKU.
nlohmann::json deleteSku(api::Records& r, const std::string& id, const std::string& typedCode);

// Archives (false) or restores (true) the SKU; returns it.
nlohmann::json setSkuActive(api::Records& r, const std::string& id, bool active);

// Saves the SKU's recipe: creates it (and clears the SKU's `bom_pending`) or
// updates the one row the SKU has. `expectedUpdatedAt`: the `updated_at` of
// the recipe the editor loaded ("" when it loaded none); a recipe changed
// since is refused with ConflictError so the second editor is told.
struct RecipeSave {
  nlohmann::json recipe;
  bool created = false;
};
RecipeSave saveRecipe(api::Records& r, const std::string& skuId,
                      const std::vector<PostedComponent>& components, const std::string& yieldText,
                      const std::string& expectedUpdatedAt);

}  // namespace harvella::catalog
