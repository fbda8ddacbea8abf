// The columns, rows and key figures of the record reports: what a stored
// record shows as a row and what the totals over the filtered set show as
// tiles. The totals themselves are summed in SQL; this only shapes them. Pure.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/people/display_names.h"
#include "lib/reports/report_result.h"

namespace harvella::reports {

// People named by e-mail on a page of rows, read once per page.
struct ActorDirectory {
  UsersByEmail users;
  // The display name of the user with the e-mail, else the part before the
  // at sign ("" for no e-mail).
  std::string actorName(const std::string& email) const;
  // The role label of that user, else `rawRole` (as a label when it is a
  // role key), else "".
  std::string actorRole(const std::string& email, const std::string& rawRole = "") const;
};

std::vector<ReportColumn> reportColumns(std::string_view key);

// The cells of one record, one per column of reportColumns(key).
nlohmann::json reportRow(std::string_view key, const nlohmann::json& record,
                         const ActorDirectory& actors);

// Totals over the whole filtered set, by name (see reportKpis).
using Aggregates = std::map<std::string, double>;
std::vector<Kpi> reportKpis(std::string_view key, const Aggregates& a);

// The sum of a numeric field over a record's `lines` (non-numbers count 0).
double lineSum(const nlohmann::json& record, std::string_view field);
// Received minus the first non-zero of approved, area-manager and requested
// totals; nullopt when that baseline and the received total are both 0.
std::optional<double> deliveryVariance(double requested, double areaManager, double approved,
                                       double received);

// "Transfer Out  →  {branch}" / "Transfer In  ←  {branch}" when the row has a
// `counterparty_branch_name`, else its movement type.
std::string formatMovementWithCounterparty(const nlohmann::json& ledgerRow);

// What the report's trend counts ("Orders", "Movements", …); "" for none.
std::string trendLabel(std::string_view key);

}  // namespace harvella::reports
