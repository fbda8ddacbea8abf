// Modifiers & Add-ons: the groups page, the group dialog and the options
// dialog with their saves.
#pragma once
#include "pages/page.h"

namespace harvella::web {

PageView modifiersPage(PageContext& ctx);
std::string modifierGroupFragment(PageContext& ctx);
std::string modifierGroupAgain(PageContext& ctx, const std::map<std::string, std::string>& errors);
void saveModifierGroupAction(PageContext& ctx);
std::string modifierOptionsFragment(PageContext& ctx);
// The options dialog drawn again from its posted lines, with a line added
// (`op` "add") or one marked for removal (`op` "remove:{index}").
std::string modifierOptionsLiveFragment(PageContext& ctx);
std::string modifierOptionsAgain(PageContext& ctx,
                                 const std::map<std::string, std::string>& errors);
void saveModifierOptionsAction(PageContext& ctx);

}  // namespace harvella::web
