/*
 * Answers the addresses a browser uses to install the site as an app, and enrols browsers for push
 * messages. addAppShellRoutes() builds an AppShell, which holds the App and its own Assets, and
 * has it register its handlers on the router. The worker script and the manifest are offered
 * twice: first as a quick attempt that may decline, then as a full one that answers "Not found"
 * when there is no such file. The two POST handlers look at the form token and the viewer before
 * they hand anything to the push service.
 */
#include "server/app_shell_routes.h"

#include <spdlog/spdlog.h>

#include "components/layout/layout.h"
#include "server/app.h"
#include "server/assets.h"
#include "server/templates.h"
#include "server/web_session.h"
#include "services/push/service.h"

namespace harvella {
namespace {

using nlohmann::json;

// The handlers capture `this`, so an AppShell has to stay at one address for as long as the router
// may call them.
class AppShell {
 public:
  explicit AppShell(App& app) : app_(app), assets_(app.settings().effectiveWebDir()) {}

  // HARVELLA_DEMO_ROUTES is read once, here: exactly "1" adds the test route, and a later change
  // of the variable has no effect.
  void install(http::Router& r) {
    // The browser checks these for updates itself: always ask the server.
    r.getQuick(
        "/sw.js",
        [this](const http::Request&, http::Response& s) {
          return assets_.servePublic("sw.js", s, "no-cache", true);
        },
        [this](const http::Request&, http::Response& s) {
          if (!assets_.servePublic("sw.js", s, "no-cache")) return notFound(s);
        });
    r.getQuick(
        "/manifest.json",
        [this](const http::Request&, http::Response& s) {
          if (!assets_.servePublic("manifest.json", s, "no-cache", true)) return false;
          // servePublic() has set application/json from the file's extension; the manifest's own
          // type must therefore be set after the call, in the quick and the full handler alike.
          s.contentType = "application/manifest+json";
          return true;
        },
        [this](const http::Request&, http::Response& s) {
          if (!assets_.servePublic("manifest.json", s, "no-cache")) return notFound(s);
          s.contentType = "application/manifest+json";
        });
    r.get("/offline.html", [this](const http::Request&, http::Response& s) { offlinePage(s); });
    r.post("/push/subscription",
           [this](const http::Request& q, http::Response& s) { saveSubscription(q, s); });
    // Browser tests only: a fixed message to the signed-in person's own devices.
    if (const char* demo = std::getenv("HARVELLA_DEMO_ROUTES"); demo && std::string(demo) == "1")
      r.post("/__demo/push-test",
             [this](const http::Request& q, http::Response& s) { sendTestPush(q, s); });
  }

 private:
  static void notFound(http::Response& s) {
    s.status = 404;
    s.body = "Not found";
    s.contentType = "text/plain; charset=utf-8";
  }

  // The same for everyone and free of anyone's data (no form token either),
  // so the service worker may keep it.
  void offlinePage(http::Response& s) {
    web::DocumentParts parts;
    parts.title = "Offline";
    parts.bodyClass = "hv-bare";
    s.html(200, web::renderDocument(assets_, parts,
                                    web::render("components/layout/offline", json::object())));
    // Lets a copy be stored but checked before reuse. addSecurityHeaders() adds no-store just
    // where Cache-Control is absent, so setting it here keeps the page storable.
    s.setHeader("Cache-Control", "no-cache");
  }

  void saveSubscription(const http::Request& q, http::Response& s) {
    if (!web::csrfValid(q, app_))
      return s.json(403, {{"error", "This form has expired. Reload the page and try again."}});
    web::Viewer v = web::resolveViewer(app_, q);
    // Tested before the general case below: a failed session check must not tell a signed-in
    // person to sign in again.
    if (v.state == web::Viewer::State::Unavailable)
      return s.json(503, {{"error", "The server could not check your session. Try again."}});
    if (v.state != web::Viewer::State::SignedIn)
      return s.json(401, {{"error", "Sign in to turn on notifications."}});
    // With exceptions switched off, a malformed body gives a discarded JSON value instead of
    // throwing, and that value is what the push service receives.
    const json payload = json::parse(q.body, nullptr, false);
    try {
      app_.push().saveSubscription(v.user.value("email", ""), v.user.value("id", ""), payload);
      s.json(200, {{"ok", true}});
    } catch (const push::SubscriptionError& e) {
      // The text of a SubscriptionError goes back to the browser; other failures are logged with
      // their text and answered with a fixed sentence.
      s.json(400, {{"error", e.what()}});
    } catch (const std::exception& e) {
      spdlog::error("saving a push subscription failed: {}", e.what());
      s.json(500, {{"error", "The subscription could not be saved."}});
    }
  }

  void sendTestPush(const http::Request& q, http::Response& s) {
    web::Viewer v = web::resolveViewer(app_, q);
    if (!web::csrfValid(q, app_) || v.state != web::Viewer::State::SignedIn)
      return s.json(403, {{"error", "Not allowed."}});
    app_.push().sendWebPush({.emails = {v.user.value("email", "")},
                             .title = "Test notification",
                             .body = "Alerts are working on this device.",
                             .url = "/notifications",
                             .tag = "push-test",
                             .priority = "high",
                             .category = "order"});
    // 202 says the request was taken, not that a device has shown the message.
    s.json(202, {{"ok", true}});
  }

  App& app_;
  web::Assets assets_;
};

}  // namespace

void addAppShellRoutes(http::Router& router, App& app) {
  // Lives as long as the process, like the web frame.
  static std::vector<std::unique_ptr<AppShell>> shells;
  // The vector holds pointers, so its growth moves those and not the AppShell whose address the
  // handlers captured.
  shells.push_back(std::make_unique<AppShell>(app));
  shells.back()->install(router);
}

}  // namespace harvella
