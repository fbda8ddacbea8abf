// The web application: sign-in, the guarded screens inside the layout, and
// the small endpoints the pages use.
#pragma once
#include "server/app.h"
#include "server/http.h"

namespace harvella {

void addWebRoutes(http::Router& router, App& app);

}  // namespace harvella
