/*
 * Declares the branch list page, its add/edit dialog (fresh or redrawn with errors) and the save.
 */
#pragma once
#include "pages/page.h"

namespace harvella::web {

PageView branchesPage(PageContext& ctx);
std::string branchFormFragment(PageContext& ctx);
void saveBranchAction(PageContext& ctx);
std::string branchFormAgain(PageContext& ctx, const std::map<std::string, std::string>& errors);

}  // namespace harvella::web
