/*
 * Plans each step of a transfer, from the area manager's review to the receipt that moves the
 * stock. Every plan function calls begin, which checks the flow version and the status, then tests
 * the user and the input, fills the patch, and hands its history entries to finish. Refusals are
 * thrown, so a plan is returned only when all checks passed. The plan carries the patch, audit
 * entry, notices, photos and stock movements for its caller to carry out. Each step starts from
 * the status an earlier one left, and the receipt also needs the pickup time.
 */
#include "lib/transfers/transfer_steps.h"

#include <cmath>
#include <set>

#include "base/errors.h"
#include "base/text.h"
#include "lib/audit/revisions.h"
#include "lib/items/pack_units.h"
#include "lib/notify/notify.h"
#include "lib/people/permissions.h"
#include "lib/transfers/transfer_flow.h"

namespace harvella {

using nlohmann::json;
namespace ts = transfer_status;

namespace {

// Reads a number stored either as JSON or as text. Anything else counts as 0, which the callers
// treat as no stock or nothing to move.
double numberOf(const json& record, std::string_view key) {
  if (!record.is_object()) return 0;
  auto it = record.find(key);
  if (it == record.end()) return 0;
  if (it->is_number()) return it->get<double>();
  if (it->is_string()) {
    try {
      size_t used = 0;
      const std::string& s = it->get_ref<const std::string&>();
      double v = std::stod(s, &used);
      // The whole text has to be a number: "12.5" gives 12.5 but "12 kg" gives 0, because
      // std::stod stops after the 12. It also accepts "inf" and "nan", which the finite test turns
      // into 0.
      return used == s.size() && std::isfinite(v) ? v : 0;
    } catch (const std::exception&) {
      // std::stod throws on text without a leading number and on values out of range.
      return 0;
    }
  }
  return 0;
}

// Goes through the stored form so that messages show 3 rather than 3.0.
std::string fmtQty(double v) {
  const json j = transferQtyJson(v);
  return j.dump();
}

// Starts a step: refuses a legacy transfer or one not at one of `from`.
StepPlan begin(const json& transfer, std::string key, std::initializer_list<std::string_view> from,
               std::string_view to) {
  const std::string status = textField(transfer, "status");
  // Tested before the status, so an old row gets this refusal whatever status it holds.
  if (!isV2Transfer(transfer)) throw ForbiddenError("This transfer can no longer be changed here.");
  bool ok = false;
  for (auto s : from) ok = ok || status == s;
  // Someone else may have moved the transfer on since the user loaded it; the message names the
  // status now stored.
  if (!ok) throw ConflictError(transferMovedOnMessage(status));
  StepPlan s = beginStep(transfer, std::move(key), to);
  s.audit = auditEntryOf(transfer, "Transfers", "Transfer", "from_");
  s.audit.old_value_summary = status;
  return s;
}

// Appends the entries and writes the new status.
void finish(StepPlan& s, const json& transfer, std::vector<json> entries) {
  json events = json::array();
  for (auto& e : entries) events.push_back(std::move(e));
  appendEvents(s, transfer, std::move(events));
}

std::string email(const StepActor& a) { return a.email(); }

// The area managers of the source branch, asked for when a notice goes out.
std::function<Emails()> sourceAreaManagers(const StepActor& a, const json& transfer) {
  // Captures the actor and the branch id by value, because the function runs from the plan's
  // notice after the planning call has returned, when references to its arguments could dangle.
  return [a, branch = textField(transfer, "from_branch_id")] { return a.areaManagersOf(branch); };
}

constexpr const char* kTooLarge = ": the quantity is too large.";

}  // namespace

json transferQtyJson(double v) {
  // 9e15 lies just below 2^53, up to which a double holds every whole number exactly, so the cast
  // loses nothing: 5.0 becomes 5 and 2.5 stays a double. The finite test keeps NaN and infinity
  // away from it.
  if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 9e15) return static_cast<int64_t>(v);
  return v;
}

json transferEvent(std::string_view status, const std::string& at, const std::string& by,
                   const std::string& branchId, const std::string& notes) {
  json e = {
      {"status", std::string(status)}, {"at", at}, {"by_email", by}, {"by_branch_id", branchId}};
  if (!notes.empty()) e["notes"] = notes;
  return e;
}

