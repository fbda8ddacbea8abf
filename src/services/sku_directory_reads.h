// The SKU directory's reads. What each SKU of the directory is (its family,
// effective type, status flags and badge, modifier count, whether Delivery
// sells it, its search text) is derived from the whole catalog by a few
// grouped queries: the SKUs with their linked items in one, the pricing
// counts of every SKU, the modifier counts of every SKU. The family is a rule
// over the words of any script, which SQL cannot say, so the derived index
// is kept in memory and built again when the catalog's version (or the items
// or SKUs) changed; every filter, count and sort then runs over it, and only
// the page drawn is read in full.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "lib/catalog/branch_menu.h"
#include "lib/catalog/sku_readiness.h"

namespace harvella::api {
class Records;
}

namespace harvella::catalog {

struct DirectoryEntry {
  std::string id, code, name_en, name_lower, category_lower, family, effectiveType, updatedAt;
  std::string searchLower;   // code, names, category, linked item code and name
  std::string searchArabic;  // the SKU's and the item's Arabic names
  SkuStatus status;
  long long modifierGroups = 0;
  long long paidOptions = 0;
  long long unlinkedPaid = 0;
  bool deliveryOn = false;  // Delivery sells it at a branch at least
};

struct DirectoryIndex {
  std::vector<DirectoryEntry> entries;  // newest first
};

std::shared_ptr<const DirectoryIndex> readDirectoryIndex(api::Records& r);

struct DirectoryQuery {
  std::string q{};
  std::string family = "all";
  std::string type = "any";  // any, direct, recipe, combo, modifier, retail
  std::vector<std::string> states{};
  std::string sort = "name_asc";
  int64_t page = 1;
};
inline constexpr int64_t kDirectoryPageSize = 48;

struct DirectoryCounts {
  int64_t total = 0, ready = 0, needsAttention = 0, missingPrice = 0, noStockRule = 0,
          odooUnmapped = 0, archived = 0;
  std::map<std::string, int64_t> families;  // family key → count ("all" = total)
  std::map<std::string, int64_t> types;     // type chip → count ("any" = total)
  std::map<std::string, int64_t> effectiveTypes;
};

struct DirectoryResult {
  DirectoryCounts counts;
  int64_t shown = 0;  // entries kept by the filters
  std::vector<const DirectoryEntry*> page;
  std::shared_ptr<const DirectoryIndex> index;  // keeps `page` alive
};

// Whether an effective type belongs to a type chip.
bool typeChipHolds(const std::string& chip, const std::string& effectiveType);

DirectoryResult queryDirectory(std::shared_ptr<const DirectoryIndex> index,
                               const DirectoryQuery& q);

}  // namespace harvella::catalog
