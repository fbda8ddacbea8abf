#pragma once
#include "pages/page.h"

namespace harvella::web {

PageView usersPage(PageContext& ctx);
std::string userEditFragment(PageContext& ctx);
std::string userInviteFragment(PageContext& ctx);
void saveUserAction(PageContext& ctx);
void inviteUserAction(PageContext& ctx);
void syncAreaManagersAction(PageContext& ctx);
void syncDriversAction(PageContext& ctx);

}  // namespace harvella::web