std::string transferMovedOnMessage(std::string_view stored) {
  if (stored.empty()) return "This transfer was changed in the meantime. Reload the page.";
  return "This transfer was changed in the meantime: it is now \"" + std::string(stored) +
         "\". Reload the page to see where it stands.";
}

// Builds the plan for an approval in which the reviewer may change quantities, drop lines or add
// items. `review.lines` is the complete new list, not a set of edits: a stored line missing from
// it counts as removed. All lines are checked before the patch is filled.
StepPlan planTransferApproval(const json& transfer, const json& fromBranch, const StepActor& a,
                              const TransferReview& review, const SourceStock& stock) {
  StepPlan s =
      begin(transfer, "approve", {ts::kPendingAreaManagerReview}, ts::kPendingDeliveryMethod);
  if (!canReviewTransfer(a.user, transfer, fromBranch))
    throw ForbiddenError(
        "Only the source branch's Area Manager or an Admin can review this transfer.");
  if (review.lines.empty()) throw UserError("Add at least one item");

  const json before =
      fieldOf(transfer, "lines").is_array() ? fieldOf(transfer, "lines") : json::array();
  std::map<std::string, json> stored;
  // emplace keeps the first line when an item id is stored twice.
  for (const auto& l : before) stored.emplace(textField(l, "item_id"), l);

  json lines = json::array();
  std::set<std::string> seen;
  for (const auto& r : review.lines) {
    const std::string id = trim(r.item_id);
    // insert reports false for an id already seen, and ids are trimmed first, so "A1" and " A1 "
    // count as one item. Without this, two lines of 6 would each pass the check against a stock of
    // 10 and together ask for 12.
    if (id.empty() || !seen.insert(id).second)
      throw UserError("Each item can be listed only once.");
    auto st = stock.find(id);
    auto old = stored.find(id);
    // A requested item keeps the name and unit stored on its line; the stock row supplies them
    // only for an item the reviewer added. The inner choice makes the result a temporary, whose
    // life the const reference extends to the end of the loop pass.
    const json& snap =
        old != stored.end() ? old->second : (st != stock.end() ? st->second : json());
    const std::string name = textField(snap, "name_en").empty() ? id : textField(snap, "name_en");
    // Applies to requested items too: one that has left the source's stock has to be dropped from
    // the list before the approval goes through.
    if (st == stock.end())
      throw UserError(name + " is not in " + textField(transfer, "from_branch_name") + "'s stock.");
    // The finite test is needed besides the comparison, since NaN <= 0 is false.
    if (!std::isfinite(r.quantity) || r.quantity <= 0)
      throw UserError("Quantity for " + name + " must be greater than zero");
    if (!saneQuantity(r.quantity)) throw UserError(name + kTooLarge);
    // A stock row without a readable number counts as 0, so any quantity is then refused.
    const double available = numberOf(st->second, "current_stock");
    if (r.quantity > available)
      throw UserError(name + ": quantity " + fmtQty(r.quantity) + " exceeds available stock (" +
                      fmtQty(available) + " " + textField(st->second, "unit") + ")");
    // The line is rebuilt from these fields alone; anything else on the stored line is not carried
    // over.
    json line = {{"item_id", id},
                 {"item_code", textField(snap, "item_code")},
                 {"name_en", textField(snap, "name_en")},
                 {"name_ar", textField(snap, "name_ar")},
                 {"unit", textField(snap, "unit")},
                 {"quantity", transferQtyJson(r.quantity)}};
    lines.push_back(std::move(line));
  }

  const std::string note = trim(review.note);
  // Starts from the removals already recorded, so the new ones are added to that history instead
  // of replacing it.
  json removed = fieldOf(transfer, "removed_lines").is_array() ? fieldOf(transfer, "removed_lines")
                                                               : json::array();
  // `seen` now holds every item the reviewer kept or added, so a stored line outside it was
  // dropped.
  for (const auto& l : before) {
    if (seen.count(textField(l, "item_id"))) continue;
    json r = {{"item_id", textField(l, "item_id")},
              {"item_code", textField(l, "item_code")},
              {"name_en", textField(l, "name_en")},
              {"name_ar", textField(l, "name_ar")},
              {"unit", textField(l, "unit")},
              {"requested_qty", transferQtyJson(numberOf(l, "quantity"))},
              {"removed_by_email", email(a)},
              {"removed_at", a.now}};
    // `affected` collects only this review's removals, for the notice and the toast, while
    // `removed` also holds the earlier ones. The copy has to be taken before the move below.
    s.affected.push_back(r);
    removed.push_back(std::move(r));
  }

  const json diffs = diffLines(before, lines, "quantity");
  const json totals = totalsFromLineDiffs(diffs);
  // The count alone would miss a changed quantity, or one item swapped for another, so the
  // differences are searched as well.
  bool changed = lines.size() != before.size();
  for (const auto& d : diffs) changed = changed || textField(d, "change_type") != "unchanged";
  // Can be tested only here, once the comparison has shown whether a note is needed. An unchanged
  // approval needs none.
  if (changed && note.empty())
    throw UserError("Add a note explaining the changes.", {{"note", "Required when items change"}});
  const std::string decision = changed ? "approved_with_changes" : "approved";
  const std::string summary = summaryText(totals, json::array(), decision);

  RevisionInput rev;
  rev.workflow = "transfer";
  rev.record = transfer;
  rev.stage = "area_manager_review";
  rev.decision = decision;
  rev.decision_reason = note;
  rev.before_status = s.fromStatus;
  rev.after_status = s.toStatus;
  rev.line_diffs = diffs;
  s.revision = std::move(rev);

  const std::string from = textField(transfer, "from_branch_id");
  // Moving the lists empties the local variables, so the comparison and the count above have to
  // come first.
  s.patch["lines"] = std::move(lines);
  s.patch["removed_lines"] = std::move(removed);
  s.patch["area_manager_reviewed_by_email"] = email(a);
  s.patch["area_manager_reviewed_at"] = a.now;
  // Without a note both note fields stay as they were. With one, it is kept on its own and also
  // added to the general notes after a blank line: "Urgent" becomes "Urgent", then "[Area Manager]
  // Fewer boxes".
  if (!note.empty()) {
    s.patch["area_manager_notes"] = note;
    const std::string notes = textField(transfer, "notes");
    s.patch["notes"] = (notes.empty() ? "" : notes + "\n\n") + "[Area Manager] " + note;
  }
  // Two entries for one step: the history shows the approval, though the transfer goes straight on
  // to "Pending Delivery Method".
  finish(s, transfer,
         {transferEvent(ts::kApprovedByAreaManager, a.now, email(a), from,
                        note.empty() ? summary : summary + ". " + note),
          transferEvent(ts::kPendingDeliveryMethod, a.now, email(a), from)});
  s.audit.action = "approve";
  s.audit.new_value_summary = "AM approved → Pending Delivery Method · " + summary;
  // The removed lines are copied into the notice, since the local plan is gone when it runs. This
  // has to follow the loop that fills `affected`. The area managers are looked up only when the
  // notice is sent.
  s.notify = [removed = json(s.affected), ams = sourceAreaManagers(a, transfer)](
                 const Notifier& n, const json& after) {
    notifyTransferApprovedAwaitingDelivery(n, after, ams());
    if (!removed.empty()) notifyTransferItemsRemoved(n, after, removed);
  };
  const size_t n = s.affected.size();
  s.toast = n ? "Approved — " + std::to_string(n) + " item(s) removed, choose delivery method"
              : "Approved — choose delivery method";
  return s;
}

