/*
 * Works out each order step as a StepPlan, holding the patch, the audit line, any stock movements
 * and the notices, and leaves the saving to the caller. Each public plan function runs checkStep
 * on the stored order, then checks its own input, and only then builds the plan through begin, so
 * a refusal throws before a plan exists. Both reviews go through planReview and both rejections
 * through planRejection, told apart by a ReviewStage or a flag. Notices are lambdas meant to run
 * later on the order as it then stands, so they capture what they need by value.
 */
#include "lib/orders/order_flow_steps.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <map>
#include <set>

#include "base/errors.h"
#include "base/text.h"
#include "lib/audit/revisions.h"
#include "lib/notify/notify.h"
#include "lib/orders/order_flow.h"
#include "lib/orders/order_lines.h"
#include "lib/orders/order_variance.h"

namespace harvella {

using nlohmann::json;
namespace st = order_status;

namespace {

constexpr const char* kNotYours = "This step is not yours to take on this order.";
constexpr const char* kOtherFlow = "This step does not apply to this order's workflow.";
// Thrown when a posted line names an item id that the stored order does not have.
constexpr const char* kStaleLines =
    "An item of this form is no longer on the order. Reload the page and try again.";

std::string statusOf(const json& order) { return textField(order, "status"); }

// The refusals every step makes before it looks at its input.
void checkStep(const json& order, std::string_view expected, bool v2,
               std::initializer_list<std::string_view> from, bool allowed) {
  const std::string status = statusOf(order);
  // Comes first so that someone with an outdated page is told to reload. The predicates behind
  // `allowed` test the status too, so they are false once the order has moved on, and checking
  // them earlier would report a missing right instead. An empty `expected` skips this comparison,
  // but the `from` list below still applies.
  if (!expected.empty() && expected != status) throw ConflictError(orderMovedOnMessage(status));
  if (isV2(order) != v2) throw ForbiddenError(kOtherFlow);
  if (std::find(from.begin(), from.end(), status) == from.end())
    throw ConflictError(orderMovedOnMessage(status));
  // The caller has already worked out `allowed`. By now the flow and the status are known to fit,
  // so a false value here comes down to the user's role, branch or driver assignment.
  if (!allowed) throw ForbiddenError(kNotYours);
}

std::string actorEmail(const StepActor& a) { return a.email(); }

json event(const json& order, const StepActor& a, std::string_view status,
           const std::string& notes = {}) {
  json e = {{"status", status},
            {"at", a.now},
            {"by_email", actorEmail(a)},
            {"by_branch_id", textField(order, "branch_id")}};
  // The `notes` key is left out when there is no text, so callers can pass an empty note without
  // storing one.
  if (!notes.empty()) e["notes"] = notes;
  return e;
}

// A step moving to `to` with the given events appended to the timeline.
StepPlan begin(const json& order, std::string key, std::string_view to, json events) {
  // Sets up what the steps have in common. The audit action "update" and the plain status
  // summaries are defaults, which a step such as a review, a pickup or a receipt overwrites
  // afterwards.
  StepPlan s = beginStep(order, std::move(key), to);
  appendEvents(s, order, std::move(events));
  s.audit = auditEntryOf(order, "Orders", "Order");
  s.audit.action = "update";
  s.audit.old_value_summary = s.fromStatus;
  s.audit.new_value_summary = s.toStatus;
  return s;
}

// The area managers of the order's branch, asked for when a notice goes out.
std::function<Emails()> areaManagersOf(const StepActor& a, const json& order) {
  // Copies the actor and the branch id, because the returned function can run after `order` is
  // gone. The look-up itself waits until a notice calls it, so planning a step does not need the
  // area managers.
  return [a, branch = textField(order, "branch_id")] { return a.areaManagersOf(branch); };
}

json linesJson(const std::vector<json>& lines) {
  json out = json::array();
  for (const auto& l : lines) out.push_back(l);
  return out;
}

json linesOf(const json& order) {
  const json& lines = fieldOf(order, "lines");
  // Returns a copy, which callers may change freely, and an empty array when the order has no
  // usable lines, so loops need no extra test.
  return lines.is_array() ? lines : json::array();
}

std::string lineName(const json& line) {
  std::string name = textField(line, "name_en");
  return name.empty() ? textField(line, "item_code") : name;
}

}  // namespace

json projectLinePack(json line, const MasterItems& items) {
  auto it = items.find(textField(line, "item_id"));
  // An item that has left the catalogue, or is not packed there, leaves the line as stored,
  // including any pack fields it already has.
  if (it == items.end() || !isPacked(it->second)) return line;
  const json& master = it->second;
  line["is_packed"] = true;
  for (const char* key : {"pack_unit", "pack_unit_ar"}) {
    // A blank catalogue value does not wipe the line's own unit name; the pieces per pack below
    // are likewise replaced only by a number above 0.
    const std::string v = trimmedField(master, key);
    if (!v.empty()) line[key] = v;
  }
  if (numberOr0(fieldOf(master, "pieces_per_pack")) > 0)
    line["pieces_per_pack"] = numberOr0(fieldOf(master, "pieces_per_pack"));
  return line;
}

double reviewStartingQty(const json& line, bool storeManager) {
  // The store manager starts from the latest approved figure, while the area manager stage ignores
  // `approved_qty`. With 10 requested and 6 from the area manager both start at 6; with no area
  // manager figure both start at 10, unless an approved quantity is already set.
  if (storeManager) return effectiveOrderQty(line);
  if (hasLineQty(line, "area_manager_qty")) return numberOr0(fieldOf(line, "area_manager_qty"));
  return numberOr0(fieldOf(line, "requested_qty"));
}

namespace {

void checkQuantity(const json& line, double qty) {
  // The finite test is needed beside the range test: NaN compares false with everything, so `qty <
  // 0` alone would let it through.
  if (!std::isfinite(qty) || qty < 0)
    throw UserError(lineName(line) + ": the quantity must be a number of 0 or more.");
  if (!saneQuantity(qty)) throw UserError(lineName(line) + ": the quantity is too large.");
}

// The spelling used in a catalogue item's `source_type`. An item marked "Both" fits either kind of
// order.
std::string orderSource(const json& order) {
  return fulfillmentRole(order) == "store" ? "Store" : "Central Kitchen";
}

// The line of a catalogue item added to the order: its snapshot, with the
// quantity fields left to the caller.
json addedLine(const json& order, const AddedItem& a, const MasterItems& items,
               std::set<std::string>& onOrder) {
  // The names, codes, units and pack data of the new line come from the catalogue record; the
  // request supplies just the item id, the note and the quantity.
  auto it = items.find(a.item_id);
  if (a.item_id.empty() || it == items.end())
    throw UserError("This item is not in the catalogue any more. Reload the page and try again.");
  const json& item = it->second;
  const std::string name = lineName(item);
  // An item is refused only when `active` is stored as false; a record without the field passes.
  if (fieldOf(item, "active") == json(false)) throw UserError(name + " is not active.");
  const std::string source = orderSource(order);
  const std::string itemSource = textField(item, "source_type");
  if (itemSource != source && itemSource != "Both")
    throw UserError(name + " is not a " + source + " catalogue item.");
  // The insert tests and records in one go. The set starts with the ids of the stored lines, so
  // this refuses an item already on the order as well as one added twice in the same request.
  if (!onOrder.insert(a.item_id).second) throw UserError(name + " is already on this order.");
  json line = {{"item_id", a.item_id},
               {"item_code", textField(item, "item_code")},
               {"name_en", textField(item, "name_en")},
               {"name_ar", textField(item, "name_ar")},
               {"unit", textField(item, "unit")},
               {"is_packed", fieldOf(item, "is_packed") == json(true)},
               {"pack_unit", textField(item, "pack_unit")},
               {"pack_unit_ar", textField(item, "pack_unit_ar")}};
  if (auto ppp = toNumber(fieldOf(item, "pieces_per_pack"))) line["pieces_per_pack"] = *ppp;
  const std::string note = trim(a.note);
  if (!note.empty()) line["comments"] = note;
  return withPackFieldsOnlyWhenPacked(std::move(line));
}

std::set<std::string> itemIdsOf(const json& lines) {
  std::set<std::string> ids;
  for (const auto& l : lines) ids.insert(textField(l, "item_id"));
  return ids;
}

// --- reviews -----------------------------------------------------------------------

struct ReviewStage {
  const char* key;            // "area_manager_approve"
  // The quantity field this stage writes on each line; planReview later reads the same field for
  // the unavailable items.
  const char* qtyField;       // "area_manager_qty"
  // Written to `line_origin_stage` on lines this stage adds and to `removed_by_stage` on lines it
  // removes, and compared with the former to recognise the stage's own lines.
  const char* origin;         // "area_manager"
  std::string_view stageKey;  // "area_manager_review"
  std::string_view toStatus;
  // Also serves as the mark of the store manager stage: startingQty passes it on as such, and
  // planReview takes its absence to mean the area manager. A further stage would need a separate
  // flag.
  bool setsSent;
};

constexpr ReviewStage kAreaManagerStage{"area_manager_approve",
                                        "area_manager_qty",
                                        "area_manager",
                                        "area_manager_review",
                                        st::kPendingStoreManagerReview,
                                        false};
constexpr ReviewStage kStoreManagerStage{"store_manager_approve",
                                         "approved_qty",
                                         "store_manager",
                                         "store_manager_review",
                                         st::kApprovedByStoreManager,
                                         true};

double startingQty(const json& line, const ReviewStage& stage) {
  return reviewStartingQty(line, stage.setsSent);
}

struct CleanedReview {
  json lines = json::array();
  // Most removed lines stay in `lines` at quantity 0, so this set is how planReview tells a
  // deliberate removal from a line that was set to 0.
  std::set<std::string> removed;  // item ids removed at this stage
};

CleanedReview cleanReview(const json& order, const StepActor& a, const ReviewInput& in,
                          const MasterItems& items, const ReviewStage& stage) {
  // The stored lines are the base and the posted edits are laid over them. A line the form did not
  // post is therefore not lost: it is approved at its starting quantity.
  const json stored = linesOf(order);
  std::map<std::string, const ReviewLineEdit*> edits;
  std::set<std::string> onOrder = itemIdsOf(stored);
  for (const auto& e : in.lines) {
    if (!onOrder.count(e.item_id)) throw UserError(kStaleLines);
    // Points into the caller's input, which outlives this function. If an item is posted twice,
    // the later edit replaces the earlier one.
    edits[e.item_id] = &e;
  }
  const std::string email = actorEmail(a);
  CleanedReview out;
  // Relies on `line_origin_stage` being set already, because that decides which stamps apply. The
  // added-by fields are written once and then kept, while the last-modified fields are renewed on
  // each review.
  auto stamp = [&](json& line, bool removed) {
    if (lineOriginStage(line) == stage.origin && !isPresent(line, "added_at")) {
      line["added_by_email"] = email;
      line["added_at"] = a.now;
    }
    line["last_modified_by_email"] = email;
    line["last_modified_at"] = a.now;
    // Marks the removal of lines that came from another stage. A removed line of this stage's own
    // is dropped from the order further down, so it needs no such mark.
    if (removed && lineOriginStage(line) != stage.origin) {
      line["removed_by_stage"] = stage.origin;
      line["removed_by_email"] = email;
      line["removed_at"] = a.now;
    }
  };
  for (const auto& storedLine : stored) {
    json line = withPackFieldsOnlyWhenPacked(
        projectLinePack(storedLine.is_object() ? storedLine : json::object(), items));
    line["line_origin_stage"] = lineOriginStage(line);
    auto edit = edits.find(textField(line, "item_id"));
    double qty = startingQty(line, stage);
    bool removed = false;
    if (edit != edits.end()) {
      // An edit may carry no quantity, for instance one that just removes the line; the starting
      // quantity then stands.
      if (edit->second->qty) qty = *edit->second->qty;
      removed = edit->second->removed;
    }
    // Checked before a removal sets the quantity to 0, so an impossible number is refused even on
    // a line that is being removed.
    checkQuantity(line, qty);
    if (removed) qty = 0;
    line[stage.qtyField] = qty;
    // The store manager's approval also fixes what counts as sent, and the branch receipt later
    // refuses goods on lines whose sent quantity is 0.
    if (stage.setsSent) line["sent_qty"] = qty;
    stamp(line, removed);
    if (removed) out.removed.insert(textField(line, "item_id"));
    // A line this stage created at 0 was never real.
    if (lineOriginStage(line) == stage.origin && qty <= 0) continue;
    out.lines.push_back(std::move(line));
  }
  for (const auto& add : in.added) {
    json line = addedLine(order, add, items, onOrder);
    checkQuantity(line, add.qty);
    // An addition at 0 is passed over without an error, though its item must still be a valid one,
    // because addedLine has already checked it.
    if (add.qty <= 0) continue;
    // The branch did not ask for this item, so the request is 0 and the added quantity goes into
    // the stage's own field.
    line["requested_qty"] = 0;
    line[stage.qtyField] = add.qty;
    if (stage.setsSent) line["sent_qty"] = add.qty;
    line["line_origin_stage"] = stage.origin;
    stamp(line, false);
    out.lines.push_back(std::move(line));
  }

  bool anyAbove0 = false;
  for (const auto& line : out.lines) {
    const double qty = numberOr0(fieldOf(line, stage.qtyField));
    if (qty > 0) anyAbove0 = true;
    // Runs on the final lines, after edits, removals and additions. Zero is exempt, so a line can
    // be dropped whatever its pack size. With 12 pieces to a box, 24 passes and 30 is refused.
    if (qty != 0 && !validatePackedBaseQty(line, qty).ok)
      throw UserError(textField(line, "name_en") + " can only be approved in full boxes");
  }
  // Refuses an approval that would send nothing, which also covers an order without lines. Turning
  // down the whole order is a rejection, and that asks for a reason.
  if (!anyAbove0) throw UserError("At least one item must have a quantity");
  return out;
}

std::string reviewToast(size_t unavailable, const char* otherwise) {
  if (unavailable == 0) return otherwise;
  return "Approved — " + std::to_string(unavailable) +
         " item(s) marked Unavailable, branch notified";
}

StepPlan planReview(const json& order, const StepActor& a, const ReviewInput& in,
                    const MasterItems& items, const ReviewStage& stage) {
  CleanedReview cleaned = cleanReview(order, a, in, items, stage);
  const bool am = !stage.setsSent;

  std::vector<json> unavailable;
  // Collects the lines to report to the branch as unavailable: those at 0 that were neither
  // removed on purpose nor added by this stage. For the store manager, requested 10, area manager
  // 10 and approved 0 is reported; requested 10 with an area manager 0 is not, as that was
  // reported before. An item the area manager added at 4 and the store manager set to 0 is
  // reported although the request was 0.
  for (const auto& line : cleaned.lines) {
    if (cleaned.removed.count(textField(line, "item_id"))) continue;
    if (lineOriginStage(line) == stage.origin) continue;
    if (numberOr0(fieldOf(line, stage.qtyField)) != 0) continue;
    const double requested = numberOr0(fieldOf(line, "requested_qty"));
    if (am) {
      if (requested > 0) unavailable.push_back(line);
      continue;
    }
    // The area manager's own zeros were reported at that stage.
    if (hasLineQty(line, "area_manager_qty") && numberOr0(fieldOf(line, "area_manager_qty")) == 0)
      continue;
    if (requested > 0 || numberOr0(fieldOf(line, "area_manager_qty")) > 0)
      unavailable.push_back(line);
  }

  // The diff against the stored lines; before the store manager, a line the
  // area manager never revised (an order the area manager submitted) counts
  // its request.
  json before = linesOf(order);
  // Changes a local copy used for the comparison; the order's stored lines do not receive this
  // filled-in quantity from here.
  if (!am)
    for (auto& line : before)
      if (line.is_object() && !hasLineQty(line, "area_manager_qty"))
        line["area_manager_qty"] = fieldOf(line, "requested_qty");
  const json diffs = am ? diffLines(before, cleaned.lines, "area_manager_qty", "requested_qty")
                        : diffLines(before, cleaned.lines, "approved_qty", "area_manager_qty");
  // One line that differs in any way is enough to make the whole decision "approved_with_changes".
  const bool changed = std::any_of(diffs.begin(), diffs.end(), [](const json& d) {
    return textField(d, "change_type") != "unchanged";
  });
  const std::string decision = changed ? "approved_with_changes" : "approved";
  const std::string summary = summaryText(totalsFromLineDiffs(diffs), json::array(), decision);
  const std::string note = trim(in.note);

  json events = json::array();
  // An area manager's note takes the place of the summary in the timeline. A store manager's event
  // carries the summary in either case, and the note goes to `store_notes` below.
  if (am) {
    events.push_back(event(order, a, st::kApprovedByAreaManager, note.empty() ? summary : note));
    events.push_back(event(order, a, st::kPendingStoreManagerReview));
  } else {
    events.push_back(event(order, a, st::kApprovedByStoreManager, summary));
  }
  StepPlan s = begin(order, stage.key, stage.toStatus, std::move(events));
  // Replaces the complete line list, so the lines cleanReview left out disappear from the order
  // while those set to 0 stay on it.
  s.patch["lines"] = cleaned.lines;
  if (am) {
    s.patch["area_manager_reviewed_by_email"] = actorEmail(a);
    s.patch["area_manager_reviewed_at"] = a.now;
    s.patch["area_manager_notes"] = note;
    // Overrides the default from begin so that the audit line names both the approval and the
    // stage that follows it.
    s.audit.new_value_summary = std::string(st::kApprovedByAreaManager) + " → " +
                                std::string(st::kPendingStoreManagerReview) + " · " + summary;
  } else {
    s.patch["reviewed_by_email"] = actorEmail(a);
    s.patch["reviewed_at"] = a.now;
    s.patch["store_notes"] = note;
  }
  s.audit.action = "approve";
  RevisionInput rev;
  rev.workflow = "order";
  // The revision keeps the order as it was before this step, next to the statuses on either side
  // and the line differences.
  rev.record = order;
  rev.stage = std::string(stage.stageKey);
  rev.decision = decision;
  rev.decision_reason = note;
  rev.before_status = s.fromStatus;
  rev.after_status = s.toStatus;
  rev.line_diffs = diffs;
  s.revision = std::move(rev);
  s.revisionSummary = summary;
  // Has to come before the notice and the toast: both read `s.affected`, and `unavailable` is no
  // longer usable once moved from.
  s.affected = std::move(unavailable);
  s.notify = [am, lines = linesJson(s.affected), ams = areaManagersOf(a, order)](
                 const Notifier& n, const json& after) {
    if (am) {
      notifyOrderApprovedByAreaManager(n, after);
      if (!lines.empty()) notifyOrderItemsUnavailable(n, after, lines, ams(), "Area Manager");
      return;
    }
    // Looked up once and shared by both store manager notices. The area manager stage above makes
    // the look-up only when there are unavailable items to tell about.
    const Emails managers = ams();
    if (!lines.empty()) notifyOrderItemsUnavailable(n, after, lines, managers, "Store Manager");
    notifyOrderApprovedByStoreManager(n, after, managers);
  };
  s.toast = reviewToast(s.affected.size(), am ? "Approved — sent to Store Manager" : "Approved");
  return s;
}

StepPlan planRejection(const json& order, const StepActor& a, const std::string& reason,
                       const char* key, std::string_view to, bool am) {
  const std::string why = trim(reason);
  // A reason of nothing but spaces counts as missing. The second argument ties the error to the
  // form's `reason` field.
  if (why.empty()) throw UserError("Rejection reason is required", {{"reason", "Required"}});
  // The target status doubles as the event name, with the reason as its note. The patch gets no
  // lines, so the quantities stay as they were.
  StepPlan s = begin(order, key, to, json::array({event(order, a, to, why)}));
  if (am) {
    s.patch["area_manager_reviewed_by_email"] = actorEmail(a);
    s.patch["area_manager_reviewed_at"] = a.now;
    s.patch["area_manager_rejection_reason"] = why;
  } else {
    s.patch["reviewed_by_email"] = actorEmail(a);
    s.patch["reviewed_at"] = a.now;
    s.patch["store_manager_rejection_reason"] = why;
  }
  s.audit.action = "reject";
  s.reason = why;
  // The area manager's own rejection is announced without looking up the area managers; the store
  // manager's rejection passes them on to the notice.
  if (am)
    s.notify = [why](const Notifier& n, const json& after) {
      notifyOrderRejectedByAreaManager(n, after, why);
    };
  else
    s.notify = [why, ams = areaManagersOf(a, order)](const Notifier& n, const json& after) {
      notifyOrderRejectedByStoreManager(n, after, why, ams());
    };
  s.toast = "Rejected";
  return s;
}

StepPlan plainStep(const json& order, const StepActor& a, const char* key, std::string_view to,
                   std::string toast) {
  // For steps whose single event has the same name as the status they move to. The lines stay
  // untouched and no notice is set; callers add one where the step needs it.
  StepPlan s = begin(order, key, to, json::array({event(order, a, to)}));
  s.toast = std::move(toast);
  return s;
}

// The stock movement of a received line whose master item exists.
void addMovement(StepPlan& s, const json& order, const StepActor& a, const json& line,
                 const MasterItems& items) {
  const double qty = numberOr0(fieldOf(line, "received_qty"));
  // A line with nothing received moves no stock. Neither does an item that is no longer in the
  // catalogue, though its received quantity still stays on the order.
  if (qty <= 0) return;
  auto it = items.find(textField(line, "item_id"));
  if (it == items.end()) return;
  s.movements.push_back({.branch_id = textField(order, "branch_id"),
                         .branch_name = textField(order, "branch_name"),
                         .item_id = it->first,
                         .movement_type = "Order Receipt",
                         .quantity = qty,
                         .direction = stock::Direction::In,
                         .reference_type = "Order",
                         .reference_id = textField(order, "id"),
                         .reference_number = textField(order, "reference_number"),
                         .user_email = actorEmail(a),
                         .notes = textField(order, "order_type") + " receipt"});
}

}  // namespace

std::string orderMovedOnMessage(std::string_view storedStatus) {
  return "This order was changed in the meantime: it is now \"" + std::string(storedStatus) +
         "\". Reload the page to see where it stands.";
}

StepPlan planAreaManagerApproval(const json& order, const json& branch, const StepActor& a,
                                 std::string_view expected, const ReviewInput& in,
                                 const MasterItems& items) {
  // The predicate is evaluated here, on the stored order, before checkStep runs, but its result is
  // the last thing checkStep looks at.
  checkStep(order, expected, true, {st::kPendingAreaManagerReview},
            canAreaManagerReview(a.user, order, branch));
  return planReview(order, a, in, items, kAreaManagerStage);
}

StepPlan planAreaManagerRejection(const json& order, const json& branch, const StepActor& a,
                                  std::string_view expected, const std::string& reason) {
  checkStep(order, expected, true, {st::kPendingAreaManagerReview},
            canAreaManagerReview(a.user, order, branch));
  return planRejection(order, a, reason, "area_manager_reject", st::kRejectedByAreaManager, true);
}

StepPlan planStoreManagerApproval(const json& order, const StepActor& a, std::string_view expected,
                                  const ReviewInput& in, const MasterItems& items) {
  checkStep(order, expected, true, {st::kPendingStoreManagerReview},
            canStoreManagerReview(a.user, order));
  return planReview(order, a, in, items, kStoreManagerStage);
}

StepPlan planStoreManagerRejection(const json& order, const StepActor& a, std::string_view expected,
                                   const std::string& reason) {
  checkStep(order, expected, true, {st::kPendingStoreManagerReview},
            canStoreManagerReview(a.user, order));
  return planRejection(order, a, reason, "store_manager_reject", st::kRejectedByStoreManager,
                       false);
}

StepPlan planAssignDriver(const json& order, const StepActor& a, std::string_view expected,
                          const std::string& postedEmail, const json& driver) {
  checkStep(order, expected, true,
            {st::kApprovedByStoreManager, st::kDriverAssigned, st::kPreparing, st::kReadyForPickup},
            canAssignDriver(a.user, order));
  if (trim(postedEmail).empty())
    throw UserError("Select a driver", {{"driver_email", "Select a driver"}});
  // `driver` is the record loaded for the posted e-mail. Comparing the two addresses, without
  // case, makes sure that the person picked in the form is the one whose record is used below. A
  // record is refused as inactive only when `active` is stored as false.
  if (!driver.is_object() || fieldOf(driver, "active") == json(false) ||
      lowerTrimmed(textField(driver, "email")) != lowerTrimmed(postedEmail))
    throw UserError("This driver is not available.", {{"driver_email", "Not available"}});
  // Taken from the driver's record and not from the form, so the order stores the address as the
  // record spells it.
  const std::string email = trimmedField(driver, "email");
  const std::string fullName = trimmedField(driver, "full_name");
  const std::string name = fullName.empty() ? email : fullName;
  const std::string status = statusOf(order);
  // The first assignment happens at "Approved by Store Manager" and moves the order on. At the
  // other three statuses this is a change of driver, and the order stays where it is.
  const bool reassign = status != st::kApprovedByStoreManager;
  if (reassign && lowerTrimmed(email) == lowerTrimmed(textField(order, "assigned_driver_email")))
    throw UserError("This driver is already assigned.", {{"driver_email", "Already assigned"}});
  // At "Preparing", a new driver leaves the status at "Preparing" and adds the event "Driver
  // re-assigned at Preparing". A first assignment moves the order to "Driver Assigned" with an
  // event of that name.
  StepPlan s =
      reassign ? begin(order, "assign_driver", status,
                       json::array({event(order, a, std::string(st::kDriverReassignedAt) + status,
                                          "Re-assigned to " + name + " (was at " + status + ")")}))
               : begin(order, "assign_driver", st::kDriverAssigned,
                       json::array({event(order, a, st::kDriverAssigned, "Assigned to " + name)}));
  // The driver predicates compare this address with the user's, so changing it passes the pickup
  // from the former driver to the new one.
  s.patch["assigned_driver_email"] = email;
  s.patch["assigned_driver_at"] = a.now;
  s.audit.new_value_summary = (reassign ? "Driver re-assigned: " : "Driver assigned: ") + name;
  s.notify = [email, ams = areaManagersOf(a, order)](const Notifier& n, const json& after) {
    notifyDriverAssigned(n, after, email, ams());
  };
  s.toast = reassign ? "Driver re-assigned" : "Driver assigned · heads-up sent";
  return s;
}

StepPlan planMarkPreparing(const json& order, const StepActor& a, std::string_view expected) {
  checkStep(order, expected, true, {st::kDriverAssigned}, canMarkPreparing(a.user, order));
  StepPlan s =
      plainStep(order, a, "mark_preparing", st::kPreparing, "Marked Preparing — driver notified");
  // Replaces whatever notice the plan had; plainStep itself sets none.
  s.notify = [](const Notifier& n, const json& after) { notifyOrderPreparing(n, after); };
  return s;
}

StepPlan planMarkReadyForPickup(const json& order, const StepActor& a, std::string_view expected) {
  checkStep(order, expected, true, {st::kPreparing}, canMarkReadyForPickup(a.user, order));
  StepPlan s = plainStep(order, a, "mark_ready", st::kReadyForPickup, "Ready for pickup");
  s.notify = [](const Notifier& n, const json& after) { notifyOrderReadyForPickup(n, after); };
  return s;
}

StepPlan planDriverPickup(const json& order, const StepActor& a, std::string_view expected,
                          const std::string& photoUrl) {
  checkStep(order, expected, true, {st::kReadyForPickup}, canDriverPickup(a.user, order));
  const std::string photo = requiredPhoto(photoUrl, "Pickup");
  // Accepting and picking up are one action for the driver, so both events carry the same time.
  // The first is a timeline entry only and is not stored as the order's status.
  StepPlan s =
      begin(order, "driver_pickup", st::kPickedUpByDriver,
            json::array({event(order, a, st::kDriverAccepted, "Driver accepted the assignment"),
                         event(order, a, st::kPickedUpByDriver)}));
  s.patch["driver_pickup_at"] = a.now;
  s.patch["driver_pickup_photo_url"] = photo;
  // Filled beside the pickup fields; the legacy dispatch step sets the same two, so either flow
  // leaves a dispatch time and sender.
  s.patch["dispatched_at"] = a.now;
  s.patch["dispatched_by_email"] = actorEmail(a);
  s.photos = {photo};
  s.audit.action = "dispatch";
  s.notify = [ams = areaManagersOf(a, order)](const Notifier& n, const json& after) {
    notifyOrderPickedUp(n, after, ams());
  };
  s.toast = "Pickup confirmed";
  return s;
}

StepPlan planOutForDelivery(const json& order, const StepActor& a, std::string_view expected) {
  checkStep(order, expected, true, {st::kPickedUpByDriver},
            canDriverMarkOutForDelivery(a.user, order));
  // An optional stop on the way: the branch can confirm receipt straight from "Picked Up by
  // Driver". No notice goes out for it.
  return plainStep(order, a, "out_for_delivery", st::kOutForDelivery, "Out for delivery");
}

StepPlan planMarkDelivered(const json& order, const StepActor& a, std::string_view expected) {
  checkStep(order, expected, true, {st::kPickedUpByDriver, st::kOutForDelivery},
            canDriverMarkDelivered(a.user, order));
  // Does not finish the order. "Delivered to Branch" is itself one of the receipt statuses, so the
  // branch still has to confirm what arrived.
  StepPlan s = plainStep(order, a, "mark_delivered", st::kDeliveredToBranch, "Marked delivered");
  s.notify = [ams = areaManagersOf(a, order)](const Notifier& n, const json& after) {
    notifyOrderDelivered(n, after, ams());
  };
  return s;
}

StepPlan planBranchReceipt(const json& order, const StepActor& a, std::string_view expected,
                           const ReceiptInput& in, const MasterItems& items) {
  checkStep(order, expected, true,
            {BRANCH_RECEIPT_STATUSES[0], BRANCH_RECEIPT_STATUSES[1], BRANCH_RECEIPT_STATUSES[2]},
            canBranchConfirmReceipt(a.user, order));
  const std::string photo = requiredPhoto(in.photoUrl, "Receipt");

  const json stored = linesOf(order);
  std::set<std::string> onOrder = itemIdsOf(stored);
  std::map<std::string, std::optional<double>> counted;
  for (const auto& l : in.lines) {
    if (!onOrder.count(l.item_id)) throw UserError(kStaleLines);
    // An entry without a quantity means the branch gave no count, and the default below then
    // applies. A repeated item keeps its last entry.
    counted[l.item_id] = l.qty;
  }
  json lines = json::array();
  for (const auto& storedLine : stored) {
    json line = withPackFieldsOnlyWhenPacked(
        projectLinePack(storedLine.is_object() ? storedLine : json::object(), items));
    // Without a count, an earlier received quantity stands, otherwise the approved one. A line
    // requested at 10 and approved at 8 is thus taken as received at 8.
    double qty = hasLineQty(line, "received_qty") ? numberOr0(fieldOf(line, "received_qty"))
                                                  : effectiveOrderQty(line);
    auto c = counted.find(textField(line, "item_id"));
    if (c != counted.end() && c->second) qty = *c->second;
    checkQuantity(line, qty);
    const bool branchAdded = lineOriginStage(line) == "branch_receipt";
    // Goods cannot arrive on a line that was not sent. Lines the branch itself added at receipt
    // are exempt, since they carry a sent quantity of 0 by design.
    if (!branchAdded && lineSentQty(line) == 0 && qty > 0)
      throw UserError(lineName(line) + " was not sent, so it cannot be received.");
    line["received_qty"] = qty;
    lines.push_back(std::move(line));
  }
  for (const auto& add : in.extra) {
    json line = addedLine(order, add, items, onOrder);
    checkQuantity(line, add.qty);
    // Unlike in a review, an addition at 0 is an error here: an extra item is listed because it
    // arrived, so it needs a count.
    if (add.qty <= 0) throw UserError("Enter the quantity of " + lineName(line) + " that arrived.");
    line["requested_qty"] = 0;
    // Records that the item arrived without having been requested or sent, which keeps it apart
    // from the lines that were shipped.
    line["sent_qty"] = 0;
    line["received_qty"] = add.qty;
    line["line_origin_stage"] = "branch_receipt";
    lines.push_back(std::move(line));
  }

  // Computed from the new lines, extras included, and not from the stored order, which does not
  // have these counts yet. No snapshot means there is no variance to report, and the texts below
  // depend on that.
  const OrderVariance variance = computeOrderVariance(json{{"lines", lines}});
  const auto snapshot = buildVarianceSnapshot(variance);
  const std::string summary = snapshot ? textField(*snapshot, "summary_text") : "";
  // The receipt and the closing are one step, so the order does not rest at "Received by Branch".
  // Without a variance the first event gets an empty note, which leaves `notes` out.
  StepPlan s = begin(
      order, "branch_receipt", st::kClosed,
      json::array({event(order, a, st::kReceivedByBranch, snapshot ? "Variance: " + summary : ""),
                   event(order, a, st::kClosed)}));
  s.patch["lines"] = lines;
  s.patch["received_by_email"] = actorEmail(a);
  s.patch["received_at"] = a.now;
  s.patch["delivery_photo_url"] = photo;
  s.patch["receive_notes"] = trim(in.note);
  // Written in both cases, so an order without a variance holds an explicit false, while the
  // summary is added only when there is one.
  s.patch["has_variance"] = snapshot.has_value();
  if (snapshot) s.patch["variance_summary"] = *snapshot;
  // Runs once the list is complete, so extra items enter the branch's stock as well. The quantity
  // booked is the received one, not the sent one.
  for (const auto& line : lines) addMovement(s, order, a, line, items);
  s.photos = {photo};
  s.audit.action = "receive";
  s.audit.new_value_summary =
      snapshot ? "Received with VARIANCE — " + summary : "Received & stock applied";
  s.notify = [snapshot, ams = areaManagersOf(a, order)](const Notifier& n, const json& after) {
    const Emails managers = ams();
    notifyBranchReceiptConfirmed(n, after, managers);
    if (snapshot) notifyOrderReceiptVariance(n, after, *snapshot, managers);
  };
  s.toast = snapshot ? "Receipt confirmed — variance reported to managers"
                     : "Receipt confirmed and stock updated";
  return s;
}

StepPlan planLegacyStep(const json& order, const StepActor& a, std::string_view expected,
                        LegacyStep step) {
  std::string_view to;
  const char* key = "";
  // Each case runs its own check before setting the key and the target, since the steps differ in
  // their starting status and predicate. The false argument makes checkStep refuse v2 orders.
  switch (step) {
    case LegacyStep::Acknowledge:
      checkStep(order, expected, false, {st::kSubmitted}, canLegacyAcknowledge(a.user, order));
      key = "legacy_acknowledge";
      to = st::kReceivedByStoreTeam;
      break;
    case LegacyStep::StartPreparing:
      checkStep(order, expected, false, {st::kReceivedByStoreTeam},
                canLegacyStartPreparing(a.user, order));
      key = "legacy_start_preparing";
      to = st::kPreparing;
      break;
    case LegacyStep::MarkReadyForDispatch:
      checkStep(order, expected, false, {st::kApproved, st::kPartiallyApproved},
                canLegacyMarkReadyForDispatch(a.user, order));
      key = "legacy_ready_for_dispatch";
      to = st::kReadyForDispatch;
      break;
    case LegacyStep::Dispatch:
      checkStep(order, expected, false, {st::kReadyForDispatch}, canLegacyDispatch(a.user, order));
      key = "legacy_dispatch";
      to = st::kDispatched;
      break;
  }
  StepPlan s = plainStep(order, a, key, to, "Status updated: " + std::string(to));
  // The other three steps change nothing but the status and the timeline, so the sender and the
  // time are added for the dispatch alone.
  if (step == LegacyStep::Dispatch) {
    s.patch["dispatched_by_email"] = actorEmail(a);
    s.patch["dispatched_at"] = a.now;
  }
  // Keeps its own copy of the target status, which then picks the notice: two targets have a
  // dedicated one, and "Received by Store Team" and "Preparing" share the general one.
  s.notify = [to = std::string(to)](const Notifier& n, const json& after) {
    if (to == st::kReadyForDispatch)
      notifyOrderReadyForDispatch(n, after);
    else if (to == st::kDispatched)
      notifyOrderDispatched(n, after);
    else
      notifyOrderStatusChange(n, after, to);
  };
  return s;
}

StepPlan planLegacyReceipt(const json& order, const StepActor& a, std::string_view expected,
                           const std::string& photoUrl, const std::string& note,
                           const MasterItems& items) {
  checkStep(order, expected, false, {st::kDispatched}, canLegacyConfirmReceipt(a.user, order));
  const std::string photo = requiredPhoto(photoUrl, "Delivery");
  json lines = json::array();
  for (const auto& storedLine : linesOf(order)) {
    // The pack data is not refreshed from the catalogue here, unlike in the v2 receipt; `items`
    // serves only the stock movements below.
    json line = withPackFieldsOnlyWhenPacked(storedLine.is_object() ? storedLine : json::object());
    // The branch posts no counts in this flow, so each line is taken as received in full: the sent
    // quantity, else the approved one, else 0. Approved 8 and sent 6 gives 6. The requested
    // quantity is not used, so a line that was neither sent nor approved brings in no stock.
    line["received_qty"] = hasLineQty(line, "sent_qty") ? numberOr0(fieldOf(line, "sent_qty"))
                           : hasLineQty(line, "approved_qty")
                               ? numberOr0(fieldOf(line, "approved_qty"))
                               : 0.0;
    lines.push_back(std::move(line));
  }
  // As in the v2 flow, receipt and closing happen together, but the first event has the legacy
  // name "Received".
  StepPlan s = begin(order, "legacy_receipt", st::kClosed,
                     json::array({event(order, a, st::kReceived), event(order, a, st::kClosed)}));
  s.patch["lines"] = lines;
  s.patch["received_by_email"] = actorEmail(a);
  s.patch["received_at"] = a.now;
  s.patch["delivery_photo_url"] = photo;
  s.patch["receive_notes"] = trim(note);
  for (const auto& line : lines) addMovement(s, order, a, line, items);
  s.photos = {photo};
  s.audit.action = "receive";
  s.audit.new_value_summary = "Received & stock applied";
  s.notify = [](const Notifier& n, const json& after) { notifyReceiptConfirmed(n, after); };
  s.toast = "Receipt confirmed and stock updated";
  return s;
}

}  // namespace harvella
