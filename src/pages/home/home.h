// The start page (/): a welcome for the signed-in person; an administrator of
// a system without branches is sent to the setup first.
#pragma once
#include "pages/page.h"

namespace harvella::web {

PageView homePage(PageContext& ctx);

}  // namespace harvella::web
