// The dashboards' reads, each scoped in SQL to the branches the person may
// see: stage counts as aggregates over the in-flight records, today's closed
// and rejected records, the newest rows of a list, counts, low stock and the
// waste monitoring. Nothing here reads a chain-wide sample and filters it.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "api/records.h"
#include "base/clock.h"
#include "lib/pipelines/pipelines.h"

namespace harvella::dashboard {

// Whose records a dashboard reads: the branches (nullopt: every branch; an
// empty list: none) and, for the central kitchen, one order type.
struct Scope {
  std::optional<std::vector<std::string>> branches;
  std::string orderType{};  // "" = every type (orders and exception requests)
};

// The table a family's records live in ("orders", "transfers", "waste",
// "exception_requests"); "" for an unknown family.
std::string tableOf(std::string_view familyKey);

// The scope as a record filter of the table (transfers and transfer
// exceptions: the source or the destination).
nlohmann::json scopeWhere(std::string_view table, const Scope& scope);

// A filter of every condition given (null ones left out).
nlohmann::json allOf(std::vector<nlohmann::json> conditions);

// `status` is one of the texts.
nlohmann::json statusIn(const std::vector<std::string>& statuses);

// The family's stage counts with their ages, its in-flight count and today's
// closed and rejected records (Riyadh day of `now`).
pipelines::PipelineFigures readPipeline(api::Records& r, std::string_view familyKey,
                                        const Scope& scope, TimePoint now);

// Rows of the table in scope matching `where`, newest first, at most `limit`
// (lines and status timelines left out unless `withTimeline`).
std::vector<nlohmann::json> newest(api::Records& r, std::string_view table, const Scope& scope,
                                   const nlohmann::json& where, int64_t limit,
                                   bool withTimeline = false);

// How many rows of the table in scope match `where`.
int64_t countWhere(api::Records& r, std::string_view table, const Scope& scope,
                   const nlohmann::json& where);

// The in-flight records of the family's table in scope (lines left out): the
// candidates of a branch user's active request.
std::vector<nlohmann::json> inFlight(api::Records& r, std::string_view familyKey,
                                     const Scope& scope);

// Terminal or rejected records of the family in scope written on the Riyadh
// day of `now` (a record closed today was last written today or later).
std::vector<nlohmann::json> finishedToday(api::Records& r, std::string_view familyKey,
                                          const Scope& scope, TimePoint now);

inline constexpr double kLowStockThreshold = 5;
inline constexpr int64_t kLowStockShown = 8;

struct LowStock {
  int64_t count = 0;
  int64_t branches = 0;
  std::vector<nlohmann::json> rows;  // the first kLowStockShown, newest movement first
};
// Stock rows of the scope above 0 and at most the threshold.
LowStock readLowStock(api::Records& r, const Scope& scope);

struct RepeatedWaste {
  std::string branchId;
  std::string branchName;
  int64_t count = 0;
};
// Branches with at least `threshold` reports submitted since `since`, most
// first, at most `limit`.
std::vector<RepeatedWaste> readRepeatedWaste(api::Records& r, TimePoint since, int64_t threshold,
                                             int64_t limit);

// The active waste reports whose age in their status is at least the limit
// of that status, oldest first, at most `limit`; each with "age_hours".
std::vector<nlohmann::json> readAgingWaste(api::Records& r, TimePoint now, int64_t limit,
                                           int64_t* total);

// Whether the branch has a sale with `period_start` on the day.
bool hasSaleOn(api::Records& r, const std::string& branchId, const std::string& day);

// The waste limits (hours) of the monitoring panel by status.
double wasteMonitorLimit(std::string_view status);

}  // namespace harvella::dashboard
