/*
 * Runs the branch sync before the driver sync, both on the caller's open unit of work, so a driver
 * sync that fails takes the user's edit back with it.
 */
#include "services/user_syncs.h"

#include "base/fields.h"
#include "base/text.h"
#include "lib/people/user_form.h"
#include "services/sync_area_managers.h"
#include "services/sync_drivers.h"

namespace harvella {

using nlohmann::json;

void syncAfterUserChange(api::Records& r, const json& before, const json& saved) {
  const auto plan = syncsForUserChange(before, saved);
  if (!plan.areaManagerBranchIds.empty()) syncBranchesForUserChange(r, plan.areaManagerBranchIds);
  if (plan.driver) {
    // A display name emptied in this edit still names the driver in pickers.
    json driverSource = saved;
    // Done on a copy: `saved` keeps its empty name, and a name already empty before stays empty.
    if (textField(saved, field::users::display_name).empty() &&
        !textField(before, field::users::display_name).empty())
      driverSource[field::users::display_name] = before[field::users::display_name];
    syncDriverForUser(r, driverSource, plan.oldRole);
  }
}

}  // namespace harvella
