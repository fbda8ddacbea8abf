/*
 * Files waste reports and moves them through area manager review, driver pickup and quality
 * control. submitWaste builds its record in `create`, run once per form key by createOnce, and
 * leaves the audit line and notification to `effects`. The later steps go through perform and
 * performStep, where a plan from waste_steps decides on the stored report. An area manager
 * reporting for their own branch skips the review, so the report starts one status further on.
 * Stock balances are read and locked only for the quality approval.
 */
#include "workflow/waste_actions.h"

#include "api/records.h"
#include "base/clock.h"
#include "base/errors.h"
#include "base/saudi_time.h"
#include "base/text.h"
#include "lib/notify/notify.h"
#include "lib/waste/waste_flow.h"
#include "lib/waste/waste_steps.h"
#include "workflow/create_once.h"
#include "workflow/step.h"

namespace harvella::workflow {

using nlohmann::json;
namespace ws = waste::status;

namespace {

// Stored both as the review notes and in the timeline, so an automatic approval can be told from
// one given by hand.
constexpr const char* kAutoApproved = "Auto-approved: submitted by Area Manager";

// The step's key is ignored: whichever step arrives too late, the user gets the same sentence with
// the current status in it.
const StepTable kWaste{"waste", "This waste report no longer exists.",
                       [](const std::string&, const std::string& status) {
                         return "This waste report was changed in the meantime: it is now \"" +
                                status + "\". Reload the page to see where it stands.";
                       }};

// One waste step: the stored report, locked, decided by `plan`.
WasteActionResult perform(const WasteActionContext& ctx, const std::string& id,
                          const std::string& expected, const std::string& key,
                          const PlanStep& plan) {
  // Unlike the transfer steps, only the plan's toast is handed on and the rest of the plan is
  // dropped.
  StepResult done = performStep(ctx, kWaste, key, id, expected, plan);
  return {std::move(done.after), std::move(done.plan.toast)};
}

// Turns the set into the array the $in filter takes. Coming from a set, the ids are distinct and
// in order.
json idsJson(const std::set<std::string>& ids) {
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

  // The moment is stored in two forms: submitted_at in UTC and waste_date as the Saudi calendar
  // day. At 22:30 UTC on the 1st it is already 01:30 on the 2nd in Saudi Arabia, so the two dates
  // can differ by a day.
  const TimePoint t = now();
  const std::string at = toIsoUtc(t);
  // Decided once, before the transaction. The status, the review fields, the timeline, the toast,
  // the audit summary and the notification all follow this flag and so tell the same story.
  const bool byAreaManager = waste::isAreaManagerSubmittingForOwnBranch(user, branchId);
  const std::string email = textField(user, "email");

  const std::string toast = byAreaManager
                                ? "Waste submitted · ready to assign a driver"
                                : "Waste submitted · sent to your Area Manager for review";
  auto create = [&](api::Records& r) -> Creation {
    auto branch = r.get("branches", branchId);
    if (!branch) throw UserError("This branch no longer exists.", 404);
    // Blank ids are left out of the query only. The lines that carry them still reach
    // buildWasteLines, which sees the input as it was sent.
    std::set<std::string> ids;
    for (const auto& l : in.lines)
      if (!trim(l.itemId).empty()) ids.insert(trim(l.itemId));
    waste::StockByItem stock;
    // Without ids the query is skipped and the line builder works with an empty stock map.
    if (!ids.empty())
      for (auto& row : r.select("branch_stock", {.where = {{"branch_id", branchId},
                                                           {"item_id", {{"$in", idsJson(ids)}}}},
                                                .limit = 0})) {
        // The id is read first, because the row loses its content when it is moved into the map.
        std::string itemId = textField(row, "item_id");
        stock.emplace(std::move(itemId), std::move(row));
      }
    // One error refuses the whole report, before a reference is drawn or a row written. The upload
    // check is passed in so the builder can apply it to the lines.
    waste::BuiltWasteLines lines = waste::buildWasteLines(in.lines, stock, ctx.isOwnUpload);
    if (!lines.ok()) throw UserError(lines.error);

    const std::string reference = nextReference(r, "waste", t);
    // The timeline opens with the pending entry even when the report is approved at once. The
    // approval is then appended with the same time, so the order of the entries, not their times,
    // shows which came first.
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
    // Fills in the fields of a review with the submitter as reviewer, so an approved report has a
    // reviewer and a review time on this path too.
    if (byAreaManager) {
      record["area_manager_reviewed_by_email"] = email;
      record["area_manager_reviewed_at"] = at;
      record["area_manager_notes"] = kAutoApproved;
      timeline.push_back({{"status", std::string(ws::kApprovedByAM)},
                          {"at", at},
                          {"by_email", email},
                          {"notes", kAutoApproved}});
    }
    // Set last, since the branch above may still have added an entry and the timeline is moved
    // away here.
    record["status_timeline"] = std::move(timeline);
    // The toast goes along as the creation's answer, so a repeated post can be given the first
    // one's wording. The reading side falls back to this call's toast if the answer holds none.
    return {r.insert("waste", std::move(record)), {{"toast", toast}}};
  };
  auto effects = [&](const json& created) {
    AuditEntry audit = auditEntryOf(created, "Waste", "Waste");
    audit.action = "submit";
    audit.new_value_summary =
        std::to_string(fieldOf(created, "lines").size()) +
        (byAreaManager ? " item(s) — auto-approved (AM submission), awaiting driver"
                       : " item(s) — awaiting Area Manager review");
    // The flag and the actor are captured by value, so the callback does not depend on this
    // function's locals. The branch's area managers are looked up only when a review is pending,
    // as an approved report does not need them.
    afterCreate(ctx, created, std::move(audit),
                [byAreaManager, actor = actorOf(ctx)](const Notifier& n, const json& after) {
                  if (byAreaManager)
                    notifyWasteApprovedByAreaManager(n, after);
                  else
                    notifyWastePendingAreaManager(
                        n, after, actor.areaManagersOf(textField(after, "branch_id")));
                });
  };
  // The same form key counts as a repeat only for the same user, since the e-mail is part of the
  // key.
  CreatedOnce done = createOnce(
      ctx.db,
      {.label = "waste.submit", .table = "waste", .key = {in.formKey, "waste.create", email}},
      create, effects);
  // A repeat says what its first post said.
  return {std::move(done.record), done.answer.value("toast", toast), done.repeated};
}

// Reads nothing beyond the locked report: the plan has the report, the actor and the note to
// decide on.
WasteActionResult approveWasteAsAreaManager(const WasteActionContext& ctx, const std::string& id,
                                            const std::string& expected, const std::string& note) {
  return perform(ctx, id, expected, "area_manager_approve",
                 [&](api::Records&, const json& w, const StepActor& a) {
                   return waste::planAreaManagerApproval(w, a, note);
                 });
}

WasteActionResult rejectWasteAsAreaManager(const WasteActionContext& ctx, const std::string& id,
                                           const std::string& expected, const std::string& reason) {
  return perform(ctx, id, expected, "area_manager_reject",
                 [&](api::Records&, const json& w, const StepActor& a) {
                   return waste::planAreaManagerRejection(w, a, reason);
                 });
}

// Looks the driver up inside the step, so an account changed since the form was opened is judged
// as it is stored now.
WasteActionResult assignWasteDriver(const WasteActionContext& ctx, const std::string& id,
                                    const std::string& expected, const std::string& driverEmail) {
  return perform(ctx, id, expected, "assign_driver",
                 [&](api::Records& r, const json& w, const StepActor& a) {
                   return waste::planAssignDriver(w, a, driverEmail, loadDriver(r, driverEmail));
                 });
}

// The photo and notes are passed on unchecked, so their rules are the plan's to apply.
WasteActionResult confirmWastePickup(const WasteActionContext& ctx, const std::string& id,
                                     const std::string& expected, const std::string& photoUrl,
                                     const std::string& notes) {
  return perform(ctx, id, expected, "driver_pickup",
                 [&](api::Records&, const json& w, const StepActor& a) {
                   return waste::planConfirmPickup(w, a, photoUrl, notes);
                 });
}

// The only waste step here that needs stock. It gathers two separate facts for the plan: how much
// the branch holds of each item, and which items still exist in the master list.
WasteActionResult approveWasteAsQuality(const WasteActionContext& ctx, const std::string& id,
                                        const std::string& expected, const std::string& notes) {
  return perform(ctx, id, expected, "quality_approve",
                 [&](api::Records& r, const json& w, const StepActor& a) {
                   // The ids come from the stored report, so the caller has no say in which
                   // balances are looked at.
                   const std::set<std::string> ids = lineItemIds(w);
                   // The branch's balances, locked until the commit: a sale cannot slip
                   // in between the check and the deduction.
                   waste::OnHand onHand;
                   // Kept apart from `onHand` because an item can exist without a stock row at
                   // this branch: it is then in `known` but has no balance. One entry alone could
                   // not tell that from a deleted item.
                   std::set<std::string> known;
                   if (!ids.empty()) {
                     // With 10 on hand and 8 to write off, a sale of 5 after a plain read would
                     // leave 5 to take 8 from. Here the sale has to wait for the row. A balance
                     // that is not a number is entered as 0.
                     for (const auto& row : r.selectForUpdate(
                              "branch_stock", {.where = {{"branch_id", textField(w, "branch_id")},
                                                         {"item_id", {{"$in", idsJson(ids)}}}},
                                              .limit = 0}))
                       onHand[textField(row, "item_id")] = numberOr0(fieldOf(row, "current_stock"));
                     // Only the ids are wanted, so the loaded items themselves are dropped.
                     for (const auto& [itemId, item] : loadItems(r, ids)) known.insert(itemId);
                   }
                   return waste::planQualityApproval(w, a, notes, onHand, known);
                 });
}

// Takes no stock locks: the plan receives only the report, the actor and the note.
WasteActionResult rejectWasteAsQuality(const WasteActionContext& ctx, const std::string& id,
                                       const std::string& expected, const std::string& note) {
  return perform(ctx, id, expected, "quality_reject",
                 [&](api::Records&, const json& w, const StepActor& a) {
                   return waste::planQualityRejection(w, a, note);
                 });
}

}  // namespace harvella::workflow
