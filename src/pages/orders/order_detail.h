// The order page (/orders/:id): the facts, the one stage panel the viewer may
// use now, the items, who did what, the timeline, notes and photos; and the
// stage actions it posts.
#pragma once
#include <vector>

#include "pages/page.h"

namespace harvella::web {

PageView orderDetailPage(PageContext& ctx);
std::string orderAddItemFragment(PageContext& ctx);
// GET /orders/:id/pdf: the order's branded document.
std::string orderDocumentDownload(PageContext& ctx);

void orderAddItemAction(PageContext& ctx);

// The order's stage actions, by their paths under /orders/:id.
std::vector<ActionDef> orderSteps();

}  // namespace harvella::web
