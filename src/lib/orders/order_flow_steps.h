// The steps of an order's workflow, decided on the stored order: who may take
// a step (the predicates of lib/orders/order_flow.h), whether the input is good, and
// what the step writes — the new status, the stamped fields, the rewritten
// lines and the appended timeline events — plus what follows it (stock
// movements, the revision diff, the audit line, the notices; a review's
// unavailable lines are the plan's `affected`).
//
// Pure: nothing here reads or writes storage or the clock. The action layer
// (workflow/order_actions.h) loads what a plan needs, writes the plan in one
// transaction and runs the effects after the commit.
//
// Every plan refuses, before looking at the input:
// - ConflictError when the screen showed another status than the stored one
//   (`expectedStatus`, when given), or the stored status is not one the step
//   starts from: a stale page or a second tab never takes a step twice;
// - ForbiddenError when the step's predicate does not hold for the user, or
//   the step belongs to the other flow (v2 / legacy);
// then UserError for input it cannot take.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/items/pack_units.h"
#include "lib/workflow/step_plan.h"

namespace harvella {

// --- reviews ---------------------------------------------------------------------

// One line of the order as the review panel left it, by `item_id`. No qty:
// the panel's starting value (the stage's stored quantity, else the previous
// stage's, else the request). `removed`: the reviewer removed the line (its
// quantity becomes 0 and the removal is stamped).
struct ReviewLineEdit {
  std::string item_id{};
  std::optional<double> qty{};  // base units
  bool removed = false;
};

// A catalogue item the reviewer or the branch adds, by id; the line's
// snapshot comes from the master item.
struct AddedItem {
  std::string item_id{};
  double qty = 0;  // base units
  std::string note{};
};

struct ReviewInput {
  std::vector<ReviewLineEdit> lines{};  // lines not listed keep their starting value
  std::vector<AddedItem> added{};
  std::string note{};
};

// The master items a plan may consult: the order's line items and the items
// being added, by id.
using MasterItems = ItemsById;

// The master item's pack data over a line when the master is packed (the
// master wins: an item reconfigured to packs after submission is still
// reviewed in whole packs); each field falls back to the line's own when the
// master's is empty or 0.
nlohmann::json projectLinePack(nlohmann::json line, const MasterItems& items);

// A review panel's starting value of a line: the area manager's stored
// quantity, else the request; for the store manager (`storeManager`) the
// approved quantity, else the area manager's, else the request.
double reviewStartingQty(const nlohmann::json& line, bool storeManager);

// Area-manager approval ("Pending Area Manager Review" → "Pending Store
// Manager Review"). Lines are projected over their master item's pack data
// (the master wins when it is packed), edited, stamped and checked: at least
// one line above 0 ("At least one item must have a quantity"), whole packs
// for packed lines ("{name_en} can only be approved in full boxes"), no
// negative quantity. Added items must be active catalogue items of the
// order's source not already on it; an added item at 0 is dropped.
StepPlan planAreaManagerApproval(const nlohmann::json& order, const nlohmann::json& branch,
                                 const StepActor& actor, std::string_view expectedStatus,
                                 const ReviewInput& input, const MasterItems& items);
// "Pending Area Manager Review" → "Rejected by Area Manager"; a blank reason
// is refused ("Rejection reason is required").
StepPlan planAreaManagerRejection(const nlohmann::json& order, const nlohmann::json& branch,
                                  const StepActor& actor, std::string_view expectedStatus,
                                  const std::string& reason);
// Store-manager approval ("Pending Store Manager Review" → "Approved by Store
// Manager"): as the area manager's on `approved_qty`; every line also gets
// `sent_qty` equal to its approved quantity.
StepPlan planStoreManagerApproval(const nlohmann::json& order, const StepActor& actor,
                                  std::string_view expectedStatus, const ReviewInput& input,
                                  const MasterItems& items);
StepPlan planStoreManagerRejection(const nlohmann::json& order, const StepActor& actor,
                                   std::string_view expectedStatus, const std::string& reason);

// --- fulfilment and transit ----------------------------------------------------------

// First assignment at "Approved by Store Manager" (→ "Driver Assigned"), or a
// re-assignment at "Driver Assigned", "Preparing" or "Ready for Pickup" (the
// status stays). `driver` is the active `drivers` entry of `postedEmail`, or
// null when there is none: "Select a driver" for no e-mail, "This driver is
// not available." for an unknown or inactive one, "This driver is already
// assigned." for the current driver.
StepPlan planAssignDriver(const nlohmann::json& order, const StepActor& actor,
                          std::string_view expectedStatus, const std::string& postedEmail,
                          const nlohmann::json& driver);
// "Driver Assigned" → "Preparing".
StepPlan planMarkPreparing(const nlohmann::json& order, const StepActor& actor,
                           std::string_view expectedStatus);
// "Preparing" → "Ready for Pickup".
StepPlan planMarkReadyForPickup(const nlohmann::json& order, const StepActor& actor,
                                std::string_view expectedStatus);
// "Ready for Pickup" → "Picked Up by Driver" with the pickup photo (the
// caller has checked that it is one of our uploads); "Pickup photo is
// required" without one.
StepPlan planDriverPickup(const nlohmann::json& order, const StepActor& actor,
                          std::string_view expectedStatus, const std::string& photoUrl);
// "Picked Up by Driver" → "Out for Delivery".
StepPlan planOutForDelivery(const nlohmann::json& order, const StepActor& actor,
                            std::string_view expectedStatus);
// "Picked Up by Driver" or "Out for Delivery" → "Delivered to Branch".
StepPlan planMarkDelivered(const nlohmann::json& order, const StepActor& actor,
                           std::string_view expectedStatus);

// --- receipt ---------------------------------------------------------------------------

// One counted line, by `item_id`. No qty: the stored `received_qty`, else
// effectiveOrderQty.
struct ReceivedLine {
  std::string item_id{};
  std::optional<double> qty{};
};

struct ReceiptInput {
  std::vector<ReceivedLine> lines{};
  std::vector<AddedItem> extra{};  // arrived but not on the order
  std::string photoUrl{};
  std::string note{};
};

// Any of BRANCH_RECEIPT_STATUSES → "Closed" in one write: the counted lines,
// the variance and its snapshot, one "Order Receipt" movement per line
// received above 0 whose master item exists. Refuses a missing photo
// ("Receipt photo is required"), negative counts, a count above 0 on a line
// the warehouse did not send, and extra items that are not active catalogue
// items of the order's source or are already on the order.
StepPlan planBranchReceipt(const nlohmann::json& order, const StepActor& actor,
                           std::string_view expectedStatus, const ReceiptInput& input,
                           const MasterItems& items);

// --- the legacy flow ---------------------------------------------------------------------

enum class LegacyStep { Acknowledge, StartPreparing, MarkReadyForDispatch, Dispatch };

// "Submitted" → "Received by Store Team" → "Preparing"; "Approved" or
// "Partially Approved" → "Ready for Dispatch" → "Dispatched" (which stamps
// `dispatched_by_email` and `dispatched_at`).
StepPlan planLegacyStep(const nlohmann::json& order, const StepActor& actor,
                        std::string_view expectedStatus, LegacyStep step);
// "Dispatched" → "Closed" in one write (events "Received" and "Closed"):
// every line received as sent (`sent_qty`, else `approved_qty`, else 0);
// "Delivery photo is required" without a photo.
StepPlan planLegacyReceipt(const nlohmann::json& order, const StepActor& actor,
                           std::string_view expectedStatus, const std::string& photoUrl,
                           const std::string& note, const MasterItems& items);

// The refusal a step on an order that moved on gets.
std::string orderMovedOnMessage(std::string_view storedStatus);

}  // namespace harvella
