/*
 * Declares the item handlers, which share one PageContext; only itemFormAgain also receives an
 * error map.
 */
#pragma once
#include "pages/page.h"

namespace harvella::web {

PageView itemsPage(PageContext& ctx);
std::string itemFormFragment(PageContext& ctx);
std::string itemFormAgain(PageContext& ctx, const std::map<std::string, std::string>& errors);
void saveItemAction(PageContext& ctx);

}  // namespace harvella::web