// Builds the plan for a refusal, open to the same reviewers as the approval. Only the blank test
// trims the reason; the text is stored and sent as typed.
StepPlan planTransferRejection(const json& transfer, const json& fromBranch, const StepActor& a,
                               const std::string& reason) {
  StepPlan s =
      begin(transfer, "reject", {ts::kPendingAreaManagerReview}, ts::kRejectedByAreaManager);
  if (!canReviewTransfer(a.user, transfer, fromBranch))
    throw ForbiddenError(
        "Only the source branch's Area Manager or an Admin can review this transfer.");
  if (trim(reason).empty())
    throw UserError("Reason is required", {{"reason", "Reason is required"}});
  s.reason = reason;
  s.patch["area_manager_reviewed_by_email"] = email(a);
  s.patch["area_manager_reviewed_at"] = a.now;
  s.patch["area_manager_rejection_reason"] = reason;
  finish(s, transfer,
         {transferEvent(ts::kRejectedByAreaManager, a.now, email(a),
                        textField(transfer, "from_branch_id"), reason)});
  s.audit.action = "reject";
  s.audit.new_value_summary = "AM rejected: " + reason;
  s.notify = [reason](const Notifier& n, const json& after) {
    notifyTransferRejectedByAreaManager(n, after, reason);
  };
  s.toast = "Rejected";
  return s;
}

