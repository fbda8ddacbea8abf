/*
 * Builds the dashboard banner's view, JSON null for anyone but an administrator; last_reset stays
 * null until a reset is known, then carries its formatted time and author.
 */
#include "components/admin/system_reset_banner.h"

#include "base/saudi_time.h"
#include "lib/people/permissions.h"

namespace harvella::web {

nlohmann::json systemResetBanner(const nlohmann::json& user, const std::optional<LastReset>& last) {
  if (!isAdmin(user)) return nullptr;
  nlohmann::json view = {{"href", "/admin/system-reset"}, {"last_reset", nullptr}};
  if (last) view["last_reset"] = {{"at", formatSaudi(last->resetAt)}, {"by", last->resetBy}};
  return view;
}

}  // namespace harvella::web
