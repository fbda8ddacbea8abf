// Empties the operational tables in one transaction (services side of the
// system reset): every row of every table in lib/setup/system_reset's list,
// counted, and the reset recorded in system_resets, all in one commit. On
// PostgreSQL the tables are locked first, in the list's order, so a workflow
// step running at the same time lands wholly before the reset or is refused
// after it (its record is gone), never half on either side. The reference
// counters are not touched: no reference number repeats on the same day.
#pragma once
#include <chrono>
#include <optional>
#include <string>

#include "lib/setup/system_reset.h"

namespace harvella::api {
class Db;
class Records;
}  // namespace harvella::api

namespace harvella {

// How long the reset's transaction may run.
inline constexpr std::chrono::seconds kResetTimeLimit{120};

ResetOutcome resetOperationalData(api::Db& db, const std::string& resetBy,
                                  std::chrono::milliseconds limit = kResetTimeLimit);

// The newest reset, if any (in its own read, or in the caller's).
std::optional<LastReset> lastSystemReset(api::Db& db);
std::optional<LastReset> lastSystemReset(api::Records& r);

}  // namespace harvella
