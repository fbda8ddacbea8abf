// What one step of a workflow decides, as a plain value: the plan every pure
// step function returns (orders, transfers, waste, exception requests) and
// workflow/step.h's performStep writes.
//
// A plan names the step (`key`), the status it was decided on and the one it
// leads to, the fields it writes (`patch`, with the new status and the whole
// timeline), the timeline events it appends, the audit line, the revision
// diff of a review, the stock movements it posts in the same transaction and
// the notices that follow the commit. Pure: building a plan reads and writes
// nothing; the data a rule needs (the branch, the stock on hand, a driver's
// directory entry) is read by the action and passed in.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "lib/audit/audit.h"
#include "lib/stock/stock.h"

namespace harvella {

class Notifier;

// The e-mails of a branch's area managers (read after the commit).
using AreaManagersOf = std::function<std::vector<std::string>(const std::string& branchId)>;

// Who takes the step, and the one time it writes everywhere
// ("YYYY-MM-DDTHH:MM:SS.mmmZ"). `areaManagers` is for the notices; without
// it they reach no area manager.
struct StepActor {
  const nlohmann::json& user;
  std::string now;
  AreaManagersOf areaManagers = nullptr;

  std::string email() const;
  std::vector<std::string> areaManagersOf(const std::string& branchId) const;
};

// The notices of a committed step, about the record as committed.
using StepNotice = std::function<void(const Notifier&, const nlohmann::json& after)>;

struct StepPlan {
  std::string key;         // "mark_preparing", "approve", ...
  std::string fromStatus;  // the stored status it was decided on
  std::string toStatus;    // equal to fromStatus for a driver re-assignment
  // The fields written through the guarded transition: `status`, the whole
  // `status_timeline` (stored events plus `events`) and the step's stamps.
  nlohmann::json patch = nlohmann::json::object();
  // Further conditions of the guarded write besides the status (a transfer
  // receipt: no stock moved yet).
  nlohmann::json guard = nlohmann::json::object();
  nlohmann::json events = nlohmann::json::array();  // the appended timeline events
  size_t firstEventIndex = 0;                       // index of events[0] in the timeline

  // The audit line written after the commit.
  AuditEntry audit;
  // The revision's summary (or "Approved without changes") is added to the
  // audit line's new value.
  bool auditAddsRevisionSummary = false;
  // Reviews: the revision diff recorded after the commit; its id goes on
  // events[0], or on the record (`revision_diff_id`) when the step appends
  // no event.
  std::optional<RevisionInput> revision;

  // Posted in the step's transaction, before the record is written.
  std::vector<stock::StockMovement> movements;
  // Photo addresses the step stores: each must be one of our own uploads.
  std::vector<std::string> photos;

  StepNotice notify = nullptr;
  std::string toast;  // the screen's success message

  // What the screens and notices read back.
  std::string reason;                    // rejections
  std::string revisionSummary;           // reviews
  std::vector<nlohmann::json> affected;  // lines reported unavailable or removed
  std::vector<std::string> notMoved;     // "CODE name" of lines that moved no stock
};

// A plan moving `record` from its stored status to `to`.
StepPlan beginStep(const nlohmann::json& record, std::string key, std::string_view to);

// Appends the events to the record's stored timeline and writes the new
// status and the whole timeline into the patch.
void appendEvents(StepPlan& plan, const nlohmann::json& record, nlohmann::json events);

// The audit line of a record: `id`, `reference_number` and the branch fields
// read with `branchPrefix` ("" for `branch_id`, "from_" for
// `from_branch_id`, ...).
AuditEntry auditEntryOf(const nlohmann::json& record, std::string module, std::string entityName,
                        std::string_view branchPrefix = "");

// The trimmed photo address; "{what} photo is required" (also on the
// `photo_url` field) when it is blank.
std::string requiredPhoto(const std::string& url, const std::string& what);

// The item ids of a record's `lines` (blank ones left out).
std::set<std::string> lineItemIds(const nlohmann::json& record);

// The largest quantity a step takes (base units): anything above is a typing
// slip.
inline constexpr double MAX_STEP_QTY = 1e9;

// A finite quantity within ±MAX_STEP_QTY.
bool saneQuantity(double qty);

}  // namespace harvella
