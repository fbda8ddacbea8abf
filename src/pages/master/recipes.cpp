/*
 * Serves the paged list of recipe-based SKUs, the editor for one recipe, and its save. The server
 * keeps no draft: readEditor fills an EditorState from the stored recipe when the editor opens, or
 * from the rows the browser posts when it is redrawn, and renderEditor turns that state into
 * markup without reading the database. The editor sends out the recipe's updated_at as
 * expected_updated_at, and saveRecipeAction hands the posted value to saveRecipe together with the
 * rows.
 */
#include "pages/master/recipes.h"

#include "pages/master/catalog_flow.h"

#include <algorithm>

#include "api/db.h"
#include "base/errors.h"
#include "base/fields.h"
#include "base/number_format.h"
#include "base/text.h"
#include "components/catalog/catalog_views.h"
#include "components/common/components.h"
#include "lib/catalog/recipe_rules.h"
#include "lib/people/permissions.h"
#include "pages/form_binding.h"
#include "server/app.h"
#include "server/templates.h"
#include "server/web_session.h"
#include "services/catalog_reads.h"
#include "services/catalog_store.h"

namespace harvella::web {

using nlohmann::json;
namespace sku = field::sales_sku;
namespace rec = field::recipes;

namespace {

constexpr const char* kPath = "/master/recipes";

// The live redraw and the save both bind their rows to this type. The quantity stays text, so a
// half-typed value survives a redraw unchanged.
struct PostedRecipeRow {
  std::string item_id{};
  std::string quantity{};
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(PostedRecipeRow, item_id, quantity)

// One component line of the editor: the copies it carries and the typed
// quantity.
struct EditorLine {
  json component;  // item_id, item_code, item_name_en, unit
  std::string quantity;
};

struct EditorState {
  json sku;
  json recipe = nullptr;  // the stored recipe, null when none
  std::vector<EditorLine> lines;
  std::string yield = "1";
  std::string search;
  std::vector<json> candidates;
};

// What the editor shows: the stored SKU and recipe, the lines (as stored, or
// as posted with one added or removed) and the candidates of the search.
EditorState readEditor(PageContext& ctx, bool posted) {
  const std::string id = ctx.param("id");
  EditorState st;
  st.search = posted ? ctx.req.param("q") : std::string();
  std::vector<PostedRecipeRow> rows;
  if (posted) rows = bindRows<PostedRecipeRow>(ctx.req, "recipe");
  const std::string add = posted ? ctx.req.param("add") : std::string();
  const std::string remove = posted ? ctx.req.param("remove") : std::string();
  ctx.app.db().readOnly("recipes.editor(" + id + ")", [&](api::Records& r) {
    auto found = r.get("sales_sku", id);
    if (!found) throw NotFoundError("This SKU no longer exists.");
    st.sku = std::move(*found);
    // The map is keyed by SKU id and one id was asked for, so its first entry is this SKU's
    // recipe.
    auto recipes = catalog::recipesOf(r, {id});
    if (!recipes.empty()) st.recipe = std::move(recipes.begin()->second);
    // The component copies the stored recipe holds, by item id. A posted row carries just an id
    // and a quantity, so its code, name and unit must be looked up again, here first.
    std::map<std::string, json> copies;
    if (st.recipe.is_object())
      for (const auto& c : st.recipe.value(rec::components, json::array()))
        if (c.is_object()) copies[textField(c, "item_id")] = c;
    if (!posted) {
      st.yield = catalogNumberText(st.recipe.is_object() ? json(catalog::recipeYield(st.recipe))
                                                         : json(1));
      if (st.recipe.is_object())
        for (const auto& c : st.recipe.value(rec::components, json::array()))
          if (c.is_object())
            st.lines.push_back({c, catalogNumberText(c.value("quantity", json(0)))});
    } else {
      st.yield = ctx.req.param("yield_quantity");
      std::vector<std::string> wanted;
      for (const auto& row : rows)
        if (row.item_id != remove && !row.item_id.empty()) wanted.push_back(row.item_id);
      // Adding an item that already has a line changes nothing: its typed quantity is kept and no
      // second line appears.
      const bool adding =
          !add.empty() && std::find(wanted.begin(), wanted.end(), add) == wanted.end();
      if (adding) wanted.push_back(add);
      std::map<std::string, json> items;
      if (!wanted.empty())
        for (auto& it :
             r.select("items", {.where = {{field::id, {{"$in", json(wanted)}}}}, .limit = 0})) {
          // The key is read before the row is moved, since afterwards the id would be gone.
          std::string key = textField(it, field::id);
          items[key] = std::move(it);
        }
      for (const auto& row : rows) {
        if (row.item_id == remove || row.item_id.empty()) continue;
        // A component already in the stored recipe keeps its copy, even if the item has since been
        // renamed; a newer one is copied from the items row. An id found in neither place leaves c
        // empty, and its row is dropped without an error.
        json c = copies.count(row.item_id) ? copies[row.item_id] : json::object();
        if (c.empty() && items.count(row.item_id)) {
          const json& it = items[row.item_id];
          c = {{"item_id", row.item_id},
               {"item_code", textField(it, field::items::item_code)},
               {"item_name_en", textField(it, field::items::name_en)},
               {"unit", textField(it, field::items::unit)}};
        }
        if (!c.empty()) st.lines.push_back({c, row.quantity});
      }
      // The new line goes last with quantity "0". As can_save in renderEditor asks for a positive
      // quantity on every line, Save waits until it is filled in. An id with no items row adds
      // nothing.
      if (adding && items.count(add)) {
        const json& it = items[add];
        st.lines.push_back({{{"item_id", add},
                             {"item_code", textField(it, field::items::item_code)},
                             {"item_name_en", textField(it, field::items::name_en)},
                             {"unit", textField(it, field::items::unit)}},
                            "0"});
        st.search.clear();  // picking clears the search
      }
    }
    // Taken after the add and the remove, so a component just added leaves the candidates and one
    // just removed may come back.
    std::vector<std::string> exclude;
    for (const auto& l : st.lines) exclude.push_back(textField(l.component, "item_id"));
    st.candidates = catalog::recipeCandidates(r, st.search, exclude);
    return 0;
  });
  return st;
}

std::string renderEditor(PageContext& ctx, const EditorState& st) {
  const std::string id = textField(st.sku, field::id);
  const std::string name = textField(st.sku, sku::name_en);
  std::string unit = textField(st.sku, sku::sales_unit);
  if (unit.empty()) unit = "unit";
  json lines = json::array();
  bool allPositive = true;
  for (const auto& l : st.lines) {
    allPositive = allPositive && isPositiveQuantity(l.quantity);
    lines.push_back({{"item_id", textField(l.component, "item_id")},
                     {"code", textField(l.component, "item_code")},
                     {"name", textField(l.component, "item_name_en")},
                     {"unit", textField(l.component, "unit")},
                     {"quantity", l.quantity}});
  }
  json candidates = json::array();
  for (const auto& c : st.candidates) candidates.push_back(catalogItemView(c));
  const bool creating = !st.recipe.is_object();
  // With no lines allPositive is still true, so an empty recipe needs its own test to keep Save
  // off.
  const bool canSave = !st.lines.empty() && allPositive;
  // expected_updated_at is empty when there is no stored recipe yet.
  json view = {
      {"csrf", ctx.csrf},
      {"toast_ids", ctx.toastIds},
      {"id", id},
      {"sku_id", id},
      {"title", "Recipe · " + name},
      {"subtitle", textField(st.sku, sku::sales_sku_code) +
                       " · Define which raw items are consumed per sold unit."},
      {"yield", st.yield},
      {"yield_hint",
       "Usually 1 — meaning these quantities are consumed for ONE sold " + unit + "."},
      {"count_title", "Components (" + std::to_string(st.lines.size()) + ")"},
      {"lines", lines},
      {"has_lines", !st.lines.empty()},
      {"q", st.search},
      {"candidates", candidates},
      {"no_candidates_text",
       trim(st.search).empty() ? "Start typing to search items." : "No matches."},
      {"expected_updated_at", creating ? std::string() : textField(st.recipe, field::updated_at)},
      {"progress", (creating ? "Creating recipe for " : "Updating recipe for ") + name + "…"},
      {"can_save", canSave},
  };
  return render("pages/master/recipe_editor", view);
}

// Both editor fragments call this before readEditor, so a refused user causes no editor read.
void requireCatalogEditor(const PageContext& ctx) {
  if (!isAdmin(ctx.user())) throw ForbiddenError("Only administrators can edit the sales catalog.");
}

}  // namespace

PageView recipesPage(PageContext& ctx) {
  const std::string q = ctx.req.param("q");
  const int64_t page = pageNumber(ctx.req.param("page"));
  struct Reads {
    catalog::RecipeCounters counters;
    api::Page skus;
    std::map<std::string, json> recipes;
  };
  // One callback reads the counters, the page of SKUs and their recipes. The recipes are fetched
  // with one call for all ids on the page instead of one per row.
  Reads d = ctx.app.db().readOnly("recipes.page", [&](api::Records& r) {
    Reads out;
    out.counters = catalog::readRecipeCounters(r);
    out.skus = catalog::readRecipeSkus(r, q, page);
    std::vector<std::string> ids;
    for (const auto& s : out.skus.rows) ids.push_back(textField(s, field::id));
    out.recipes = catalog::recipesOf(r, ids);
    return out;
  });
  json rows = json::array();
  for (const auto& s : d.skus.rows) {
    const std::string id = textField(s, field::id);
    // No entry in the map means the SKU has no recipe, which the row shows as "No BOM yet".
    auto it = d.recipes.find(id);
    const bool has = it != d.recipes.end();
    json category = textField(s, sku::category);
    if (category == "") category = nullptr;
    rows.push_back({{"id", id},
                    {"name_en", textField(s, sku::name_en)},
                    {"code", textField(s, sku::sales_sku_code)},
                    {"category", category},
                    {"has_bom", has},
                    {"components", has ? catalog::componentCountText(it->second) : "No BOM yet"}});
  }
  // Twelve recipe-based SKUs of which nine have a recipe leave 3 missing, and a number above zero
  // sets missing_warn.
  const int64_t missing = d.counters.recipeBased - d.counters.withBom;
  std::string query = q.empty() ? std::string() : "q=" + urlEncode(q);
  // A link can name an editor to open along with the page: sku=ab gives /master/recipes/ab/recipe
  // as open_editor.
  const std::string open = ctx.req.param("sku");
  json view = {
      {"q", q},
      {"rows", std::move(rows)},
      {"empty", d.skus.rows.empty()},
      {"query", query},
      {"recipe_based", d.counters.recipeBased},
      {"with_bom", d.counters.withBom},
      {"missing", missing},
      {"missing_warn", missing > 0},
      {"open_editor", open.empty() ? json(nullptr)
                                   : json(std::string(kPath) + "/" + urlEncode(open) + "/recipe")}};
  addTo(view, pager(kPath, query, page, catalog::kRecipePageSize, d.skus.total, "#recipes-list"));
  addTo(view, pageHeader("Recipes & BOMs",
                         "Define which raw items are consumed when each recipe-based SKU is sold.",
                         "bi-book"));
  addTo(view, catalogFlowGuide("5"));
  return {"Recipes & BOMs", "pages/master/recipes", std::move(view)};
}

std::string recipeEditorFragment(PageContext& ctx) {
  requireCatalogEditor(ctx);
  return renderEditor(ctx, readEditor(ctx, false));
}

// Draws from the posted rows and stores nothing, so lines added or removed here are lost unless
// the recipe is saved.
std::string recipeEditorLiveFragment(PageContext& ctx) {
  requireCatalogEditor(ctx);
  return renderEditor(ctx, readEditor(ctx, true));
}

// Quantities and yield are handed to saveRecipe as the typed text; nothing is parsed here.
void saveRecipeAction(PageContext& ctx) {
  const std::string id = ctx.param("id");
  std::vector<catalog::PostedComponent> components;
  for (auto& row : bindRows<PostedRecipeRow>(ctx.req, "recipe"))
    components.push_back({std::move(row.item_id), std::move(row.quantity)});
  struct Saved {
    catalog::RecipeSave save;
    std::string name;
  };
  const Saved s = ctx.app.db().transact("recipes.save(" + id + ")", [&](api::Records& r) {
    auto result = catalog::saveRecipe(r, id, components, ctx.req.param("yield_quantity"),
                                      ctx.req.param("expected_updated_at"));
    // Copied out before result is moved into Saved, which would leave its recipe empty.
    std::string name = textField(result.recipe, rec::sales_sku_name);
    return Saved{std::move(result), std::move(name)};
  });
  // Runs after transact has returned, so a save that throws never reports success.
  closeDialogWith(ctx.res,
                  (s.save.created ? "Recipe created for " : "Recipe updated for ") + s.name, "",
                  "recipe-save", {"recipes-changed"});
}

}  // namespace harvella::web
