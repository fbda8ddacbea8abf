// Our side of the ERP links: the rows the matchers compare (every stock item,
// the active sales SKUs), the matched links written in one transaction that
// recomputes the plan on the locked rows, the single links typed by hand, the
// mapping page's list and figures, and the items for the export.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "api/record_types.h"
#include "lib/erp/matching.h"

namespace harvella::api {
class Db;
}

namespace harvella::erp {

struct AppliedPlan {
  MatchPlan plan;
  int64_t updated = 0;
};

// Plans over the rows as stored; `write` applies the links in the same
// transaction (rows locked, so what is written is what was planned). A
// preview writes nothing.
AppliedPlan matchItems(api::Db& db, const std::vector<ErpProduct>& products, MatchBy by,
                       bool overwrite, bool write);
// Sales SKUs by code against the Internal Reference; a link also stores the
// ERP's reference as `odoo_default_code`.
AppliedPlan matchSalesSkus(api::Db& db, const std::vector<ErpProduct>& products, bool overwrite,
                           bool write);

// One item's link (nullopt: unlinked). NotFoundError for an unknown item.
nlohmann::json saveItemOdooLink(api::Db& db, const std::string& itemId,
                                std::optional<int64_t> productId);
// One SKU's mapping: the product id (nullopt: none) and the default code
// (empty: the SKU's own code).
nlohmann::json saveSkuOdooMapping(api::Db& db, const std::string& skuId,
                                  std::optional<int64_t> productId, const std::string& defaultCode);

// The mapping page: active SKUs by search (name, code, ERP id), "mapped" /
// "unmapped" / "" and the effective type, one page in SQL, with the figures.
struct SkuMappingQuery {
  std::string q;
  std::string mapped;  // "", "mapped", "unmapped"
  std::string type;
  int64_t page = 1;
};
inline constexpr int64_t kMappingPageSize = 50;
struct SkuMappingPage {
  api::Page page;
  int64_t active = 0;
  int64_t mappedCount = 0;
};
SkuMappingPage readSkuMapping(api::Db& db, const SkuMappingQuery& q);
std::optional<nlohmann::json> readSku(api::Db& db, const std::string& id);

// Every stock item by code, for the export.
std::vector<nlohmann::json> itemsForExport(api::Db& db);

}  // namespace harvella::erp
