// The transfer actions the transfer screens call: the creation of a transfer
// and each later step as one server-side operation (workflow/step.h) over
// the pure plans of lib/transfers/transfer_steps.h.
//
// Each step reads the stored transfer under lock, compares its status with
// the one the screen showed (`expectedStatus`; empty: not compared), asks the
// step's predicate for the signed-in user on the stored transfer and its
// stored source branch, checks the input against stored data (the source's
// stock, its area managers, the active drivers, our own uploads), and writes
// the record through the guarded transition. The receipt writes its stock
// movements in the same transaction, guarded by the status and by
// `stock_moved_at` still being empty, so stock moves exactly once. After the
// commit: the review's revision diff (linked from its timeline entry), the
// audit line and the notifications; none of them can fail the step.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "lib/people/area_managers.h"
#include "lib/transfers/transfer_steps.h"
#include "workflow/step_context.h"

namespace harvella::api {
class Records;
}

namespace harvella::workflow {

using TransferActionContext = StepContext;

struct TransferActionResult {
  nlohmann::json transfer;
  StepPlan step;
};

TransferActionResult approveTransfer(const TransferActionContext& ctx, const std::string& id,
                                     const std::string& expectedStatus,
                                     const TransferReview& review);
TransferActionResult rejectTransfer(const TransferActionContext& ctx, const std::string& id,
                                    const std::string& expectedStatus, const std::string& reason);
TransferActionResult areaManagerWillDeliver(const TransferActionContext& ctx, const std::string& id,
                                            const std::string& expectedStatus,
                                            const std::string& email);
TransferActionResult driverWillDeliver(const TransferActionContext& ctx, const std::string& id,
                                       const std::string& expectedStatus, const std::string& email);
TransferActionResult startPreparingTransfer(const TransferActionContext& ctx, const std::string& id,
                                            const std::string& expectedStatus);
TransferActionResult markTransferReady(const TransferActionContext& ctx, const std::string& id,
                                       const std::string& expectedStatus);
TransferActionResult confirmTransferPickup(const TransferActionContext& ctx, const std::string& id,
                                           const std::string& expectedStatus,
                                           const std::string& photoUrl, const std::string& notes);
TransferActionResult confirmTransferReceipt(const TransferActionContext& ctx, const std::string& id,
                                            const std::string& expectedStatus,
                                            const std::string& photoUrl);

// --- creation ---------------------------------------------------------------------

struct NewTransferLine {
  std::string item_id{};
  double quantity = 0;  // base units
};

struct NewTransferInput {
  std::string from_branch_id{};
  std::string to_branch_id{};
  std::vector<NewTransferLine> lines{};
  std::string photo_url{};
  std::string notes{};
  std::string exception_id{};  // an approved exception of the user's; empty: none
  std::string form_key{};      // the form's one-time key (empty: none)
};

struct CreatedTransfer {
  nlohmann::json transfer;
  std::optional<nlohmann::json> exceptionUsed;
  std::vector<std::string> areaManagerEmails;
  bool repeated = false;  // a repeat of a post that created `transfer` (nothing written)
};

// Where a user may send from a source: the destination ids reachable without
// an exception, or nullopt for "every active branch but the source".
// A branch user reaches the source's siblings (the server function
// getSiblingBranchesForBranch answers with the same lists).
struct DestinationScope {
  std::optional<std::vector<std::string>> allowed;
  std::vector<std::string> areaManagerEmails;  // of the source
};
DestinationScope destinationScope(const nlohmann::json& user, const nlohmann::json& source,
                                  const SiblingBranches& siblings);

// Reads, inside the caller's transaction, the source's siblings
// (siblingBranchesForBranch) and returns destinationScope for the source.
DestinationScope loadDestinationScope(api::Records& r, const nlohmann::json& user,
                                      const nlohmann::json& source);

// Creates the transfer at "Pending Area Manager Review" in one transaction,
// with the reference from the day's counter, the lines from the source's
// stored stock, and — when it goes to a branch only an approved exception of
// the user's reaches — that exception marked "Used" in the same transaction
// (guarded: it unlocks one transfer only). Refusals write nothing. After the
// commit: the audit line and notifyTransferPendingAreaManager. A repeat of the
// form's key answers with the transfer the first post created
// (workflow/create_once.h).
CreatedTransfer createTransfer(const TransferActionContext& ctx, const NewTransferInput& in);

}  // namespace harvella::workflow
