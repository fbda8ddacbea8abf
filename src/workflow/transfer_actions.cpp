#include "workflow/transfer_actions.h"

#include <algorithm>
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
#include "lib/people/permissions.h"
#include "lib/transfers/transfer_flow.h"
#include "services/area_manager_lookup.h"
#include "services/audit_log.h"
#include "services/notifier.h"
#include "services/stock_posting.h"
#include "workflow/step.h"

namespace harvella::workflow {

using nlohmann::json;
namespace ts = transfer_status;

namespace {

constexpr const char* kTable = "transfers";

using PlanFn = std::function<TransferStep(api::Records&, const json& stored, const TransferActor&)>;

struct TransferPlan {
  StepWrite write;
  TransferStep step;
};

bool isActive(const json& branch) {
  auto it = branch.find("active");
  return it == branch.end() || !it->is_boolean() || it->get<bool>();
}

bool contains(const std::vector<std::string>& v, const std::string& x) {
  return std::find(v.begin(), v.end(), x) != v.end();
}

json loadSource(api::Records& r, const json& transfer) {
  const std::string id = textField(transfer, "from_branch_id");
  if (id.empty()) return nullptr;
  auto b = r.get("branches", id);
  return b ? *b : json(nullptr);
}

std::vector<json> areaManagerUsers(api::Records& r) {
  return r.select("users", {.where = {{"app_role", std::string(role::kAreaManager)}}, .limit = 0});
}

// The active directory entry of a driver e-mail, or null.
json loadDriver(api::Records& r, const std::string& email) {
  const std::string typed = trim(email);
  if (typed.empty()) return nullptr;
  const json candidates = json::array({typed, lowerTrimmed(typed)});
  for (auto& row : r.select("drivers", {.where = {{"email", {{"$in", candidates}}}}, .limit = 10}))
    if (fieldOf(row, "active") != json(false)) return row;
  return nullptr;
}

void requireOwnUpload(const TransferActionContext& ctx, const std::string& url) {
  if (trim(url).empty()) return;
  if (!ctx.isOwnUpload || !ctx.isOwnUpload(trim(url)))
    throw UserError("Upload the photo here before confirming.",
                    {{"photo_url", "Upload the photo here"}});
}

// The source's stock rows of the given items, by item id.
SourceStock loadSourceStock(api::Records& r, const std::string& branchId,
                            const std::set<std::string>& itemIds) {
  SourceStock out;
  if (branchId.empty() || itemIds.empty()) return out;
  json in = json::array();
  for (const auto& id : itemIds) in.push_back(id);
  for (auto& row :
       r.select("branch_stock",
                {.where = {{"branch_id", branchId}, {"item_id", {{"$in", in}}}}, .limit = 0}))
    out.emplace(textField(row, "item_id"), std::move(row));
  return out;
}

void linkRevision(api::Db& db, const std::string& id, const TransferStep& step,
                  const std::string& diffId) {
  db.transact("transfers.link_revision(" + id + ")", [&](api::Records& r) {
    auto t = r.getForUpdate(kTable, id);
    if (!t) return;
    json timeline = fieldOf(*t, "status_timeline");
    const size_t i = step.firstEventIndex;
    if (!timeline.is_array() || i >= timeline.size() || step.events.empty()) return;
    json& e = timeline[i];
    if (textField(e, "status") != textField(step.events[0], "status") ||
        textField(e, "at") != textField(step.events[0], "at") || isPresent(e, "revision_diff_id"))
      return;
    e["revision_diff_id"] = diffId;
    r.update(kTable, id, {{"status_timeline", timeline}});
  });
}

AuditEntry auditOf(const json& transfer, bool atDestination) {
  AuditEntry e;
  e.module = "Transfers";
  e.entity_name = "Transfer";
  e.entity_id = textField(transfer, "id");
  e.reference_number = textField(transfer, "reference_number");
  e.branch_id = textField(transfer, atDestination ? "to_branch_id" : "from_branch_id");
  e.branch_name = textField(transfer, atDestination ? "to_branch_name" : "from_branch_name");
  return e;
}

void sendNotices(api::Db& db, const TransferStep& s, const json& t) {
  const Notifier n = notifierFor(db);
  auto ams = [&] { return fetchBranchAreaManagerEmails(db, textField(t, "from_branch_id")); };
  const std::string& k = s.key;
  if (k == "approve") {
    notifyTransferApprovedAwaitingDelivery(n, t, ams());
    if (!s.removedNow.empty()) notifyTransferItemsRemoved(n, t, s.removedNow);
  } else if (k == "reject") {
    notifyTransferRejectedByAreaManager(n, t, s.reason);
  } else if (k == "assign_area_manager") {
    notifyTransferAreaManagerAssigned(n, t, s.carrierEmail);
  } else if (k == "assign_driver") {
    notifyTransferDriverAssigned(n, t, s.carrierEmail, ams());
  } else if (k == "preparing") {
    notifyTransferPreparing(n, t);
  } else if (k == "ready_for_pickup") {
    notifyTransferReadyForPickup(n, t);
  } else if (k == "pickup") {
    notifyTransferPickedUp(n, t);
    notifyTransferDelivered(n, t);
  } else if (k == "receive") {
    notifyTransferReceived(n, t);
  }
}

void queueEffects(const TransferActionContext& ctx, const json& stored, const TransferStep& step,
                  AfterCommit& later) {
  api::Db& db = ctx.db;
  const json& user = ctx.user;
  const std::string id = textField(stored, "id");
  if (step.revision)
    later.add("recordRevisionDiff", [&db, &user, id, step](const json&) {
      const RevisionResult rev = recordRevisionDiff(db, user, *step.revision);
      if (rev.id) linkRevision(db, id, step, *rev.id);
    });
  later.add("logAudit", [&db, &user, stored, step](const json&) {
    AuditEntry e = auditOf(stored, step.auditAtDestination);
    e.action = step.auditAction;
    e.old_value_summary = step.fromStatus;
    e.new_value_summary = step.auditSummary;
    logAudit(db, user, e);
  });
  later.add("notify", [&db, step](const json& after) { sendNotices(db, step, after); });
}

TransferActionResult perform(const TransferActionContext& ctx, const std::string& id,
                             const std::string& expectedStatus, const std::string& key,
                             const PlanFn& plan) {
  const TransferActor actor{ctx.user, toIsoUtc(now())};
  StepTarget target{.table = kTable,
                    .id = id,
                    .label = "transfers." + key + "(" + id + ")",
                    .expectedStatus = expectedStatus,
                    .goneMessage = "Transfer not found",
                    .movedOn = [key](const std::string& s) {
                      // A second receipt hears that the stock moved already.
                      if (key == "receive" && (s == ts::kClosed || s == ts::kReceived))
                        return std::string(kStockMovedAlready);
                      return transferMovedOnMessage(s);
                    }};
  auto done = runStep(ctx.db, target, [&](api::Records& r, const json& stored, AfterCommit& later) {
    TransferStep step = plan(r, stored, actor);
    StepWrite write{.patch = step.patch};
    if (!step.movements.empty() || key == "receive") {
      // Once only: the closing write also requires that no receipt marked it.
      write.guard = {{"stock_moved_at", nullptr}};
      if (!step.movements.empty()) stock::applyStockMovements(r, step.movements);
    }
    queueEffects(ctx, stored, step, later);
    return TransferPlan{std::move(write), std::move(step)};
  });
  return {std::move(done.after), std::move(done.plan.step)};
}

}  // namespace

TransferActionResult approveTransfer(const TransferActionContext& ctx, const std::string& id,
                                     const std::string& expected, const TransferReview& review) {
  return perform(
      ctx, id, expected, "approve", [&](api::Records& r, const json& t, const TransferActor& a) {
        std::set<std::string> ids;
        for (const auto& l : review.lines) ids.insert(trim(l.item_id));
        const SourceStock stock = loadSourceStock(r, textField(t, "from_branch_id"), ids);
        return planTransferApproval(t, loadSource(r, t), a, review, stock);
      });
}

TransferActionResult rejectTransfer(const TransferActionContext& ctx, const std::string& id,
                                    const std::string& expected, const std::string& reason) {
  return perform(ctx, id, expected, "reject",
                 [&](api::Records& r, const json& t, const TransferActor& a) {
                   return planTransferRejection(t, loadSource(r, t), a, reason);
                 });
}

TransferActionResult areaManagerWillDeliver(const TransferActionContext& ctx, const std::string& id,
                                            const std::string& expected, const std::string& email) {
  return perform(ctx, id, expected, "assign_area_manager",
                 [&](api::Records& r, const json& t, const TransferActor& a) {
                   const json source = loadSource(r, t);
                   std::vector<std::string> candidates = areaManagerEmailsFromUsers(
                       textField(t, "from_branch_id"), areaManagerUsers(r));
                   for (auto& e : branchAreaManagerEmails(source))
                     if (!contains(candidates, lowerTrimmed(e)))
                       candidates.push_back(lowerTrimmed(e));
                   return planAreaManagerDelivers(t, source, a, email, candidates);
                 });
}

TransferActionResult driverWillDeliver(const TransferActionContext& ctx, const std::string& id,
                                       const std::string& expected, const std::string& email) {
  return perform(ctx, id, expected, "assign_driver",
                 [&](api::Records& r, const json& t, const TransferActor& a) {
                   return planDriverDelivers(t, loadSource(r, t), a, email, loadDriver(r, email));
                 });
}

TransferActionResult startPreparingTransfer(const TransferActionContext& ctx, const std::string& id,
                                            const std::string& expected) {
  return perform(ctx, id, expected, "preparing",
                 [&](api::Records& r, const json& t, const TransferActor& a) {
                   return planStartPreparing(t, loadSource(r, t), a);
                 });
}

TransferActionResult markTransferReady(const TransferActionContext& ctx, const std::string& id,
                                       const std::string& expected) {
  return perform(ctx, id, expected, "ready_for_pickup",
                 [&](api::Records& r, const json& t, const TransferActor& a) {
                   return planMarkReady(t, loadSource(r, t), a);
                 });
}

TransferActionResult confirmTransferPickup(const TransferActionContext& ctx, const std::string& id,
                                           const std::string& expected, const std::string& photoUrl,
                                           const std::string& notes) {
  return perform(ctx, id, expected, "pickup",
                 [&](api::Records&, const json& t, const TransferActor& a) {
                   TransferStep s = planConfirmPickup(t, a, photoUrl, notes);
                   requireOwnUpload(ctx, photoUrl);
                   return s;
                 });
}

TransferActionResult confirmTransferReceipt(const TransferActionContext& ctx, const std::string& id,
                                            const std::string& expected,
                                            const std::string& photoUrl) {
  return perform(
      ctx, id, expected, "receive", [&](api::Records& r, const json& t, const TransferActor& a) {
        // The master items as stored now, never a cached list.
        std::map<std::string, json> items;
        json ids = json::array();
        const json& lines = fieldOf(t, "lines");
        if (lines.is_array())
          for (const auto& l : lines) ids.push_back(textField(l, "item_id"));
        if (!ids.empty())
          for (auto& item : r.select("items", {.where = {{"id", {{"$in", ids}}}}, .limit = 0}))
            items.emplace(textField(item, "id"), std::move(item));
        TransferStep s = planConfirmReceipt(t, a, photoUrl, items);
        requireOwnUpload(ctx, photoUrl);
        return s;
      });
}

// --- creation -------------------------------------------------------------------------

DestinationScope destinationScope(const json& user, const json& source,
                                  const SiblingBranches& siblings) {
  DestinationScope out;
  const std::string sourceId = textField(source, "id");
  out.areaManagerEmails = siblings.areaManagerEmails;
  if (isAreaManager(user))
    out.allowed = getAssignedBranchIds(user);
  else if (isBranchUser(user))
    out.allowed = siblings.siblingBranchIds;
  if (out.allowed)
    out.allowed->erase(std::remove(out.allowed->begin(), out.allowed->end(), sourceId),
                       out.allowed->end());
  return out;
}

DestinationScope loadDestinationScope(api::Records& r, const json& user, const json& source) {
  return destinationScope(user, source, siblingBranchesForBranch(r, source));
}

namespace {

constexpr const char* kExceptionTaken =
    "The transfer exception that allowed this transfer was used by another transfer. Reload the "
    "page.";

std::string qtyText(double v) { return transferQtyJson(v).dump(); }

}  // namespace

CreatedTransfer createTransfer(const TransferActionContext& ctx, const NewTransferInput& in) {
  const json& user = ctx.user;
  const std::string fromId = trim(in.from_branch_id), toId = trim(in.to_branch_id);
  const std::string exceptionId = trim(in.exception_id);
  if (fromId.empty() || toId.empty()) throw UserError("Select both branches");
  if (fromId == toId) throw UserError("Source and destination must differ");
  if (in.lines.empty()) throw UserError("Add at least one item");
  if (trim(in.photo_url).empty())
    throw UserError("Sender photo is required", {{"photo_url", "Sender photo is required"}});
  requireOwnUpload(ctx, in.photo_url);
  if (!canSeeBranch(user, fromId))
    throw UserError("You cannot send transfers from this branch.", 403);

  const TimePoint t = now();
  const std::string at = toIsoUtc(t);
  const std::string email = textField(user, "email");
  CreatedTransfer done = ctx.db.transact("transfers.create", [&](api::Records& r) {
    CreatedTransfer out;
    auto source = r.get("branches", fromId);
    auto dest = r.get("branches", toId);
    if (!source || !isActive(*source)) throw UserError("The source branch is not available.");
    if (!dest || !isActive(*dest)) throw UserError("The destination branch is not available.");

    const DestinationScope scope = loadDestinationScope(r, user, *source);
    out.areaManagerEmails = scope.areaManagerEmails;
    std::optional<json> exception;
    if (!exceptionId.empty()) {
      auto e = r.get("transfer_exceptions", exceptionId);
      if (!e || textField(*e, "status") != "Approved" ||
          !sameEmail(textField(*e, "requested_by_email"), email) ||
          textField(*e, "from_branch_id") != fromId || textField(*e, "to_branch_id") != toId)
        throw UserError("This transfer exception cannot be used for this transfer.");
      exception = *e;
    } else if (scope.allowed && !contains(*scope.allowed, toId)) {
      // An area manager may still reach it through an approved exception.
      if (isAreaManager(user)) {
        auto found = r.select("transfer_exceptions", {.where = {{"requested_by_email", email},
                                                                {"status", "Approved"},
                                                                {"from_branch_id", fromId},
                                                                {"to_branch_id", toId}},
                                                      .sort = "-created_date",
                                                      .limit = 1});
        if (!found.empty()) exception = found.front();
      }
      if (!exception)
        throw UserError(
            isBranchUser(user)
                ? "You can only transfer to branches of your Area Manager."
                : "This destination is outside your area. Request a Transfer Exception first.",
            403);
    }
    if (isBranchUser(user) && scope.areaManagerEmails.empty())
      throw UserError(textField(*source, "name") +
                      " has no Area Manager assigned. Ask Operations to assign one before "
                      "transferring.");

    // Lines from the source's stock as stored now.
    std::set<std::string> ids;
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
      const json& s = row->second;
      const std::string name = textField(s, "name_en");
      const double available =
          fieldOf(s, "current_stock").is_number() ? fieldOf(s, "current_stock").get<double>() : 0;
      if (!(l.quantity > 0)) throw UserError("Quantity for " + name + " must be greater than zero");
      if (l.quantity > available)
        throw UserError(name + ": quantity " + qtyText(l.quantity) + " exceeds available stock (" +
                        qtyText(available) + " " + textField(s, "unit") + ")");
      lines.push_back({{"item_id", row->first},
                       {"item_code", textField(s, "item_code")},
                       {"name_en", name},
                       {"name_ar", textField(s, "name_ar")},
                       {"unit", textField(s, "unit")},
                       {"quantity", transferQtyJson(l.quantity)}});
    }

    const std::string reference = generateRef(
        "transfer", r.nextCounter(std::string(refPrefix("transfer")), saudiDateCompact(t)), t);
    const std::string notes = trim(in.notes);
    json timeline =
        json::array({transferEvent(ts::kPendingAreaManagerReview, at, email, fromId, notes)});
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
    return out;
  });

  // After the commit; neither can fail the transfer.
  try {
    AuditEntry e = auditOf(done.transfer, false);
    e.action = "create";
    e.new_value_summary = "To " + textField(done.transfer, "to_branch_name") + " · " +
                          std::to_string(fieldOf(done.transfer, "lines").size()) +
                          " item(s) → Pending Area Manager Review";
    logAudit(ctx.db, user, e);
    notifyTransferPendingAreaManager(notifierFor(ctx.db), done.transfer, done.areaManagerEmails);
  } catch (const std::exception& e) {
    spdlog::warn("transfer {} created; follow-up failed: {}", textField(done.transfer, "id"),
                 e.what());
  }
  return done;
}

}  // namespace harvella::workflow
