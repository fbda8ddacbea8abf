#pragma once
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "lib/drivers/driver_mission.h"
#include "pages/page.h"

namespace harvella::web {

// /driver: the missions of the signed-in driver (and, for administrators,
// every job in flight). The list refreshes itself on "missions-changed".
PageView driverQueuePage(PageContext& ctx);

// The queue's view (pure): tabs with their counts, the type filter and the
// cards of the chosen tab and type. `tab` "mine" | "unassigned" | "all"
// ("all" only for administrators), `type` "all" | "orders" | "transfers" |
// "waste".
nlohmann::json driverQueueView(const std::vector<driver::Mission>& missions, bool admin,
                               std::string tab, std::string type, TimePoint now);

}  // namespace harvella::web
