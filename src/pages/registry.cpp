// The built screens and actions. A route of lib/nav without an entry here
// shows its header and "Not available yet".
#include "components/common/components.h"
#include "lib/display_names.h"
#include "lib/permissions.h"
#include "pages/page.h"
#include "pages/setup/seed_master_data.h"

namespace harvella::web {

namespace {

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

}  // namespace

const std::vector<PageEntry>& pageEntries() {
  static const std::vector<PageEntry> entries = {
      {"/", "branches", homePage},
  };
  return entries;
}

const std::vector<ActionEntry>& actionEntries() {
  static const std::vector<ActionEntry> entries = {};
  return entries;
}

}  // namespace harvella::web
