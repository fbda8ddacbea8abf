// The guarded frame every screen runs in: one matcher over the screen table
// (lib/nav/nav.h) and the handlers registered for it (pages/registry.cpp), the
// access check the table declares, and one answer for each typed error, for
// pages, fragments and actions alike.
#pragma once
#include <functional>
#include <nlohmann/json_fwd.hpp>

#include "server/http.h"

namespace harvella {
class App;

// Installs the asset routes, the clock and the catch-all dispatch.
void addWebRoutes(http::Router& router, App& app);

// The headers every answer carries unless the handler set its own (an
// uploaded file's sandbox, an asset's long cache). Under HTTPS (`https`:
// web::secureRequest) also HSTS, and every cookie set is Secure.
void addSecurityHeaders(http::Response& res, bool https = false);

// Every route the screen table and the handlers declare, as "GET /path" or
// "POST /path" patterns, for the checks of the table.
struct DeclaredRoute {
  std::string method;
  std::string pattern;
  std::string screenId;
  std::string kind;  // "page", "fragment", "action"
  // An action's own rule on top of the screen's guard; empty: none.
  std::function<bool(const nlohmann::json& user)> allowed = {};
};
std::vector<DeclaredRoute> declaredRoutes();
// The route a concrete method and path dispatch to; nullopt: none.
std::optional<DeclaredRoute> dispatchTarget(const std::string& method, const std::string& path);

}  // namespace harvella
