// Pricing health: the scan's issues with their counts, filters and "Fix"
// links, read from the scan kept for the catalog version.
#pragma once
#include "pages/page.h"

namespace harvella::web {

PageView pricingHealthPage(PageContext& ctx);

}  // namespace harvella::web
