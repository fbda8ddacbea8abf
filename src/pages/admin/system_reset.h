// The System Reset page: what a reset clears and keeps, the typed phrase and
// the result card.
#pragma once
#include "pages/page.h"

namespace harvella::web {

PageView systemResetPage(PageContext& ctx);
void systemResetAction(PageContext& ctx);

}  // namespace harvella::web
