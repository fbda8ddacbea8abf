/*
 * Declares the users page, the markup fragments for editing and inviting a user, and the save,
 * invite and sync actions, all driven by a PageContext.
 */
#pragma once
#include "pages/page.h"

namespace harvella::web {

PageView usersPage(PageContext& ctx);
std::string userEditFragment(PageContext& ctx);
std::string userInviteFragment(PageContext& ctx);
void saveUserAction(PageContext& ctx);
std::string userEditAgain(PageContext& ctx, const std::map<std::string, std::string>& errors);
void inviteUserAction(PageContext& ctx);
void syncAreaManagersAction(PageContext& ctx);
void syncDriversAction(PageContext& ctx);

}  // namespace harvella::web
