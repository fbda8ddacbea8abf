/*
 * Registers the adjustment list and the form that applies a new one. The list reuses its rows
 * template as a separately named piece, and offers each adjustment's PDF as a download fragment.
 * Both pages show a denied view by themselves, whereas the apply action is held to administrators
 * here.
 */
#include "lib/people/permissions.h"
#include "pages/adjustments/adjustments_pages.h"
#include "pages/documents/documents.h"
#include "pages/screens.h"

namespace harvella::web {

ScreenList adjustmentScreens() {
  return {
      {.id = "adjustments",
       .page = adjustmentsListPage,
       .templates = {"pages/adjustments/adjustments_list",
                     "pages/adjustments/adjustments_list_rows"},
       .fragments = {{.sub = ":id/pdf", .handler = adjustmentDocumentDownload, .download = true}},
       .pieces = {{"adjustments-list", "pages/adjustments/adjustments_list_rows"}}},
      {.id = "adjustment_new",
       .page = adjustmentNewPage,
       .templates = {"pages/adjustments/adjustment_new"},
       .actions = {{.sub = "",
                    .handler = applyAdjustmentAction,
                    .toastId = "adjustment-apply",
                    .failurePrefix = "Failed: ",
                    .allowed = [](const nlohmann::json& user) { return isAdmin(user); }}}},
  };
}

}  // namespace harvella::web
