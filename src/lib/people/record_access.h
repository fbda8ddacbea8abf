// Who may open one record's page. The screen table marks these screens
// `Access::Record`: the frame only asks for a signed-in person with a role,
// and the page decides here from the stored record before anything is drawn.
#pragma once
#include <nlohmann/json_fwd.hpp>
#include <string_view>

namespace harvella {

inline constexpr std::string_view kNoOrderAccess = "You don't have access to this order.";
inline constexpr std::string_view kNoWasteAccess = "You don't have access to this waste report";

// An administrator, anyone who may see the order's branch, or the driver the
// order is assigned to (drivers see their deliveries outside their branches).
bool canViewOrder(const nlohmann::json& user, const nlohmann::json& order);

// An administrator; the assigned driver (drivers have no waste page); anyone
// with the waste page who may see the report's branch.
bool canViewWaste(const nlohmann::json& user, const nlohmann::json& waste);

}  // namespace harvella
