// The built screens and actions. A route of lib/nav without an entry here
// shows its header and "Not available yet".
#include "components/common/components.h"
#include "lib/display_names.h"
#include "lib/permissions.h"
#include "pages/audit/audit.h"
#include "pages/master/branches.h"
#include "pages/master/items.h"
#include "pages/master/users.h"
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
      {"/master/branches", "branches", branchesPage},
      {"/master/users", "users", usersPage},
      {"/audit", "audit", auditPage},
  };
  return entries;
}

const std::vector<FragmentEntry>& fragmentEntries() {
  static const std::vector<FragmentEntry> entries = {
      {"/master/items/new", std::string(page::kMasterItems), itemFormFragment},
      {"/master/items/:id/edit", std::string(page::kMasterItems), itemFormFragment},
      {"/master/branches/new", std::string(page::kMasterBranches), branchFormFragment},
      {"/master/branches/:id/edit", std::string(page::kMasterBranches), branchFormFragment},
      {"/master/users/invite", std::string(page::kUsers), userInviteFragment},
      {"/master/users/:id/edit", std::string(page::kUsers), userEditFragment},
  };
  return entries;
}

const std::vector<ActionEntry>& actionEntries() {
  static const std::vector<ActionEntry> entries = {
      {"/master/items", std::string(page::kMasterItems), saveItemAction},
      {"/master/items/:id", std::string(page::kMasterItems), saveItemAction},
      {"/master/branches", std::string(page::kMasterBranches), saveBranchAction},
      {"/master/branches/:id", std::string(page::kMasterBranches), saveBranchAction},
      // The fixed user actions before "/master/users/:id".
      {"/master/users/invite", std::string(page::kUsers), inviteUserAction},
      {"/master/users/sync-area-managers", std::string(page::kUsers), syncAreaManagersAction},
      {"/master/users/sync-drivers", std::string(page::kUsers), syncDriversAction},
      {"/master/users/:id", std::string(page::kUsers), saveUserAction},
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
