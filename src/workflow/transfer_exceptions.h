// Transfer exceptions: an area manager asks to send stock from one of their
// branches to a branch outside their area; an operations manager or an
// administrator approves or rejects it once, and an approved exception is
// consumed by the one transfer it unlocks (workflow/transfer_actions.h).
//
// "Submitted" → "Approved" or "Rejected"; "Approved" → "Used". The review is
// a workflow step (workflow/step.h): decided on the stored exception under
// lock, only while "Submitted", through the guarded transition.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "api/record_types.h"

namespace harvella::api {
class Db;
}

namespace harvella::workflow {

// Area managers and administrators.
bool canRequestTransferException(const nlohmann::json& user);

// One page of the exceptions the user may see, newest first: every one for
// the reviewers, an area manager's own otherwise (nobody else sees any: the
// query then matches nothing).
api::ListQuery transferExceptionsQuery(const nlohmann::json& user, int64_t page, int64_t pageSize);

struct TransferExceptionInput {
  std::string from_branch_id{};
  std::string to_branch_id{};
  std::string reason{};
  std::string form_key{};  // the form's one-time key (empty: none)
};

// Files a request: "Select both branches", "Please explain why"; the source
// must be one of the user's branches (any for an administrator) and the
// destination an active branch outside them, not the source. Reference
// TRF-EXC from the day's counter. After the commit: the audit line and
// notifyTransferExceptionSubmitted. A repeat of the form's key answers with
// the exception its first post created (workflow/create_once.h).
nlohmann::json submitTransferException(api::Db& db, const nlohmann::json& user,
                                       const TransferExceptionInput& in);

// Approves or rejects a "Submitted" exception (a rejection needs a reason).
// ForbiddenError for anyone but the reviewers, ConflictError when it was
// decided in the meantime.
nlohmann::json reviewTransferException(api::Db& db, const nlohmann::json& user,
                                       const std::string& id, bool approve,
                                       const std::string& reason);

}  // namespace harvella::workflow