StepPlan planAreaManagerDelivers(const json& transfer, const json& fromBranch, const StepActor& a,
                                 const std::string& chosen,
                                 const std::vector<std::string>& candidates) {
  // "Approved by Area Manager" is accepted besides the status an approval plans here, matching the
  // two that canSelectDeliveryMethod allows.
  StepPlan s =
      begin(transfer, "assign_area_manager",
            {ts::kPendingDeliveryMethod, ts::kApprovedByAreaManager}, ts::kAreaManagerAssigned);
  if (!canSelectDeliveryMethod(a.user, transfer, fromBranch))
    throw ForbiddenError(
        "Only the source branch's Area Manager, an Operations Manager or an Admin can choose the "
        "delivery method.");
  const std::string picked = lowerTrimmed(chosen);
  if (picked.empty()) throw UserError("Choose the Area Manager who will deliver.");
  // An area manager may name themselves without being in `candidates`; by now
  // canSelectDeliveryMethod has passed them for this branch. Any other choice has to be in the
  // list, also when an administrator makes it.
  bool ok = isAreaManager(a.user) && sameEmail(picked, email(a));
  for (const auto& c : candidates) ok = ok || sameEmail(c, picked);
  if (!ok)
    throw UserError("This Area Manager does not manage " + textField(transfer, "from_branch_name") +
                    ".");
  s.patch["delivery_method"] = std::string(delivery_method::kAreaManager);
  s.patch["delivery_method_selected_by_email"] = email(a);
  s.patch["delivery_method_selected_at"] = a.now;
  // Stored trimmed and in lower case, whatever form was typed.
  s.patch["assigned_area_manager_email"] = picked;
  finish(s, transfer,
         {transferEvent(ts::kAreaManagerAssigned, a.now, email(a),
                        textField(transfer, "from_branch_id"), "AM " + picked + " will deliver")});
  s.audit.action = "assign";
  s.audit.new_value_summary = "Delivery method = Area Manager (" + picked + ")";
  s.notify = [picked](const Notifier& n, const json& after) {
    notifyTransferAreaManagerAssigned(n, after, picked);
  };
  s.toast = "Area Manager assigned to deliver";
  return s;
}

StepPlan planDriverDelivers(const json& transfer, const json& fromBranch, const StepActor& a,
                            const std::string& chosen, const json& driver) {
  StepPlan s = begin(transfer, "assign_driver",
                     {ts::kPendingDeliveryMethod, ts::kApprovedByAreaManager}, ts::kDriverAssigned);
  if (!canSelectDeliveryMethod(a.user, transfer, fromBranch))
    throw ForbiddenError(
        "Only the source branch's Area Manager, an Operations Manager or an Admin can choose the "
        "delivery method.");
  // `chosen` shows only that something was picked. The address that is stored comes from the
  // `driver` record, so the caller has to look that up for the same choice.
  if (trim(chosen).empty()) throw UserError("Select a driver");
  if (!driver.is_object()) throw UserError("This driver is not available.");
  const std::string picked = lowerTrimmed(textField(driver, "email"));
  s.patch["delivery_method"] = std::string(delivery_method::kDriver);
  s.patch["delivery_method_selected_by_email"] = email(a);
  s.patch["delivery_method_selected_at"] = a.now;
  s.patch["assigned_driver_email"] = picked;
  s.patch["assigned_driver_at"] = a.now;
  s.patch["assigned_driver_by_email"] = email(a);
  finish(s, transfer,
         {transferEvent(ts::kDriverAssigned, a.now, email(a), textField(transfer, "from_branch_id"),
                        "Driver " + picked + " assigned")});
  s.audit.action = "assign_driver";
  s.audit.new_value_summary = "Driver assigned: " + picked;
  // Captures the address by value, as the notice outlives this call; the area managers are again
  // looked up only when it runs.
  s.notify = [picked, ams = sourceAreaManagers(a, transfer)](const Notifier& n, const json& after) {
    notifyTransferDriverAssigned(n, after, picked, ams());
  };
  s.toast = "Driver assigned · heads-up sent";
  return s;
}

