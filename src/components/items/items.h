// The shared item presentation pieces: views for the partials in this folder.
//   components/items/item_identity_cell  {cell: itemIdentityCell(...)}
//   components/items/pack_qty_display    {qty: packQtyDisplay(...)}
//   components/items/pack_rule_chip      {chip: {text, tooltip}} or {chip: null}
#pragma once
#include <nlohmann/json.hpp>
#include <string_view>

#include "lib/items/item_row.h"

namespace harvella::web {

nlohmann::json itemIdentityCellView(const nlohmann::json& line,
                                    const ItemIdentityOptions& options = {});
nlohmann::json packQtyDisplayView(const nlohmann::json& line, const nlohmann::json& value,
                                  std::string_view tone = "default",
                                  std::string_view emptyLabel = "—");
nlohmann::json packRuleChipView(const nlohmann::json& item);

}  // namespace harvella::web
