// New Store Order and New Central Kitchen Order: the branch choice, the
// ordering gate's banner, the item picker and the submission.
#pragma once
#include "pages/page.h"

namespace harvella::web {

PageView storeOrderNewPage(PageContext& ctx);
PageView ckOrderNewPage(PageContext& ctx);
void submitStoreOrderAction(PageContext& ctx);
void submitCkOrderAction(PageContext& ctx);

}  // namespace harvella::web
