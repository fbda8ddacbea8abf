/*
 * Declares the reports screen by tying its id to reportsPage, its templates and one named piece,
 * report-panel, whose template is also in that list.
 */
#include "pages/reports/reports.h"
#include "pages/screens.h"

namespace harvella::web {

ScreenList reportScreens() {
  return {{.id = "reports",
           .page = reportsPage,
           .templates = {"pages/reports/reports", "pages/reports/report_panel",
                         "pages/reports/advanced_fields", "pages/reports/record_panel",
                         "pages/reports/item_ledger_panel"},
           .pieces = {{"report-panel", "pages/reports/report_panel"}}}};
}

}  // namespace harvella::web
