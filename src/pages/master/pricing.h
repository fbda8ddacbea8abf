// Pricing & Availability: the price book of every SKU, and the price dialog
// (add, edit, delete) that the pricing page, the branch menu and the
// selling setup open.
#pragma once
#include "pages/page.h"

namespace harvella::web {

PageView pricingPage(PageContext& ctx);

// GET price/new?sku=&channel=&branch= and price/:id/edit.
std::string priceDialogFragment(PageContext& ctx);
// The dialog drawn again from what it holds (the partner field, the warning).
std::string priceDialogLiveFragment(PageContext& ctx);
std::string priceDialogAgain(PageContext& ctx, const std::map<std::string, std::string>& errors);
// POST price (add) and price/:id (edit).
void savePriceAction(PageContext& ctx);
// POST price/:id/delete.
void deletePriceAction(PageContext& ctx);

}  // namespace harvella::web
