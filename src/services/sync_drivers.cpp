/*
 * Keeps driver records in step with users who hold the driver role, linking the two by e-mail. A
 * single user's sync inserts or updates the driver record, or switches it off when the role was
 * just lost; records are never deleted here. The full resync runs that sync for each current
 * driver user, then deactivates active records that no such user matches.
 */
#include "services/sync_drivers.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <set>

#include "api/db.h"
#include "api/records.h"
#include "base/fields.h"
#include "base/text.h"
#include "lib/people/area_managers.h"
#include "lib/people/permissions.h"
#include "services/area_manager_lookup.h"

namespace harvella {

using nlohmann::json;

namespace {
// Matches the e-mail exactly as given. If several records share it, only the newest is returned,
// so only that one is updated.
std::optional<json> driverByEmail(api::Records& r, const std::string& email) {
  auto rows = r.select(
      "drivers", {.where = {{field::drivers::email, email}}, .sort = "-created_at", .limit = 1});
  if (rows.empty()) return std::nullopt;
  return rows.front();
}

}  // namespace

bool hasDriverRole(const json& user) {
  // The null default makes a missing role compare unequal instead of throwing; value() itself
  // throws on a non-object, hence the check before it.
  return user.is_object() && user.value(field::users::app_role, json()) == role::kDriver;
}

// A missing or non-array branch list becomes an empty array. Active is set to true each time, so a
// user who regains the role gets the old record switched back on.
json driverPayloadFromUser(const json& user) {
  const json empty = json::object();
  const json& u = user.is_object() ? user : empty;
  auto branches = u.find(field::users::assigned_branch_ids);
  return {{field::drivers::email, textField(u, field::users::email)},
          {field::drivers::full_name, textField(u, field::users::full_name)},
          {field::drivers::display_name, textField(u, field::users::display_name)},
          {field::drivers::phone, textField(u, field::users::phone)},
          {field::drivers::assigned_branch_ids,
           branches != u.end() && branches->is_array() ? *branches : json::array()},
          {field::drivers::active, true}};
}

std::vector<std::string> driversToDeactivate(const std::vector<json>& drivers,
                                             const std::vector<json>& users) {
  std::set<std::string> driverEmails;
  for (const auto& u : users)
    if (hasDriverRole(u)) driverEmails.insert(lowerTrimmed(textField(u, field::users::email)));
  std::vector<std::string> out;
  for (const auto& d : drivers) {
    if (d.value(field::drivers::active, json()) != true) continue;
    // Both sides are normalised, so a difference in case or outer spaces alone doesn't get a
    // driver deactivated.
    if (driverEmails.count(lowerTrimmed(textField(d, field::drivers::email)))) continue;
    const std::string id = textField(d, field::drivers::id);
    if (!id.empty()) out.push_back(id);
  }
  return out;
}

DriverSync syncDriverForUser(api::Records& r, const json& user, std::string_view oldRole) {
  const std::string email = user.is_object() ? textField(user, field::users::email) : std::string();
  if (email.empty()) return DriverSync::Skipped;
  if (hasDriverRole(user)) {
    const json payload = driverPayloadFromUser(user);
    if (auto existing = driverByEmail(r, email))
      r.update("drivers", existing->value(field::drivers::id, ""), payload);
    else
      r.insert("drivers", payload);
    return DriverSync::Upserted;
  }
  // Without the driver role now or before, the user's e-mail isn't looked up, and a driver record
  // that happens to carry it stays as it is.
  if (oldRole != role::kDriver) return DriverSync::Skipped;
  auto existing = driverByEmail(r, email);
  if (!existing) return DriverSync::Skipped;
  r.update("drivers", existing->value(field::drivers::id, ""), {{field::drivers::active, false}});
  return DriverSync::Deactivated;
}

DriverSync syncDriverForUser(api::Db& db, const json& user, std::string_view oldRole) {
  try {
    // Each call is its own transaction, so in a full resync one user's failure leaves the others'
    // records committed.
    return db.transact("drivers.sync",
                       [&](api::Records& r) { return syncDriverForUser(r, user, oldRole); });
  } catch (const std::exception& e) {
    spdlog::error("driver sync for {} failed: {}", textField(user, field::users::email), e.what());
    return DriverSync::Failed;
  }
}

DriverResyncResult resyncAllDrivers(api::Db& db) {
  DriverResyncResult result;
  const auto users = loadAllUsers(db);
  for (const auto& u : users) {
    if (!hasDriverRole(u)) continue;
    const auto r = syncDriverForUser(db, u, role::kDriver);
    // A user without an e-mail comes back as Skipped and enters neither count.
    if (r == DriverSync::Upserted) ++result.synced;
    if (r == DriverSync::Failed) ++result.failed;
  }
  const auto drivers = db.table("drivers").list("-created_at", 0);
  // A user whose sync failed above is still in users, so that failure doesn't lead to deactivation
  // here.
  for (const auto& id : driversToDeactivate(drivers, users)) {
    try {
      if (db.table("drivers").update(id, {{field::drivers::active, false}}))
        ++result.deactivated;
      else
        ++result.failed;
    } catch (const std::exception& e) {
      ++result.failed;
      spdlog::error("driver sync: deactivating {} failed: {}", id, e.what());
    }
  }
  spdlog::info("driver sync: {} synced, {} deactivated, {} failed", result.synced,
               result.deactivated, result.failed);
  return result;
}

}  // namespace harvella
