// The stock item form: what it accepts and what it writes.
#pragma once
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/text.h"

namespace harvella {

// The form's fields as posted (text), before any checking.
struct ItemFormInput {
  std::string item_code, name_en, name_ar, category, subcategory, posting_group, barcode, keywords;
  std::string source_type, unit;
  bool active = true;
  bool is_packed = false;
  std::string pack_unit, pack_unit_ar, pieces_per_pack;
  std::string cost_per_base_unit;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(ItemFormInput, item_code, name_en, name_ar,
                                                category, subcategory, posting_group, barcode,
                                                keywords, source_type, unit, active, is_packed,
                                                pack_unit, pack_unit_ar, pieces_per_pack,
                                                cost_per_base_unit)

ItemFormInput itemFormFromRecord(const nlohmann::json& item);

inline const std::vector<std::string> ITEM_SOURCE_TYPES = {"Store", "Central Kitchen", "Both"};
inline const std::vector<std::string> ITEM_UNIT_PRESETS = {"Pcs", "Kg",   "Ltr", "Gm",
                                                           "Ml",  "Pack", "Set"};

inline constexpr const char* kItemCodeCharacters =
    "Item code may only use unaccented letters, digits, spaces and symbols.";

// Field → message. Empty when the form may be saved. `existing` is every
// stored item; `editingId` the item being edited (its own code is no clash).
// A new code must be printable ASCII.
std::map<std::string, std::string> validateItemForm(const ItemFormInput& in,
                                                    const std::vector<nlohmann::json>& existing,
                                                    const std::string& editingId = {});

// The write: texts trimmed, empty optional texts left out (an edit keeps the
// stored value), the pack block written whole, the cost a number or null and
// `cost_updated_at` stamped when a cost is given. Creating writes the code;
// editing never changes it.
nlohmann::json itemWritePayload(const ItemFormInput& in, bool creating, const std::string& nowIso);

}  // namespace harvella
