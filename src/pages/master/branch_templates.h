// Branch templates: the saved profiles, the apply dialog and its one-step
// apply, and delete.
#pragma once
#include "pages/page.h"

namespace harvella::web {

PageView branchTemplatesPage(PageContext& ctx);
std::string applyTemplateFragment(PageContext& ctx);
void applyTemplateAction(PageContext& ctx);
void deleteTemplateAction(PageContext& ctx);

}  // namespace harvella::web
