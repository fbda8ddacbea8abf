/*
 * Ties each of the three waste screens to its page function, its templates and its post or
 * download handlers. The list also offers its rows template as the piece "waste-list", the same
 * name the list's pager is given as its target.
 */
#include "pages/screens.h"
#include "pages/waste/waste_pages.h"

namespace harvella::web {

ScreenList wasteScreens() {
  return {
      {.id = "waste",
       .page = wasteListPage,
       .templates = {"pages/waste/waste_list", "pages/waste/waste_list_rows"},
       .pieces = {{"waste-list", "pages/waste/waste_list_rows"}}},
      {.id = "waste_new",
       .page = wasteNewPage,
       .templates = {"pages/waste/waste_new"},
       .actions = {{.sub = "",
                    .handler = submitWasteAction,
                    .toastId = "waste-submit",
                    .failurePrefix = "Failed to submit: "}}},
      {.id = "waste_detail",
       .page = wasteReportPage,
       .templates = {"pages/waste/waste_detail"},
       .fragments = {{.sub = "pdf", .handler = wasteDocumentDownload, .download = true}},
       .actions = wasteSteps()},
  };
}

}  // namespace harvella::web
