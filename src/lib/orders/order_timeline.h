// The events an order's timeline shows: the stored `status_timeline` plus the
// driver steps of orders whose assignment or pickup was never written as an
// event. Pure; nothing here is written back.
#pragma once

#include <nlohmann/json.hpp>

namespace harvella {

// The stored events (objects only), plus, marked `"derived": true`:
//   "Driver Assigned" at `assigned_driver_at`, by `reviewed_by_email`, note
//     "Assigned to {assigned_driver_email}", when the order has
//     `assigned_driver_at` and no "Driver Assigned" event;
//   "Driver Accepted" at `driver_pickup_at`, by `assigned_driver_email`, note
//     "Driver accepted the assignment", when the order has `driver_pickup_at`
//     and no "Driver Accepted" event.
// Sorted by `at` (offsets honoured), oldest first. The sort is stable with
// the derived events ahead of the stored ones, so at the same instant a
// derived event comes first; events without a readable `at` come first of
// all, in their stored order.
nlohmann::json orderTimelineEvents(const nlohmann::json& order);

}  // namespace harvella
