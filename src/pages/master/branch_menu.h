// The branch menu: what one branch sells, at what price, on which channel,
// with the branch's channel switches, per-SKU visibility, and "Save as
// template".
#pragma once
#include "pages/page.h"

namespace harvella::web {

PageView branchMenuPage(PageContext& ctx);
void branchChannelAction(PageContext& ctx);
void branchVisibilityAction(PageContext& ctx);
std::string saveTemplateFragment(PageContext& ctx);
std::string saveTemplateAgain(PageContext& ctx, const std::map<std::string, std::string>& errors);
void saveTemplateAction(PageContext& ctx);

}  // namespace harvella::web
