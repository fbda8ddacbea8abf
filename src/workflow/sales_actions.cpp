#include "workflow/sales_actions.h"

#include <set>

#include "api/db.h"
#include "api/form_keys.h"
#include "api/records.h"
#include "base/clock.h"
#include "base/errors.h"
#include "base/refs.h"
#include "base/text.h"
#include "lib/audit/audit.h"
#include "lib/notify/notify.h"
#include "lib/people/permissions.h"
#include "services/audit_log.h"
#include "services/notifier.h"
#include "services/stock_posting.h"
#include "workflow/step.h"

namespace harvella::workflow {

using nlohmann::json;

namespace {

bool isActive(const json& row) { return row.value("active", json(true)) != json(false); }

// The rows of `table` with these ids, by id.
std::map<std::string, json> rowsById(api::Records& r, const std::string& table,
                                     const std::set<std::string>& ids) {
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
    const json v = row.value("current_stock", json(0));
    out[textField(row, "item_id")] = v.is_number() ? v.get<double>() : 0;
  }
  return out;
}

// The record a repeated post answers with.
CreateResult repeatOf(api::Records& r, const std::string& table, const json& first) {
  auto stored = r.get(table, first.value("id", std::string()));
  if (!stored) throw ConflictError("This form was already sent. Reload the page to see it.");
  return {std::move(*stored), true};
}

AuditEntry saleAudit(const json& sale, const std::string& summary) {
  AuditEntry e;
  e.module = "Sales";
  e.action = "submit";
  e.entity_name = "Sale";
  e.entity_id = textField(sale, "id");
  e.reference_number = textField(sale, "reference_number");
  e.branch_id = textField(sale, "branch_id");
  e.branch_name = textField(sale, "branch_name");
  e.new_value_summary = summary + " sold";
  return e;
}

AuditEntry adjustmentAudit(const json& adjustment, const std::string& value) {
  AuditEntry e;
  e.module = "Adjustments";
  e.action = "adjust";
  e.entity_name = "Adjustment";
  e.entity_id = textField(adjustment, "id");
  e.reference_number = textField(adjustment, "reference_number");
  e.branch_id = textField(adjustment, "branch_id");
  e.branch_name = textField(adjustment, "branch_name");
  e.new_value_summary = value;
  return e;
}

std::string reference(api::Records& r, const char* type) {
  const TimePoint t = now();
  return generateRef(type, r.nextCounter(std::string(refPrefix(type)), saudiDateCompact(t)), t);
}

}  // namespace

CreateResult recordManualSale(const CreateContext& ctx, const std::string& branchId,
                              const sales::PostedSale& posted) {
  const api::FormKey key{ctx.formKey, "sales.create", textField(ctx.user, "email")};
  std::string summary;
  CreateResult done = ctx.db.transact("sales.create", [&](api::Records& r) -> CreateResult {
    if (auto first = api::claimFormKey(r, key)) return repeatOf(r, "sales", *first);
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
    sc.onHand = lockedBalances(r, sc.branch_id, itemIds);

    const sales::SalePlan plan = sales::planManualSale(posted, sc);
    const std::string ref = reference(r, "sale");
    json row = plan.sale;
    row["reference_number"] = ref;
    json sale = r.insert("sales", std::move(row));
    stock::applyStockMovements(r, plan.movements(textField(sale, "id"), ref));
    api::rememberFormKeyResult(r, key, {{"id", sale["id"]}});
    summary = plan.summary;
    return {std::move(sale), false};
  });
  if (!done.repeated) {
    AfterCommit later;
    later.add("logAudit",
              [&](const json& s) { logAudit(ctx.db, ctx.user, saleAudit(s, summary)); });
    later.run(done.record);
  }
  return done;
}

CreateResult applyAdjustment(const CreateContext& ctx, const stock::PostedAdjustment& posted) {
  if (!isAdmin(ctx.user)) throw ForbiddenError("You don't have access to Adjustments.");
  const api::FormKey key{ctx.formKey, "adjustments.create", textField(ctx.user, "email")};
  std::string value;
  CreateResult done = ctx.db.transact("adjustments.create", [&](api::Records& r) -> CreateResult {
    if (auto first = api::claimFormKey(r, key)) return repeatOf(r, "adjustments", *first);
    const auto branch =
        trim(posted.branch_id).empty() ? std::nullopt : r.get("branches", trim(posted.branch_id));
    const auto item =
        trim(posted.item_id).empty() ? std::nullopt : r.get("items", trim(posted.item_id));
    const stock::AdjustmentPlan plan =
        stock::planAdjustment(posted, branch ? *branch : json(nullptr),
                              item ? *item : json(nullptr), textField(ctx.user, "email"));
    const std::string ref = reference(r, "adjustment");
    json row = plan.adjustment;
    row["reference_number"] = ref;
    json adjustment = r.insert("adjustments", std::move(row));
    stock::applyStockMovements(r, {plan.movement(textField(adjustment, "id"), ref)});
    api::rememberFormKeyResult(r, key, {{"id", adjustment["id"]}});
    value = plan.auditValue;
    return {std::move(adjustment), false};
  });
  if (!done.repeated) {
    AfterCommit later;
    later.add("logAudit",
              [&](const json& a) { logAudit(ctx.db, ctx.user, adjustmentAudit(a, value)); });
    later.add("notify", [&](const json& a) { notifyAdjustmentCreated(notifierFor(ctx.db), a); });
    later.run(done.record);
  }
  return done;
}

}  // namespace harvella::workflow
