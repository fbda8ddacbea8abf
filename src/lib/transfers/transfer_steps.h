// The steps of a transfer, decided on the stored transfer: who may take a
// step (lib/transfers/transfer_flow.h), whether the input is good, and what the step
// writes — the new status, the stamped fields, the lines and the appended
// timeline entries — plus what follows it (stock movements, the revision
// diff, the audit line, the notices).
//
// Pure: nothing here reads storage or the clock. The action layer
// (workflow/transfer_actions.h) loads what a plan needs, writes it in one
// transaction and runs the effects after the commit.
//
// Every plan refuses, before looking at the input: ConflictError when the
// stored status is not one the step starts from (a stale page or a second
// device never takes a step twice), ForbiddenError when the step's predicate
// does not hold for the user; then UserError for input it cannot take.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/workflow/step_plan.h"

namespace harvella {

// Stock rows of the source (`branch_stock`) by item id.
using SourceStock = std::map<std::string, nlohmann::json>;

// One reviewed line: the item and its quantity in base units.
struct ReviewedLine {
  std::string item_id{};
  double quantity = 0;
};

struct TransferReview {
  std::vector<ReviewedLine> lines{};
  std::string note{};
};

// Approve ("Pending Area Manager Review" → "Pending Delivery Method"). The
// removed lines are the plan's `affected`. The lines keep their stored snapshot; an added item
// takes code, names and unit from the source's stock row. Refused: no line ("Add at least one
// item"), an item listed twice, an item the source holds no stock of, a quantity of 0 or less,
// above 1e9 or above the source's current stock, changes without a note.
StepPlan planTransferApproval(const nlohmann::json& transfer, const nlohmann::json& fromBranch,
                              const StepActor& actor, const TransferReview& review,
                              const SourceStock& stock);
// "Pending Area Manager Review" → "Rejected by Area Manager"; "Reason is
// required" for a blank reason.
StepPlan planTransferRejection(const nlohmann::json& transfer, const nlohmann::json& fromBranch,
                               const StepActor& actor, const std::string& reason);
// → "Area Manager Assigned". `candidates` are the source's area-manager
// e-mails; the chosen one must be among them or be the acting area manager.
StepPlan planAreaManagerDelivers(const nlohmann::json& transfer, const nlohmann::json& fromBranch,
                                 const StepActor& actor, const std::string& email,
                                 const std::vector<std::string>& candidates);
// → "Driver Assigned". `driver` is the active `drivers` row of the e-mail,
// or null when there is none ("This driver is not available.").
StepPlan planDriverDelivers(const nlohmann::json& transfer, const nlohmann::json& fromBranch,
                            const StepActor& actor, const std::string& email,
                            const nlohmann::json& driver);
// PREPARING_GATE → "Preparing".
StepPlan planStartPreparing(const nlohmann::json& transfer, const nlohmann::json& fromBranch,
                            const StepActor& actor);
// "Preparing" → "Ready for Pickup".
StepPlan planMarkReady(const nlohmann::json& transfer, const nlohmann::json& fromBranch,
                       const StepActor& actor);
// "Ready for Pickup" → "In Transit" ("Pickup photo is required").
StepPlan planConfirmPickup(const nlohmann::json& transfer, const StepActor& actor,
                           const std::string& photoUrl, const std::string& notes);
// "In Transit" / "Picked Up" → "Closed": every line received as sent, two
// movements per line above 0 whose master item is in `items` (by id), the
// lines that moved nothing in `notMoved`; the write is guarded by
// `stock_moved_at` still being empty. Refused when stock moved already,
// pickup is missing, or the photo is missing.
StepPlan planConfirmReceipt(const nlohmann::json& transfer, const StepActor& actor,
                            const std::string& photoUrl,
                            const std::map<std::string, nlohmann::json>& items);

// The refusal a step on a transfer that moved on gets.
std::string transferMovedOnMessage(std::string_view storedStatus);

inline constexpr const char* kStockMovedAlready = "Stock has already been moved for this transfer.";
inline constexpr const char* kPickupMissing =
    "Pickup hasn't been confirmed yet — the carrier must collect the load before this branch "
    "can receive it.";

// A timeline entry.
nlohmann::json transferEvent(std::string_view status, const std::string& at,
                             const std::string& email, const std::string& branchId,
                             const std::string& notes = "");

// A quantity as stored: whole numbers as integers.
nlohmann::json transferQtyJson(double v);

}  // namespace harvella
