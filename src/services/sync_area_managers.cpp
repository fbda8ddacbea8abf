/*
 * Recomputes the area manager e-mails stored on branches from the full list of users, which each
 * run reads once and not once per branch. The targeted syncs write the listed branches without
 * comparing first, while the full resync passes the stored branch along so that a matching one is
 * skipped. With a Db each branch is its own write; with Records the writes belong to the caller's
 * transaction.
 */
#include "services/sync_area_managers.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <set>

#include "api/db.h"
#include "api/records.h"
#include "base/fields.h"
#include "lib/people/area_managers.h"
#include "lib/people/permissions.h"
#include "services/area_manager_lookup.h"

namespace harvella {

using nlohmann::json;

namespace {

std::set<std::string> asSet(const std::vector<std::string>& v) { return {v.begin(), v.end()}; }

// Writes one branch's list unless it already holds it. Never raises.
void writeBranch(api::Db& db, const std::string& branchId, const std::vector<std::string>& emails,
                 const json* stored, BranchSyncResult& result) {
  // Compared as sets, so order and duplicates don't count: a stored [b, a, a] equals a computed
  // [a, b]. A null stored means the current list is unknown, and the branch is written regardless.
  if (stored && asSet(branchAreaManagerEmails(*stored)) == asSet(emails)) {
    ++result.unchanged;
    return;
  }
  try {
    if (db.table("branches").update(branchId, {{field::branches::area_manager_emails, emails}})) {
      ++result.updated;
    } else {
      ++result.failed;
      spdlog::warn("area manager sync: branch {} no longer exists", branchId);
    }
  } catch (const std::exception& e) {
    ++result.failed;
    spdlog::error("area manager sync: branch {} failed: {}", branchId, e.what());
  }
}

}  // namespace

BranchSyncResult syncBranchesForUserChange(api::Db& db,
                                           const std::vector<std::string>& affectedBranchIds) {
  BranchSyncResult result;
  const auto ids = uniqueBranchIds(affectedBranchIds);
  if (ids.empty()) return result;
  const auto lists = areaManagerEmailsByBranch(ids, loadAllUsers(db));
  // at() needs an entry for each id, even for a branch left without managers; a missing one would
  // throw out of this loop, outside writeBranch's try.
  for (const auto& id : ids) writeBranch(db, id, lists.at(id), nullptr, result);
  return result;
}

BranchSyncResult syncBranchesForUserChange(api::Records& r,
                                           const std::vector<std::string>& affectedBranchIds) {
  BranchSyncResult result;
  const auto ids = uniqueBranchIds(affectedBranchIds);
  if (ids.empty()) return result;
  // Read through r, so the users seen include changes made earlier in the same transaction.
  const auto lists = areaManagerEmailsByBranch(ids, r.select("users", {.limit = 0}));
  for (const auto& id : ids) {
    // A branch deleted meanwhile has no list to keep.
    if (r.updateIfPresent("branches", id, {{field::branches::area_manager_emails, lists.at(id)}}))
      ++result.updated;
  }
  return result;
}

BranchSyncResult resyncAllBranchesAreaManagers(api::Db& db) {
  BranchSyncResult result;
  const auto users = loadAllUsers(db);
  const auto branches = db.table("branches").list("-created_at", 0);
  for (const auto& branch : branches) {
    const std::string id = branch.value(field::branches::id, "");
    if (id.empty()) continue;
    writeBranch(db, id, areaManagerEmailsFromUsers(id, users), &branch, result);
  }
  spdlog::info("area manager sync: {} branches updated, {} unchanged, {} failed", result.updated,
               result.unchanged, result.failed);
  return result;
}

}  // namespace harvella
