#include "workflow/waste_actions.h"

#include <optional>
#include <set>

#include "api/db.h"
#include "api/records.h"
#include "base/clock.h"
#include "base/errors.h"
#include "base/refs.h"
#include "base/saudi_time.h"
#include "base/text.h"
#include "lib/audit/audit.h"
#include "lib/items/pack_units.h"
#include "lib/notify/notify.h"
#include "lib/people/area_managers.h"
#include "lib/waste/waste_flow.h"
#include "services/area_manager_lookup.h"
#include "services/audit_log.h"
#include "services/notifier.h"
#include "services/stock_posting.h"
#include "workflow/step.h"

namespace harvella::workflow {

using nlohmann::json;
namespace ws = waste::status;

namespace {

constexpr const char* kAutoApproved = "Auto-approved: submitted by Area Manager";
constexpr const char* kNoChanges = "Approved without changes";

std::string movedOnMessage(const std::string& status) {
  return "This waste report was changed in the meantime: it is now \"" + status +
         "\". Reload the page to see where it stands.";
}

// What a step decided: the fields to write, the timeline entry, and what
// follows the commit.
struct WastePlan {
  json patch = json::object();
  json event = json::object();
  std::string auditAction;
  std::string auditSummary;
  bool summaryWithRevision = false;  // the revision's summary follows auditSummary
  std::optional<RevisionInput> revision;
  std::function<void(const Notifier&, const json& after)> notify;
  std::string toast;
};

struct PlannedWrite {
  StepWrite write;
  WastePlan plan;
};

using DecideFn = std::function<WastePlan(api::Records&, const json& stored, const std::string& at)>;

AuditEntry auditOf(const json& w, const std::string& action, const std::string& summary) {
  AuditEntry e;
  e.module = "Waste";
  e.action = action;
  e.entity_name = "Waste";
  e.entity_id = textField(w, "id");
  e.reference_number = textField(w, "reference_number");
  e.branch_id = textField(w, "branch_id");
  e.branch_name = textField(w, "branch_name");
  e.new_value_summary = summary;
  return e;
}

// Links the revision diff recorded after a review from the review's timeline
// entry, when that entry is still there without one.
void linkRevision(api::Db& db, const std::string& id, size_t index, const json& event,
                  const std::string& diffId) {
  db.transact("waste.link_revision(" + id + ")", [&](api::Records& r) {
    auto w = r.getForUpdate("waste", id);
    if (!w) return;
    json timeline = fieldOf(*w, "status_timeline");
    if (!timeline.is_array() || index >= timeline.size()) return;
    json& e = timeline[index];
    if (textField(e, "status") != textField(event, "status") ||
        textField(e, "at") != textField(event, "at") || isPresent(e, "revision_diff_id"))
      return;
    e["revision_diff_id"] = diffId;
    r.update("waste", id, {{"status_timeline", timeline}});
  });
}

WasteActionResult perform(const WasteActionContext& ctx, const std::string& id,
                          const std::string& expected, const std::string& key,
                          const DecideFn& decide) {
  const std::string at = toIsoUtc(now());
  StepTarget target{.table = "waste",
                    .id = id,
                    .label = "waste." + key + "(" + id + ")",
                    .expectedStatus = expected,
                    .goneMessage = "This waste report no longer exists.",
                    .movedOn = movedOnMessage};
  api::Db& db = ctx.db;
  const json& user = ctx.user;
  auto done = runStep(db, target, [&](api::Records& r, const json& stored, AfterCommit& later) {
    WastePlan plan = decide(r, stored, at);
    json event = plan.event;
    event["status"] = textField(plan.patch, "status");
    event["by_email"] = textField(user, "email");
    json patch = plan.patch;
    patch["status_timeline"] = waste::appendTimeline(stored, event, at);
    const size_t index = patch["status_timeline"].size() - 1;
    const json entry = patch["status_timeline"][index];

    later.add("revisionAndAudit", [&db, &user, stored, plan, index, entry](const json& after) {
      std::string summary = plan.auditSummary;
      if (plan.revision) {
        RevisionInput in = *plan.revision;
        in.record = after;
        const RevisionResult rev = recordRevisionDiff(db, user, in);
        if (rev.id) linkRevision(db, textField(after, "id"), index, entry, *rev.id);
        if (plan.summaryWithRevision)
          summary += rev.summary.empty() ? std::string(kNoChanges) : rev.summary;
      }
      AuditEntry e = auditOf(after, plan.auditAction, summary);
      e.old_value_summary = textField(stored, "status");
      logAudit(db, user, e);
    });
    if (plan.notify)
      later.add("notify",
                [&db, notify = plan.notify](const json& after) { notify(notifierFor(db), after); });
    return PlannedWrite{StepWrite{.patch = std::move(patch)}, std::move(plan)};
  });
  return {std::move(done.after), done.plan.plan.toast};
}

RevisionInput review(const json& stored, const std::string& stage, const std::string& decision,
                     const std::string& reason, std::string_view after) {
  RevisionInput in;
  in.workflow = "waste";
  in.record = stored;
  in.stage = stage;
  in.decision = decision;
  in.decision_reason = reason;
  in.before_status = textField(stored, "status");
  in.after_status = std::string(after);
  return in;
}

// The active directory entry of a driver e-mail, or null.
json activeDriver(api::Records& r, const std::string& email) {
  const std::string typed = trim(email);
  if (typed.empty()) return nullptr;
  const json candidates = json::array({typed, lowerTrimmed(typed)});
  for (auto& row : r.select("drivers", {.where = {{"email", {{"$in", candidates}}}}, .limit = 10}))
    if (fieldOf(row, "active") != json(false)) return row;
  return nullptr;
}

std::string branchOf(const json& w) { return textField(w, "branch_id"); }

json itemIdsOf(const json& lines) {
  std::set<std::string> ids;
  if (lines.is_array())
    for (const auto& l : lines) ids.insert(textField(l, "item_id"));
  ids.erase("");
  json out = json::array();
  for (const auto& id : ids) out.push_back(id);
  return out;
}

}  // namespace

WasteActionResult submitWaste(const WasteActionContext& ctx, const WasteSubmission& in) {
  const json& user = ctx.user;
  const std::string branchId = trim(in.branchId);
  if (branchId.empty()) throw UserError("Select a branch");
  if (!waste::canSubmitWasteFor(user, branchId))
    throw UserError("You cannot report waste for this branch.", 403);

  const TimePoint t = now();
  const std::string at = toIsoUtc(t);
  const bool byAreaManager = waste::isAreaManagerSubmittingForOwnBranch(user, branchId);
  const std::string email = textField(user, "email");

  json created = ctx.db.transact("waste.submit", [&](api::Records& r) {
    auto branch = r.get("branches", branchId);
    if (!branch) throw UserError("This branch no longer exists.", 404);
    json ids = json::array();
    for (const auto& l : in.lines)
      if (!trim(l.itemId).empty()) ids.push_back(trim(l.itemId));
    waste::StockByItem stock;
    if (!ids.empty())
      for (auto& row : r.select(
               "branch_stock",
               {.where = {{"branch_id", branchId}, {"item_id", {{"$in", ids}}}}, .limit = 0})) {
        std::string itemId = textField(row, "item_id");
        stock.emplace(std::move(itemId), std::move(row));
      }
    waste::BuiltWasteLines lines = waste::buildWasteLines(in.lines, stock, ctx.isOwnUpload);
    if (!lines.ok()) throw UserError(lines.error);

    const std::string reference = generateRef(
        "waste", r.nextCounter(std::string(refPrefix("waste")), saudiDateCompact(t)), t);
    json timeline = json::array({{{"status", std::string(ws::kPendingAM)},
                                  {"at", at},
                                  {"by_email", email},
                                  {"by_branch_id", branchId}}});
    json record = {{"reference_number", reference},
                   {"branch_id", branchId},
                   {"branch_name", textField(*branch, "name")},
                   {"waste_date", saudiDateISO(t)},
                   {"status", std::string(byAreaManager ? ws::kApprovedByAM : ws::kPendingAM)},
                   {"lines", std::move(lines.lines)},
                   {"submitted_by_email", email},
                   {"submitted_at", at}};
    if (byAreaManager) {
      record["area_manager_reviewed_by_email"] = email;
      record["area_manager_reviewed_at"] = at;
      record["area_manager_notes"] = kAutoApproved;
      timeline.push_back({{"status", std::string(ws::kApprovedByAM)},
                          {"at", at},
                          {"by_email", email},
                          {"notes", kAutoApproved}});
    }
    record["status_timeline"] = std::move(timeline);
    return r.insert("waste", std::move(record));
  });

  // What follows the commit never undoes the report.
  const size_t n = fieldOf(created, "lines").size();
  try {
    logAudit(
        ctx.db, user,
        auditOf(created, "submit",
                std::to_string(n) +
                    (byAreaManager ? " item(s) — auto-approved (AM submission), awaiting driver"
                                   : " item(s) — awaiting Area Manager review")));
    const Notifier notifier = notifierFor(ctx.db);
    if (byAreaManager)
      notifyWasteApprovedByAreaManager(notifier, created);
    else
      notifyWastePendingAreaManager(notifier, created,
                                    fetchBranchAreaManagerEmails(ctx.db, branchId));
  } catch (const std::exception& e) {
    spdlog::warn("waste.submit effects failed: {}", e.what());
  }
  return {std::move(created), byAreaManager
                                  ? "Waste submitted · ready to assign a driver"
                                  : "Waste submitted · sent to your Area Manager for review"};
}

WasteActionResult approveAsAreaManager(const WasteActionContext& ctx, const std::string& id,
                                       const std::string& expected, const std::string& note) {
  return perform(ctx, id, expected, "area_manager_approve",
                 [&](api::Records&, const json& w, const std::string& at) {
                   if (!waste::canReviewAsAreaManager(ctx.user, w))
                     throw ForbiddenError("You cannot review this waste report.");
                   const std::string trimmed = trim(note);
                   WastePlan p;
                   p.patch = {{"status", std::string(ws::kApprovedByAM)},
                              {"area_manager_reviewed_by_email", textField(ctx.user, "email")},
                              {"area_manager_reviewed_at", at},
                              {"area_manager_notes", trimmed}};
                   if (!trimmed.empty()) p.event["notes"] = trimmed;
                   p.auditAction = "approve";
                   p.auditSummary = "Approved by Area Manager · ";
                   p.summaryWithRevision = true;
                   p.revision =
                       review(w, "area_manager_review", "approved", trimmed, ws::kApprovedByAM);
                   p.notify = [](const Notifier& n, const json& after) {
                     notifyWasteApprovedByAreaManager(n, after);
                   };
                   p.toast = "Approved · branch can now assign a driver";
                   return p;
                 });
}

WasteActionResult rejectAsAreaManager(const WasteActionContext& ctx, const std::string& id,
                                      const std::string& expected, const std::string& reason) {
  return perform(
      ctx, id, expected, "area_manager_reject",
      [&](api::Records&, const json& w, const std::string& at) {
        if (!waste::canReviewAsAreaManager(ctx.user, w))
          throw ForbiddenError("You cannot review this waste report.");
        const std::string why = trim(reason);
        if (why.empty())
          throw UserError("Enter a reason for the rejection.", {{"reason", "Enter a reason"}});
        WastePlan p;
        p.patch = {{"status", std::string(ws::kRejectedByAM)},
                   {"area_manager_reviewed_by_email", textField(ctx.user, "email")},
                   {"area_manager_reviewed_at", at},
                   {"area_manager_rejection_reason", why}};
        p.event["notes"] = why;
        p.auditAction = "reject";
        p.auditSummary = "Rejected by AM: " + why;
        p.revision = review(w, "area_manager_review", "rejected", why, ws::kRejectedByAM);
        p.notify = [why](const Notifier& n, const json& after) {
          notifyWasteRejectedByAreaManager(n, after, why);
        };
        p.toast = "Waste rejected";
        return p;
      });
}

WasteActionResult assignDriver(const WasteActionContext& ctx, const std::string& id,
                               const std::string& expected, const std::string& driverEmail) {
  return perform(ctx, id, expected, "assign_driver",
                 [&](api::Records& r, const json& w, const std::string& at) {
                   if (!waste::canAssignDriver(ctx.user, w))
                     throw ForbiddenError("You cannot assign a driver to this waste report.");
                   if (trim(driverEmail).empty())
                     throw UserError("Select a driver", {{"driver_email", "Select a driver"}});
                   const json driver = activeDriver(r, driverEmail);
                   if (driver.is_null())
                     throw UserError("This driver is not an active driver.",
                                     {{"driver_email", "Choose an active driver"}});
                   const std::string email = textField(driver, "email");
                   WastePlan p;
                   p.patch = {{"status", std::string(ws::kDriverAssigned)},
                              {"assigned_driver_email", email},
                              {"assigned_driver_at", at},
                              {"assigned_by_email", textField(ctx.user, "email")}};
                   p.event["notes"] = "Driver: " + email;
                   p.auditAction = "update";
                   p.auditSummary = "Driver assigned: " + email;
                   api::Db& db = ctx.db;
                   p.notify = [email, &db](const Notifier& n, const json& after) {
                     notifyWasteDriverAssigned(n, after, email,
                                               fetchBranchAreaManagerEmails(db, branchOf(after)));
                   };
                   p.toast = "Driver notified · they will pick up shortly";
                   return p;
                 });
}

WasteActionResult confirmPickup(const WasteActionContext& ctx, const std::string& id,
                                const std::string& expected, const std::string& photoUrl,
                                const std::string& notes) {
  return perform(
      ctx, id, expected, "driver_pickup", [&](api::Records&, const json& w, const std::string& at) {
        if (!waste::canConfirmPickup(ctx.user, w))
          throw ForbiddenError("Only the assigned driver can confirm this pickup.");
        const std::string photo = trim(photoUrl);
        if (photo.empty())
          throw UserError("Pickup photo is required", {{"photo_url", "Pickup photo is required"}});
        if (!ctx.isOwnUpload || !ctx.isOwnUpload(photo))
          throw UserError("Upload the photo here before confirming.",
                          {{"photo_url", "Upload the photo here"}});
        const std::string trimmed = trim(notes);
        WastePlan p;
        p.patch = {{"status", std::string(ws::kPickedUp)},
                   {"driver_pickup_at", at},
                   {"driver_pickup_photo_url", photo},
                   {"driver_pickup_notes", trimmed}};
        if (!trimmed.empty()) p.event["notes"] = trimmed;
        p.auditAction = "update";
        p.auditSummary = "Picked up by driver";
        p.notify = [](const Notifier& n, const json& after) { notifyWastePickedUp(n, after); };
        p.toast = "Pickup confirmed · deliver to Quality next";
        return p;
      });
}

WasteActionResult approveAsQuality(const WasteActionContext& ctx, const std::string& id,
                                   const std::string& expected, const std::string& notes) {
  return perform(
      ctx, id, expected, "quality_approve",
      [&](api::Records& r, const json& w, const std::string& at) {
        if (!waste::canQualityReceive(ctx.user, w))
          throw ForbiddenError("You cannot approve this waste report.");
        const json& lines = fieldOf(w, "lines");
        const json ids = itemIdsOf(lines);
        const std::string branchId = branchOf(w);
        // The branch's balances, locked until the commit: a sale cannot slip
        // in between the check and the deduction.
        std::unordered_map<std::string, double> onHand;
        std::set<std::string> known;
        if (!ids.empty()) {
          for (const auto& row : r.selectForUpdate(
                   "branch_stock",
                   {.where = {{"branch_id", branchId}, {"item_id", {{"$in", ids}}}}, .limit = 0}))
            onHand[textField(row, "item_id")] = numberOr0(fieldOf(row, "current_stock"));
          for (const auto& item :
               r.select("items", {.where = {{"id", {{"$in", ids}}}}, .limit = 0}))
            known.insert(textField(item, "id"));
        }
        std::vector<stock::StockMovement> movements;
        if (lines.is_array())
          for (const auto& l : lines) {
            const std::string itemId = textField(l, "item_id");
            const double qty = numberOr0(fieldOf(l, "quantity"));
            const auto it = onHand.find(itemId);
            const double have = it == onHand.end() ? 0 : it->second;
            if (qty > have + 1e-9)
              throw UserError(textField(l, "name_en") + ": requested " + formatQty(qty) +
                              " but only " + formatQty(have) + " on-hand now");
            if (!known.count(itemId)) continue;  // the item is gone from the master list
            std::string why = textField(l, "reason");
            if (!trim(textField(l, "description")).empty())
              why += ": " + textField(l, "description");
            movements.push_back({.branch_id = branchId,
                                 .branch_name = textField(w, "branch_name"),
                                 .item_id = itemId,
                                 .movement_type = "Waste Approved",
                                 .quantity = qty,
                                 .direction = stock::Direction::Out,
                                 .reference_type = "Waste",
                                 .reference_id = textField(w, "id"),
                                 .reference_number = textField(w, "reference_number"),
                                 .user_email = textField(ctx.user, "email"),
                                 .notes = trim(why)});
          }
        if (!movements.empty()) stock::applyStockMovements(r, movements);
        WastePlan p;
        p.patch = {{"status", std::string(ws::kClosed)},
                   {"approved_by_email", textField(ctx.user, "email")},
                   {"approved_at", at},
                   {"quality_notes", notes}};
        if (!trim(notes).empty()) p.event["notes"] = notes;
        p.auditAction = "approve";
        p.auditSummary = "Approved by Quality · stock deducted · ";
        p.summaryWithRevision = true;
        p.revision = review(w, "quality_review", "approved", notes, ws::kClosed);
        p.notify = [](const Notifier& n, const json& after) { notifyWasteApproved(n, after); };
        p.toast = "Approved · stock deducted";
        return p;
      });
}

WasteActionResult rejectAsQuality(const WasteActionContext& ctx, const std::string& id,
                                  const std::string& expected, const std::string& note) {
  return perform(
      ctx, id, expected, "quality_reject",
      [&](api::Records&, const json& w, const std::string& at) {
        if (!waste::canQualityReject(ctx.user, w))
          throw ForbiddenError("You cannot reject this waste report.");
        const std::string why = trim(note);
        if (why.empty())
          throw UserError("Please add a note explaining the rejection", {{"reason", "Add a note"}});
        WastePlan p;
        p.patch = {{"status", std::string(ws::kRejectedByQuality)},
                   {"approved_by_email", textField(ctx.user, "email")},
                   {"approved_at", at},
                   {"quality_rejection_reason", why},
                   {"quality_notes", "[REJECTED] " + why}};
        p.event["notes"] = why;
        p.auditAction = "reject";
        p.auditSummary = "Rejected by Quality — no stock deducted";
        p.revision = review(w, "quality_review", "rejected", why, ws::kRejectedByQuality);
        p.notify = [why](const Notifier& n, const json& after) {
          notifyWasteRejected(n, after, why);
        };
        p.toast = "Rejected";
        return p;
      });
}

}  // namespace harvella::workflow
