// Keeps the `drivers` copies in step with the users whose role is driver.
// Every signed-in person may read drivers (to pick one); users they may not.
// A copy is never deleted: a user who stops being a driver leaves an
// inactive copy, so past assignments keep their driver.
#pragma once
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace harvella::api {
class Db;
class Records;
}  // namespace harvella::api

namespace harvella {

// True for a users row whose own `app_role` is `driver`.
bool hasDriverRole(const nlohmann::json& user);

// The fields a driver copy takes from its user: `email`, `full_name`,
// `display_name`, `phone` (empty text when missing or not text),
// `assigned_branch_ids` (empty unless a list) and `active` true.
nlohmann::json driverPayloadFromUser(const nlohmann::json& user);

// The active drivers whose e-mail (compared without regard to case) is not
// among the driver users' e-mails: their ids.
std::vector<std::string> driversToDeactivate(const std::vector<nlohmann::json>& drivers,
                                             const std::vector<nlohmann::json>& users);

enum class DriverSync { Skipped, Upserted, Deactivated, Failed };

// A driver user: updates the copy found by e-mail (newest first) or creates
// one. Otherwise, when the old role was driver: sets that copy inactive. A
// user without an e-mail is skipped. Failures are logged, never raised.
DriverSync syncDriverForUser(api::Db& db, const nlohmann::json& user, std::string_view oldRole);
// The same inside an open unit of work; failures raise (and roll it back).
DriverSync syncDriverForUser(api::Records& r, const nlohmann::json& user, std::string_view oldRole);

struct DriverResyncResult {
  int synced = 0;
  int deactivated = 0;
  int failed = 0;
};

// Syncs every driver user, then deactivates the active copies of people who
// are no longer drivers. Failing to read users or drivers raises; the
// individual writes are logged and counted.
DriverResyncResult resyncAllDrivers(api::Db& db);

}  // namespace harvella
