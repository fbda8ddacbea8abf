#include "pages/master/branches.h"
#include "pages/master/items.h"
#include "pages/master/users.h"
#include "pages/screen_kit.h"
#include "pages/screens.h"

namespace harvella::web {

ScreenList masterScreens() {
  return {
      {.id = "master_items",
       .page = itemsPage,
       .templates = {"pages/master/items", "pages/master/item_form"},
       .fragments = {{"new", itemFormFragment}, {":id/edit", itemFormFragment}},
       .actions = {dialogSave("", saveItemAction, itemFormAgain, "item-save", "items-changed"),
                   dialogSave(":id", saveItemAction, itemFormAgain, "item-save", "items-changed")}},
      {.id = "master_branches",
       .page = branchesPage,
       .templates = {"pages/master/branches", "pages/master/branch_form"},
       .fragments = {{"new", branchFormFragment}, {":id/edit", branchFormFragment}},
       .actions = {dialogSave("", saveBranchAction, branchFormAgain, "branch-save",
                              "branches-changed"),
                   dialogSave(":id", saveBranchAction, branchFormAgain, "branch-save",
                              "branches-changed")}},
      {.id = "master_users",
       .page = usersPage,
       .templates = {"pages/master/users", "pages/master/user_edit", "pages/master/user_invite"},
       .fragments = {{"invite", userInviteFragment}, {":id/edit", userEditFragment}},
       .actions = {{.sub = "invite",
                    .handler = inviteUserAction,
                    .toastId = "user-invite",
                    .failurePrefix = "Invite failed: ",
                    .events = {"users-changed"}},
                   {.sub = "sync-area-managers",
                    .handler = syncAreaManagersAction,
                    .toastId = "sync-am"},
                   {.sub = "sync-drivers", .handler = syncDriversAction, .toastId = "sync-drivers"},
                   {.sub = ":id",
                    .handler = saveUserAction,
                    .form = userEditAgain,
                    .toastId = "user-save",
                    .events = {"users-changed"}}}},
  };
}

}  // namespace harvella::web
