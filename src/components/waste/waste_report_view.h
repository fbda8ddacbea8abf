// The pieces of the waste report page that only lay out the report: the
// summary cards, the items, the pickup proof, the activity timeline and the
// rejection or quality notes. Pure.
#pragma once
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>
#include <vector>

#include "lib/people/display_names.h"

namespace harvella::web {

// {"summary": [...]}: Branch, Submitted by, Driver, Quality.
nlohmann::json wasteSummaryView(const nlohmann::json& waste, const UsersByEmail& users,
                                const BranchesById& branches);
// {"items": {...}}: the lines with quantity, on-hand at submission, reason,
// description and evidence photo.
nlohmann::json wasteItemsView(const nlohmann::json& waste);
// {"pickup_proof": {...} or null}
nlohmann::json wastePickupProofView(const nlohmann::json& waste);
// {"timeline": {...}}: the entries with their labels, times, actors, notes
// and linked revision summaries.
nlohmann::json wasteTimelineView(const nlohmann::json& waste,
                                 const std::unordered_map<std::string, nlohmann::json>& revisions,
                                 const UsersByEmail& users, const BranchesById& branches);
// {"rejections": [...], "quality_notes": text or null}
nlohmann::json wasteOutcomeView(const nlohmann::json& waste);

// {"waiting": {...} or null} for components/orders/waiting_panel: who the
// report waits for, shown to a viewer without a step of their own at its
// status; null once the report is finished.
nlohmann::json wasteWaitingView(const nlohmann::json& waste);

// "Driver" with the assign panel's options: the branch's drivers first
// (marked "Branch"), then the others; each with its name and phone.
nlohmann::json driverOptions(const std::vector<nlohmann::json>& drivers,
                             const std::string& branchId);

}  // namespace harvella::web
