// The pricing page's view model, built from what services/pricing_page_reads
// read: the key figure cards, the filter bar, the status chips, one row per
// SKU with its two channel slots and, expanded, its price rows. Pure.
#pragma once
#include <nlohmann/json.hpp>

#include "services/pricing_page_reads.h"

namespace harvella::web {

// The page's filters as a query string ("" when none is set), without the page.
std::string pricingFiltersQuery(const catalog::PricingPageQuery& f);

// The list piece's view: cards, chips, counts, rows and pager.
nlohmann::json pricingListView(const catalog::PricingPage& page, bool canEdit);

// One price row as the expanded SKU lists it.
nlohmann::json pricingPriceRowView(const nlohmann::json& price, bool canEdit);

}  // namespace harvella::web
