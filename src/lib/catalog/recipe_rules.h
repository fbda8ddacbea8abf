// Recipes: which stock items a recipe-based SKU consumes when sold, the
// editor's checks and payload, and the consumption rule the sales and the
// reports apply. Pure.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace harvella::catalog {

// The stored yield, or 1 when missing, zero, negative or not a number.
double recipeYield(const nlohmann::json& recipe);

// What selling `sold` units consumes of one component: sold × quantity ÷
// yield, in the item's base unit.
double componentConsumption(double sold, double componentQuantity, double yield);

// Each component's item and consumption for `sold` units of the recipe's SKU
// (components with an item and a quantity above 0).
std::vector<std::pair<std::string, double>> recipeConsumption(const nlohmann::json& recipe,
                                                              double sold);

// A component as the editor posts it.
struct PostedComponent {
  std::string item_id{};
  std::string quantity{};  // as typed
};

// The recipe to store, checked on the server: the SKU must be recipe-based;
// at least one component; items unique, existing, active and stockable
// (`items`: the stored rows of the posted items); quantities finite and
// > 0; a yield that is empty, 0 or not a number stored as 1, otherwise
// finite and > 0. A component already in `stored` keeps the copies it had;
// a new one copies the item's code, name and unit. Throws UserError.
nlohmann::json recipePayload(const nlohmann::json& sku, const std::vector<PostedComponent>& posted,
                             const std::string& yieldText, const std::vector<nlohmann::json>& items,
                             const nlohmann::json& stored);

// "{n} component" / "{n} components".
std::string componentCountText(const nlohmann::json& recipe);

}  // namespace harvella::catalog
