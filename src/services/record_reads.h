// The reads every record screen (order, transfer, waste report) makes for its
// history: the people it names with their branches, and its revision diffs.
// Inside the screen's read transaction.
#pragma once

#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <unordered_map>

#include "lib/people/display_names.h"

namespace harvella::api {
class Records;
}

namespace harvella {

// The ids as a JSON array for "$in" (blanks left out).
nlohmann::json idList(const std::set<std::string>& ids);
// The rows of `table` whose id is one of `ids`, as a JSON array (empty
// without a read when there are none).
nlohmann::json rowsWithIds(api::Records& r, const std::string& table,
                           const std::set<std::string>& ids);

struct RecordPeople {
  UsersByEmail users;
  BranchesById branches;
};
// The `users` rows of `emails` and the `branches` rows of `branchIds` plus
// the branches those people are assigned to (the actor labels show them).
RecordPeople loadRecordPeople(api::Records& r, const std::set<std::string>& emails,
                              std::set<std::string> branchIds);

// The record's revision diffs, by id (at most 200).
std::unordered_map<std::string, nlohmann::json> loadRevisions(api::Records& r,
                                                              const std::string& entityId);

}  // namespace harvella
