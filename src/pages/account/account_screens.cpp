/*
 * Ties each account screen's id to its page function, its templates and the handlers of its
 * actions. Sign-out and uploads have no page, so their entries carry an action alone. The handlers
 * do their own work elsewhere; here only the seeding of starting data gets a permission test.
 */
#include "lib/people/permissions.h"
#include "pages/account/account.h"
#include "pages/account/first_run.h"
#include "pages/screens.h"

namespace harvella::web {

namespace {
// Gives isAdmin the signature of an action's `allowed` field, which takes the user's json.
bool adminOnly(const nlohmann::json& user) { return isAdmin(user); }
}  // namespace

ScreenList accountScreens() {
  return {
      {.id = "login",
       .page = signInPage,
       .templates = {"pages/login/login"},
       .actions = {{.sub = "", .handler = signInAction}}},
      {.id = "first_run",
       .page = firstRunPage,
       .templates = {"pages/login/first_run"},
       .actions = {{.sub = "", .handler = firstRunAction}}},
      {.id = "logout", .actions = {{.sub = "", .handler = signOutAction}}},
      {.id = "auth_link",
       .page = linkPage,
       .templates = {"pages/system/link"},
       .actions = {{.sub = "", .handler = linkAction}}},
      {.id = "account_password",
       .page = passwordPage,
       .templates = {"pages/system/password"},
       .actions = {{.sub = "", .handler = passwordAction}}},
      {.id = "setup",
       .page = setupPage,
       .templates = {"pages/setup/setup"},
       .actions = {{.sub = "seed", .handler = seedAction, .allowed = adminOnly}}},
      {.id = "uploads", .actions = {{.sub = "", .handler = uploadAction}}},
  };
}

}  // namespace harvella::web