StepPlan planStartPreparing(const json& transfer, const json& fromBranch, const StepActor& a) {
  // An initializer list cannot be made from the array, so its two entries are named one by one. A
  // status added to PREPARING_GATE has to be added here as well.
  StepPlan s = begin(transfer, "preparing", {PREPARING_GATE[0], PREPARING_GATE[1]}, ts::kPreparing);
  // canRunSourceBranchActions leaves the status to its callers; begin has checked it above.
  if (!canRunSourceBranchActions(a.user, transfer, fromBranch))
    throw ForbiddenError("Only the source branch can prepare this transfer.");
  s.patch["preparing_started_at"] = a.now;
  s.patch["preparing_started_by_email"] = email(a);
  finish(s, transfer,
         {transferEvent(ts::kPreparing, a.now, email(a), textField(transfer, "from_branch_id"))});
  s.audit.action = "preparing";
  s.audit.new_value_summary = "Started preparing the load";
  s.notify = [](const Notifier& n, const json& after) { notifyTransferPreparing(n, after); };
  s.toast = "Preparing — carrier notified";
  return s;
}

StepPlan planMarkReady(const json& transfer, const json& fromBranch, const StepActor& a) {
  // Preparation has to have been started: the carrier statuses do not lead here directly.
  StepPlan s = begin(transfer, "ready_for_pickup", {ts::kPreparing}, ts::kReadyForPickup);
  if (!canRunSourceBranchActions(a.user, transfer, fromBranch))
    throw ForbiddenError("Only the source branch can mark this transfer ready.");
  s.patch["ready_for_pickup_at"] = a.now;
  s.patch["ready_for_pickup_by_email"] = email(a);
  finish(
      s, transfer,
      {transferEvent(ts::kReadyForPickup, a.now, email(a), textField(transfer, "from_branch_id"))});
  s.audit.action = "ready_for_pickup";
  s.audit.new_value_summary = "Marked ready for pickup";
  s.notify = [](const Notifier& n, const json& after) { notifyTransferReadyForPickup(n, after); };
  s.toast = "Ready for pickup — urgent alert sent";
  return s;
}

StepPlan planConfirmPickup(const json& transfer, const StepActor& a, const std::string& photoUrl,
                           const std::string& notes) {
  // Goes straight from "Ready for Pickup" to "In Transit". "Picked Up" appears only as a history
  // entry, though the receipt accepts it as a status too.
  StepPlan s = begin(transfer, "pickup", {ts::kReadyForPickup}, ts::kInTransit);
  if (!canConfirmPickup(a.user, transfer))
    throw ForbiddenError("Only the assigned carrier can confirm this pickup.");
  const std::string photo = requiredPhoto(photoUrl, "Pickup");
  const std::string note = trim(notes);
  // The receipt depends on this field: canConfirmReceipt and planConfirmReceipt both refuse a
  // transfer without it.
  s.patch["sender_pickup_at"] = a.now;
  s.patch["sender_pickup_photo_url"] = photo;
  if (!note.empty()) s.patch["sender_pickup_notes"] = note;
  s.patch["picked_up_by_email"] = email(a);
  s.patch["picked_up_at"] = a.now;
  s.patch["in_transit_at"] = a.now;
  const std::string from = textField(transfer, "from_branch_id");
  // Both entries carry the same time, so their order in the list is what shows the pickup before
  // the transit.
  finish(s, transfer,
         {transferEvent(ts::kPickedUp, a.now, email(a), from, note),
          transferEvent(ts::kInTransit, a.now, email(a), from)});
  s.audit.action = "pickup";
  s.audit.new_value_summary = "Picked up · in transit to " + textField(transfer, "to_branch_name");
  s.photos = {photo};
  s.notify = [](const Notifier& n, const json& after) {
    notifyTransferPickedUp(n, after);
    notifyTransferDelivered(n, after);
  };
  s.toast = "Pickup confirmed — destination branch notified";
  return s;
}

