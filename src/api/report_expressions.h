// SQL expressions over a record document that the reports and their daily
// totals share, spelled for each engine. Field names are constants of the
// calling code (checked names), never input.
#pragma once

#include <string>
#include <string_view>

#include "api/storage.h"

namespace harvella::api::expr {

// The sum of a numeric field over the document's `lines`; non-numbers 0.
std::string lineSum(api::Engine e, std::string_view field);
// A numeric document field; non-numbers 0.
std::string number(api::Engine e, std::string_view field);
// The number of elements of the `lines` list (0 when not a list).
std::string lineCount(api::Engine e);
// The Riyadh calendar date of a stamp expression.
std::string riyadhDay(api::Engine e, const std::string& stampExpr);
// "COALESCE(a, '')" spelled for the engine.
std::string orEmpty(const std::string& expr);

// The grouped sums the daily-total tables hold, from the raw rows:
// (day, branch_id, item_id, movement_type, movements, quantity_in,
// quantity_out) per Riyadh day of the movement, and (day, branch_id,
// entries, quantity) per sale day.
std::string ledgerDailyTotalsSql(Engine e);
std::string salesDailyTotalsSql(Engine e);
// The ledger's daily totals summed over the items: (day, branch_id,
// movement_type, movements, quantity_in, quantity_out).
std::string branchDailyTotalsSql();

}  // namespace harvella::api::expr
