// Keeps each branch's `area_manager_emails` equal to the e-mails of the
// area managers assigned to it. Run after a user edit that touches an area
// manager, and on demand for every branch.
#pragma once
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "lib/people/area_managers.h"

namespace harvella::api {
class Db;
class Records;
}  // namespace harvella::api

namespace harvella {

struct BranchSyncResult {
  int updated = 0;    // branches written
  int unchanged = 0;  // branches whose stored list already matched
  int failed = 0;     // branches whose write failed or which no longer exist
};

// Recomputes the listed branches from every user. Each branch failure is
// logged and the loop goes on; failing to read the users raises.
BranchSyncResult syncBranchesForUserChange(api::Db& db,
                                           const std::vector<std::string>& affectedBranchIds);

// The same inside an open unit of work (a user's save): failures raise and
// roll the whole save back.
BranchSyncResult syncBranchesForUserChange(api::Records& r,
                                           const std::vector<std::string>& affectedBranchIds);

// Recomputes every branch from every user. Failing to read users or
// branches raises; a branch's failed write is logged and counted.
BranchSyncResult resyncAllBranchesAreaManagers(api::Db& db);

}  // namespace harvella
