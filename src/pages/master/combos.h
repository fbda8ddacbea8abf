// Combos & Bundles: the combos page, the combo builder with its save, and
// the conversion of the older combos (preview and commit).
#pragma once
#include "pages/page.h"

namespace harvella::web {

PageView combosPage(PageContext& ctx);
std::string comboBuilderFragment(PageContext& ctx);
// The builder drawn again from what it posts, with one change (`op`): a
// component added or removed, a group added or removed, a SKU allowed or
// disallowed in a group.
std::string comboBuilderLiveFragment(PageContext& ctx);
std::string comboBuilderAgain(PageContext& ctx, const std::map<std::string, std::string>& errors);
void saveComboAction(PageContext& ctx);
std::string legacyMigrationFragment(PageContext& ctx);
void migrateLegacyCombosAction(PageContext& ctx);

}  // namespace harvella::web
