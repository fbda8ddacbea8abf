// The steps of a waste report, decided on the stored report: who may take a
// step (lib/waste/waste_flow.h), whether the input is good, and what the step
// writes — the new status, the stamped fields and the appended timeline
// entry — plus what follows it (the "Waste Approved" movements, the revision
// diff, the audit line, the notices).
//
// Pure: what a rule needs besides the report (a driver's directory entry,
// the branch's stock on hand now) is read by workflow/waste_actions and
// passed in. Refusals: ForbiddenError when the step's predicate does not hold
// for the user, UserError for input it cannot take.
#pragma once

#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <unordered_map>

#include "lib/workflow/step_plan.h"

namespace harvella::waste {

// "Pending Area Manager Review" → "Approved by Area Manager".
StepPlan planAreaManagerApproval(const nlohmann::json& report, const StepActor& actor,
                                 const std::string& note);
// → "Rejected by Area Manager"; "Enter a reason for the rejection." for a
// blank reason.
StepPlan planAreaManagerRejection(const nlohmann::json& report, const StepActor& actor,
                                  const std::string& reason);
// → "Driver Assigned". `driver` is the active `drivers` entry of
// `postedEmail`, or null: "Select a driver" without an e-mail, "This driver
// is not an active driver." for an unknown or inactive one.
StepPlan planAssignDriver(const nlohmann::json& report, const StepActor& actor,
                          const std::string& postedEmail, const nlohmann::json& driver);
// → "Picked Up" with the pickup photo ("Pickup photo is required").
StepPlan planConfirmPickup(const nlohmann::json& report, const StepActor& actor,
                           const std::string& photoUrl, const std::string& notes);

// The branch's balance of each item as stored now (locked by the caller), by
// item id; an item without a row has none.
using OnHand = std::unordered_map<std::string, double>;

// → "Closed", deducting every line: one "Waste Approved" movement per line
// whose item is still in the master list (`knownItems`). Refused with
// "{name_en}: requested {quantity} but only {on-hand} on-hand now" when a
// line exceeds the branch's stock; nothing moves then.
StepPlan planQualityApproval(const nlohmann::json& report, const StepActor& actor,
                             const std::string& notes, const OnHand& onHand,
                             const std::set<std::string>& knownItems);
// → "Rejected by Quality"; "Please add a note explaining the rejection" for a
// blank note.
StepPlan planQualityRejection(const nlohmann::json& report, const StepActor& actor,
                              const std::string& note);

}  // namespace harvella::waste
