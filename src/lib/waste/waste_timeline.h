// The activity timeline of a waste report: the stored entries, or for older
// reports without any, entries rebuilt from the report's own fields; and the
// label each status reads as. Pure.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace harvella::waste {

// The label of a timeline status ("Closed" reads "Closed — stock deducted");
// a status without one is shown as it is.
std::string timelineLabel(const std::string& status);

// The report's `status_timeline` when it holds entries; otherwise entries
// built from its times, in the order of the workflow, each only when its time
// is set. Each entry has `status`, `at`, `by_email` and `notes` (and whatever
// else a stored entry holds).
nlohmann::json wasteTimeline(const nlohmann::json& waste);

}  // namespace harvella::waste
