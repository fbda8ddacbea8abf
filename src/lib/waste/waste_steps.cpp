/*
 * Turns a request to move a waste report on into a StepPlan, a value that says what to write and
 * whom to tell, without writing anything itself. The plan functions share one path: test the
 * user's right with a predicate from waste_flow.h, check the input, call `begin` for the status,
 * timeline entry and audit base, then add the step's own stamps, summary and notice. Review steps
 * also attach a revision through `review`, and Quality's approval adds the stock movements. A
 * refusal is thrown, so a caller never gets a half-built plan.
 */
#include "lib/waste/waste_steps.h"

#include "base/errors.h"
#include "base/text.h"
#include "lib/items/pack_units.h"
#include "lib/notify/notify.h"
#include "lib/waste/waste_flow.h"

namespace harvella::waste {

using nlohmann::json;
namespace ws = status;

namespace {

// A step to `to` with its one timeline entry (`notes` left out when empty).
StepPlan begin(const json& w, const StepActor& a, std::string key, std::string_view to,
               const std::string& notes) {
  // beginStep has to come first: appendEvents copies `toStatus` into the patch, and the audit line
  // takes `fromStatus` as its old value.
  StepPlan s = beginStep(w, std::move(key), to);
  json e = {{"status", std::string(to)}, {"at", a.now}, {"by_email", a.email()}};
  // Trimming here only decides whether there is a note; the text goes in as passed, so a caller
  // that wants it trimmed does that first.
  if (!trim(notes).empty()) e["notes"] = notes;
  // The entry is wrapped in an array because appendEvents loops over what it gets; a bare object
  // would be appended value by value.
  appendEvents(s, w, json::array({std::move(e)}));
  s.audit = auditEntryOf(w, "Waste", "Waste");
  s.audit.old_value_summary = s.fromStatus;
  return s;
}

RevisionInput review(const json& w, const std::string& stage, const std::string& decision,
                     const std::string& reason, std::string_view after) {
  RevisionInput in;
  in.workflow = "waste";
  in.record = w;
  in.stage = stage;
  in.decision = decision;
  in.decision_reason = reason;
  in.before_status = textField(w, "status");
  in.after_status = std::string(after);
  return in;
}

}  // namespace

StepPlan planAreaManagerApproval(const json& w, const StepActor& a, const std::string& note) {
  if (!canReviewAsAreaManager(a.user, w))
    throw ForbiddenError("You cannot review this waste report.");
  const std::string trimmed = trim(note);
  StepPlan s = begin(w, a, "area_manager_approve", ws::kApprovedByAM, trimmed);
  // update merges the stamps into a patch that already holds `status` and `status_timeline` from
  // `begin`; assigning a new object would lose both.
  s.patch.update({{"area_manager_reviewed_by_email", a.email()},
                  {"area_manager_reviewed_at", a.now},
                  {"area_manager_notes", trimmed}});
  s.audit.action = "approve";
  // The text ends in a separator because the revision summary is added behind it, for example
  // "Approved by Area Manager · Approved without changes".
  s.audit.new_value_summary = "Approved by Area Manager · ";
  s.auditAddsRevisionSummary = true;
  s.revision = review(w, "area_manager_review", "approved", trimmed, ws::kApprovedByAM);
  s.notify = [](const Notifier& n, const json& after) {
    notifyWasteApprovedByAreaManager(n, after);
  };
  s.toast = "Approved · branch can now assign a driver";
  return s;
}

StepPlan planAreaManagerRejection(const json& w, const StepActor& a, const std::string& reason) {
  if (!canReviewAsAreaManager(a.user, w))
    throw ForbiddenError("You cannot review this waste report.");
  const std::string why = trim(reason);
  if (why.empty())
    throw UserError("Enter a reason for the rejection.", {{"reason", "Enter a reason"}});
  StepPlan s = begin(w, a, "area_manager_reject", ws::kRejectedByAM, why);
  s.patch.update({{"area_manager_reviewed_by_email", a.email()},
                  {"area_manager_reviewed_at", a.now},
                  {"area_manager_rejection_reason", why}});
  s.audit.action = "reject";
  s.audit.new_value_summary = "Rejected by AM: " + why;
  s.revision = review(w, "area_manager_review", "rejected", why, ws::kRejectedByAM);
  s.reason = why;
  s.notify = [why](const Notifier& n, const json& after) {
    notifyWasteRejectedByAreaManager(n, after, why);
  };
  s.toast = "Waste rejected";
  return s;
}

// `postedEmail` is only tested for blank; the address written comes from the directory entry, so
// the plan holds the stored spelling.
StepPlan planAssignDriver(const json& w, const StepActor& a, const std::string& postedEmail,
                          const json& driver) {
  if (!canAssignDriver(a.user, w))
    throw ForbiddenError("You cannot assign a driver to this waste report.");
  if (trim(postedEmail).empty())
    throw UserError("Select a driver", {{"driver_email", "Select a driver"}});
  // An entry without an `active` field passes; an explicit false, or no entry at all, is refused.
  if (!driver.is_object() || fieldOf(driver, "active") == json(false))
    throw UserError("This driver is not an active driver.",
                    {{"driver_email", "Choose an active driver"}});
  const std::string email = textField(driver, "email");
  StepPlan s = begin(w, a, "assign_driver", ws::kDriverAssigned, "Driver: " + email);
  s.patch.update({{"assigned_driver_email", email},
                  {"assigned_driver_at", a.now},
                  {"assigned_by_email", a.email()}});
  s.audit.action = "update";
  s.audit.new_value_summary = "Driver assigned: " + email;
  // The area managers are looked up when the notice runs, not while planning. The copied actor
  // still refers to the caller's `user`, but areaManagersOf uses just the copied callback.
  s.notify = [email, a, branch = textField(w, "branch_id")](const Notifier& n, const json& after) {
    notifyWasteDriverAssigned(n, after, email, a.areaManagersOf(branch));
  };
  s.toast = "Driver notified · they will pick up shortly";
  return s;
}

StepPlan planConfirmPickup(const json& w, const StepActor& a, const std::string& photoUrl,
                           const std::string& notes) {
  if (!canConfirmPickup(a.user, w))
    throw ForbiddenError("Only the assigned driver can confirm this pickup.");
  const std::string photo = requiredPhoto(photoUrl, "Pickup");
  const std::string trimmed = trim(notes);
  StepPlan s = begin(w, a, "driver_pickup", ws::kPickedUp, trimmed);
  s.patch.update({{"driver_pickup_at", a.now},
                  {"driver_pickup_photo_url", photo},
                  {"driver_pickup_notes", trimmed}});
  // The same trimmed address goes into the patch and into `photos`, so the address checked as an
  // upload is the one stored.
  s.photos = {photo};
  s.audit.action = "update";
  s.audit.new_value_summary = "Picked up by driver";
  s.notify = [](const Notifier& n, const json& after) { notifyWastePickedUp(n, after); };
  s.toast = "Pickup confirmed · deliver to Quality next";
  return s;
}

// Checks and movements are made in one pass over the lines. A throw at the third line discards the
// movements gathered for the first two along with the plan, so no partial deduction can come out
// of it.
StepPlan planQualityApproval(const json& w, const StepActor& a, const std::string& notes,
                             const OnHand& onHand, const std::set<std::string>& knownItems) {
  if (!canQualityReceive(a.user, w)) throw ForbiddenError("You cannot approve this waste report.");
  StepPlan s = begin(w, a, "quality_approve", ws::kClosed, notes);
  const json& lines = fieldOf(w, "lines");
  for (const auto& l : lines.is_array() ? lines : json::array()) {
    const std::string itemId = textField(l, "item_id");
    const double qty = numberOr0(fieldOf(l, "quantity"));
    if (!saneQuantity(qty))
      throw UserError(textField(l, "name_en") + ": the quantity is too large.");
    const auto it = onHand.find(itemId);
    const double have = it == onHand.end() ? 0 : it->second;
    // The margin of 1e-9 absorbs floating-point rounding: 0.30000000000000004 passes against 0.3
    // on hand, while 0.31 is refused. An item without a balance counts as 0.
    if (qty > have + 1e-9)
      throw UserError(textField(l, "name_en") + ": requested " + formatQty(qty) + " but only " +
                      formatQty(have) + " on-hand now");
    // This comes after the stock check, so a line whose item is gone can still refuse the
    // approval; once past the check it just posts no movement.
    if (!knownItems.count(itemId)) continue;  // the item is gone from the master list
    std::string why = textField(l, "reason");
    if (!trim(textField(l, "description")).empty()) why += ": " + textField(l, "description");
    s.movements.push_back({.branch_id = textField(w, "branch_id"),
                           .branch_name = textField(w, "branch_name"),
                           .item_id = itemId,
                           .movement_type = "Waste Approved",
                           .quantity = qty,
                           .direction = stock::Direction::Out,
                           .reference_type = "Waste",
                           .reference_id = textField(w, "id"),
                           .reference_number = textField(w, "reference_number"),
                           .user_email = a.email(),
                           .notes = trim(why)});
  }
  s.patch.update(
      {{"approved_by_email", a.email()}, {"approved_at", a.now}, {"quality_notes", notes}});
  s.audit.action = "approve";
  s.audit.new_value_summary = "Approved by Quality · stock deducted · ";
  s.auditAddsRevisionSummary = true;
  s.revision = review(w, "quality_review", "approved", notes, ws::kClosed);
  s.notify = [](const Notifier& n, const json& after) { notifyWasteApproved(n, after); };
  s.toast = "Approved · stock deducted";
  return s;
}

StepPlan planQualityRejection(const json& w, const StepActor& a, const std::string& note) {
  if (!canQualityReject(a.user, w)) throw ForbiddenError("You cannot reject this waste report.");
  const std::string why = trim(note);
  if (why.empty())
    throw UserError("Please add a note explaining the rejection", {{"reason", "Add a note"}});
  StepPlan s = begin(w, a, "quality_reject", ws::kRejectedByQuality, why);
  // A rejection also fills `approved_by_email` and `approved_at`, so those fields alone do not
  // mean approval. wasteTimeline tells the two apart by the status or the "[REJECTED]" prefix, so
  // changing the prefix here means changing it there.
  s.patch.update({{"approved_by_email", a.email()},
                  {"approved_at", a.now},
                  {"quality_rejection_reason", why},
                  {"quality_notes", "[REJECTED] " + why}});
  s.audit.action = "reject";
  s.audit.new_value_summary = "Rejected by Quality — no stock deducted";
  s.revision = review(w, "quality_review", "rejected", why, ws::kRejectedByQuality);
  s.reason = why;
  s.notify = [why](const Notifier& n, const json& after) { notifyWasteRejected(n, after, why); };
  s.toast = "Rejected";
  return s;
}

}  // namespace harvella::waste
