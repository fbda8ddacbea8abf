// One's own account: sign-in, sign-out, invitation links, the password,
// first-run setup and photo uploads.
#pragma once
#include "pages/page.h"

namespace harvella::api {
struct Session;
}

namespace harvella::web {

// A new session in the browser: its cookie, and a form token bound to it.
void startBrowserSession(PageContext& ctx, const api::Session& session);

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
