// The screens of one's own account: sign-in and sign-out, invitation links,
// the password, first-run setup and photo uploads.
#include "pages/account/account.h"

#include <spdlog/spdlog.h>

#include "api/auth.h"
#include "api/files.h"
#include "base/errors.h"
#include "components/common/components.h"
#include "lib/auth/sign_in_messages.h"
#include "lib/people/permissions.h"
#include "pages/account/first_run.h"
#include "pages/setup/seed_master_data.h"
#include "server/app.h"
#include "server/templates.h"
#include "server/web_session.h"

namespace harvella::web {

using nlohmann::json;

namespace {

bool secure(PageContext& ctx) { return secureRequest(ctx.app, ctx.req); }

std::string ownOrigin(PageContext& ctx) { return originOf(ctx.app.settings().effectiveBaseUrl()); }

// What the setup template reads, for setupPage and again for seedAction after seeding. If the
// status cannot be read, the view is still returned, with `error` in place of the three status
// fields.
json setupView(PageContext& ctx) {
  json view = {{"can_seed", isAdmin(ctx.user())}, {"csrf", ctx.csrf}};
  try {
    auto st = seedStatus(ctx.app.db());
    view["has_branches"] = st.hasBranches;
    view["has_items"] = st.hasItems;
    view["ready"] = st.ready();
  } catch (const std::exception& e) {
    view["error"] = e.what();
  }
  return view;
}

}  // namespace

// Turns a fresh session into browser cookies, for both the password and the link sign-in. The CSRF
// token is renewed from the same access token, so the two have to be set together.
void startBrowserSession(PageContext& ctx, const api::Session& session) {
  const auto& auth = ctx.app.auth();
  setSessionCookie(ctx.res, session.accessToken, secure(ctx), auth.settings().session.absolute);
  renewCsrfToken(ctx.res, session.accessToken, secure(ctx), auth.signingKey());
  // Without a new pass in the session, the browser keeps whatever device cookie it has.
  if (!session.devicePass.empty())
    setDevicePass(ctx.res, session.devicePass, secure(ctx), auth.settings().deviceLifetime);
}

// --- sign-in -----------------------------------------------------------------

PageView signInPage(PageContext& ctx) {
  return {"Sign in",
          "pages/login/login",
          {{"next", ctx.req.param("next")},
           {"email", ctx.req.param("email")},
           {"first_run", firstRunOpen(ctx)}}};
}

void signInAction(PageContext& ctx) {
  // Worked out once up front, so the redirect after success and the way back to the form use the
  // same target.
  const std::string next = safeNext(ctx.req.param("next"), ownOrigin(ctx));
  // Back to the form with the target and the e-mail kept, but not the password. Status 303 makes
  // the browser fetch the page with GET after a post.
  auto back = [&](const std::string& email) {
    std::string url = "/login?next=" + urlEncode(next);
    if (!email.empty()) url += "&email=" + urlEncode(email);
    ctx.res.redirect(url, 303);
  };
  const std::string email = api::Auth::normaliseEmail(ctx.req.param("email"));
  const std::string password = ctx.req.param("password");
  // Answered here, so an incomplete form does not reach the sign-in call.
  if (email.empty() || password.empty()) {
    addFlash(ctx.res, "error", "Please enter your email and password");
    return back(email);
  }
  try {
    // The browser's device pass goes along; the session may bring a new one, which
    // startBrowserSession stores.
    auto session = ctx.app.auth().signInWithPassword(email, password, ctx.req.remoteAddr,
                                                     devicePass(ctx.req, secure(ctx)));
    startBrowserSession(ctx, session);
    addFlash(ctx.res, "success", "Signed in");
    ctx.res.redirect(next, 303);
  } catch (const std::exception& e) {
    addFlash(ctx.res, "error", signInErrorMessage(e.what()));
    back(email);
  }
}

void signOutAction(PageContext& ctx) {
  // A failed sign-out is logged and no more: the session cookie is cleared and the CSRF token
  // renewed for an empty session either way, so the browser does not stay signed in.
  try {
    ctx.app.auth().signOut(ctx.req.cookie(kSessionCookie));
  } catch (const std::exception& e) {
    spdlog::warn("sign-out: {}", e.what());
  }
  clearSessionCookie(ctx.res, secure(ctx));
  renewCsrfToken(ctx.res, "", secure(ctx), ctx.app.auth().signingKey());
  ctx.res.redirect("/login", 303);
}

// --- invitation links and the password ------------------------------------------

PageView linkPage(PageContext& ctx) {
  // Showing the page does not use the token up; linkAction consumes it.
  return {"Welcome", "pages/system/link", {{"token", ctx.req.param("token")}}};
}

// Catches AuthError alone, as passwordAction does, so a failure of another kind goes on to the
// caller.
void linkAction(PageContext& ctx) {
  try {
    auto session = ctx.app.auth().consumeLink(ctx.req.param("token"), ctx.req.remoteAddr);
    startBrowserSession(ctx, session);
    addFlash(ctx.res, "success", "Signed in", "Choose a password for your next sign-in.");
    // The session cookie is already set on this response, so the password page can work from it.
    ctx.res.redirect("/account/password", 303);
  } catch (const api::AuthError& e) {
    addFlash(ctx.res, "error", e.what());
    ctx.res.redirect("/login", 303);
  }
}

PageView passwordPage(PageContext& ctx) {
  json view = pageHeader("Password", "Choose the password you sign in with", "bi-key");
  // Whether the form asks for the current password is decided per session, from the cookie, and
  // not by this page.
  view["needs_current"] = ctx.app.auth().passwordChangeNeedsCurrent(ctx.req.cookie(kSessionCookie));
  return {"Password", "pages/system/password", view};
}

void passwordAction(PageContext& ctx) {
  const std::string pw = ctx.req.param("password");
  // Compared before anything is changed, so a mismatch leaves the old password in place.
  if (pw != ctx.req.param("confirm")) {
    addFlash(ctx.res, "error", "The two passwords differ");
    return ctx.res.redirect("/account/password", 303);
  }
  try {
    ctx.app.auth().changePassword(ctx.req.cookie(kSessionCookie), ctx.req.param("current"), pw);
    addFlash(ctx.res, "success", "Password saved", "Other devices were signed out.");
    ctx.res.redirect("/", 303);
  } catch (const api::AuthError& e) {
    addFlash(ctx.res, "error", e.what());
    ctx.res.redirect("/account/password", 303);
  }
}

// --- first-run setup -----------------------------------------------------------

PageView setupPage(PageContext& ctx) { return {"Setup", "pages/setup/setup", setupView(ctx)}; }

void seedAction(PageContext& ctx) {
  json result = json::object();
  try {
    auto r = seedMasterData(ctx.app.db());
    result["created"] = true;
    result["branches_created"] = r.branchesCreated;
    result["items_created"] = r.itemsCreated;
  } catch (const std::exception& e) {
    spdlog::error("seeding failed: {}", e.what());
    // An exception may carry no text; the fallback keeps `error` from being empty.
    result["error"] = std::string(e.what()).empty() ? "Seeding failed" : e.what();
  }
  // Read after seeding, so the status fields take in what was just created. The result is merged
  // last: if both hold an `error`, the one from seeding wins.
  json view = setupView(ctx);
  view.update(result);
  // The card of the setup page, as the page shows it now.
  ctx.res.html(200, render("pages/setup/setup", view));
}

// --- uploads ------------------------------------------------------------------

void uploadAction(PageContext& ctx) {
  auto it = ctx.req.files.find("file");
  try {
    // Thrown inside the try so that a missing file takes the same JSON path as a refusal by the
    // store, here with status 400. It also guards the use of `it` below.
    if (it == ctx.req.files.end()) throw api::UploadError("UploadFile: no file provided", 400);
    // The limits count per account: the signed-in person's.
    auto r =
        ctx.app.files().upload(it->second.content, it->second.filename, ctx.req.param("folder"),
                               api::FileStore::kBucket, ctx.user().value("id", ""));
    ctx.res.json(200, {{"file_url", r.file_url}, {"path", r.path}});
  } catch (const api::UploadError& e) {
    ctx.res.json(e.status(), {{"error", e.what()}});
  }
}

}  // namespace harvella::web
