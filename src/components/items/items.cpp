/*
 * Gives each item partial the one key it reads, leaving all formatting to the functions of
 * lib/items.
 */
#include "components/items/items.h"

#include "lib/items/pack_units.h"

namespace harvella::web {

using nlohmann::json;

json itemIdentityCellView(const json& line, const ItemIdentityOptions& options) {
  json cell = itemIdentityCell(line, options);
  // An empty Arabic name leaves out its separator too.
  if (cell.value("name_ar", json()) == "") cell["name_ar"] = nullptr;
  return {{"cell", std::move(cell)}};
}

json packQtyDisplayView(const json& line, const json& value, std::string_view tone,
                        std::string_view emptyLabel) {
  return {{"qty", packQtyDisplay(line, value, tone, emptyLabel)}};
}

json packRuleChipView(const json& item) {
  const PackRuleChip chip = packRuleChip(item);
  // An item without a pack rule text yields a null chip, because a Mustache section would open for
  // an object even if its text were empty.
  if (chip.text.empty()) return {{"chip", nullptr}};
  return {{"chip", {{"text", chip.text}, {"tooltip", chip.tooltip}}}};
}

}  // namespace harvella::web
