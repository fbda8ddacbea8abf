// The built screens and actions. A route of lib/nav without an entry here
// shows its header and "Not available yet".
#include "components/common/components.h"
#include "lib/display_names.h"
#include "lib/permissions.h"
#include "pages/master/items.h"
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
      {"/master/items", "items", itemsPage},
  };
  return entries;
}

const std::vector<FragmentEntry>& fragmentEntries() {
  static const std::vector<FragmentEntry> entries = {
      {"/master/items/new", std::string(page::kMasterItems), itemFormFragment},
      {"/master/items/:id/edit", std::string(page::kMasterItems), itemFormFragment},
  };
  return entries;
}

const std::vector<ActionEntry>& actionEntries() {
  static const std::vector<ActionEntry> entries = {
      {"/master/items", std::string(page::kMasterItems), saveItemAction},
      {"/master/items/:id", std::string(page::kMasterItems), saveItemAction},
  };
  return entries;
}

void triggerToast(http::Response& res, const std::string& kind, const std::string& title,
                  const std::string& description, const std::string& id,
                  const std::vector<std::string>& events) {
  nlohmann::json trigger = {
      {"hv-toast", {{"kind", kind}, {"title", title}, {"description", description}, {"id", id}}}};
  for (const auto& e : events) trigger[e] = true;
  res.status = res.status >= 400 ? res.status : 200;
  res.setHeader("HX-Trigger", trigger.dump());
}

}  // namespace harvella::web
