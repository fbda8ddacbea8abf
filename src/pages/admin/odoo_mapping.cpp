/*
 * Lists the sales SKUs with their ERP products, saves single mappings and runs the auto-match
 * dialog. The list is driven by filters in the address, which are checked against fixed choices
 * and carried on into the pager's links. The dialog opens in an idle state, and each run replaces
 * its body with an error, a preview or a finished state built by autoMatchView. After a saved
 * mapping or an applied match the "skus-changed" event tells the list to read itself again.
 */
#include "pages/admin/odoo_mapping.h"

#include "base/errors.h"
#include "components/common/components.h"
#include "lib/erp/matching.h"
#include "lib/people/permissions.h"
#include "pages/admin/odoo_console_view.h"
#include "server/app.h"
#include "server/assets.h"
#include "server/templates.h"
#include "server/web_session.h"
#include "services/erp_links.h"
#include "services/erp_settings_store.h"
#include "workflow/erp_console.h"

namespace harvella::web {

using nlohmann::json;

namespace {

constexpr const char* kPath = "/master/odoo";

// Serves both as the choices of the type filter and as the values queryOf accepts, so a new type
// needs only a row here to be offered and understood.
const std::pair<const char*, const char*> kTypes[] = {{"", "All types"},
                                                      {"simple_direct", "Direct"},
                                                      {"recipe_based", "Recipe"},
                                                      {"combo_bundle", "Combo"},
                                                      {"modifier_paid", "Paid modifier"},
                                                      {"equipment_retail", "Equipment / Retail"}};
const std::pair<const char*, const char*> kMapped[] = {
    {"", "All"}, {"unmapped", "Unmapped"}, {"mapped", "Mapped"}};

// A filter value that is not in its table is ignored, and the field keeps its default. The search
// text is taken as it was sent.
erp::SkuMappingQuery queryOf(PageContext& ctx) {
  erp::SkuMappingQuery q;
  q.q = ctx.req.param("q");
  for (const auto& [v, l] : kMapped)
    if (ctx.req.param("mapped") == v) q.mapped = v;
  for (const auto& [v, l] : kTypes)
    if (ctx.req.param("type") == v) q.type = v;
  q.page = pageNumber(ctx.req.param("page"));
  return q;
}

// The list is taken by reference to keep its array type, which the loop needs. The chosen value is
// a std::string, so the comparison is by content and not by pointer.
json options(const auto& list, const std::string& chosen) {
  json out = json::array();
  for (const auto& [v, l] : list)
    out.push_back({{"value", v}, {"label", l}, {"selected", chosen == v}});
  return out;
}

// The part every state of the dialog needs: the form token and the stored time limit in seconds.
json autoMatchBase(PageContext& ctx) {
  return {{"csrf", ctx.csrf}, {"max_seconds", erp::loadErpConnection(ctx.app.db()).timeoutSeconds}};
}

}  // namespace

PageView odooMappingPage(PageContext& ctx) {
  const auto q = queryOf(ctx);
  const bool canEdit = isAdmin(ctx.user());
  const auto data = erp::readSkuMapping(ctx.app.db(), q);
  json rows = json::array();
  for (const auto& sku : data.page.rows) rows.push_back(mappingRowView(sku, canEdit));
  // Only the search text is encoded, since the two filters can hold nothing but their defaults or
  // values from the tables above.
  std::string query = "q=" + urlEncode(q.q) + "&mapped=" + q.mapped + "&type=" + q.type;
  std::vector<ActionButton> actions;
  if (canEdit)
    actions.push_back({.label = "Auto-Match by Reference",
                       .icon = "bi-magic",
                       .primary = true,
                       .dialog = "/master/odoo/auto-match"});
  json view = pageHeader(
      "Odoo Mapping", "Map every Sales SKU to its Odoo product — single surface for all SKU types",
      "bi-link-45deg", actions);
  // The unmapped figure is derived: 120 active SKUs with 85 mapped leave 35.
  view["figures"] = json::array(
      {{{"label", "Active SKUs"}, {"value", std::to_string(data.active)}},
       {{"label", "Mapped to Odoo"}, {"value", std::to_string(data.mappedCount)}},
       {{"label", "Unmapped"}, {"value", std::to_string(data.active - data.mappedCount)}}});
  view["q"] = q.q;
  view["mapped_options"] = options(kMapped, q.mapped);
  view["type_options"] = options(kTypes, q.type);
  view["rows"] = std::move(rows);
  // Asks the source rows, because the local list has just been moved into the view.
  view["empty"] = data.page.rows.empty();
  view["can_edit"] = canEdit;
  view["query"] = query;
  view["script"] = ctx.assets.url("public", "admin_tools.js");
  addTo(view, pager(kPath, query, q.page, erp::kMappingPageSize, data.page.total, "#odoo-list"));
  return {"Odoo Mapping", "pages/admin/odoo_mapping", view};
}

void saveSkuMappingAction(PageContext& ctx) {
  const auto input = erp::parseLinkInput(ctx.req.formField("odoo_product_id"));
  // Refused input stops here, before anything is written.
  if (!input.valid) throw UserError("Odoo product ID must be a whole number above 0, or empty");
  erp::saveSkuOdooMapping(ctx.app.db(), ctx.param("id"), input.id,
                          ctx.req.formField("odoo_default_code"));
  // Without htmx the browser needs a whole page, so it is sent back to the list with the message
  // kept as a flash. That redirect drops the filters.
  if (ctx.req.header("hx-request") != "true") {
    addFlash(ctx.res, "success", "Mapping saved");
    return ctx.res.redirect(kPath, 303);
  }
  // The list reads itself again with its filters (the row may leave a
  // filtered view).
  ctx.res.html(200, "");
  triggerToast(ctx.res, "success", "Mapping saved", {}, "odoo-mapping-save", {"skus-changed"});
}

std::string autoMatchDialog(PageContext& ctx) {
  // Throws instead of showing a denied view, because the answer is a fragment for a dialog and not
  // a page.
  if (!isAdmin(ctx.user())) throw ForbiddenError("Only administrators can run the auto-match.");
  json view = autoMatchBase(ctx);
  view["state_idle"] = true;
  return render("pages/admin/auto_match", view);
}

// Puts the dialog's body back to its starting state and keeps the overwrite choice, which
// autoMatchDialog has no need to set on first opening.
std::string autoMatchIdle(PageContext& ctx) {
  if (!isAdmin(ctx.user())) throw ForbiddenError("Only administrators can run the auto-match.");
  json view = autoMatchBase(ctx);
  view["state_idle"] = true;
  view["overwrite"] = ctx.req.param("overwrite") == "1";
  return render("pages/admin/auto_match_body", view);
}

void autoMatchAction(PageContext& ctx) {
  // As in the item matcher, only "0" applies; leaving the field out gives a preview.
  const bool dryRun = ctx.req.formField("dry_run") != "0";
  const bool overwrite = ctx.req.formField("overwrite") == "1";
  const json result = erp::odooMatchSalesSkus({ctx.app.db(), ctx.app.settings().erp}, ctx.user(),
                                              dryRun, overwrite);
  json view = autoMatchBase(ctx);
  // Lays the state's keys over the common ones, so the body has the token and the time limit in
  // every state.
  view.update(autoMatchView(result, dryRun, overwrite));
  ctx.res.html(200, render("pages/admin/auto_match_body", view));
  // A finished apply and an error get a toast, and only the apply sends the event. A preview gets
  // neither, as its figures are already in the dialog and no mapping has changed.
  if (view.value("state_done", false))
    triggerToast(ctx.res, "success", view["toast"], "", "odoo-auto-match", {"skus-changed"});
  else if (view.value("state_error", false))
    triggerToast(ctx.res, "error", view["error"], "", "odoo-auto-match");
}

}  // namespace harvella::web
