#include "pages/audit/audit.h"
#include "pages/screens.h"

namespace harvella::web {

ScreenList auditScreens() {
  return {{.id = "audit", .page = auditPage, .templates = {"pages/audit/audit"}}};
}

}  // namespace harvella::web
