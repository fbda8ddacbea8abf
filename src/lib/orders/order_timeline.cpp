/*
 * Builds an order's event list in time order from its stored timeline, adding driver steps that
 * only the order's own fields record. Stored events are copied first, missing steps are derived by
 * checking against that copy, and everything is then sorted by parsed time. The order passed in is
 * not changed.
 */
#include "lib/orders/order_timeline.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "base/saudi_time.h"
#include "base/text.h"
#include "lib/items/pack_units.h"
#include "lib/orders/order_flow.h"

namespace harvella {

namespace {

using nlohmann::json;

bool hasEvent(const json& events, std::string_view status) {
  return std::any_of(events.begin(), events.end(),
                     [status](const json& e) { return textField(e, "status") == status; });
}

}  // namespace

json orderTimelineEvents(const json& order) {
  json stored = json::array();
  const json& timeline = fieldOf(order, "status_timeline");
  if (timeline.is_array())
    for (const json& e : timeline)
      if (e.is_object()) stored.push_back(e);

  const std::string assignedAt = trimmedField(order, "assigned_driver_at");
  const std::string pickupAt = trimmedField(order, "driver_pickup_at");
  const std::string driver = textField(order, "assigned_driver_email");
  // Derived events go first, so that at the same instant they precede the
  // stored step they belong to ("Driver Accepted" before "Picked Up by
  // Driver").
  json events = json::array();
  // The check is by status alone: a stored event of this status suppresses the derived one, even
  // if its time differs.
  if (!assignedAt.empty() && !hasEvent(stored, order_status::kDriverAssigned))
    events.push_back({{"status", order_status::kDriverAssigned},
                      {"at", assignedAt},
                      {"by_email", textField(order, "reviewed_by_email")},
                      {"notes", "Assigned to " + driver},
                      {"derived", true}});
  if (!pickupAt.empty() && !hasEvent(stored, order_status::kDriverAccepted))
    events.push_back({{"status", order_status::kDriverAccepted},
                      {"at", pickupAt},
                      {"by_email", driver},
                      {"notes", "Driver accepted the assignment"},
                      {"derived", true}});
  // Empties the stored events, so the checks against `stored` have to come before this loop.
  for (json& e : stored) events.push_back(std::move(e));

  struct Keyed {
    std::optional<TimePoint> at;
    json event;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(events.size());
  // Braced initializers are evaluated left to right, so the time is read before the event is moved
  // away.
  for (json& e : events) keyed.push_back({parseBackendTimestamp(textField(e, "at")), std::move(e)});
  // Events without a readable time come first, and two such events compare as equal, which keeps
  // the ordering valid for the sort. Stability keeps derived events ahead of stored ones at the
  // same instant.
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    if (!a.at || !b.at) return !a.at && b.at;
    return *a.at < *b.at;
  });
  json out = json::array();
  for (Keyed& k : keyed) out.push_back(std::move(k.event));
  return out;
}

}  // namespace harvella
