/*
 * Takes a workflow step from a locked record to its committed write, then runs the side work that
 * may fail without undoing it. performStep gives runStep a callback that plans the step, posts its
 * stock and queues the effects; runStep writes the patch and runs the queue once the transaction
 * has returned. Queued effects refer to the plan, so it must outlive them. Newly created records
 * go through the same queue by way of afterCreate, and the loaders read through the caller's open
 * transaction.
 */
#include "workflow/step.h"

#include <optional>

#include "base/clock.h"
#include "base/refs.h"
#include "base/saudi_time.h"
#include "base/text.h"
#include "lib/notify/notify.h"
#include "services/area_manager_lookup.h"
#include "services/audit_log.h"
#include "services/notifier.h"
#include "services/stock_posting.h"

namespace harvella::workflow {

using nlohmann::json;

void AfterCommit::run(const Json& after) noexcept {
  // Moving the queue out first means an effect that adds another one doesn't grow the vector being
  // looped over.
  auto steps = std::move(steps_);
  steps_.clear();
  for (auto& [name, fn] : steps) {
    // Each effect has its own try, so one failure doesn't stop the next. Since this method is
    // noexcept, an exception that escaped would end the process.
    try {
      fn(after);
    } catch (const std::exception& e) {
      spdlog::warn("{} failed after the commit: {}", name, e.what());
    } catch (...) {
      spdlog::warn("{} failed after the commit", name);
    }
  }
}

std::string storedStatus(const Json& record) {
  auto it = record.find("status");
  return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace harvella::workflow

// --- performStep ------------------------------------------------------------------------

namespace harvella::workflow {

namespace {

// Links the revision diff recorded after a step from the step's first
// timeline event, when that event is still there without one; a step
// without events links it from the record, once.
void linkRevision(api::Db& db, const std::string& table, const std::string& id,
                  const StepPlan& plan, const std::string& diffId) {
  // The step has already committed, so this is a transaction of its own and reads the record again
  // under a lock; by now it may have changed or gone.
  db.transact(table + ".link_revision(" + id + ")", [&](api::Records& r) {
    auto record = r.getForUpdate(table, id);
    if (!record) return;
    if (plan.events.empty()) {
      if (textField(*record, "revision_diff_id").empty())
        r.update(table, id, {{"revision_diff_id", diffId}});
      return;
    }
    json timeline = fieldOf(*record, "status_timeline");
    const size_t i = plan.firstEventIndex;
    if (!timeline.is_array() || i >= timeline.size()) return;
    json& e = timeline[i];
    // The index alone doesn't prove this is the step's event, as the timeline may have changed
    // since the commit. Status and time must match too, or the link is dropped.
    const json& planned = plan.events[0];
    if (textField(e, "status") != textField(planned, "status") ||
        textField(e, "at") != textField(planned, "at") || isPresent(e, "revision_diff_id"))
      return;
    e["revision_diff_id"] = diffId;
    // The whole array is written back, so without the row lock an event added since the read would
    // be lost.
    r.update(table, id, {{"status_timeline", timeline}});
  });
}

constexpr const char* kNoChanges = "Approved without changes";

// What follows a committed step: the revision diff (linked from the step),
// the audit line, the notices.
void queueEffects(const StepContext& ctx, const std::string& table, const Json& stored,
                  const StepPlan& plan, AfterCommit& later) {
  api::Db& db = ctx.db;
  const json& user = ctx.user;
  const std::string id = textField(stored, "id");
  // The table and id are copied because the stored record no longer exists when this runs. The
  // plan is held by reference and must stay alive until then.
  later.add("revisionAndAudit", [&db, &user, table, id, &plan](const Json&) {
    AuditEntry audit = plan.audit;
    // The diff is recorded before the audit line is logged, because its summary may become part of
    // that line.
    if (plan.revision) {
      const RevisionResult rev = recordRevisionDiff(db, user, *plan.revision);
      if (rev.id) linkRevision(db, table, id, plan, *rev.id);
      if (plan.auditAddsRevisionSummary)
        audit.new_value_summary += rev.summary.empty() ? std::string(kNoChanges) : rev.summary;
    }
    logAudit(db, user, audit);
  });
  if (plan.notify)
    later.add("notify", [&db, &plan](const Json& after) { plan.notify(notifierFor(db), after); });
}

}  // namespace

// `now` is fixed here for the whole step. The area managers are looked up only if the plan asks
// for them, through `db` and not the step's open transaction.
StepActor actorOf(const StepContext& ctx) {
  api::Db& db = ctx.db;
  return {ctx.user, toIsoUtc(now()), [&db](const std::string& branchId) {
            return fetchBranchAreaManagerEmails(db, branchId);
          }};
}

StepResult performStep(const StepContext& ctx, const StepTarget& target, const PlanStep& decide) {
  const StepActor actor = actorOf(ctx);
  // The plan lives here until the effects have run: they read it.
  std::optional<StepPlan> kept;
  auto done = runStep(ctx.db, target, [&](api::Records& r, const Json& stored, AfterCommit& later) {
    // Drops the plan of an earlier run should the transaction call back again; runStep clears the
    // queue for the same reason, so no effect from a discarded run survives.
    kept.reset();
    kept = decide(r, stored, actor);
    StepPlan& plan = *kept;
    for (const auto& photo : plan.photos) requireOwnUpload(ctx, photo);
    // Stock is posted before the guarded write, but in the same transaction, so a refusal thrown
    // by that write undoes the movements too.
    if (!plan.movements.empty()) stock::applyStockMovements(r, plan.movements);
    queueEffects(ctx, target.table, stored, plan, later);
    return StepWrite{.patch = plan.patch, .guard = plan.guard};
  });
  return {std::move(done.before), std::move(done.after), std::move(*kept)};
}

StepResult performStep(const StepContext& ctx, const StepTable& t, const std::string& key,
                       const std::string& id, const std::string& expected, const PlanStep& plan) {
  return performStep(ctx,
                     {.table = t.table,
                      .id = id,
                      .label = t.table + "." + key + "(" + id + ")",
                      .expectedStatus = expected,
                      .goneMessage = t.goneMessage,
                      .movedOn =
                          [&t, key](const std::string& status) {
                            // An empty string makes runStep fall back to its general reload
                            // message.
                            return t.movedOn ? t.movedOn(key, status) : std::string();
                          }},
                     plan);
}

// Runs the effects at once, so call it only after the record has committed. Capturing locals by
// reference works because the queue is emptied before this returns.
void afterCreate(const StepContext& ctx, const Json& created, AuditEntry audit,
                 const StepNotice& notify) {
  api::Db& db = ctx.db;
  const json& user = ctx.user;
  AfterCommit later;
  later.add("logAudit", [&](const Json&) { logAudit(db, user, audit); });
  if (notify) later.add("notify", [&](const Json& after) { notify(notifierFor(db), after); });
  later.run(created);
}

// The counter is chosen by prefix and Riyadh day, so each day has its own sequence. At 21:30 UTC
// on 4 May it is 00:30 on 5 May in Riyadh, and the number comes from the 5 May counter.
std::string nextReference(api::Records& r, std::string_view refType, TimePoint t) {
  return generateRef(refType, r.nextCounter(std::string(refPrefix(refType)), saudiDateCompact(t)),
                     t);
}

Json loadDriver(api::Records& r, const std::string& email) {
  const std::string typed = trim(email);
  if (typed.empty()) return nullptr;
  // Matches the address as typed or in lower case. A stored address with capitals is found only if
  // typed the same way.
  const json candidates = json::array({typed, lowerTrimmed(typed)});
  for (auto& row : r.select("drivers", {.where = {{"email", {{"$in", candidates}}}}, .limit = 10}))
    if (fieldOf(row, "active") != json(false)) return row;
  return nullptr;
}

Json loadBranch(api::Records& r, const std::string& id) {
  if (id.empty()) return nullptr;
  auto b = r.get("branches", id);
  return b ? *b : json(nullptr);
}

ItemsById loadItems(api::Records& r, const std::set<std::string>& ids) {
  ItemsById out;
  json in = json::array();
  for (const auto& id : ids)
    if (!id.empty()) in.push_back(id);
  if (in.empty()) return out;
  for (auto& row : r.select("items", {.where = {{"id", {{"$in", in}}}}, .limit = 0}))
    out.emplace(textField(row, "id"), std::move(row));
  return out;
}

void requireOwnUpload(const StepContext& ctx, const std::string& url) {
  const std::string photo = trim(url);
  if (photo.empty()) return;
  // A context without an ownership check refuses every non-blank photo, so an action that stores
  // photos must supply one.
  if (!ctx.isOwnUpload || !ctx.isOwnUpload(photo))
    throw UserError("Upload the photo here before confirming.",
                    {{"photo_url", "Upload the photo here"}});
}

}  // namespace harvella::workflow
