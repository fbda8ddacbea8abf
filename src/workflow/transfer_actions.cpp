/*
 * Creates stock transfers and moves them through their later steps, each step decided on the
 * stored record rather than on what the screen sent. A step function gathers the rows its plan
 * needs (source branch, stock, area managers, driver or items) inside a lambda and hands it to
 * perform, which runs it through performStep with the shared table kTransfers. The plan functions
 * decide, and the lambdas here only read. Creation takes another path: input checks first, then
 * createOnce runs `create` in a transaction and `effects` for the audit line and notification. The
 * stock check at creation only compares quantities and changes no balance.
 */
#include "workflow/transfer_actions.h"

#include <algorithm>
#include <set>

#include "api/records.h"
#include "base/clock.h"
#include "base/errors.h"
#include "base/saudi_time.h"
#include "base/text.h"
#include "lib/items/pack_units.h"
#include "lib/notify/notify.h"
#include "lib/people/area_managers.h"
#include "lib/people/permissions.h"
#include "lib/transfers/transfer_flow.h"
#include "services/area_manager_lookup.h"
#include "workflow/create_once.h"
#include "workflow/step.h"

namespace harvella::workflow {

using nlohmann::json;
namespace ts = transfer_status;

namespace {

constexpr const char* kTable = "transfers";

// A branch without the flag, or with one that is not a boolean (null, for instance), counts as
// active. Only a stored false switches it off, so older or incomplete rows stay usable.
bool isActive(const json& branch) {
  auto it = branch.find("active");
  return it == branch.end() || !it->is_boolean() || it->get<bool>();
}

bool contains(const std::vector<std::string>& v, const std::string& x) {
  return std::find(v.begin(), v.end(), x) != v.end();
}

// Reads the branch through the step's own Records, so the plan judges the user against the source
// as stored now and not against a copy held by the screen.
json loadSource(api::Records& r, const json& transfer) {
  return loadBranch(r, textField(transfer, "from_branch_id"));
}

std::vector<json> areaManagerUsers(api::Records& r) {
  return r.select("users", {.where = {{"app_role", std::string(role::kAreaManager)}}, .limit = 0});
}

// The source's stock rows of the given items, by item id.
SourceStock loadSourceStock(api::Records& r, const std::string& branchId,
                            const std::set<std::string>& itemIds) {
  // With no branch or no items the result is empty and no query is sent. Callers treat a missing
  // entry as "not in stock", so an empty map needs no special case.
  SourceStock out;
  if (branchId.empty() || itemIds.empty()) return out;
  json in = json::array();
  for (const auto& id : itemIds) in.push_back(id);
  // std::move on the row is only a cast. textField still reads the item id from an intact row, and
  // the row gives up its content only inside emplace.
  for (auto& row :
       r.select("branch_stock",
                {.where = {{"branch_id", branchId}, {"item_id", {{"$in", in}}}}, .limit = 0}))
    out.emplace(textField(row, "item_id"), std::move(row));
  return out;
}

// The wording for a step that arrives too late. The key compared here is the one
// confirmTransferReceipt passes to perform. Renaming "receive" in one place alone would send a
// second receipt to the general message below.
const StepTable kTransfers{
    kTable, "Transfer not found", [](const std::string& key, const std::string& status) {
      // A second receipt hears that the stock moved already.
      if (key == "receive" && (status == ts::kClosed || status == ts::kReceived))
        return std::string(kStockMovedAlready);
      return transferMovedOnMessage(status);
    }};

// One transfer step: the stored transfer, locked, decided by `plan`.
TransferActionResult perform(const TransferActionContext& ctx, const std::string& id,
                             const std::string& expected, const std::string& key,
                             const PlanStep& plan) {
  // The step hands back the record after the write and the plan that produced it. Both are moved
  // out, since `done` ends here.
  StepResult done = performStep(ctx, kTransfers, key, id, expected, plan);
  return {std::move(done.after), std::move(done.plan)};
}

}  // namespace

// Loads stock for the items named in the review, not for those on the stored transfer, so a
// reviewer's line for an item the transfer did not hold also has its stock row at hand when there
// is one.
TransferActionResult approveTransfer(const TransferActionContext& ctx, const std::string& id,
                                     const std::string& expected, const TransferReview& review) {
  return perform(
      ctx, id, expected, "approve", [&](api::Records& r, const json& t, const StepActor& a) {
        std::set<std::string> ids;
        // Trimmed to match the stored item_id. The set also folds repeated lines into one id for
        // the query, while the plan still receives the review lines as they came.
        for (const auto& l : review.lines) ids.insert(trim(l.item_id));
        const SourceStock stock = loadSourceStock(r, textField(t, "from_branch_id"), ids);
        return planTransferApproval(t, loadSource(r, t), a, review, stock);
      });
}

// The reason goes to the plan as typed. Nothing is trimmed or refused at this level.
TransferActionResult rejectTransfer(const TransferActionContext& ctx, const std::string& id,
                                    const std::string& expected, const std::string& reason) {
  return perform(ctx, id, expected, "reject",
                 [&](api::Records& r, const json& t, const StepActor& a) {
                   return planTransferRejection(t, loadSource(r, t), a, reason);
                 });
}

// Candidates come from two places: users with the area manager role who are tied to the source
// branch, and the addresses written on the branch itself. An area manager known through only one
// of them can still be chosen.
TransferActionResult areaManagerWillDeliver(const TransferActionContext& ctx, const std::string& id,
                                            const std::string& expected, const std::string& email) {
  return perform(ctx, id, expected, "assign_area_manager",
                 [&](api::Records& r, const json& t, const StepActor& a) {
                   const json source = loadSource(r, t);
                   std::vector<std::string> candidates = areaManagerEmailsFromUsers(
                       textField(t, "from_branch_id"), areaManagerUsers(r));
                   // The comparison is exact, so the address is lowercased and trimmed both for
                   // the test and for the push. One stored with capitals or outer spaces on the
                   // branch is therefore not added next to its plain form already in the list.
                   for (auto& e : branchAreaManagerEmails(source))
                     if (!contains(candidates, lowerTrimmed(e)))
                       candidates.push_back(lowerTrimmed(e));
                   return planAreaManagerDelivers(t, source, a, email, candidates);
                 });
}

// The driver is looked up by e-mail inside the step, so the plan decides on the driver as stored
// at that moment and not on the list the form was drawn from.
TransferActionResult driverWillDeliver(const TransferActionContext& ctx, const std::string& id,
                                       const std::string& expected, const std::string& email) {
  return perform(ctx, id, expected, "assign_driver",
                 [&](api::Records& r, const json& t, const StepActor& a) {
                   return planDriverDelivers(t, loadSource(r, t), a, email, loadDriver(r, email));
                 });
}

// No input beyond the id and the expected status: the plan has only the stored transfer, its
// source and the signed-in user to go by.
TransferActionResult startPreparingTransfer(const TransferActionContext& ctx, const std::string& id,
                                            const std::string& expected) {
  return perform(ctx, id, expected, "preparing",
                 [&](api::Records& r, const json& t, const StepActor& a) {
                   return planStartPreparing(t, loadSource(r, t), a);
                 });
}

TransferActionResult markTransferReady(const TransferActionContext& ctx, const std::string& id,
                                       const std::string& expected) {
  return perform(ctx, id, expected, "ready_for_pickup",
                 [&](api::Records& r, const json& t, const StepActor& a) {
                   return planMarkReady(t, loadSource(r, t), a);
                 });
}

// The one step here that reads nothing more from the database, not even the source branch. Whether
// this user may pick up must follow from the transfer and the actor alone.
TransferActionResult confirmTransferPickup(const TransferActionContext& ctx, const std::string& id,
                                           const std::string& expected, const std::string& photoUrl,
                                           const std::string& notes) {
  return perform(ctx, id, expected, "pickup",
                 [&](api::Records&, const json& t, const StepActor& a) {
                   return planConfirmPickup(t, a, photoUrl, notes);
                 });
}

// Like the pickup, this does not load the source branch. The items come from the lines of the
// stored transfer, so the caller cannot influence which stock is counted.
TransferActionResult confirmTransferReceipt(const TransferActionContext& ctx, const std::string& id,
                                            const std::string& expected,
                                            const std::string& photoUrl) {
  return perform(ctx, id, expected, "receive",
                 [&](api::Records& r, const json& t, const StepActor& a) {
                   // The master items as stored now, never a cached list.
                   const ItemsById items = loadItems(r, lineItemIds(t));
                   return planConfirmReceipt(t, a, photoUrl, {items.begin(), items.end()});
                 });
}

// --- creation -------------------------------------------------------------------------

DestinationScope destinationScope(const json& user, const json& source,
                                  const SiblingBranches& siblings) {
  // An unset `allowed` and an empty one mean opposite things: unset is no restriction, empty is no
  // destination without an exception. Only area managers and branch users get a list, and the area
  // manager test comes first, so a user who passes both tests gets the assigned branches. The
  // source's area managers are filled in for everyone.
  DestinationScope out;
  const std::string sourceId = textField(source, "id");
  out.areaManagerEmails = siblings.areaManagerEmails;
  if (isAreaManager(user))
    out.allowed = getAssignedBranchIds(user);
  else if (isBranchUser(user))
    out.allowed = siblings.siblingBranchIds;
  // Takes the source out of its own destinations, every occurrence of it. Assigned branches B1, B2
  // and B3 with source B2 leave B1 and B3. With B2 alone the list becomes empty but stays set, so
  // it still restricts.
  if (out.allowed)
    out.allowed->erase(std::remove(out.allowed->begin(), out.allowed->end(), sourceId),
                       out.allowed->end());
  return out;
}

DestinationScope loadDestinationScope(api::Records& r, const json& user, const json& source) {
  return destinationScope(user, source, siblingBranchesForBranch(r, source));
}

namespace {

// Given to the guarded transition in createTransfer, for an exception that was "Approved" when
// read but no longer is when it is to be marked "Used".
constexpr const char* kExceptionTaken =
    "The transfer exception that allowed this transfer was used by another transfer. Reload the "
    "page.";

// Goes through the same conversion as the stored line quantity, so a message shows the number the
// way the record would hold it.
std::string qtyText(double v) { return transferQtyJson(v).dump(); }

}  // namespace

// The checks down to canSeeBranch need no transaction and run on every call, so a repeat of a post
// must pass them too before createOnce can answer with the first transfer. Whatever depends on
// stored branches, exceptions or stock is checked inside `create`.
CreatedTransfer createTransfer(const TransferActionContext& ctx, const NewTransferInput& in) {
  const json& user = ctx.user;
  const std::string fromId = trim(in.from_branch_id), toId = trim(in.to_branch_id);
  const std::string exceptionId = trim(in.exception_id);
  if (fromId.empty() || toId.empty()) throw UserError("Select both branches");
  if (fromId == toId) throw UserError("Source and destination must differ");
  if (in.lines.empty()) throw UserError("Add at least one item");
  requireOwnUpload(ctx, requiredPhoto(in.photo_url, "Sender"));
  if (!canSeeBranch(user, fromId))
    throw UserError("You cannot send transfers from this branch.", 403);

  // One instant, taken once outside the lambda. The reference, the transfer date, issued_at, the
  // first timeline entry and the exception's used_at all derive from it and so cannot disagree
  // around midnight.
  const TimePoint t = now();
  const std::string at = toIsoUtc(t);
  const std::string email = textField(user, "email");
  CreatedTransfer out;
  auto create = [&](api::Records& r) -> Creation {
    // Starts clean, so that if the lambda is run again after a rollback, `out` holds no exception
    // or area managers from the failed run.
    out = {};
    auto source = r.get("branches", fromId);
    auto dest = r.get("branches", toId);
    if (!source || !isActive(*source)) throw UserError("The source branch is not available.");
    if (!dest || !isActive(*dest)) throw UserError("The destination branch is not available.");

    // The addresses are kept in `out` because `effects` needs them after the transaction, when
    // `scope` is gone.
    const DestinationScope scope = loadDestinationScope(r, user, *source);
    out.areaManagerEmails = scope.areaManagerEmails;
    std::optional<json> exception;
    // An exception named by the form is checked before the area rules and replaces them. It is
    // also used up when the destination could have been reached without it.
    if (!exceptionId.empty()) {
      // Status, requester and both branches must all match: an exception for B1 to B2 does not
      // serve B2 to B1. The one message does not tell which condition failed.
      auto e = r.get("transfer_exceptions", exceptionId);
      if (!e || textField(*e, "status") != "Approved" ||
          !sameEmail(textField(*e, "requested_by_email"), email) ||
          textField(*e, "from_branch_id") != fromId || textField(*e, "to_branch_id") != toId)
        throw UserError("This transfer exception cannot be used for this transfer.");
      exception = *e;
    } else if (scope.allowed && !contains(*scope.allowed, toId)) {
      // An area manager may still reach it through an approved exception.
      if (isAreaManager(user)) {
        // Lets the area manager proceed without naming the exception. If two approved ones exist
        // for the same pair, the newest is taken and the other stays "Approved" for a later
        // transfer.
        auto found = r.select("transfer_exceptions", {.where = {{"requested_by_email", email},
                                                                {"status", "Approved"},
                                                                {"from_branch_id", fromId},
                                                                {"to_branch_id", toId}},
                                                      .sort = "-created_date",
                                                      .limit = 1});
        if (!found.empty()) exception = found.front();
      }
      // Reached only when `allowed` is set, which destinationScope does for branch users and area
      // managers alone. Hence the two wordings: the second one points to the request that would
      // open the way.
      if (!exception)
        throw UserError(
            isBranchUser(user)
                ? "You can only transfer to branches of your Area Manager."
                : "This destination is outside your area. Request a Transfer Exception first.",
            403);
    }
    // The transfer starts by waiting for an area manager's review, and a branch user's transfer
    // from a source with none would have nobody to notify. Other users are not held back by this.
    if (isBranchUser(user) && scope.areaManagerEmails.empty())
      throw UserError(textField(*source, "name") +
                      " has no Area Manager assigned. Ask Operations to assign one before "
                      "transferring.");

    // Lines from the source's stock as stored now.
    std::set<std::string> ids;
    // Repeats must be refused before the stock check, which looks at each line alone: with 10 in
    // stock, two lines of 6 for the same item would both pass. Ids are trimmed first, so "A1" and
    // " A1 " count as the same item.
    for (const auto& l : in.lines) {
      const std::string id = trim(l.item_id);
      if (id.empty() || !ids.insert(id).second)
        throw UserError("Each item can be listed only once.");
    }
    const SourceStock stock = loadSourceStock(r, fromId, ids);
    json lines = json::array();
    for (const auto& l : in.lines) {
      auto row = stock.find(trim(l.item_id));
      if (row == stock.end())
        throw UserError("An item is not in " + textField(*source, "name") +
                        "'s stock. Reload the page.");
      // A balance that is missing or not a number counts as 0, so a positive quantity is refused
      // below with 0 shown as available.
      const json& s = row->second;
      const std::string name = textField(s, "name_en");
      const double available =
          fieldOf(s, "current_stock").is_number() ? fieldOf(s, "current_stock").get<double>() : 0;
      // Written as a negated "greater than" so that NaN, which fails every comparison, is refused
      // together with zero and negative quantities.
      if (!(l.quantity > 0)) throw UserError("Quantity for " + name + " must be greater than zero");
      if (!saneQuantity(l.quantity)) throw UserError(name + ": the quantity is too large.");
      // Taking the whole balance is allowed: with 12 available, 12 passes and 12.5 is refused.
      // Nothing is reserved, so the balance may have changed by the time of a later step.
      if (l.quantity > available)
        throw UserError(name + ": quantity " + qtyText(l.quantity) + " exceeds available stock (" +
                        qtyText(available) + " " + textField(s, "unit") + ")");
      // Only the quantity comes from the form. Code, names and unit are copied from the stock row,
      // so the transfer keeps them as they were at creation.
      lines.push_back({{"item_id", row->first},
                       {"item_code", textField(s, "item_code")},
                       {"name_en", name},
                       {"name_ar", textField(s, "name_ar")},
                       {"unit", textField(s, "unit")},
                       {"quantity", transferQtyJson(l.quantity)}});
    }

    // Drawn after the branch, area and line checks, so a post they refuse never reaches the
    // counter.
    const std::string reference = nextReference(r, "transfer", t);
    const std::string notes = trim(in.notes);
    json timeline =
        json::array({transferEvent(ts::kPendingAreaManagerReview, at, email, fromId, notes)});
    // The status must be the same constant as the one in the first timeline entry above. Branch
    // names are stored beside the ids, so the record can be shown without reading the branches
    // again.
    json record = {{"reference_number", reference},
                   {"from_branch_id", fromId},
                   {"from_branch_name", textField(*source, "name")},
                   {"to_branch_id", toId},
                   {"to_branch_name", textField(*dest, "name")},
                   {"transfer_date", saudiDateISO(t)},
                   {"flow_version", "v2"},
                   {"status", std::string(ts::kPendingAreaManagerReview)},
                   {"lines", std::move(lines)},
                   {"removed_lines", json::array()},
                   {"notes", notes},
                   {"sender_photo_url", trim(in.photo_url)},
                   {"issued_by_email", email},
                   {"issued_at", at},
                   {"status_timeline", std::move(timeline)}};
    // The insert comes before the exception is marked, because the exception stores the new
    // transfer's id and reference. Both writes use the same Records, so a lost race over the
    // exception undoes the transfer as well.
    out.transfer = r.insert(kTable, std::move(record));
    if (exception) {
      // Guarded: an approved exception unlocks one transfer only.
      out.exceptionUsed =
          r.transition("transfer_exceptions", textField(*exception, "id"), {{"status", "Approved"}},
                       {{"status", "Used"},
                        {"used_at", at},
                        {"used_transfer_id", textField(out.transfer, "id")},
                        {"used_transfer_reference", reference}},
                       kExceptionTaken);
    }
    return {out.transfer};
  };
  // Reads `out.areaManagerEmails`, so it relies on `create` having run in this same call. The
  // notification callback gets its own copy of the list and does not depend on `out`, which is
  // returned to the caller.
  auto effects = [&](const json& created) {
    AuditEntry audit = auditEntryOf(created, "Transfers", "Transfer", "from_");
    audit.action = "create";
    audit.new_value_summary = "To " + textField(created, "to_branch_name") + " · " +
                              std::to_string(fieldOf(created, "lines").size()) +
                              " item(s) → Pending Area Manager Review";
    afterCreate(ctx, created, std::move(audit),
                [ams = out.areaManagerEmails](const Notifier& n, const json& after) {
                  notifyTransferPendingAreaManager(n, after, ams);
                });
  };
  // The key joins the form's key with the action's name and the user's e-mail, so the same form
  // key from another user or another action is not taken for a repeat.
  CreatedOnce done = createOnce(ctx.db,
                                {.label = "transfers.create",
                                 .table = kTable,
                                 .key = {in.form_key, "transfers.create", email}},
                                create, effects);
  // A repeat must not report an exception used or area managers from this call, since it wrote
  // nothing. The clearing has to precede the two assignments below, or it would wipe the transfer
  // just found.
  if (done.repeated) out = {};
  out.transfer = std::move(done.record);
  out.repeated = done.repeated;
  return out;
}

}  // namespace harvella::workflow
