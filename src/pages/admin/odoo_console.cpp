/*
 * Runs the ERP console: it shows and saves the connection settings, tests the connection, matches
 * stock items to products and exports the item catalogue. Each action reads the posted fields,
 * calls the ERP layer, shapes the result through a view function and answers with a rendered
 * fragment and a toast, except the export, which answers with a file. The connection is loaded
 * from the database when needed, so nothing is kept here between requests.
 */
#include "pages/admin/odoo_console.h"

#include "base/errors.h"
#include "base/saudi_time.h"
#include "components/common/components.h"
#include "lib/erp/items_csv.h"
#include "pages/admin/odoo_console_view.h"
#include "server/app.h"
#include "server/assets.h"
#include "server/templates.h"
#include "services/erp_settings_store.h"
#include "workflow/erp_console.h"

namespace harvella::web {

using nlohmann::json;

namespace {

// Pairs the database with the ERP part of the application settings, as the workflow calls expect.
erp::ErpEnv envOf(PageContext& ctx) { return {ctx.app.db(), ctx.app.settings().erp}; }

// The values are listed by position, so their order must follow the members of ErpSettingsForm.
erp::ErpSettingsForm postedSettings(PageContext& ctx) {
  return {ctx.req.formField("base_url"),        ctx.req.formField("database"),
          ctx.req.formField("login"),           ctx.req.formField("api_key"),
          ctx.req.formField("connect_timeout"), ctx.req.formField("timeout")};
}

json consoleView(PageContext& ctx) {
  json view = pageHeader("Odoo Integration", "Test connection and pull daily sales from Odoo POS",
                         "bi-arrow-repeat");
  view["settings"] = erpSettingsView(erp::loadErpConnection(ctx.app.db()));
  view["script"] = ctx.assets.url("public", "admin_tools.js");
  // No result exists when the page opens; the test and match actions later render their own
  // templates with these keys filled.
  view["test"] = nullptr;
  view["match"] = nullptr;
  // Asks for a single item, which is enough to know whether there are any.
  view["has_items"] = !ctx.app.db().table("items").list("-created_at", 1).empty();
  return view;
}

}  // namespace

PageView odooConsolePage(PageContext& ctx) {
  return {"Odoo Integration", "pages/admin/odoo_console", consoleView(ctx)};
}

// Renders the settings card again with what was posted and the messages beside it, so a refused
// save loses no typing except the key, which the view leaves out.
std::string erpSettingsAgain(PageContext& ctx, const std::map<std::string, std::string>& errors) {
  const auto posted = postedSettings(ctx);
  json view = {{"settings", erpSettingsView(erp::loadErpConnection(ctx.app.db()), &posted, errors)},
               {"csrf", ctx.csrf}};
  return render("pages/admin/erp_settings", view);
}

void saveErpSettingsAction(PageContext& ctx) {
  const auto stored = erp::loadErpConnection(ctx.app.db());
  // The posted form is checked together with the stored connection, and what gets saved is the
  // checker's connection, not the raw fields.
  const auto check = erp::checkErpSettingsForm(postedSettings(ctx), stored);
  // The message quotes the first error, while the whole set goes along for the individual fields.
  if (!check.errors.empty())
    throw UserError("Save failed: " + check.errors.begin()->second, check.errors);
  erp::saveErpConnection(ctx.app.db(), check.connection);
  json view = {
      {"settings", erpSettingsView(check.connection)}, {"csrf", ctx.csrf}, {"saved", true}};
  answerWithPiece(ctx, "erp-settings", render("pages/admin/erp_settings", view),
                  "Odoo settings saved", "erp-settings", "/admin/odoo-sync");
}

void testConnectionAction(PageContext& ctx) {
  const json result = erp::odooTestConnection(envOf(ctx), ctx.user());
  json view = {{"test", connectionTestView(result)}};
  const auto& t = view["test"];
  ctx.res.html(200, render("pages/admin/connection_result", view));
  triggerToast(ctx.res, t["ok"] == true ? "success" : "error", t["toast"], "", "odoo-test");
}

void matchItemsAction(PageContext& ctx) {
  // An unknown choice has no value and is refused here, before `*by` is read.
  const auto by = erp::parseMatchBy(ctx.req.formField("match_by"));
  if (!by) throw UserError("Choose what to match by");
  // Only an explicit "0" applies the links; a missing or odd value stays a preview. Overwriting
  // works the other way round and needs an explicit "1".
  const bool dryRun = ctx.req.formField("dry_run") != "0";
  const bool overwrite = ctx.req.formField("overwrite") == "1";
  const json result = erp::odooMatchProducts(envOf(ctx), ctx.user(), *by, dryRun, overwrite);
  json view = {{"match", itemMatchView(result, overwrite)}, {"csrf", ctx.csrf}};
  const auto& m = view["match"];
  ctx.res.html(200, render("pages/admin/item_match_result", view));
  // "items-changed" is sent only after a successful apply, because a preview or a failure gives
  // other parts of the page no reason to reload.
  triggerToast(ctx.res, m["failed"] == true ? "error" : "success",
               m["failed"] == true ? m["error"] : m["toast"], "", "odoo-match",
               m["failed"] == true || dryRun ? std::vector<std::string>{}
                                             : std::vector<std::string>{"items-changed"});
}

void exportItemsAction(PageContext& ctx) {
  const std::string csv = erp::exportItemsForOdoo(envOf(ctx), ctx.user());
  // A file with only its header line counts as empty: "a,b\n" has its first newline at 3 and a
  // size of 4, so nothing follows it.
  if (csv.find('\n') == std::string::npos || csv.find('\n') + 1 == csv.size())
    throw UserError("Empty export");
  ctx.res.status = 200;
  ctx.res.contentType = "text/csv; charset=utf-8";
  ctx.res.setHeader("Content-Disposition",
                    "attachment; filename=\"" + erp::itemsCsvFileName(saudiDateISO()) + "\"");
  ctx.res.setHeader("Cache-Control", "no-store");
  // The leading bytes are the UTF-8 byte order mark, by which spreadsheet programs such as Excel
  // recognise the encoding of non-Latin names.
  ctx.res.body = "\xEF\xBB\xBF" + csv;
}

}  // namespace harvella::web
