/*
 * Creates the first administrator and signs that browser in, for as long as no account exists. The
 * page and the action both ask the auth service whether accounts exist and answer "not found" once
 * one does. A request that does not come directly from this machine must also carry the setup
 * code. A refused form returns by redirect with a flash message, while success opens the browser
 * session and moves on to /setup.
 */
#include "pages/account/first_run.h"

#include <spdlog/spdlog.h>

#include "api/auth.h"
#include "base/errors.h"
#include "lib/auth/first_run.h"
#include "pages/account/account.h"
#include "server/app.h"
#include "server/web_session.h"
#include "services/first_run.h"

namespace harvella::web {

using nlohmann::json;

namespace {

constexpr const char* kGone = "This installation is already set up. Sign in instead.";

// One non-empty forwarding header is enough to count the request as forwarded;
// isDirectLocalRequest then weighs that with the peer address and the trusted proxies.
bool fromThisMachine(PageContext& ctx) {
  const bool forwarded = !ctx.req.header("forwarded").empty() ||
                         !ctx.req.header("x-forwarded-for").empty() ||
                         !ctx.req.header("x-real-ip").empty();
  return isDirectLocalRequest(ctx.req.remoteAddr, forwarded, ctx.app.settings().trustedProxies);
}

// Name and email travel in the address so that firstRunPage can refill them; the password and the
// setup code are left out and must be typed again. With only an email the result is
// /first-run?email=..., with both the second is joined by "&".
void back(PageContext& ctx, const std::string& message, const std::string& name,
          const std::string& email) {
  addFlash(ctx.res, "error", message);
  std::string url = "/first-run";
  std::string sep = "?";
  if (!name.empty()) url += sep + "name=" + urlEncode(name), sep = "&";
  if (!email.empty()) url += sep + "email=" + urlEncode(email);
  ctx.res.redirect(url, 303);
}

}  // namespace

// A failed account lookup counts as closed, so the caller gets false and no exception.
bool firstRunOpen(PageContext& ctx) {
  try {
    return !ctx.app.auth().hasAccounts();
  } catch (const std::exception&) {
    return false;
  }
}

PageView firstRunPage(PageContext& ctx) {
  if (ctx.app.auth().hasAccounts()) throw NotFoundError(kGone);
  return {"Create the first administrator",
          "pages/login/first_run",
          {{"needs_code", !fromThisMachine(ctx)},
           {"name", ctx.req.param("name")},
           {"email", ctx.req.param("email")}}};
}

void firstRunAction(PageContext& ctx) {
  const std::string name = ctx.req.formField("name");
  const std::string email = api::Auth::normaliseEmail(ctx.req.formField("email"));
  const std::string password = ctx.req.formField("password");
  // Asked again here because an account may have been created after the form was opened.
  if (ctx.app.auth().hasAccounts()) throw NotFoundError(kGone);
  // The code is compared only for requests from elsewhere, and before the other fields are
  // checked.
  if (!fromThisMachine(ctx) && !firstRunCodeMatches(ctx.req.formField("code"), firstRunCode())) {
    spdlog::warn("first run: a wrong setup code from {}", ctx.req.remoteAddr);
    return back(ctx, "The setup code is wrong. It is printed in the server's log at start.", name,
                email);
  }
  if (name.empty() || email.empty() || password.empty())
    return back(ctx, "Please enter your name, email and password", name, email);
  if (password != ctx.req.formField("confirm"))
    return back(ctx, "The two passwords differ", name, email);
  try {
    auto session =
        ctx.app.auth().createFirstAdministrator(email, password, name, ctx.req.remoteAddr);
    // The session must start before the redirect, so that the browser already holds its cookie
    // when it asks for /setup.
    startBrowserSession(ctx, session);
    spdlog::info("first run: administrator {} created", session.account.email);
    addFlash(ctx.res, "success", "Administrator created",
             "Load the starting branches and items next.");
    ctx.res.redirect("/setup", 303);
  } catch (const api::AuthError& e) {
    // A 409 leads to the sign-in page with the error; another AuthError goes back to the form with
    // name and email kept.
    if (e.status() == 409) {
      addFlash(ctx.res, "error", e.what());
      return ctx.res.redirect("/login", 303);
    }
    back(ctx, e.what(), name, email);
  }
}

}  // namespace harvella::web
