// Where work sits: the stages of each workflow family (orders, transfers,
// waste, exception requests), with the statuses each stage groups (current and
// legacy), its time limit, its tone and who acts next; the counts every
// dashboard draws from them, and the link to a stage's filtered list.
//
// Pure: records are JSON objects with at least `status`; ages and "today"
// read the time they are given.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"

namespace harvella::pipelines {

struct Stage {
  std::string_view id;
  std::string_view label;
  std::string_view shortLabel;
  std::vector<std::string_view> statuses;
  double slaHours;
  std::string_view tone;
  std::string_view nextActor;
  std::string_view linkStatus;  // the list's `status` filter
};

struct Family {
  std::string_view key;
  std::string_view label;
  std::string_view listPath;
  std::vector<Stage> stages;
  std::vector<std::string_view> terminal;
  std::vector<std::string_view> rejected;
  std::vector<std::string_view> fallbackKeys;
  // Statuses a record of the family may hold outside every stage that still
  // count as in flight (drafts, legacy steps).
  std::vector<std::string_view> otherActive;
};

extern const std::vector<Stage> ORDER_STAGES;
extern const std::vector<Stage> TRANSFER_STAGES;
extern const std::vector<Stage> WASTE_STAGES;
extern const std::vector<Stage> EXCEPTION_STAGES;
extern const std::vector<std::string_view> ORDER_TERMINAL;
extern const std::vector<std::string_view> ORDER_REJECTED;

// "orders", "transfers", "waste", "exceptions"; nullptr for another key.
const Family* family(std::string_view key);

// Every status that counts as in flight for the family: the stages' statuses
// and the other active ones, each once, in stage order. What a read of the
// in-flight records selects.
std::vector<std::string> activeStatuses(const Family& f);

bool isTerminal(const Family& f, std::string_view status);
bool isRejected(const Family& f, std::string_view status);
// Neither terminal nor rejected.
bool isActive(const Family& f, std::string_view status);

// The first stage listing the status, and its position; nullopt outside
// every stage.
std::optional<size_t> stageIndexOf(const Family& f, std::string_view status);

// The moment the record entered its current status: the `at` of the latest
// `status_timeline` entry with that status, else the first non-empty of the
// family's fallback fields, else `updated_date`/`updated_at`, else
// `created_date`/`created_at`. nullopt when there is none.
std::optional<TimePoint> stageEnteredAt(const Family& f, const nlohmann::json& record);

// Hours in the current stage, not rounded; 0 without a time, never negative.
double ageHours(const Family& f, const nlohmann::json& record, TimePoint now);

struct StageCount {
  const Stage* stage;
  int64_t count = 0;
  int64_t agingCount = 0;
  double oldestHours = 0;  // not rounded; rounded when shown
  bool slaBreached = false;
};

// One entry per stage, in order; none for an unknown family. A record whose
// status several stages list counts in each of them.
std::vector<StageCount> computeStages(std::string_view familyKey,
                                      const std::vector<nlohmann::json>& records, TimePoint now);

// Records neither terminal nor rejected (statuses outside every stage too).
int64_t activeCount(std::string_view familyKey, const std::vector<nlohmann::json>& records);

// The moment a terminal record closed: the timeline entry of its status, else
// the first non-empty of `approved_at`, `received_at`, `updated_date`,
// `created_date`.
std::optional<TimePoint> closedAt(const nlohmann::json& record);
// The moment a rejected record was rejected: the timeline entry of its
// status, else the first non-empty of `area_manager_reviewed_at`,
// `reviewed_at`, `approved_at`, `updated_date`.
std::optional<TimePoint> rejectedAt(const nlohmann::json& record);

// Terminal (rejected) records whose closing (rejection) moment falls on the
// Riyadh date of `now`.
int64_t closedTodayCount(std::string_view familyKey, const std::vector<nlohmann::json>& records,
                         TimePoint now);
int64_t rejectedTodayCount(std::string_view familyKey, const std::vector<nlohmann::json>& records,
                           TimePoint now);

// The family's list path, "?" and the stage's filter merged with `extra` (the
// extra ones win), URL-encoded; the bare path without parameters; "#" for an
// unknown family.
std::string stageHref(std::string_view familyKey, const Stage* stage,
                      const std::map<std::string, std::string>& extra = {});
// The same over another list of the family's records (a list the person may
// open when the family's own is not theirs).
std::string stageHrefAt(std::string_view listPath, const Stage* stage,
                        const std::map<std::string, std::string>& extra = {});

// "<1h" below 1 hour; below 48 the rounded hours with "h"; else the rounded
// days with "d".
std::string formatAge(double hours);

// The record field as a timestamp; nullopt when missing, empty or unreadable.
std::optional<TimePoint> timeField(const nlohmann::json& record, std::string_view key);

}  // namespace harvella::pipelines

namespace harvella::pipelines {

// What a read of one status's in-flight records found: how many, the
// earliest stage entry, and how many entered at or before each cutoff
// (now − the limit of a stage listing the status), by the limit in hours.
struct StatusAggregate {
  std::string status{};
  int64_t count = 0;
  std::optional<TimePoint> earliestEntry{};
  std::map<double, int64_t> agingBySla{};
};

// The stage entries from per-status aggregates: what computeStages gives for
// the records they were read from.
std::vector<StageCount> stagesFromAggregates(std::string_view familyKey,
                                             const std::vector<StatusAggregate>& aggregates,
                                             TimePoint now);

// The limits (hours) the stages of a family use, each once.
std::vector<double> slaHoursOf(const Family& f);

// A pipeline section's figures.
struct PipelineFigures {
  std::string family{};
  std::vector<StageCount> stages{};
  int64_t active = 0;
  int64_t closedToday = 0;
  int64_t rejectedToday = 0;
};

}  // namespace harvella::pipelines
