// The waste actions every waste screen calls: the submission of a report and
// each later step of its workflow as one server-side operation
// (workflow/step.h) over the predicates of lib/waste/waste_flow.h.
//
// A step reads the stored report under lock, compares its status with the
// one the screen showed (`expectedStatus`; empty: not compared) and runs the
// step's pure plan (lib/waste/waste_steps.h) through performStep. The quality
// approval reads the branch's stock as stored now (locked) for its plan and
// posts the "Waste Approved" movements in the same transaction, so a report
// is deducted once or not at all. After the commit a review records its
// revision diff (linked from its timeline entry), then the audit line and the
// notifications follow; none of these can fail the step.
//
// Refusals (nothing written): NotFoundError for an unknown report,
// ConflictError when it moved on, ForbiddenError when the step is not the
// user's, UserError for bad input. Storage failures raise api::DbError.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "lib/waste/waste_lines.h"
#include "workflow/step_context.h"

namespace harvella::workflow {

using WasteActionContext = StepContext;

// The committed report and the screen's success message.
struct WasteActionResult {
  nlohmann::json waste;
  std::string toast;
  bool repeated = false;  // a submission: the repeat of a post that created `waste`
};

struct WasteSubmission {
  std::string branchId{};
  std::vector<waste::PostedWasteLine> lines{};
  std::string formKey{};  // the form's one-time key (empty: none)
};

// Creates the report with the day's reference; an area manager's report for
// one of their own branches starts approved. Refuses (UserError) a branch the
// user may not report for and lines that break the checks of
// waste::buildWasteLines against the branch's stock as stored now. A repeat
// of the form's key answers with the first post's report and toast
// (workflow/create_once.h).
WasteActionResult submitWaste(const WasteActionContext& ctx, const WasteSubmission& in);

WasteActionResult approveWasteAsAreaManager(const WasteActionContext& ctx, const std::string& id,
                                            const std::string& expectedStatus,
                                            const std::string& note);
WasteActionResult rejectWasteAsAreaManager(const WasteActionContext& ctx, const std::string& id,
                                           const std::string& expectedStatus,
                                           const std::string& reason);
// The driver must be an active entry of the `drivers` directory.
WasteActionResult assignWasteDriver(const WasteActionContext& ctx, const std::string& id,
                                    const std::string& expectedStatus,
                                    const std::string& driverEmail);
WasteActionResult confirmWastePickup(const WasteActionContext& ctx, const std::string& id,
                                     const std::string& expectedStatus, const std::string& photoUrl,
                                     const std::string& notes);
// Refused with "{name_en}: requested {quantity} but only {on-hand} on-hand
// now" when a line exceeds the branch's current stock; nothing moves then.
WasteActionResult approveWasteAsQuality(const WasteActionContext& ctx, const std::string& id,
                                        const std::string& expectedStatus,
                                        const std::string& notes);
WasteActionResult rejectWasteAsQuality(const WasteActionContext& ctx, const std::string& id,
                                       const std::string& expectedStatus, const std::string& note);

}  // namespace harvella::workflow
