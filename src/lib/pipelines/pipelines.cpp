/*
 * Sorts workflow records into stages and derives the counts, ages and links shown for them. Each
 * family joins its stage list with its terminal and rejected statuses, and the functions taking a
 * family key look that family up first and give an empty or neutral result for an unknown key.
 * Counts come either from the records themselves, through computeStages, or from per-status
 * totals, through stagesFromAggregates; both must apply the same limits to agree. Ages rest on
 * stageEnteredAt, which prefers the status timeline to the record's own date fields.
 */
#include "lib/pipelines/pipelines.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "base/saudi_time.h"
#include "base/text.h"

namespace harvella::pipelines {

using nlohmann::json;

// List order matters: stageIndexOf returns the first match, and the stage counts come out in this
// order. The number in each entry is the stage's limit in hours.
const std::vector<Stage> ORDER_STAGES = {
    {"pending_am",
     "Pending AM Review",
     "AM Review",
     {"Pending Area Manager Review"},
     24,
     "amber",
     "Area Manager",
     "Pending Area Manager Review"},
    {"pending_sm",
     "Pending SM Review",
     "SM Review",
     {"Approved by Area Manager", "Pending Store Manager Review", "Submitted",
      "Received by Store Team"},
     24,
     "blue",
     "Store / CK Manager",
     "Pending Store Manager Review"},
    {"awaiting_driver",
     "Awaiting Driver Assignment",
     "Assign Driver",
     {"Approved by Store Manager", "Approved", "Partially Approved"},
     6,
     "violet",
     "Store / CK Manager",
     "Approved by Store Manager"},
    {"preparing",
     "Preparing",
     "Preparing",
     {"Driver Assigned", "Preparing"},
     12,
     "amber",
     "Warehouse / CK team",
     "Preparing"},
    {"ready_for_pickup",
     "Ready for Pickup",
     "Ready",
     {"Ready for Pickup", "Ready for Dispatch"},
     6,
     "fuchsia",
     "Driver",
     "Ready for Pickup"},
    {"in_transit",
     "In Transit",
     "Transit",
     {"Picked Up by Driver", "Out for Delivery", "Dispatched"},
     12,
     "indigo",
     "Driver",
     "Out for Delivery"},
    {"awaiting_receipt",
     "Awaiting Branch Receipt",
     "Receipt",
     {"Delivered to Branch"},
     6,
     "rose",
     "Branch Staff",
     "Delivered to Branch"},
};

const std::vector<Stage> TRANSFER_STAGES = {
    {"pending_review",
     "Pending AM Review",
     "AM Review",
     {"Pending Area Manager Review", "Submitted"},
     24,
     "amber",
     "Area Manager",
     "Pending Area Manager Review"},
    {"awaiting_delivery",
     "Awaiting Delivery Method",
     "Delivery",
     {"Approved by Area Manager", "Pending Delivery Method"},
     12,
     "blue",
     "Source AM / Branch",
     "Pending Delivery Method"},
    {"carrier_assigned",
     "Carrier Assigned",
     "Assigned",
     {"Area Manager Assigned", "Driver Assigned"},
     12,
     "violet",
     "Source Branch",
     "Driver Assigned"},
    {"preparing",
     "Preparing",
     "Preparing",
     {"Preparing"},
     8,
     "amber",
     "Source Branch",
     "Preparing"},
    {"ready_for_pickup",
     "Ready for Pickup",
     "Ready",
     {"Ready for Pickup"},
     4,
     "fuchsia",
     "Carrier",
     "Ready for Pickup"},
    {"in_transit",
     "In Transit",
     "Transit",
     {"Picked Up", "In Transit", "Received by Destination Branch"},
     12,
     "indigo",
     "Destination Branch",
     "In Transit"},
};

// "Picked Up by Driver" stands in both with_driver and awaiting_quality, so such a record counts
// in both. After 7 hours it is aging in awaiting_quality (limit 6) but not in with_driver (limit
// 8), while stageIndexOf gives only with_driver, index 3.
const std::vector<Stage> WASTE_STAGES = {
    {"pending_am",
     "Pending AM Review",
     "AM Review",
     {"Pending Area Manager Review"},
     24,
     "amber",
     "Area Manager",
     "Pending Area Manager Review"},
    {"needs_driver",
     "Driver Not Assigned",
     "Assign Driver",
     {"Approved by Area Manager", "Pending Driver Assignment"},
     12,
     "rose",
     "Branch Staff",
     "Approved by Area Manager"},
    {"ready",
     "Ready for Pickup",
     "Ready",
     {"Ready for Pickup"},
     6,
     "fuchsia",
     "Driver",
     "Ready for Pickup"},
    {"with_driver",
     "With Driver",
     "Transit",
     {"Driver Assigned", "Picked Up by Driver"},
     8,
     "indigo",
     "Driver / Quality",
     "Picked Up by Driver"},
    {"awaiting_quality",
     "Awaiting Quality",
     "Quality",
     {"Picked Up by Driver", "Pending Quality Review", "Submitted to Quality"},
     6,
     "blue",
     "Quality team",
     "Picked Up by Driver"},
};

const std::vector<Stage> EXCEPTION_STAGES = {
    {"submitted",
     "Awaiting Decision",
     "Pending",
     {"Submitted"},
     8,
     "rose",
     "Operations",
     "Submitted"},
};

const std::vector<std::string_view> ORDER_TERMINAL = {"Closed", "Received by Branch", "Received"};
const std::vector<std::string_view> ORDER_REJECTED = {"Rejected by Area Manager",
                                                      "Rejected by Store Manager"};

namespace {

// Built on the first call and kept for the rest of the run, so pointers to a family or its stages
// stay valid. The stage lists are copied in, which means a StageCount's `stage` points into the
// family and not into ORDER_STAGES; compare stages by `id`, not by address across the two. The
// first call must come after the lists above are initialised.
const std::vector<Family>& families() {
  static const std::vector<Family> all = {
      {"orders",
       "Orders",
       "/fulfillment",
       ORDER_STAGES,
       ORDER_TERMINAL,
       ORDER_REJECTED,
       {"submitted_at", "reviewed_at", "dispatched_at"},
       {"Draft"}},
      {"transfers",
       "Transfers",
       "/transfers",
       TRANSFER_STAGES,
       {"Received", "Closed"},
       {"Rejected by Area Manager"},
       {"issued_at", "area_manager_reviewed_at"},
       {"Draft"}},
      {"waste",
       "Waste",
       "/waste",
       WASTE_STAGES,
       {"Closed", "Approved", "Received by Quality"},
       {"Rejected by Area Manager", "Rejected by Quality"},
       {"submitted_at", "area_manager_reviewed_at", "assigned_driver_at", "ready_for_pickup_at",
        "driver_pickup_at"},
       {"Draft"}},
      {"exceptions",
       "Exceptions",
       "/exceptions",
       EXCEPTION_STAGES,
       {"Approved", "Rejected", "Used", "Expired"},
       {"Rejected"},
       {},
       {}},
  };
  return all;
}

bool among(const std::vector<std::string_view>& list, std::string_view s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

// The `at` of the latest timeline entry with `status`.
std::optional<TimePoint> timelineAt(const json& record, std::string_view status) {
  const auto it = record.find("status_timeline");
  if (it == record.end() || !it->is_array()) return std::nullopt;
  // Walks backwards, so a record that returned to a status uses its last entry. Latest means last
  // in the array; the times are not compared. An entry with no readable `at` is passed over in
  // favour of an earlier one with the same status.
  for (auto e = it->rbegin(); e != it->rend(); ++e)
    if (e->is_object() && textField(*e, "status") == status)
      if (auto t = timeField(*e, "at")) return t;
  return std::nullopt;
}

std::optional<TimePoint> firstTime(const json& record,
                                   std::initializer_list<std::string_view> keys) {
  // Key order is the priority: the first readable time wins, even if a later key holds a more
  // recent one.
  for (auto k : keys)
    if (auto t = timeField(record, k)) return t;
  return std::nullopt;
}

// The day is the Riyadh calendar date, so 21:30 UTC already belongs to the next day there. A
// missing time falls on no day.
bool onRiyadhDay(const std::optional<TimePoint>& t, const std::string& day) {
  return t && saudiDateISO(*t) == day;
}

}  // namespace

const Family* family(std::string_view key) {
  for (const auto& f : families())
    if (f.key == key) return &f;
  return nullptr;
}

std::vector<std::string> activeStatuses(const Family& f) {
  std::vector<std::string> out;
  auto add = [&](std::string_view s) {
    // The isActive test keeps out a status that a stage lists but the family counts as terminal or
    // rejected. The search keeps one listed by two stages from appearing twice.
    if (std::find(out.begin(), out.end(), s) == out.end() && isActive(f, s)) out.emplace_back(s);
  };
  for (const auto& st : f.stages)
    for (auto s : st.statuses) add(s);
  for (auto s : f.otherActive) add(s);
  return out;
}

// The two lists may overlap: for exceptions, "Rejected" is in both, so isTerminal and isRejected
// are both true for it.
bool isTerminal(const Family& f, std::string_view s) { return among(f.terminal, s); }
bool isRejected(const Family& f, std::string_view s) { return among(f.rejected, s); }
// Defined by exclusion, so a status found in no list at all counts as active.
bool isActive(const Family& f, std::string_view s) {
  return !isTerminal(f, s) && !isRejected(f, s);
}

std::optional<size_t> stageIndexOf(const Family& f, std::string_view status) {
  for (size_t i = 0; i < f.stages.size(); ++i)
    if (among(f.stages[i].statuses, status)) return i;
  return std::nullopt;
}

std::optional<TimePoint> timeField(const json& record, std::string_view key) {
  const std::string text = textField(record, key);
  if (text.empty()) return std::nullopt;
  return parseBackendTimestamp(text);
}

std::optional<TimePoint> stageEnteredAt(const Family& f, const json& record) {
  if (auto t = timelineAt(record, textField(record, "status"))) return t;
  // For an order without a matching timeline entry, `submitted_at` is used even when `reviewed_at`
  // is also set, because it is listed first.
  for (auto k : f.fallbackKeys)
    if (auto t = timeField(record, k)) return t;
  return firstTime(record, {"updated_date", "updated_at", "created_date", "created_at"});
}

double ageHours(const Family& f, const json& record, TimePoint now) {
  const auto at = stageEnteredAt(f, record);
  if (!at) return 0;
  // The double-based duration keeps fractions, so 90 minutes gives 1.5. An entry time later than
  // `now` gives a negative value, which becomes 0 below.
  const double h = std::chrono::duration<double, std::ratio<3600>>(now - *at).count();
  return h > 0 ? h : 0;
}

std::vector<StageCount> computeStages(std::string_view familyKey, const std::vector<json>& records,
                                      TimePoint now) {
  const Family* f = family(familyKey);
  std::vector<StageCount> out;
  if (!f) return out;
  // The reference is to a stage in the static family table, so the stored pointer outlives this
  // call.
  for (const auto& st : f->stages) out.push_back({.stage = &st});
  for (const auto& r : records) {
    const std::string status = textField(r, "status");
    std::optional<double> age;
    // The loop does not stop at the first match, because one status may belong to several stages.
    for (auto& c : out) {
      if (!among(c.stage->statuses, status)) continue;
      // Worked out at most once per record, and not at all for a record outside every stage.
      if (!age) age = ageHours(*f, r, now);
      ++c.count;
      // The limit is inclusive: at exactly 24 hours a record in a 24-hour stage is aging.
      if (*age >= c.stage->slaHours) ++c.agingCount;
      c.oldestHours = std::max(c.oldestHours, *age);
    }
  }
  for (auto& c : out) c.slaBreached = c.agingCount > 0;
  return out;
}

int64_t activeCount(std::string_view familyKey, const std::vector<json>& records) {
  const Family* f = family(familyKey);
  if (!f) return 0;
  // The result need not equal the sum of the stage counts: a "Draft" adds one here and none to the
  // stages, while a waste record "Picked Up by Driver" adds one here and two there.
  return std::count_if(records.begin(), records.end(),
                       [&](const json& r) { return isActive(*f, textField(r, "status")); });
}

std::optional<TimePoint> closedAt(const json& record) {
  if (auto t = timelineAt(record, textField(record, "status"))) return t;
  // Ends with the creation fields, so a closed record with no other time counts on the day it was
  // created.
  return firstTime(record, {"approved_at", "received_at", "updated_date", "updated_at",
                            "created_date", "created_at"});
}

std::optional<TimePoint> rejectedAt(const json& record) {
  if (auto t = timelineAt(record, textField(record, "status"))) return t;
  // Unlike closedAt, this does not fall back to the creation fields; a rejected record with none
  // of these times is left out of today's count.
  return firstTime(record, {"area_manager_reviewed_at", "reviewed_at", "approved_at",
                            "updated_date", "updated_at"});
}

int64_t closedTodayCount(std::string_view familyKey, const std::vector<json>& records,
                         TimePoint now) {
  const Family* f = family(familyKey);
  if (!f) return 0;
  const std::string today = saudiDateISO(now);
  return std::count_if(records.begin(), records.end(), [&](const json& r) {
    // The status is tested first, since closedAt only has meaning for a terminal record.
    return isTerminal(*f, textField(r, "status")) && onRiyadhDay(closedAt(r), today);
  });
}

int64_t rejectedTodayCount(std::string_view familyKey, const std::vector<json>& records,
                           TimePoint now) {
  const Family* f = family(familyKey);
  if (!f) return 0;
  const std::string today = saudiDateISO(now);
  return std::count_if(records.begin(), records.end(), [&](const json& r) {
    return isRejected(*f, textField(r, "status")) && onRiyadhDay(rejectedAt(r), today);
  });
}

std::string stageHref(std::string_view familyKey, const Stage* stage,
                      const std::map<std::string, std::string>& extra) {
  const Family* f = family(familyKey);
  if (!f) return "#";
  return stageHrefAt(f->listPath, stage, extra);
}

std::string stageHrefAt(std::string_view listPath, const Stage* stage,
                        const std::map<std::string, std::string>& extra) {
  // The map sorts the parameters by key, so equal filters give the same link. For the exceptions
  // stage with `branch` set to b1 in `extra`, the result is
  // "/exceptions?branch=b1&status=Submitted".
  std::map<std::string, std::string> params;
  if (stage && !stage->linkStatus.empty()) params["status"] = std::string(stage->linkStatus);
  // Runs after the stage's filter is set, so a `status` in `extra` replaces it.
  for (const auto& [k, v] : extra) params[k] = v;
  std::string out(listPath);
  // The first separator is always a question mark, so `listPath` must not already carry a query.
  char sep = '?';
  for (const auto& [k, v] : params) {
    out += sep + percentEncode(k) + "=" + percentEncode(v);
    sep = '&';
  }
  return out;
}

std::string formatAge(double hours) {
  // Written as a negation so that NaN also ends here and never reaches the rounding.
  if (!(hours >= 1)) return "<1h";
  // The unit is chosen before rounding: 47.6 gives "48h", while 48 gives "2d" and 60, or 2.5 days,
  // gives "3d".
  if (hours < 48) return std::to_string(static_cast<int64_t>(std::llround(hours))) + "h";
  return std::to_string(static_cast<int64_t>(std::llround(hours / 24))) + "d";
}

}  // namespace harvella::pipelines

namespace harvella::pipelines {

// Keeps first-seen order: the order stages' limits 24, 24, 6, 12, 6, 12, 6 give 24, 6, 12.
std::vector<double> slaHoursOf(const Family& f) {
  std::vector<double> out;
  for (const auto& s : f.stages)
    if (std::find(out.begin(), out.end(), s.slaHours) == out.end()) out.push_back(s.slaHours);
  return out;
}

// `now` must be the moment the aging cutoffs were computed from, or the aging counts and the
// oldest age would describe different times. Two aggregates for the same status are added
// together.
std::vector<StageCount> stagesFromAggregates(std::string_view familyKey,
                                             const std::vector<StatusAggregate>& aggregates,
                                             TimePoint now) {
  const Family* f = family(familyKey);
  std::vector<StageCount> out;
  if (!f) return out;
  for (const auto& st : f->stages) {
    StageCount c{.stage = &st};
    for (const auto& a : aggregates) {
      if (std::find(st.statuses.begin(), st.statuses.end(), a.status) == st.statuses.end())
        continue;
      c.count += a.count;
      // The lookup needs the exact limit as key, and a limit without an entry adds nothing. The
      // values are cumulative, so only the stage's own is taken: with 6 mapped to 2 and 8 mapped
      // to 1 for "Picked Up by Driver", awaiting_quality gains 2 and with_driver gains 1.
      if (auto it = a.agingBySla.find(st.slaHours); it != a.agingBySla.end())
        c.agingCount += it->second;
      if (a.earliestEntry) {
        const double h =
            std::chrono::duration<double, std::ratio<3600>>(now - *a.earliestEntry).count();
        // Starting from 0, the maximum also keeps an entry time after `now` from giving a negative
        // age, as ageHours does.
        c.oldestHours = std::max(c.oldestHours, h);
      }
    }
    c.slaBreached = c.agingCount > 0;
    out.push_back(c);
  }
  return out;
}

}  // namespace harvella::pipelines
