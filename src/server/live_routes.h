// Live alerts for drivers: `GET /live/driver` is a server-sent event stream,
// one per open window of a signed-in driver. It carries only that driver's
// own jobs: an `alert` event when an order or waste pickup of theirs reaches
// a status a driver must hear about (lib/drivers/driver_mission.h alertFor), and a
// `changed` event (kind and id only) when any record assigned to them
// changes, so an open queue can refresh itself. A comment line every 25 s
// keeps the connection and tells a dead one apart; a stream ends after 10
// minutes and the browser reconnects. The session and the driver role are
// checked again before every event and heartbeat (server/live_hub.h): a
// driver who signs out or stops being a driver hears nothing more.
#pragma once
#include "server/http.h"
#include "server/live_hub.h"

namespace harvella {
class App;

// Install before the web frame: its catch-all would answer this path.
void addLiveRoutes(http::Router& router, App& app);
// The same with other heartbeat and lifetime settings (tests).
void addLiveRoutes(http::Router& router, App& app, const LiveHub::Options& options);

}  // namespace harvella
