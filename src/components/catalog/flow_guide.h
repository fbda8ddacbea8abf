// The strip at the top of every catalog page that places it among the
// catalog's seven layers and the branch tools built on the pricing layer.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string_view>

namespace harvella::web {

// `current`: a layer "1"…"7", or a tool "branch_menu", "matrix", "health" or
// "templates". `built` tells whether a screen id has its page yet; a layer
// or tool that has none is shown as coming instead of linked.
nlohmann::json catalogFlowGuideView(std::string_view current,
                                    const std::function<bool(std::string_view)>& built);

}  // namespace harvella::web
