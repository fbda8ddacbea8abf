// The sales SKU dialog: its identity and stock tab, the live check of the
// footer, the stock item picker and the save.
#pragma once
#include "pages/page.h"

namespace harvella::web {

std::string skuFormFragment(PageContext& ctx);
// The dialog drawn again from what the browser holds (the footer, the stock
// section and the hints follow what is typed).
std::string skuFormLiveFragment(PageContext& ctx);
std::string skuFormAgain(PageContext& ctx, const std::map<std::string, std::string>& errors);
void saveSkuAction(PageContext& ctx);

// The stock item picker: the panel, its list and the preview of one card.
std::string stockItemPickerFragment(PageContext& ctx);

}  // namespace harvella::web
