// What the branch tools read: the operating branches, one branch's menu (every
// active SKU with its resolved price and availability on both channels,
// filtered, counted and paged in SQL), and the cross-branch matrix (SKU rows
// paged with their marks computed in SQL over the visible branches, and the
// cells of the page's SKUs).
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "lib/catalog/branch_menu.h"

namespace harvella::api {
class Records;
}

namespace harvella::catalog {

// Operating branches (active, not a kitchen or warehouse), sorted by name.
std::vector<nlohmann::json> readOperatingBranches(api::Records& r);

// The status chips of the menu.
inline constexpr std::array<std::string_view, 8> MENU_STATUSES = {
    "all",           "missing",  "hidden",        "override",
    "delivery_only", "pos_only", "ready_pos_off", "ready_delivery_off"};

struct BranchMenuQuery {
  std::string q, category, status = "all";
  int64_t page = 1;
};
inline constexpr int64_t kMenuPageSize = 50;

struct MenuSlot {
  std::optional<double> price;
  std::string source;  // "override", "default" or ""
  std::string priceRowId;
  bool available = true;
  std::string availSource;  // "branch", "channel" or "default"
};

struct MenuRow {
  std::string id, code, name_en, name_ar, category;
  MenuSlot pos, delivery;
};

// Counts over every active SKU, per channel.
struct MenuChannelCounts {
  long long sellable = 0, hidden = 0, overrides = 0, unpriced = 0, readyWhenOn = 0;
};
struct MenuCounts {
  long long total = 0;  // active SKUs
  MenuChannelCounts pos, delivery;
};

struct BranchMenu {
  std::vector<MenuRow> rows;  // the page
  long long shown = 0;        // rows the filters keep
  MenuCounts counts;
  std::vector<std::string> categories;
};

// Every active SKU of one branch's menu, resolved, in the menu's order
// (category, a missing one last, then English name), read in three
// set-wise queries.
struct MenuSnapshot {
  bool posOn = true, deliveryOn = false;
  std::vector<MenuRow> rows;
  std::vector<std::string> categories;  // of the active SKUs, sorted
};
// `branch`: the branch row (its channel switches decide the filters).
std::shared_ptr<const MenuSnapshot> readMenuSnapshot(api::Records& r, const nlohmann::json& branch);
// The query's page, the rows it keeps and the counts, from a snapshot.
BranchMenu filterMenu(const MenuSnapshot& menu, const BranchMenuQuery& query);
BranchMenu readBranchMenu(api::Records& r, const nlohmann::json& branch,
                          const BranchMenuQuery& query);

// The matrix.
struct MatrixQuery {
  std::string q, category, branchType, highlight = "all", view = "both";
  int64_t page = 1;
};
inline constexpr int64_t kMatrixPageSize = 20;

struct MatrixCellData {
  ResolvedPrice price;
  bool available = true;
};
struct MatrixRow {
  std::string id, code, name_en, name_ar, category;
  bool inconsistent = false, missing = false, overrides = false;
  // Per visible branch (in the order of `branches`): POS and Delivery.
  std::vector<std::pair<MatrixCellData, MatrixCellData>> cells;
};
struct Matrix {
  std::vector<nlohmann::json> branches;  // visible branches, by name
  std::vector<std::string> branchTypes;  // of every operating branch, sorted
  std::vector<std::string> categories;
  std::vector<MatrixRow> rows;  // the page
  long long total = 0;          // SKU rows the filters keep
};

// Every active SKU's row of the matrix with its marks over the visible
// branches (operating, of the branch type when one is chosen), in the
// menu's order, from one pass over the in-force prices.
struct MatrixSnapshot {
  std::vector<nlohmann::json> branches;  // visible branches, by name
  std::vector<std::string> branchTypes;
  std::vector<std::string> categories;
  std::vector<MatrixRow> rows;  // without cells
};
std::shared_ptr<const MatrixSnapshot> readMatrixSnapshot(api::Records& r,
                                                         const std::string& branchType);
// The query's page with its cells (read for the page's SKUs alone).
Matrix pageMatrix(api::Records& r, const MatrixSnapshot& all, const MatrixQuery& query);
Matrix readMatrix(api::Records& r, const MatrixQuery& query);

// The menus of the branches and the matrix's rows, kept while the catalog
// version (raised by every write of SKUs, prices, availability and
// branches) stays the same. In the caller's read transaction.
class BranchToolsCache {
 public:
  std::shared_ptr<const MenuSnapshot> menu(api::Records& r, const nlohmann::json& branch);
  std::shared_ptr<const MatrixSnapshot> matrix(api::Records& r, const std::string& branchType);

 private:
  void keepVersion(int64_t version);  // with mutex_ held
  std::mutex mutex_;
  int64_t version_ = -1;
  std::map<std::string, std::shared_ptr<const MenuSnapshot>> menus_;
  std::map<std::string, std::shared_ptr<const MatrixSnapshot>> matrices_;
};

}  // namespace harvella::catalog
