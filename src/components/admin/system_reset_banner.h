// The dashboard's "Done testing?" banner for administrators. The dashboard
// reads the newest reset (services/system_reset: lastSystemReset) and puts
// `systemResetBanner(user, last)` into its view as `system_reset_banner`;
// the template is components/admin/system_reset_banner.
#pragma once
#include <nlohmann/json.hpp>
#include <optional>

#include "lib/setup/system_reset.h"

namespace harvella::web {

// Null for anyone who is not an administrator (the banner is not drawn).
nlohmann::json systemResetBanner(const nlohmann::json& user, const std::optional<LastReset>& last);

}  // namespace harvella::web
