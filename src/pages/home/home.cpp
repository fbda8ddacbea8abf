#include "pages/home/home.h"

#include "components/common/components.h"
#include "lib/people/display_names.h"
#include "lib/people/permissions.h"
#include "pages/setup/seed_master_data.h"
#include "server/app.h"

namespace harvella::web {

PageView homePage(PageContext& ctx) {
  // An administrator of a system without branches starts with the setup.
  if (isAdmin(ctx.user()) && !seedStatus(ctx.app.db()).hasBranches) {
    ctx.res.redirect("/setup");
    return {};
  }
  nlohmann::json view = pageHeader("Welcome", "Harvella Inventory", "bi-house");
  view["name"] = getDisplayName(ctx.user());
  view["role_label"] = getRoleLabel(ctx.user());
  return {"Dashboard", "pages/home/home", view};
}

}  // namespace harvella::web
