// Recipes & BOMs: the recipe-based SKUs with their recipe state, and the
// recipe editor with its save.
#pragma once
#include "pages/page.h"

namespace harvella::web {

PageView recipesPage(PageContext& ctx);
std::string recipeEditorFragment(PageContext& ctx);
// The editor drawn again from what the browser holds, with one component
// added (`add`) or removed (`remove`) and the candidates of the search.
std::string recipeEditorLiveFragment(PageContext& ctx);
void saveRecipeAction(PageContext& ctx);

}  // namespace harvella::web
