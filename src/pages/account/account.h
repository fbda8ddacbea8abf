// One's own account: sign-in, sign-out, invitation links, the password,
// first-run setup and photo uploads.
#pragma once
#include "pages/page.h"

namespace harvella::web {

PageView signInPage(PageContext& ctx);
void signInAction(PageContext& ctx);
void signOutAction(PageContext& ctx);
PageView linkPage(PageContext& ctx);
void linkAction(PageContext& ctx);
PageView passwordPage(PageContext& ctx);
void passwordAction(PageContext& ctx);
PageView setupPage(PageContext& ctx);
void seedAction(PageContext& ctx);
void uploadAction(PageContext& ctx);

}  // namespace harvella::web
