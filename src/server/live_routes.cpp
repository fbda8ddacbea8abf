/*
 * Connects one hub, shared by all driver streams, to the changes of three tables. The route checks
 * the viewer, refuses with 503, 401 or 403, or gives the response a callback that registers its
 * channel with the hub. Two closures go with the channel: one turns a change into text for this
 * driver's email, the other asks app again whether the token is still that driver's. The closures
 * hold app by reference, so it must outlive them.
 */
#include "server/live_routes.h"

#include "api/auth.h"
#include "api/db.h"
#include "api/events.h"
#include "base/text.h"
#include "lib/drivers/driver_mission.h"
#include "lib/people/permissions.h"
#include "server/app.h"
#include "server/live_hub.h"
#include "server/web_session.h"

namespace harvella {
namespace {

using nlohmann::json;

// The blank line ends the event. dump() escapes line breaks inside strings, so the data stays on
// one line and cannot end the event early.
std::string sseEvent(std::string_view name, const json& data) {
  std::string out = "event: ";
  out += name;
  out += "\ndata: ";
  out += data.dump();
  out += "\n\n";
  return out;
}

// A row without a driver gives an empty text and matches nobody, not even an empty email.
bool assignedTo(const json& row, const std::string& email) {
  const std::string d = lowerTrimmed(textField(row, "assigned_driver_email"));
  return !d.empty() && d == email;
}

// What a change of an order, waste record or transfer tells the driver
// `email` (lower case).
std::optional<std::string> driverEvent(const api::ChangeEvent& ev, const std::string& email) {
  if (ev.type == "delete") return std::nullopt;
  const std::string kind = ev.table == "orders"  ? "order"
                           : ev.table == "waste" ? "waste"
                                                 : "transfer";
  // An alert takes precedence over the plain notice, so one change sends at most one event.
  if (auto a = driver::alertFor(kind, ev.newRow, email))
    return sseEvent("alert", {{"id", a->id},
                              {"kind", a->kind},
                              {"title", a->title},
                              {"body", a->body},
                              {"tag", a->tag},
                              {"link", a->link}});
  // The old row counts too: a driver whose job went to someone else is told and can refresh the
  // queue.
  if (assignedTo(ev.newRow, email) || assignedTo(ev.oldRow, email))
    return sseEvent("changed", {{"kind", kind}, {"id", textField(ev.newRow, "id")}});
  return std::nullopt;
}

// Whether the session `token` is still that of the driver `email`.
bool stillTheDriver(App& app, const std::string& token, const std::string& email) {
  // Only AuthError is answered here. Other standard exceptions pass to the hub, which logs them
  // and also takes them as no.
  try {
    const json user = app.auth().me(token);
    return web::hasAssignedRole(user) && isDriver(user) &&
           lowerTrimmed(textField(user, "email")) == email;
  } catch (const api::AuthError&) {
    return false;  // signed out, expired, or no longer registered
  }
}

}  // namespace

void addLiveRoutes(http::Router& router, App& app) {
  addLiveRoutes(router, app, LiveHub::Options{});
}

void addLiveRoutes(http::Router& router, App& app, const LiveHub::Options& options) {
  // The route's handler keeps the hub alive, as the bus does not.
  auto hub = LiveHub::create(app.db().bus(), {"orders", "waste", "transfers"}, options);
  router.get("/live/driver", [&app, hub](const http::Request& q, http::Response& s) {
    const web::Viewer v = web::resolveViewer(app, q);
    if (v.state == web::Viewer::State::Unavailable)
      return s.json(503, {{"error", "The server could not check your session. Try again."}});
    if (v.state != web::Viewer::State::SignedIn) return s.json(401, {{"error", "Sign in again."}});
    if (!isDriver(v.user)) return s.json(403, {{"error", "Driver access required."}});
    const std::string email = lowerTrimmed(textField(v.user, "email"));
    if (email.empty()) return s.json(403, {{"error", "Driver access required."}});
    s.status = 200;
    s.contentType = "text/event-stream; charset=utf-8";
    s.setHeader("Cache-Control", "no-store");
    // Proxies must pass events on as they come.
    s.setHeader("X-Accel-Buffering", "no");
    s.stream = [&app, hub, email, token = v.token](std::shared_ptr<http::EventChannel> ch) {
      hub->open(
          ch, [email](const api::ChangeEvent& ev) { return driverEvent(ev, email); },
          [&app, token, email] { return stillTheDriver(app, token, email); });
    };
  });
}

}  // namespace harvella
