// The writes of prices and availability, inside the caller's transaction.
// Every write locks the SKU row first (a delete of the SKU and a new price
// for it serialise), raises the catalog version, reads the SKU and branch
// copies by id, and decides on the unique keys of the rows — one in-force
// price per SKU, channel and branch (none for the default), one availability
// row per SKU, channel and branch — as stored, never on the page's copy.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "lib/catalog/price_rules.h"

namespace harvella::api {
class Records;
}

namespace harvella::catalog {

struct PriceWrite {
  nlohmann::json row;
  bool created = false;  // false: an existing row was updated ("Price updated")
};

// Adds (empty `editingId`) or edits a price. An add on a key that already
// has an in-force price updates that row. An edit that moves a row onto
// another row's key is refused (409). The SKU must exist; a branch must
// exist and be active. Throws UserError / NotFoundError.
PriceWrite savePrice(api::Records& r, const PostedPrice& posted, const std::string& editingId = {});

// Sets the in-force price of one key to `price` (an upsert), as the selling
// setup and templates do; returns the row.
PriceWrite setPrice(api::Records& r, const std::string& skuId, const std::string& channel,
                    const std::string& branchId, double price);

// The in-force price row of the key, if any.
std::optional<nlohmann::json> inForcePrice(api::Records& r, const std::string& skuId,
                                           const std::string& channel, const std::string& branchId);

// Deletes a price row; returns it (NotFoundError when gone).
nlohmann::json deletePrice(api::Records& r, const std::string& id);
// Deletes the in-force price of the key; true when one existed.
bool clearPrice(api::Records& r, const std::string& skuId, const std::string& channel,
                const std::string& branchId);

// Shows (deletes the key's availability row) or hides (stores the key's row
// with `is_available` false, creating or updating it). `branchId` "" is the
// channel-wide row. Returns whether anything changed.
bool setAvailability(api::Records& r, const std::string& skuId, const std::string& channel,
                     const std::string& branchId, bool available, const std::string& notes = {});

// The SKU row locked for the write (NotFoundError when gone), after raising
// the catalog version.
nlohmann::json lockSkuForPricing(api::Records& r, const std::string& skuId);
// The branch row, which must exist and be active (UserError otherwise).
nlohmann::json activeBranch(api::Records& r, const std::string& branchId);

}  // namespace harvella::catalog
