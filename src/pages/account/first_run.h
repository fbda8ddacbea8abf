// The first-run screen: while no account exists, the first administrator is
// created here (from this machine, or with the code from the server's log).
#pragma once
#include "pages/page.h"

namespace harvella::web {

PageView firstRunPage(PageContext& ctx);
void firstRunAction(PageContext& ctx);

// Whether the sign-in page offers the first-run screen (no account yet).
bool firstRunOpen(PageContext& ctx);

}  // namespace harvella::web
