// Every route of the server: the backend API and the web application.
#pragma once
#include "server/app.h"
#include "server/http.h"

namespace harvella {

void addAllRoutes(http::Router& router, App& app);

// Builds the app's routes, binds and serves until stop() (blocking). Used by
// `harvella serve` and by the desktop shell's embedded server.
class RunningServer {
 public:
  // With the server options of the app's settings (HTTPS, trusted proxies, …).
  explicit RunningServer(App& app);
  // Binds (port 0 = a free port) and returns the port.
  int bind(const std::string& host, int port);
  void serve();  // blocks
  void stop();

 private:
  App& app_;
  http::Server server_;
};

}  // namespace harvella
