/*
 * Turns a driver mission into the plain JSON that the card and route header partials render. Both
 * builders only read the mission and share placeView for its two ends. The card view depends on
 * the variant it is asked for and on the time passed in, while the header view depends on the
 * mission's step alone, from which it derives the state of three stops.
 */
#include "components/drivers/missions.h"

namespace harvella::web {

using nlohmann::json;

namespace {

// A place without a name still shows a dash, but a missing code becomes null so that the two cases
// stay distinct.
json placeView(const driver::Place& p) {
  return {{"name", p.name.empty() ? std::string("—") : p.name},
          {"code", p.code.empty() ? json() : json(p.code)}};
}

// A stop of the three-stop strip: done (tick), active (highlighted) or ahead
// (its number).
json stop(int number, std::string_view label, bool done, bool active) {
  // Done is tested before active, so a stop passed as both reads "done".
  return {{"number", number},
          {"label", label},
          {"state", done     ? "done"
                    : active ? "active"
                             : "ahead"},
          {"done", done}};
}

}  // namespace

json missionCardView(const driver::Mission& m, std::string_view variant, TimePoint now) {
  // May come back empty, in which case the view carries null for the time.
  const std::string when = driver::relativeTime(driver::missionTimestamp(m), now);
  const bool showHint = variant != "default" && !m.helper.empty();
  return {{"id", m.id},
          {"kind", m.kind},
          {"variant", variant},
          {"link", m.link},
          {"reference", m.reference},
          {"type_short", m.typeShort},
          {"type_label", m.typeLabel},
          {"icon", m.icon},
          {"accent", m.accent},
          {"time_label", driver::missionTimeLabel(m)},
          {"time", when.empty() ? json() : json(when)},
          {"from", placeView(m.from)},
          {"to", placeView(m.to)},
          {"step_label", m.stepLabel},
          {"helper", showHint ? json(m.helper) : json()},
          {"action", m.nextAction},
          {"camera", variant == "ready"}};
}

json routeHeaderView(const driver::Mission& m) {
  const std::string& s = m.step;
  // "intransit" gives done, active, ahead; "pickup_done" gives done, done, active. A step that
  // matches none of the names leaves all three stops ahead.
  const bool pickedUp = s == "intransit" || s == "pickup_done" || s == "done";
  return {
      {"pill", m.typeShort + " · " + m.typeLabel},
      {"accent", m.accent},
      {"icon", m.icon},
      {"step_label", m.stepLabel},
      {"from", placeView(m.from)},
      {"to", placeView(m.to)},
      {"stops",
       json::array({stop(1, "Pickup", pickedUp, s == "coming" || s == "preparing" || s == "ready"),
                    stop(2, "In Transit", s == "pickup_done" || s == "done", s == "intransit"),
                    stop(3, "Drop-off", s == "done", s == "pickup_done")})},
      {"action", m.nextAction},
      {"helper", m.helper.empty() ? json() : json(m.helper)}};
}

}  // namespace harvella::web
