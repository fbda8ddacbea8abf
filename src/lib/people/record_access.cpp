/*
 * Decides whether a user may open one order or waste record, combining role, branch scope and the
 * driver named on the record.
 */
#include "lib/people/record_access.h"

#include <nlohmann/json.hpp>

#include "base/text.h"
#include "lib/nav/nav.h"
#include "lib/people/permissions.h"

namespace harvella {

namespace {

bool isAssignedDriver(const nlohmann::json& user, const nlohmann::json& record) {
  const std::string mine = lowerTrimmed(textField(user, "email"));
  // The empty check keeps a user without an e-mail from matching a record without an assigned
  // driver.
  return !mine.empty() && mine == lowerTrimmed(textField(record, "assigned_driver_email"));
}

}  // namespace

bool canViewOrder(const nlohmann::json& user, const nlohmann::json& order) {
  if (!getAppRole(user)) return false;
  return isAdmin(user) || canSeeBranch(user, textField(order, "branch_id")) ||
         isAssignedDriver(user, order);
}

bool canViewWaste(const nlohmann::json& user, const nlohmann::json& waste) {
  if (!getAppRole(user)) return false;
  if (isAdmin(user) || isAssignedDriver(user, waste)) return true;
  // Both conditions must hold: seeing the branch is not enough without the waste page.
  return canOpenPage(user, page::kWaste) && canSeeBranch(user, textField(waste, "branch_id"));
}

}  // namespace harvella
