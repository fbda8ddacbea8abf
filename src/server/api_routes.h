// The backend's HTTP surface: health, auth, file bucket and server functions.
#pragma once
#include "server/app.h"
#include "server/http.h"

namespace harvella {

void addApiRoutes(http::Router& router, App& app);

// The access token of an API request (Authorization: Bearer).
std::string requestToken(const http::Request& req);

}  // namespace harvella
