// Prices and availability as the screens read them: the counts every
// pricing summary is computed from, and the price each SKU resolves to on one
// channel at one branch. Everything is counted and resolved in SQL by the
// unique keys of the price and availability rows; nothing loops over SKUs ×
// branches.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "lib/catalog/branch_menu.h"

namespace harvella::api {
class Records;
}

namespace harvella::catalog {

// The counts of the SKUs named (every SKU when `skuIds` is null), keyed by
// SKU id. A SKU without any price or availability row has no entry: its
// counts are those of `emptyPricingCounts`.
std::map<std::string, SkuPricingCounts> readPricingCounts(api::Records& r,
                                                          const std::vector<std::string>* skuIds);

// The counts of a SKU without rows: the candidate branches of each channel
// and the operating branches, nothing priced.
SkuPricingCounts emptyPricingCounts(api::Records& r);

// The pricing summary of each SKU named, keyed by SKU id (every id present).
std::map<std::string, SkuPricingSummary> readPricingSummaries(
    api::Records& r, const std::vector<std::string>& skuIds);

// The in-force price each SKU resolves to on `channel` at `branchId` (the
// branch's override, else the channel default), keyed by SKU id; SKUs without
// a price have no entry. Every SKU when `skuIds` is null.
std::map<std::string, ResolvedPrice> readResolvedPrices(api::Records& r, const std::string& channel,
                                                        const std::string& branchId,
                                                        const std::vector<std::string>* skuIds);

// The SQL condition of an operating branch with `channel` on, over the
// branch rows of `alias`.
std::string candidateBranchWhere(api::Records& r, const std::string& alias,
                                 const std::string& channel);

}  // namespace harvella::catalog
