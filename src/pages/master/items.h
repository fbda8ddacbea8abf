#pragma once
#include "pages/page.h"

namespace harvella::web {

PageView itemsPage(PageContext& ctx);
std::string itemFormFragment(PageContext& ctx);
void saveItemAction(PageContext& ctx);

}  // namespace harvella::web
