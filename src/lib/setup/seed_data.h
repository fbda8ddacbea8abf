// Starting master data for a new installation: the branch list and the
// catalogue of stock items of the central store and the central kitchen, used
// by the first-run setup to fill an empty system.
//
// The branch rows are placeholders in the chain's structure; an installation
// replaces them with its own names, codes and ordering days.
#pragma once
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace harvella {

struct SeedBranch {
  std::string name;
  std::string code;
  std::string branch_type;
  std::vector<int> allowed_store_order_days;  // 0 = Sunday … 6 = Saturday
};

struct SeedItem {
  std::string name_en;
  std::string name_ar;
  std::string category;
  std::string subcategory;
  std::string unit;
};

// Defined in seed_data.cpp; not for use during static initialisation.
extern const std::vector<SeedBranch> SEED_BRANCHES;
extern const std::vector<SeedItem> SEED_STORE_ITEMS;  // source "Store"
extern const std::vector<SeedItem> SEED_CK_ITEMS;     // source "Central Kitchen"

// "CK" for "Central Kitchen", "ST" for any other source, then "-" and
// index + 1 padded to four digits: ("Store", 0) → "ST-0001".
std::string buildItemCode(std::string_view source_type, int index);

// The branch record to create: the row plus can_order_central_kitchen_daily
// and active, both true.
nlohmann::json seedBranchRecord(const SeedBranch& branch);

// The item record to create: the row plus item_code (buildItemCode of
// source_type and index), source_type and active true.
nlohmann::json seedItemRecord(const SeedItem& item, std::string_view source_type, int index);

}  // namespace harvella
