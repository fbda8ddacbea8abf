// The names a page of report rows shows, read once per page: the people its
// e-mails name and the other branch of its transfer movements.
#pragma once

#include <initializer_list>
#include <nlohmann/json.hpp>
#include <vector>

#include "lib/reports/report_shaping.h"

namespace harvella::api {
class Records;
}

namespace harvella::reports {

// The users named by `fields` of the rows, from one IN query.
ActorDirectory readActors(api::Records& r, const std::vector<nlohmann::json>& rows,
                          std::initializer_list<const char*> fields);

// Sets `counterparty_branch_id`, `counterparty_branch_name` and
// `counterparty_direction` ("to" for "Transfer Out", "from" for "Transfer
// In") on the transfer rows whose transfer is found, from one IN query over
// the rows' transfers.
void hydrateTransferCounterparties(api::Records& r, std::vector<nlohmann::json>& rows);

}  // namespace harvella::reports