// Builds the plan that closes a transfer and moves its stock, as one outgoing and one incoming
// movement per line. `items` holds the items that can be moved, keyed by id; a line whose item is
// missing from it is still received but reported as not moved.
StepPlan planConfirmReceipt(const json& transfer, const StepActor& a, const std::string& photoUrl,
                            const std::map<std::string, json>& items) {
  // Comes before begin, so a repeated receipt is told that the stock has moved and not just that
  // the status is now "Closed".
  if (stockMovedAlready(transfer)) throw ConflictError(kStockMovedAlready);
  StepPlan s = begin(transfer, "receive", {ts::kInTransit, ts::kPickedUp}, ts::kClosed);
  // Comes before the permission test, which also fails without a pickup time and would blame the
  // user's rights instead.
  if (textField(transfer, "sender_pickup_at").empty()) throw ConflictError(kPickupMissing);
  if (!canConfirmReceipt(a.user, transfer))
    throw ForbiddenError("Only the destination branch can confirm this receipt.");
  const std::string photo = requiredPhoto(photoUrl, "Receipt");

  const std::string id = textField(transfer, "id"), ref = textField(transfer, "reference_number");
  json lines = json::array();
  const json& stored = fieldOf(transfer, "lines");
  // Each line is a copy, so the stored transfer stays unchanged while the received quantity is
  // added.
  for (json line : stored.is_array() ? stored : json::array()) {
    const double qty = numberOf(line, "quantity");
    // One line with such a quantity stops the whole receipt, as no plan is returned and so nothing
    // is moved for the other lines.
    if (!saneQuantity(qty)) throw UserError(textField(line, "name_en") + kTooLarge);
    // Set from the quantity sent: this step takes no separate count from the receiver.
    line["received_quantity"] = transferQtyJson(qty);
    const std::string itemId = textField(line, "item_id");
    // A quantity that is zero or unreadable moves nothing and is not listed as unmoved either; the
    // line itself is still kept.
    if (qty > 0) {
      if (items.count(itemId)) {
        stock::StockMovement out{.branch_id = textField(transfer, "from_branch_id"),
                                 .branch_name = textField(transfer, "from_branch_name"),
                                 .item_id = itemId,
                                 .movement_type = "Transfer Out",
                                 .quantity = qty,
                                 .direction = stock::Direction::Out,
                                 .reference_type = "Transfer",
                                 .reference_id = id,
                                 .reference_number = ref,
                                 .user_email = email(a),
                                 .notes = ""};
        // Copying the outgoing movement keeps item, quantity and reference the same on both sides:
        // 4 units leave the source and 4 enter the destination. The copy has to be taken before
        // `out` is moved from.
        stock::StockMovement in = out;
        in.branch_id = textField(transfer, "to_branch_id");
        in.branch_name = textField(transfer, "to_branch_name");
        // Type and direction change together, since checkMovement refuses a type paired with the
        // other direction.
        in.movement_type = "Transfer In";
        in.direction = stock::Direction::In;
        s.movements.push_back(std::move(out));
        s.movements.push_back(std::move(in));
      } else {
        const std::string code = textField(line, "item_code");
        // Trimming removes the leading space left when the line has no item code.
        s.notMoved.push_back(trim(code + " " + textField(line, "name_en")));
      }
    }
    lines.push_back(std::move(line));
  }
  s.patch["lines"] = std::move(lines);
  s.patch["receiver_photo_url"] = photo;
  s.patch["received_by_email"] = email(a);
  s.patch["received_at"] = a.now;
  s.patch["delivered_to_branch_at"] = a.now;
  // Marks the transfer as moved, which is what stockMovedAlready looks for at the top of this
  // function.
  s.patch["stock_moved_at"] = a.now;
  std::string closing = "Stock moved";
  // The unmoved items go into the closing entry, the audit summary and the toast, as in "Stock
  // moved; not moved (item no longer in the catalogue): A1 Rice, B2 Oil".
  if (!s.notMoved.empty()) {
    std::string list;
    for (const auto& n : s.notMoved) list += (list.empty() ? "" : ", ") + n;
    closing += "; not moved (item no longer in the catalogue): " + list;
  }
  const std::string to = textField(transfer, "to_branch_id");
  finish(s, transfer,
         {transferEvent(ts::kReceivedByDestination, a.now, email(a), to),
          transferEvent(ts::kClosed, a.now, email(a), to, closing)});
  s.audit.action = "receive";
  // Files the audit entry under the destination, where the receipt takes place, in place of the
  // branch begin set up.
  s.audit.branch_id = to;
  s.audit.branch_name = textField(transfer, "to_branch_name");
  s.photos = {photo};
  // Once only: the closing write also requires that no receipt marked it.
  s.guard = {{"stock_moved_at", nullptr}};
  s.notify = [](const Notifier& n, const json& after) { notifyTransferReceived(n, after); };
  s.audit.new_value_summary =
      s.notMoved.empty() ? "Received & stock moved" : "Received & stock moved · " + closing;
  s.toast = s.notMoved.empty() ? "Transfer received and stock updated"
                               : "Transfer received and stock updated — " + closing;
  return s;
}

}  // namespace harvella
