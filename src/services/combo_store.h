// Combos: the builder's save (the combo SKU, its one definition and the
// membership rows that index what the definition names, in the caller's one
// transaction), the reads of the combos page, and the conversion of the
// older item-based combos.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "api/record_types.h"
#include "lib/catalog/combo_rules.h"

namespace harvella::api {
class Records;
}

namespace harvella::catalog {

struct ComboSave {
  nlohmann::json sku;
  nlohmann::json definition;
  bool created = false;
};

// Creates (empty `id`) or updates a combo. Every check of the builder runs
// again on the stored rows (UserError with its text); the code is decided by
// the SKU code's unique index; `expectedUpdatedAt`, the combo SKU's
// `updated_at` the builder loaded, refuses an edit another admin made since
// (ConflictError). The definition is upserted: one per combo SKU.
ComboSave saveCombo(api::Records& r, const ComboForm& form, const std::string& id,
                    const std::string& expectedUpdatedAt);

// The definition of a combo SKU (the earliest created), null when none.
nlohmann::json comboDefinitionOf(api::Records& r, const std::string& skuId);

// Writes the membership rows of a definition (after it was written).
void writeComboMembers(api::Records& r, const nlohmann::json& definition);

// Combo definitions naming the SKU, as a component or choice or as their
// combo SKU, found through the membership rows.
std::vector<nlohmann::json> comboDefinitionsNaming(api::Records& r, const std::string& skuId);

// ---- the combos page ----

struct ComboCard {
  nlohmann::json sku;
  nlohmann::json definition = nullptr;
  bool priced = false;
};
struct ComboPage {
  std::vector<ComboCard> cards;
  int64_t total = 0;
};
inline constexpr int64_t kComboPageSize = 50;
// Combo SKUs (archived too) matching the search, newest first, one page.
ComboPage readComboPage(api::Records& r, const std::string& q, int64_t page);

// SKUs a combo may take (active, not combos, the combo itself left out)
// matching the search, by name, at most `limit`.
std::vector<nlohmann::json> comboCandidates(api::Records& r, const std::string& q,
                                            const std::string& exceptId, int64_t limit);

// ---- the older combos ----

// How many older combos are not converted yet.
int64_t legacyCombosToMigrate(api::Records& r);

// The conversion's answer: `ok`, `summary` and `plan` (see the banner). With
// `commit` false nothing is written; with it the combos to convert get their
// combo SKU, their definition and, for items no active direct SKU links, a
// direct SKU of the item. The older rows are kept.
nlohmann::json migrateLegacyCombos(api::Records& r, bool commit);

}  // namespace harvella::catalog
