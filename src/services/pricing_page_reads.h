// The price book as the pricing page reads it: the key figures over every
// SKU, the SKUs that pass the page's filters in its order, one page of them
// with their in-force prices, and the page that holds a SKU the page was
// asked to focus. Counts, search, filters, order and paging run in SQL over
// the SKUs joined to their price coverage (kept per SKU by the database).
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace harvella::api {
class Records;
}

namespace harvella::catalog {

inline constexpr int64_t kPricingPageSize = 50;

// The status chips of the page, by value: "all", "none", "partial", "full",
// "missing_branch", "missing_delivery", "overrides", "inactive".
bool isPricingStatus(const std::string& status);

struct PricingPageQuery {
  std::string q{};         // code, English name, category (case-blind), Arabic name
  std::string channel{};   // "", "Branch" or "Delivery"
  std::string category{};  // "" for every category
  std::string type{};      // "" for every type; an empty stored type counts as "simple_direct"
  std::string status = "all";
  int64_t page = 1;
  int64_t pageSize = kPricingPageSize;
  std::string focus{};  // a SKU id: every filter reset, the page that holds it
};

struct PricingKpis {
  int64_t all = 0;           // every SKU
  int64_t fully = 0;         // active, a default on both channels
  int64_t partially = 0;     // active, some price row, fewer than two defaults
  int64_t missing = 0;       // active, no price row
  int64_t overrides = 0;     // active, some branch override
  int64_t inactive = 0;      // archived
  int64_t activePrices = 0;  // in-force price rows of every SKU
};

// One SKU of the page with its coverage and its in-force price rows.
struct PricingSkuLine {
  nlohmann::json sku;  // the SKU's document with its id
  int64_t priceRows = 0;
  int64_t branchDefaults = 0;
  int64_t deliveryDefaults = 0;
  int64_t branchOverrides = 0;
  int64_t deliveryOverrides = 0;
  std::vector<nlohmann::json> prices;  // in-force rows, each with its id
};

struct PricingPage {
  PricingPageQuery query;  // as applied (a focus resets the filters and picks the page)
  PricingKpis kpis;
  int64_t shown = 0;  // SKUs passing the filters
  std::vector<PricingSkuLine> rows;
  std::vector<std::string> categories;  // every category of the SKUs, sorted
  std::string focusId;                  // the focused SKU when it exists
};

PricingPage readPricingPage(api::Records& r, PricingPageQuery query);

}  // namespace harvella::catalog
