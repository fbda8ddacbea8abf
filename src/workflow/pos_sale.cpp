/*
 * Turns a posted cart into one sale, its attribution rows and its stock movements, all written
 * through the Records handle that createOnce passes to the create callback. That callback does the
 * reading, planning and writing, while the after callback only builds the audit entry from the
 * stored sale. The two share one string, which create must fill before after reads it. The
 * registered server function makes the same call from a JSON payload and turns refusals into a
 * reply body.
 */
#include "workflow/pos_sale.h"

#include "api/db.h"
#include "api/form_keys.h"
#include "api/functions.h"
#include "api/records.h"
#include "base/clock.h"
#include "base/errors.h"
#include "base/saudi_time.h"
#include "base/text.h"
#include "lib/nav/nav.h"
#include "lib/people/permissions.h"
#include "services/pos_reads.h"
#include "services/report_daily_totals.h"
#include "services/stock_posting.h"
#include "workflow/create_once.h"
#include "workflow/step.h"

namespace harvella::workflow {

using nlohmann::json;

namespace {

std::string two(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

// "THH:MM:SS+03:00": the Riyadh time of day, appended to the sale's date.
std::string soldTime(TimePoint t) {
  // The offset can be a fixed suffix because Riyadh keeps no daylight saving time: 11:05:09 UTC
  // gives "T14:05:09+03:00".
  const SaudiDateTime s = saudiNow(t);
  return "T" + two(s.hours) + ":" + two(s.minutes) + ":" + two(s.seconds) + "+03:00";
}

}  // namespace

PosSaleResult recordSaleWithAttribution(const CreateContext& ctx, const sales::PostedCart& cart) {
  if (!canOpenPage(ctx.user, "sales")) throw ForbiddenError("You don't have access to Sales.");
  if (cart.lines.empty()) throw UserError("Cart is empty");
  if (cart.branch_id.empty()) throw UserError("Pick a branch");
  const api::FormKey key{ctx.formKey, "sales.create_pos", textField(ctx.user, "email")};
  std::string summary;
  auto create = [&](api::Records& r) -> Creation {
    const auto branch = r.get("branches", cart.branch_id);
    // Only an explicit false counts as inactive; a missing `active` field passes. The three
    // failures share one message, so the reply doesn't reveal whether a branch outside the
    // person's scope exists.
    if (!branch || branch->value("active", json(true)) == json(false) ||
        !canSeeBranch(ctx.user, textField(*branch, "id")))
      throw UserError("Choose one of your active branches");
    // Read once, so the submission time, the sold time and the reference's date agree. With two
    // reads, a sale at 23:59:59 Riyadh time could get a reference dated the next day.
    const TimePoint t = now();
    const sales::CartCatalog catalog = sales::readCartCatalog(r, cart);
    const sales::CartPlan plan = sales::planPosSale(cart, catalog,
                                                    {.branch_id = textField(*branch, "id"),
                                                     .branch_name = textField(*branch, "name"),
                                                     .user_email = textField(ctx.user, "email"),
                                                     .submitted_at = toIsoUtc(t),
                                                     .sold_time = soldTime(t)});
    const std::string ref = nextReference(r, "sale", t);
    json row = plan.sale;
    row["reference_number"] = ref;
    // The insert has to come before the attributions and movements, since both are built with the
    // stored row's id.
    json sale = r.insert("sales", std::move(row));
    reports::addSaleDailyTotals(r, sale);
    const std::string saleId = textField(sale, "id");
    r.insertMany("sale_attributions", plan.attributionDocs(saleId));
    stock::applyStockMovements(r, plan.movements(saleId, ref));
    const size_t lines = plan.sale["lines"].size();
    summary = std::to_string(lines) + (lines == 1 ? " line" : " lines") + " · " +
              std::to_string(plan.rows.size()) + " attributions";
    json answer = {{"ok", true},
                   {"attribution_count", plan.rows.size()},
                   {"total_revenue", sales::fromHalalas(plan.total)},
                   {"sale_id", saleId},
                   {"reference_number", ref},
                   {"toast", sales::posSaleToast(plan.rows.size(), plan.total)}};
    return {std::move(sale), std::move(answer)};
  };
  auto after = [&](const json& sale) {
    AuditEntry audit = auditEntryOf(sale, "Sales", "Sale");
    audit.action = "submit";
    audit.new_value_summary = "POS sale · " + summary;
    // With no notifier passed, afterCreate queues just the audit line.
    afterCreate({.db = ctx.db, .user = ctx.user}, sale, std::move(audit), nullptr);
  };
  CreatedOnce done = createOnce(ctx.db, {.label = "sales.create_pos", .table = "sales", .key = key},
                                create, after);
  return {std::move(done.record), done.repeated, std::move(done.answer)};
}

void registerPosSaleFunction(api::FunctionRegistry& registry, api::Db& db) {
  // The handler keeps a reference to `db`, which must therefore outlive the registry.
  registry.add("recordSaleWithAttribution",
               [&db](const api::FunctionContext& fc, const json& payload) {
                 api::FunctionResult out;
                 if (!fc.user) {
                   out.status = 401;
                   out.body = {{"ok", false}, {"error", "Sign in first"}};
                   return out;
                 }
                 // Parsing sits inside the try, so a UserError it raises gets the same reply as
                 // one from the sale itself. That reply leaves the status at its default, so
                 // callers must read `ok`. Storage errors aren't caught here and pass to the
                 // caller.
                 try {
                   const sales::PostedCart cart = sales::postedCartFromJson(payload);
                   const CreateContext ctx{
                       .db = db, .user = *fc.user, .formKey = trimmedField(payload, "form_key")};
                   out.body = recordSaleWithAttribution(ctx, cart).answer;
                 } catch (const ForbiddenError& e) {
                   out.status = 403;
                   out.body = {{"ok", false}, {"error", e.what()}};
                 } catch (const UserError& e) {
                   out.body = {{"ok", false}, {"error", e.what()}};
                 }
                 return out;
               });
}

}  // namespace harvella::workflow
