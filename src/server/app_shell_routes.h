// The installable app's own addresses: the service worker (/sw.js), the web
// app manifest (/manifest.json) and the offline page the worker keeps
// (/offline.html), all served at the site root; and the browser's side of
// push enrolment (POST /push/subscription, signed in by the session cookie
// and protected like every form).
#pragma once
#include "server/http.h"

namespace harvella {
class App;

// Install before the web frame: its catch-all would answer these paths.
void addAppShellRoutes(http::Router& router, App& app);

}  // namespace harvella
