// The "Selling Setup" tab of the SKU dialog: one htmx piece
// (#sku-selling-setup) that every action of the tab posts to and gets back
// re-rendered. Served under the pricing screen: GET /master/pricing/setup/:id
// and POST /master/pricing/setup/:id/<action>.
#pragma once
#include "pages/page.h"

namespace harvella::web {

std::string sellingSetupFragment(PageContext& ctx);
// The copy panel's list of source SKUs (GET setup/:id/copy-candidates?setup_copy_q=).
std::string sellingSetupCopyCandidates(PageContext& ctx);

void setupDefaultAction(PageContext& ctx);
void setupDefaultClearAction(PageContext& ctx);
void setupCellAction(PageContext& ctx);
void setupCellResetAction(PageContext& ctx);
void setupVisibilityAction(PageContext& ctx);
void setupResetOverridesAction(PageContext& ctx);
void setupShowAllAction(PageContext& ctx);
void setupHideAllAction(PageContext& ctx);
void setupCopyAction(PageContext& ctx);

}  // namespace harvella::web
