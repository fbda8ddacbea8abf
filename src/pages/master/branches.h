#pragma once
#include "pages/page.h"

namespace harvella::web {

PageView branchesPage(PageContext& ctx);
std::string branchFormFragment(PageContext& ctx);
void saveBranchAction(PageContext& ctx);

}  // namespace harvella::web
