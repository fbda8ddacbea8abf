// The catalog flow guide as every catalog page shows it, linking the layers
// and tools whose pages exist.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "components/catalog/flow_guide.h"
#include "pages/screens.h"

namespace harvella::web {

// {"flow_guide": …} for a page's view; `current` as catalogFlowGuideView.
inline nlohmann::json catalogFlowGuide(std::string_view current) {
  return {{"flow_guide", catalogFlowGuideView(current, isScreenBuilt)}};
}

}  // namespace harvella::web
