/*
 * Builds the strip that shows where a catalog page stands among the seven layers and the four
 * branch tools. Two constant tables hold the texts and screen ids; the view function walks them in
 * order, asks the caller's `built` whether a screen is ready, and looks up the path of those that
 * are. The one `current` text serves both tables: a digit marks a layer, a key marks a tool.
 */
#include "components/catalog/flow_guide.h"

#include <array>
#include <string>

#include "lib/nav/nav.h"

namespace harvella::web {

using nlohmann::json;

namespace {

// One step of the strip; `screen` is the id passed both to `built` and to the path lookup.
struct Layer {
  const char* screen;
  const char* title;
  const char* label;
  const char* description;
};

// The order is the numbering: index 0 is layer 1. Adding or removing an entry also means changing
// the array size, the '7' bound where `current` is parsed and the "of 7" in the heading.
constexpr std::array<Layer, 7> kLayers = {{
    {"master_items", "Stock Items", "Inventory truth",
     "What you hold and move: orders, receipts, transfers, waste and stock balances."},
    {"master_sales_skus", "Sales SKUs", "Sellable layer",
     "What customers buy: every sellable thing is one SKU, linked to stock or to a recipe."},
    {"master_combos", "Combos & Bundles", "Composite SKUs",
     "SKUs made of fixed components and configurable choice groups."},
    {"master_modifiers", "Modifiers & Add-ons", "Choice groups",
     "Milk type, size, extra shot: free and paid options attached to SKUs."},
    {"master_recipes", "Recipes & BOMs", "Stock deduction logic",
     "What a recipe-based SKU takes from stock each time it sells."},
    {"master_pricing", "Pricing & Availability", "Per channel · per branch",
     "One default price per channel, branch overrides, and where each SKU is hidden."},
    {"master_odoo", "Odoo Mapping", "Sync surface",
     "The product ids that connect each SKU to the ERP."},
}};

// A branch tool; `key` is compared with `current`, while `screen` finds its page.
struct Tool {
  const char* key;
  const char* screen;
  const char* title;
};

constexpr std::array<Tool, 4> kTools = {{
    {"branch_menu", "master_branch_menu", "Branch Menu"},
    {"matrix", "master_cross_branch_matrix", "Cross-Branch Matrix"},
    {"health", "master_pricing_health", "Pricing Health"},
    {"templates", "master_branch_templates", "Branch Templates"},
}};

// An id that screenById doesn't find gives an empty path instead of a null dereference.
std::string pathOf(const char* screen) {
  const auto* s = screenById(screen);
  return s ? std::string(s->path) : std::string();
}

}  // namespace

json catalogFlowGuideView(std::string_view current,
                          const std::function<bool(std::string_view)>& built) {
  int layer = 0;
  // Only a single digit from 1 to 7 names a layer. A tool key such as "matrix" leaves 0, which
  // matches no layer number below.
  if (current.size() == 1 && current[0] >= '1' && current[0] <= '7') layer = current[0] - '0';
  json layers = json::array();
  for (size_t i = 0; i < kLayers.size(); ++i) {
    const int n = static_cast<int>(i) + 1;
    const bool ready = built(kLayers[i].screen);
    // With current "3", layers 1 and 2 are done, 3 is current and 4 to 7 are neither. The arrow
    // leads to the next layer, so the last one has none.
    layers.push_back({{"n", n},
                      {"title", kLayers[i].title},
                      {"label", kLayers[i].label},
                      {"description", kLayers[i].description},
                      {"href", ready ? pathOf(kLayers[i].screen) : ""},
                      {"coming", !ready},
                      {"current", n == layer},
                      {"done", layer > 0 && n < layer},
                      {"arrow", n < static_cast<int>(kLayers.size())}});
  }
  json tools = json::array();
  for (const auto& t : kTools) {
    const bool ready = built(t.screen);
    tools.push_back({{"title", t.title},
                     {"href", ready ? pathOf(t.screen) : ""},
                     {"coming", !ready},
                     {"current", current == t.key}});
  }
  // Layer 0 takes the tooling heading, so an unrecognised `current` gets it too, with no tool
  // marked.
  return {{"heading", layer ? "Layer " + std::to_string(layer) + " of 7 · Catalog architecture"
                            : std::string("Branch Operations · Tooling around the Pricing layer")},
          {"layers", layers},
          {"tools", tools}};
}

}  // namespace harvella::web
