/*
 * Collects the routes of every area in a scratch router, then adds them one by one to the real
 * one, with their handlers wrapped so that they also note an untrusted forwarder and set the
 * security headers. RunningServer does this once, in its constructor, and mounts the result before
 * it can bind or serve.
 */
#include "server/routes.h"

#include "server/api_routes.h"
#include "server/app_shell_routes.h"
#include "server/frame.h"
#include "server/live_routes.h"
#include "server/test_clock.h"
#include "server/web_session.h"

namespace harvella {

void addAllRoutes(http::Router& router, App& app) {
  http::Router all;
  addApiRoutes(all, app);
  addAppShellRoutes(all, app);
  addLiveRoutes(all, app);
  addTestClockRoutes(all);  // only after serve --test-clock
  addWebRoutes(all, app);
  // Every answer, of every route, carries the security headers.
  for (const auto& route : all.routes()) {
    // The wrappers hold app by reference, so the app must outlive the router they are added to.
    http::Router::Route wrapped{route.method, route.pattern, {}, {}};
    if (route.handler)
      wrapped.handler = [h = route.handler, &app](const http::Request& q, http::Response& s) {
        if (!q.untrustedForwarder.empty()) app.proxyWatch().note(q.untrustedForwarder);
        h(q, s);
        addSecurityHeaders(s, web::secureRequest(app, q));
      };
    if (route.quick)
      wrapped.quick = [h = route.quick, &app](const http::Request& q, http::Response& s) {
        // A quick handler that returns false has not answered, so nothing is noted and no headers
        // are added.
        if (!h(q, s)) return false;
        if (!q.untrustedForwarder.empty()) app.proxyWatch().note(q.untrustedForwarder);
        addSecurityHeaders(s, web::secureRequest(app, q));
        return true;
      };
    router.addRoute(std::move(wrapped));
  }
  // This handler belongs to no route, so the loop above does not reach it.
  if (const auto& h = all.bodyTooLarge())
    router.onBodyTooLarge([h, &app](const http::Request& q, http::Response& s) {
      h(q, s);
      addSecurityHeaders(s, web::secureRequest(app, q));
    });
}

RunningServer::RunningServer(App& app) : app_(app), server_(app.settings().serverOptions()) {
  http::Router router;
  addAllRoutes(router, app_);
  server_.mount(router);
}

int RunningServer::bind(const std::string& host, int port) { return server_.bind(host, port); }
void RunningServer::serve() { server_.serve(); }
void RunningServer::stop() { server_.stop(); }

}  // namespace harvella
