// The driver surfaces' shared pieces over lib/drivers/driver_mission: the mission
// card (Driver Queue, driver dashboard) and the route header (order and waste
// pages). Each returns the view its partial renders.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "base/clock.h"
#include "lib/drivers/driver_mission.h"

namespace harvella::web {

// components/drivers/mission_card: `variant` "ready", "intransit", "preparing",
// "coming" or "default" (no hint in the default one).
nlohmann::json missionCardView(const driver::Mission& m, std::string_view variant, TimePoint now);

// components/drivers/route_header.
nlohmann::json routeHeaderView(const driver::Mission& m);

}  // namespace harvella::web
