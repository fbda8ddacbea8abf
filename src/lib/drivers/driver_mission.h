// Driver missions: orders, transfers and waste pickups turned into one shape
// (what kind of job, pickup from where, deliver to where, which step, what to
// do next), so no driver screen derives routes or labels on its own.
//
// Pure: records are the stored rows as JSON; nothing is read or written.
#pragma once

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"

namespace harvella::driver {

struct Place {
  std::string name;
  std::string code;  // empty when unknown
};

struct Mission {
  std::string id;
  std::string kind;  // "order", "transfer", "waste"
  std::string reference;
  std::string typeLabel;
  std::string typeShort;  // "Store", "CK", "Transfer", "Waste"
  std::string icon;       // Bootstrap icon name
  std::string accent;     // "blue", "amber", "violet", "rose"
  Place from;
  Place to;
  std::string status;
  std::string step;  // "coming", "preparing", "ready", "intransit", "pickup_done", "done"
  std::string nextAction;
  std::string helper;  // empty: no hint
  std::string stepLabel;
  std::string link;
  std::string assignedAt;
  std::string readyAt;
  std::string pickedUpAt;
  bool isMine = false;
  bool assigned = false;  // the record names a driver
};

Mission buildOrderMission(const nlohmann::json& order, const std::string& userEmail);
Mission buildTransferMission(const nlohmann::json& transfer, const std::string& userEmail);
Mission buildWasteMission(const nlohmann::json& waste, const std::string& userEmail);

// Every mission of the three lists, newest first by the latest known moment
// (picked up, else ready, else assigned); missions with none of them last.
std::vector<Mission> buildMissions(const std::vector<nlohmann::json>& orders,
                                   const std::vector<nlohmann::json>& waste,
                                   const std::vector<nlohmann::json>& transfers,
                                   const std::string& userEmail);

// coming, preparing, ready, intransit (intransit and pickup_done), done.
struct MissionGroups {
  std::vector<Mission> coming, preparing, ready, intransit, done;
};
MissionGroups groupMissionsByStep(const std::vector<Mission>& missions);

// "just now", "{m} min ago", "{h}h ago", "{d}d ago" (floored); empty for a
// missing, unreadable or future time.
std::string relativeTime(std::string_view iso, TimePoint now);

// The moment a card shows: ready → readyAt (else assignedAt); in transit or
// awaiting the receiver → pickedUpAt (else readyAt); otherwise assignedAt.
std::string missionTimestamp(const Mission& m);

// "Picked up", "Ready" or "Assigned": the label of that moment.
std::string_view missionTimeLabel(const Mission& m);

// The card variant of a mission's step: "ready", "intransit", "coming" or
// "default".
std::string_view cardVariant(const Mission& m);

// ---- the Driver Queue's selections ----

// Statuses a record must be in to appear in the queue at all.
inline constexpr std::array<std::string_view, 6> kQueueOrderStatuses = {
    "Driver Assigned",     "Preparing",        "Ready for Pickup",
    "Picked Up by Driver", "Out for Delivery", "Delivered to Branch"};
inline constexpr std::array<std::string_view, 5> kQueueWasteStatuses = {
    "Driver Assigned", "Ready for Pickup", "Picked Up by Driver", "Approved by Area Manager",
    "Pending Driver Assignment"};
inline constexpr std::array<std::string_view, 5> kQueueTransferStatuses = {
    "Driver Assigned", "Preparing", "Ready for Pickup", "Picked Up", "In Transit"};

// Whether an unassigned record belongs under "Unassigned": orders ready for
// pickup, any transfer of the queue, waste waiting for a driver.
bool isUnassignedJob(const Mission& m);

// ---- live alerts ----

// What a change to a driver's own record raises, if anything: an order
// assigned to them that is "Driver Assigned" or "Ready for Pickup"; a waste
// report of theirs that is "Driver Assigned", "Ready for Pickup", "Pending
// Driver Assignment" or "Approved by Area Manager". `kind` is "order" or
// "waste".
struct Alert {
  std::string id;
  std::string kind;
  std::string title;  // "🚚 New delivery assigned" / "♻️ New waste pickup"
  std::string body;   // "{reference} · {branch name}"
  std::string tag;    // "driver-{id}"
  std::string link;
};
std::optional<Alert> alertFor(std::string_view kind, const nlohmann::json& row,
                              const std::string& userEmail);

}  // namespace harvella::driver
