/*
 * Declares one page function that turns a PageContext into a PageView.
 */
#pragma once
#include "pages/page.h"

namespace harvella::web {

PageView componentsDemoPage(PageContext& ctx);

}  // namespace harvella::web
