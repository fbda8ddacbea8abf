/*
 * Records a manual sale or a stock adjustment, each as a pair of callbacks handed to createOnce:
 * create reads, plans and writes, and after builds the audit entry from the stored record. A
 * string declared beside the callbacks carries the plan's wording from the first to the second.
 * Both actions take a reference number only once the plan has been accepted, and post stock only
 * once the record has an id, because the movements are built from both.
 */
#include "workflow/sales_actions.h"

#include <set>

#include "api/db.h"
#include "api/form_keys.h"
#include "api/records.h"
#include "base/clock.h"
#include "base/errors.h"
#include "base/text.h"
#include "lib/notify/notify.h"
#include "lib/people/permissions.h"
#include "services/report_daily_totals.h"
#include "services/stock_posting.h"
#include "workflow/create_once.h"
#include "workflow/step.h"

namespace harvella::workflow {

using nlohmann::json;

namespace {

// Just an explicit false is inactive; a row with no `active` field, or null there, counts as
// active.
bool isActive(const json& row) { return row.value("active", json(true)) != json(false); }

// The rows of `table` with these ids, by id.
std::map<std::string, json> rowsById(api::Records& r, const std::string& table,
                                     const std::set<std::string>& ids) {
  // An id without a row is left out of the map and raises nothing here, so whoever uses the result
  // has to notice the gap.
  std::map<std::string, json> out;
  if (ids.empty()) return out;
  const json list(std::vector<std::string>(ids.begin(), ids.end()));
  for (auto& row : r.select(table, {.where = {{"id", {{"$in", list}}}}, .limit = 0}))
    out.emplace(textField(row, "id"), std::move(row));
  return out;
}

// The branch's balances of these items, locked until the commit, so that the
// check and the deduction see the same figures as every concurrent sale.
std::map<std::string, double> lockedBalances(api::Records& r, const std::string& branchId,
                                             const std::set<std::string>& itemIds) {
  std::map<std::string, double> out;
  if (itemIds.empty()) return out;
  const json list(std::vector<std::string>(itemIds.begin(), itemIds.end()));
  for (const auto& row : r.selectForUpdate(
           "branch_stock",
           {.where = {{"branch_id", branchId}, {"item_id", {{"$in", list}}}}, .limit = 0})) {
    // A stored balance that isn't a number, such as null, reads as 0 instead of raising a type
    // error, so the item counts as having none on hand.
    const json v = row.value("current_stock", json(0));
    out[textField(row, "item_id")] = v.is_number() ? v.get<double>() : 0;
  }
  return out;
}

}  // namespace

CreateResult recordManualSale(const CreateContext& ctx, const std::string& branchId,
                              const sales::PostedSale& posted) {
  const api::FormKey key{ctx.formKey, "sales.create", textField(ctx.user, "email")};
  std::string summary;
  auto create = [&](api::Records& r) -> Creation {
    // The posted id is used for this lookup alone; everything after it takes the id and name from
    // the stored row.
    const auto branch = r.get("branches", trim(branchId));
    if (!branch || !isActive(*branch) || !canSeeBranch(ctx.user, textField(*branch, "id")))
      throw UserError("Choose one of your active branches");

    sales::SaleContext sc{.branch_id = textField(*branch, "id"),
                          .branch_name = textField(*branch, "name"),
                          .items = {},
                          .combos = {},
                          .onHand = {},
                          .user_email = textField(ctx.user, "email"),
                          .submitted_at = toIsoUtc(now())};
    // Combos are read before items because their components add to the item ids. Posting item A
    // with a combo of A and B gives the set {A, B}, so A is read and locked once though it is
    // needed twice.
    std::set<std::string> comboIds, itemIds;
    for (const auto& [id, _] : posted.combos) comboIds.insert(id);
    for (auto& [id, row] : rowsById(r, "combos", comboIds)) {
      sales::LegacyCombo c = sales::legacyComboFromRow(row);
      for (const auto& part : c.components) itemIds.insert(part.item_id);
      sc.combos.emplace(id, std::move(c));
    }
    for (const auto& [id, _] : posted.items) itemIds.insert(id);
    for (const auto& [id, row] : rowsById(r, "items", itemIds))
      sc.items.emplace(id, sales::saleItemFromRow(row));
    // The lock must be taken before planning. With 5 on hand and two sales of 3 at once, the
    // second waits here until the first commits, instead of both being judged against 5.
    sc.onHand = lockedBalances(r, sc.branch_id, itemIds);

    // Planning comes before the counter and the insert, so a refusal thrown here has written
    // nothing.
    const sales::SalePlan plan = sales::planManualSale(posted, sc);
    const std::string ref = nextReference(r, "sale", now());
    json row = plan.sale;
    row["reference_number"] = ref;
    json sale = r.insert("sales", std::move(row));
    reports::addSaleDailyTotals(r, sale);
    stock::applyStockMovements(r, plan.movements(textField(sale, "id"), ref));
    summary = plan.summary;
    return {std::move(sale)};
  };
  auto after = [&](const json& sale) {
    AuditEntry audit = auditEntryOf(sale, "Sales", "Sale");
    audit.action = "submit";
    audit.new_value_summary = summary + " sold";
    afterCreate({.db = ctx.db, .user = ctx.user}, sale, std::move(audit), nullptr);
  };
  CreatedOnce done =
      createOnce(ctx.db, {.label = "sales.create", .table = "sales", .key = key}, create, after);
  return {std::move(done.record), done.repeated};
}

CreateResult applyAdjustment(const CreateContext& ctx, const stock::PostedAdjustment& posted) {
  // Checked before createOnce, so a person without the role is refused before any record is read.
  if (!isAdmin(ctx.user)) throw ForbiddenError("You don't have access to Adjustments.");
  const api::FormKey key{ctx.formKey, "adjustments.create", textField(ctx.user, "email")};
  std::string value;
  auto create = [&](api::Records& r) -> Creation {
    // A blank id skips the lookup. The planner then receives null for a blank id and an unknown
    // one alike, and the refusal is left to it.
    const auto branch =
        trim(posted.branch_id).empty() ? std::nullopt : r.get("branches", trim(posted.branch_id));
    const auto item =
        trim(posted.item_id).empty() ? std::nullopt : r.get("items", trim(posted.item_id));
    const stock::AdjustmentPlan plan =
        stock::planAdjustment(posted, branch ? *branch : json(nullptr),
                              item ? *item : json(nullptr), textField(ctx.user, "email"));
    const std::string ref = nextReference(r, "adjustment", now());
    json row = plan.adjustment;
    row["reference_number"] = ref;
    json adjustment = r.insert("adjustments", std::move(row));
    stock::applyStockMovements(r, {plan.movement(textField(adjustment, "id"), ref)});
    value = plan.auditValue;
    return {std::move(adjustment)};
  };
  auto after = [&](const json& adjustment) {
    AuditEntry audit = auditEntryOf(adjustment, "Adjustments", "Adjustment");
    audit.action = "adjust";
    audit.new_value_summary = value;
    // The notice is queued behind the audit line and runs even when logging that line fails.
    afterCreate({.db = ctx.db, .user = ctx.user}, adjustment, std::move(audit),
                [](const Notifier& n, const json& a) { notifyAdjustmentCreated(n, a); });
  };
  CreatedOnce done = createOnce(
      ctx.db, {.label = "adjustments.create", .table = "adjustments", .key = key}, create, after);
  return {std::move(done.record), done.repeated};
}

}  // namespace harvella::workflow
