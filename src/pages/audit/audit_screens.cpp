/*
 * Registers the audit log page with its templates, and its list as the piece `audit-list`.
 */
#include "pages/audit/audit.h"
#include "pages/screens.h"

namespace harvella::web {

ScreenList auditScreens() {
  return {{.id = "audit",
           .page = auditPage,
           .templates = {"pages/audit/audit", "pages/audit/audit_list"},
           .pieces = {{"audit-list", "pages/audit/audit_list"}}}};
}

}  // namespace harvella::web
