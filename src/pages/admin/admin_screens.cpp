#include "lib/people/permissions.h"
#include "pages/admin/system_reset.h"
#include "pages/screens.h"

namespace harvella::web {

namespace {
bool adminOnly(const nlohmann::json& user) { return isAdmin(user); }
}  // namespace

ScreenList adminScreens() {
  return {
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
