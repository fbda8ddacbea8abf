#include "server/routes.h"

#include "server/api_routes.h"
#include "server/web_routes.h"

namespace harvella {

void addAllRoutes(http::Router& router, App& app) {
  addApiRoutes(router, app);
  addWebRoutes(router, app);
}

RunningServer::RunningServer(App& app) : app_(app) {
  http::Router router;
  addAllRoutes(router, app_);
  server_.mount(router);
}

int RunningServer::bind(const std::string& host, int port) { return server_.bind(host, port); }
void RunningServer::serve() { server_.serve(); }
void RunningServer::stop() { server_.stop(); }

}  // namespace harvella
