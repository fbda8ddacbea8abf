// Extract Modifiers: the fixed milk, size, shot and syrup groups planned from
// the POS catalog, previewed and committed.
#pragma once
#include "pages/page.h"

namespace harvella::web {

PageView extractModifiersPage(PageContext& ctx);
std::string extractPreviewFragment(PageContext& ctx);
void extractCommitAction(PageContext& ctx);

}  // namespace harvella::web
