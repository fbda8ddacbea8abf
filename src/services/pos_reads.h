// The point of sale's reads: the picker's SKUs with their price on one
// channel at one branch (resolved in SQL, one query), one SKU's line
// configurator (its combo definition, its attached modifier groups and the
// prices of what they offer), and everything a posted cart is checked
// against, read inside the transaction that records it.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "lib/sales/pos_cart.h"

namespace harvella::api {
class Records;
}

namespace harvella::sales {

struct PickerSku {
  std::string id;
  std::string code;
  std::string name_en;
  std::string name_ar;
  std::string type;  // effective
  std::optional<double> price;
};

// The active SKUs of the types the picker offers, newest first, at most
// 5000, each with its in-force price on `channel` at `branchId` (the
// branch's own row, else the channel default).
inline constexpr int64_t kPickerLimit = 5000;
std::vector<PickerSku> readPickerSkus(api::Records& r, const std::string& channel,
                                      const std::string& branchId);

// The picker's rows as the page sends them: a JSON array of [id, code,
// name, Arabic name, type badge, price or null], with "<", ">" and "&"
// written as \u escapes so that the text may stand inside a script block.
// Kept per channel and branch until a SKU, a price or a branch row changes
// (their counts and newest write times, read on every call, say when).
struct PickerList {
  size_t count = 0;
  std::string rowsJson;
};
std::shared_ptr<const PickerList> readPickerList(api::Records& r, const std::string& channel,
                                                 const std::string& branchId);

// What the configurator of one SKU shows: the SKU (null when unknown), its
// combo definition (the earliest where several name it), its attached
// groups, the SKUs they offer and the prices of all of them.
struct LineSetup {
  nlohmann::json sku;
  std::optional<ComboDefinition> combo;
  std::vector<AttachedGroup> groups;
  std::map<std::string, nlohmann::json> skus;  // choices and add-ons, by id
  std::map<std::string, double> prices;        // the SKU's, its choices' and add-ons'
};
LineSetup readLineSetup(api::Records& r, const std::string& skuId, const std::string& channel,
                        const std::string& branchId);

// The catalog a cart is checked against: the SKUs it names and reaches, the
// combos, modifiers, recipes and prices.
CartCatalog readCartCatalog(api::Records& r, const PostedCart& cart);

}  // namespace harvella::sales
