/*
 * Looks up names for a page of rows without a query per row: each function gathers the distinct
 * keys on the page, reads them together and maps the results back, and skips the query when it
 * gathered none. readActors leaves the rows alone and returns a directory, while
 * hydrateTransferCounterparties writes into the rows.
 */
#include "services/report_people.h"

#include <map>
#include <set>

#include "api/records.h"
#include "base/text.h"

namespace harvella::reports {

using nlohmann::json;

// One IN query for the people the page names.
ActorDirectory readActors(api::Records& r, const std::vector<json>& rows,
                          std::initializer_list<const char*> fields) {
  std::set<std::string> emails;
  for (const auto& row : rows)
    for (const char* f : fields) {
      const std::string e = textField(row, f);
      if (!e.empty()) emails.insert(e);
    }
  ActorDirectory d;
  if (emails.empty()) return d;
  json list = json::array();
  for (const auto& e : emails) list.push_back(e);
  json users = json::array();
  for (auto& u : r.select("users", {.where = {{"email", {{"$in", list}}}}, .limit = 0}))
    users.push_back(std::move(u));
  d.users = usersByEmail(users);
  return d;
}

// The other branch of each transfer row, from one IN query over the page's
// transfers.
void hydrateTransferCounterparties(api::Records& r, std::vector<json>& rows) {
  json ids = json::array();
  std::set<std::string> seen;
  for (const auto& row : rows) {
    const std::string type = textField(row, "movement_type");
    const std::string id = textField(row, "reference_id");
    // The insert stands last so that it runs only for a transfer with an id; its result keeps a
    // repeated id out of the list.
    if ((type == "Transfer In" || type == "Transfer Out") && !id.empty() && seen.insert(id).second)
      ids.push_back(id);
  }
  if (ids.empty()) return;
  std::map<std::string, json> byId;
  for (auto& t : r.select("transfers", {.where = {{"id", {{"$in", ids}}}}, .limit = 0})) {
    const std::string id = textField(t, "id");
    byId.emplace(id, std::move(t));
  }
  for (auto& row : rows) {
    const auto it = byId.find(textField(row, "reference_id"));
    if (it == byId.end()) continue;
    const bool out = textField(row, "movement_type") == "Transfer Out";
    // A row of another type may carry the same reference id and must not get a counterparty.
    if (!out && textField(row, "movement_type") != "Transfer In") continue;
    // For a transfer from A to B, the Transfer Out row gets B and the Transfer In row gets A.
    const char* side = out ? "to" : "from";
    row["counterparty_branch_id"] = textField(it->second, std::string(side) + "_branch_id");
    row["counterparty_branch_name"] = textField(it->second, std::string(side) + "_branch_name");
    row["counterparty_direction"] = side;
  }
}

}  // namespace harvella::reports
