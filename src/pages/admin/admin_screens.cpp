/*
 * Registers the ERP console, the product mapping screen and the system reset. Every action listed
 * is limited to administrators, most of them through one helper that fills in the common fields.
 * Actions that need more, such as a failure prefix, a form to show again or their own refusal
 * text, are written out in full.
 */
#include "lib/people/permissions.h"
#include "pages/admin/odoo_console.h"
#include "pages/admin/odoo_mapping.h"
#include "pages/admin/system_reset.h"
#include "pages/screens.h"

namespace harvella::web {

namespace {
// The one permission test shared by all the actions below.
bool adminOnly(const nlohmann::json& user) { return isAdmin(user); }

// Builds an action that always has the administrator test, so a new entry made this way cannot
// leave it out. The failure prefix, the form and the refusal text keep their defaults, and without
// `events` the list is empty.
ActionDef adminAction(std::string sub, ActionHandler handler, std::string toastId,
                      std::vector<std::string> events = {}) {
  return {.sub = std::move(sub),
          .handler = std::move(handler),
          .toastId = std::move(toastId),
          .events = std::move(events),
          .allowed = adminOnly};
}
}  // namespace

// The two auto-match fragments have no `allowed` test in their entries; autoMatchDialog and
// autoMatchIdle check the role themselves and throw ForbiddenError.
ScreenList adminScreens() {
  return {
      {.id = "odoo_sync",
       .page = odooConsolePage,
       .templates = {"pages/admin/odoo_console", "pages/admin/erp_settings",
                     "pages/admin/connection_result", "pages/admin/item_match_result"},
       .actions = {{.sub = "settings",
                    .handler = saveErpSettingsAction,
                    .form = erpSettingsAgain,
                    .toastId = "erp-settings",
                    .failurePrefix = "Save failed: ",
                    .allowed = adminOnly},
                   adminAction("test", testConnectionAction, "odoo-test"),
                   adminAction("match", matchItemsAction, "odoo-match"),
                   adminAction("export", exportItemsAction, "odoo-export")}},
      {.id = "master_odoo",
       .page = odooMappingPage,
       .templates = {"pages/admin/odoo_mapping", "pages/admin/mapping_row",
                     "pages/admin/auto_match", "pages/admin/auto_match_body"},
       .fragments = {{"auto-match", autoMatchDialog}, {"auto-match/idle", autoMatchIdle}},
       .actions = {adminAction("auto-match", autoMatchAction, "odoo-auto-match"),
                   adminAction(":id", saveSkuMappingAction, "odoo-mapping-save",
                               {"skus-changed"})}},
      {.id = "system_reset",
       .page = systemResetPage,
       .templates = {"pages/admin/system_reset", "pages/admin/reset_result"},
       .actions = {{.sub = "",
                    .handler = systemResetAction,
                    .toastId = "system-reset",
                    .failurePrefix = "Reset failed: ",
                    .allowed = adminOnly,
                    .refusal = "Only administrators can reset the system."}}},
  };
}

}  // namespace harvella::web
