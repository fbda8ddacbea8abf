/*
 * Gathers a record's people, branches and revision diffs with a few set-based reads rather than
 * one read per id. The people come first because their rows can add branch ids to the caller's
 * set; the branches of both sources are then fetched together. Blank ids are dropped before they
 * reach a query.
 */
#include "services/record_reads.h"

#include "api/records.h"
#include "base/text.h"
#include "lib/people/permissions.h"

namespace harvella {

using nlohmann::json;

json idList(const std::set<std::string>& ids) {
  json in = json::array();
  for (const auto& id : ids)
    if (!id.empty()) in.push_back(id);
  return in;
}

json rowsWithIds(api::Records& r, const std::string& table, const std::set<std::string>& ids) {
  json rows = json::array();
  const json in = idList(ids);
  if (in.empty()) return rows;
  for (auto& row : r.select(table, {.where = {{"id", {{"$in", in}}}}, .limit = 0}))
    rows.push_back(std::move(row));
  return rows;
}

// `branchIds` is taken by value because the loop below adds to it, which leaves the caller's set
// unchanged.
RecordPeople loadRecordPeople(api::Records& r, const std::set<std::string>& emails,
                              std::set<std::string> branchIds) {
  RecordPeople p;
  if (!emails.empty()) {
    json users = json::array();
    for (auto& u :
         r.select("users", {.where = {{"email", {{"$in", idList(emails)}}}}, .limit = 0})) {
      // Has to run before `u` is moved into `users` on the next line.
      for (const auto& b : getAssignedBranchIds(u)) branchIds.insert(b);
      users.push_back(std::move(u));
    }
    p.users = usersByEmail(users);
  }
  branchIds.erase("");
  if (!branchIds.empty()) p.branches = branchesById(rowsWithIds(r, "branches", branchIds));
  return p;
}

std::unordered_map<std::string, json> loadRevisions(api::Records& r, const std::string& entityId) {
  std::unordered_map<std::string, json> out;
  for (auto& rev : r.select("revision_diffs", {.where = {{"entity_id", entityId}}, .limit = 200})) {
    std::string key = textField(rev, "id");  // before the row is moved away
    out.emplace(std::move(key), std::move(rev));
  }
  return out;
}

}  // namespace harvella
