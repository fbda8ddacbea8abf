// The selling setup of one SKU: what its tab reads (the SKU, the operating
// branches, its price and availability rows) and the writes of the tab, each
// inside the caller's one transaction. Every write locks the SKU first and
// decides on the rows as stored (never the page's copy); the bulk tools and
// the copy check everything, then write the whole set, so a failure writes
// nothing.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "lib/catalog/sku_selling_setup.h"

namespace harvella::api {
class Records;
}

namespace harvella::catalog {

struct SellingSetupRows {
  nlohmann::json sku;
  std::vector<nlohmann::json> branches;  // operating, by name
  std::vector<nlohmann::json> prices;    // the SKU's in-force price rows
  std::vector<nlohmann::json> availability;
};
SellingSetupRows readSellingSetup(api::Records& r, const std::string& skuId);
SkuBranchMatrix matrixOf(const SellingSetupRows& rows);

// The channel default: "Set"/"Update" takes only a finite number of at least
// 0 (422 otherwise); "Clear" is its own action (false when there was none).
void setDefaultPrice(api::Records& r, const std::string& skuId, const std::string& channel,
                     const std::string& typed);
bool clearDefaultPrice(api::Records& r, const std::string& skuId, const std::string& channel);

// A typed price cell at an operating branch, by planCellEdit on the stored cell.
CellEdit editPriceCell(api::Records& r, const std::string& skuId, const std::string& channel,
                       const std::string& branchId, const std::string& typed);
// "Reset to default" of one cell (false when it had no override).
bool resetPriceCell(api::Records& r, const std::string& skuId, const std::string& channel,
                    const std::string& branchId);
// The switch of one cell, set to the wanted value.
bool setCellVisibility(api::Records& r, const std::string& skuId, const std::string& channel,
                       const std::string& branchId, bool available);

// The bulk tools over the operating branches: how many rows each changed.
long long resetOverridesForChannel(api::Records& r, const std::string& skuId,
                                   const std::string& channel);
long long showOnAllBranches(api::Records& r, const std::string& skuId, const std::string& channel);
long long hideOnAllBranches(api::Records& r, const std::string& skuId, const std::string& channel);

// Replaces the target's price and availability rows with copies of the
// source's in-force prices and its availability rows; returns the source.
nlohmann::json copySetupFromSku(api::Records& r, const std::string& targetId,
                                const std::string& sourceId);

// Other active SKUs to copy from: with an empty search the first 30 by
// code, else up to 50 whose code or English name contains it.
std::vector<nlohmann::json> copyCandidates(api::Records& r, const std::string& targetId,
                                           const std::string& search);

}  // namespace harvella::catalog
