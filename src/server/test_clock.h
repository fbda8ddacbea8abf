// A clock that tests move on a running server: `harvella serve --test-clock`
// adds the route below, and nothing else does.
//
//   GET  /_test/clock                   {"now": "<ISO UTC>", "frozen": bool}
//   POST /_test/clock  (application/json)
//        {"now": "2026-04-26T08:30:00Z"}                 time runs on from there
//        {"now": "2026-04-26T08:30:00Z", "frozen": true}  time stands at it
//        {"now": null}                                    the system clock again
//
// Only JSON bodies are taken, so a form on another site cannot move the clock.
#pragma once
#include "server/http.h"

namespace harvella {

// The clock is one for the whole process, and so is this switch: `serve
// --test-clock` turns it on before the routes are built.
void allowTestClock();
bool testClockAllowed();

// The route above, when allowed.
void addTestClockRoutes(http::Router& router);

}  // namespace harvella
