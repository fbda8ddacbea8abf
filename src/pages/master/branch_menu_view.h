// The branch menu's view pieces: a SKU's cell on one channel, the count
// cards and the status chips. Pure.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "services/branch_menu_reads.h"

namespace harvella::web {

// One channel's cell of a row: off at the branch, no price ("Set"), or the
// price with its source and the visibility switch.
nlohmann::json menuCellView(const catalog::MenuSlot& slot, const std::string& channel,
                            bool channelOn, const std::string& skuId, const std::string& branchId);

nlohmann::json menuCountCards(const catalog::MenuCounts& c, bool posOn, bool deliveryOn);

// The chips the branch's switches allow, the chosen one marked.
nlohmann::json menuStatusChips(const std::string& chosen, bool posOn, bool deliveryOn);

}  // namespace harvella::web
