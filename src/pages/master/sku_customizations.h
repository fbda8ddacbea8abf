// The SKU dialog's Customizations tab (the modifier groups attached to the
// SKU, in the cashier's order, and the groups that can be attached) with its
// steps, and the readiness banner at the top of the dialog.
#pragma once
#include "pages/page.h"

namespace harvella::web {

std::string skuCustomizationsFragment(PageContext& ctx);
void attachGroupAction(PageContext& ctx);
void detachGroupAction(PageContext& ctx);
void setRequiredAction(PageContext& ctx);
void moveGroupAction(PageContext& ctx);

std::string skuReadinessFragment(PageContext& ctx);

}  // namespace harvella::web
