// Pages, the sidebar and the route guard.
//
// One page list per role drives both the sidebar and the guard, so a guarded
// page is reachable exactly when its entry is in the user's sidebar —
// administrators excepted, who pass every guard. The route table maps every
// application path to the page key the guard checks.
#pragma once

#include <array>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace harvella {

namespace page {
inline constexpr std::string_view kDashboard = "dashboard";
inline constexpr std::string_view kStoreOrders = "store_orders";
inline constexpr std::string_view kCkOrders = "ck_orders";
inline constexpr std::string_view kFulfillment = "fulfillment";
inline constexpr std::string_view kReceipts = "receipts";
inline constexpr std::string_view kDriverQueue = "driver_queue";
inline constexpr std::string_view kExceptions = "exceptions";
inline constexpr std::string_view kStock = "stock";
inline constexpr std::string_view kSales = "sales";
inline constexpr std::string_view kTransfers = "transfers";
inline constexpr std::string_view kTransferExceptions = "transfer_exceptions";
inline constexpr std::string_view kWaste = "waste";
inline constexpr std::string_view kAdjustments = "adjustments";
inline constexpr std::string_view kReports = "reports";
inline constexpr std::string_view kNotifications = "notifications";
inline constexpr std::string_view kAudit = "audit";
inline constexpr std::string_view kCatalogHub = "catalog_hub";
inline constexpr std::string_view kMasterItems = "master_items";
inline constexpr std::string_view kMasterSalesSkus = "master_sales_skus";
inline constexpr std::string_view kMasterCombos = "master_combos";
inline constexpr std::string_view kMasterModifiers = "master_modifiers";
inline constexpr std::string_view kMasterRecipes = "master_recipes";
inline constexpr std::string_view kMasterPricing = "master_pricing";
inline constexpr std::string_view kMasterOdoo = "master_odoo";
inline constexpr std::string_view kMasterBranchMenu = "master_branch_menu";
inline constexpr std::string_view kMasterCrossBranchMatrix = "master_cross_branch_matrix";
inline constexpr std::string_view kMasterPricingHealth = "master_pricing_health";
inline constexpr std::string_view kMasterBranchTemplates = "master_branch_templates";
inline constexpr std::string_view kGenerateSalesSkus = "generate_sales_skus";
inline constexpr std::string_view kExtractModifiers = "extract_modifiers";
inline constexpr std::string_view kCatalogReports = "catalog_reports";
inline constexpr std::string_view kMasterBranches = "master_branches";
inline constexpr std::string_view kUsers = "users";
inline constexpr std::string_view kOdooSync = "odoo_sync";
inline constexpr std::string_view kSystemReset = "system_reset";
}  // namespace page

// A sidebar group; `heading` is empty for the main group.
struct NavGroup {
  std::string_view key;
  std::string_view heading;
};

// Sidebar groups in display order.
inline constexpr std::array<NavGroup, 9> NAV_GROUPS = {{
    {"main", ""},
    {"ops", "Operations"},
    {"inv", "Inventory"},
    {"more", "Insights"},
    {"catalog", "Product Catalog · 7 layers"},
    {"branch_ops", "Branch Operations · Pricing & Menu Tools"},
    {"catalog_tools", "Catalog Tools"},
    {"master", "Organization"},
    {"admin", "Danger Zone"},
}};

// One sidebar entry per page key. `icon` is a Bootstrap Icons class.
struct NavItem {
  std::string_view label;
  std::string_view path;
  std::string_view icon;
  std::string_view pageKey;
  std::string_view group;
};

inline constexpr auto NAV_ITEMS = std::to_array<NavItem>({
    {"Dashboard", "/", "bi-speedometer2", page::kDashboard, "main"},
    {"Store Orders", "/store-orders", "bi-box-seam", page::kStoreOrders, "ops"},
    {"Central Kitchen", "/ck-orders", "bi-egg-fried", page::kCkOrders, "ops"},
    {"Order Fulfillment", "/fulfillment", "bi-clipboard-check", page::kFulfillment, "ops"},
    {"Receipts", "/receipts", "bi-receipt", page::kReceipts, "ops"},
    {"Driver Queue", "/driver", "bi-truck", page::kDriverQueue, "ops"},
    {"Exceptions", "/exceptions", "bi-exclamation-triangle", page::kExceptions, "ops"},
    {"Current Stock", "/stock", "bi-boxes", page::kStock, "inv"},
    {"Record Sales", "/sales", "bi-cash-coin", page::kSales, "inv"},
    {"Transfers", "/transfers", "bi-arrow-left-right", page::kTransfers, "inv"},
    {"Transfer Exceptions", "/transfer-exceptions", "bi-exclamation-diamond",
     page::kTransferExceptions, "inv"},
    {"Waste", "/waste", "bi-trash3", page::kWaste, "inv"},
    {"Adjustments", "/adjustments", "bi-sliders", page::kAdjustments, "inv"},
    {"Reports", "/reports", "bi-bar-chart-line", page::kReports, "more"},
    {"Notifications", "/notifications", "bi-bell", page::kNotifications, "more"},
    {"Audit Log", "/audit", "bi-journal-text", page::kAudit, "more"},
    {"Catalog Overview", "/master/catalog", "bi-grid-3x3-gap", page::kCatalogHub, "catalog"},
    {"1 · Stock Items", "/master/items", "bi-box", page::kMasterItems, "catalog"},
    {"2 · Sales SKUs", "/master/sales-skus", "bi-tags", page::kMasterSalesSkus, "catalog"},
    {"3 · Combos & Bundles", "/master/combos", "bi-collection", page::kMasterCombos, "catalog"},
    {"4 · Modifiers & Add-ons", "/master/modifiers", "bi-plus-square", page::kMasterModifiers,
     "catalog"},
    {"5 · Recipes & BOMs", "/master/recipes", "bi-book", page::kMasterRecipes, "catalog"},
    {"6 · Pricing & Availability", "/master/pricing", "bi-cash-stack", page::kMasterPricing,
     "catalog"},
    {"7 · Odoo Mapping", "/master/odoo", "bi-link-45deg", page::kMasterOdoo, "catalog"},
    {"Branch Menu Manager", "/master/branch-menu", "bi-menu-button-wide", page::kMasterBranchMenu,
     "branch_ops"},
    {"Cross-Branch Matrix", "/master/cross-branch-matrix", "bi-table",
     page::kMasterCrossBranchMatrix, "branch_ops"},
    {"Pricing Health", "/master/pricing-health", "bi-heart-pulse", page::kMasterPricingHealth,
     "branch_ops"},
    {"Branch Templates", "/master/branch-templates", "bi-files", page::kMasterBranchTemplates,
     "branch_ops"},
    {"Generate from POS", "/admin/generate-sales-skus", "bi-magic", page::kGenerateSalesSkus,
     "catalog_tools"},
    {"Extract Modifiers", "/admin/extract-modifiers", "bi-funnel", page::kExtractModifiers,
     "catalog_tools"},
    {"Catalog Reports", "/admin/catalog-reports", "bi-file-earmark-bar-graph",
     page::kCatalogReports, "catalog_tools"},
    {"Branches", "/master/branches", "bi-shop", page::kMasterBranches, "master"},
    {"Users", "/master/users", "bi-people", page::kUsers, "master"},
    {"Odoo Sync Console", "/admin/odoo-sync", "bi-arrow-repeat", page::kOdooSync, "master"},
    {"System Reset", "/admin/system-reset", "bi-exclamation-octagon", page::kSystemReset, "admin"},
});

// True for a page key that has an entry in NAV_ITEMS.
bool isPageKey(std::string_view pageKey);

// The sidebar entry of a page key; nullptr when there is none.
const NavItem* navItemFor(std::string_view pageKey);

// The role's page list, in the role's own order. Unknown or empty roles get
// the branch list.
std::span<const std::string_view> pageKeysForRole(std::string_view role);

struct NavSection {
  std::string_view group;
  std::string_view heading;    // empty for the main group
  std::vector<NavItem> items;  // in the order of the role's page list
};

// The sidebar of a role: the groups that have entries, in NAV_GROUPS order,
// each holding its entries in the order of the role's page list.
std::vector<NavSection> getNavForRole(std::string_view role);

// The sidebar of a signed-in user (by getAppRole); empty without a user.
std::vector<NavSection> getNavForUser(const nlohmann::json& user);

// Whether a sidebar entry is highlighted on `currentPath`: "/" only on "/"
// itself, every other entry on its path and below it.
bool isNavItemActive(const NavItem& item, std::string_view currentPath);

// One application route. `pageKey` is empty for routes without a page-level
// guard (the screen checks the record itself, or the page is always open).
struct Route {
  std::string_view path;  // segments starting with ':' are parameters
  std::string_view pageKey;
  bool inLayout;        // drawn inside the sidebar layout
  bool requiresSignIn;  // false only for the sign-in screen
};

inline constexpr auto ROUTES = std::to_array<Route>({
    {"/", "", true, true},
    {"/store-orders", page::kStoreOrders, true, true},
    {"/store-orders/new", page::kStoreOrders, true, true},
    {"/ck-orders", page::kCkOrders, true, true},
    {"/ck-orders/new", page::kCkOrders, true, true},
    {"/orders/:id", "", true, true},
    {"/fulfillment", page::kFulfillment, true, true},
    {"/receipts", page::kReceipts, true, true},
    {"/driver", page::kDriverQueue, true, true},
    {"/stock", page::kStock, true, true},
    {"/sales", page::kSales, true, true},
    {"/sales/new", page::kSales, true, true},
    {"/sales/new-pos", page::kSales, true, true},
    {"/transfers", page::kTransfers, true, true},
    {"/transfers/new", page::kTransfers, true, true},
    {"/transfers/:id", page::kTransfers, true, true},
    {"/waste", page::kWaste, true, true},
    {"/waste/new", page::kWaste, true, true},
    {"/waste/:id", "", true, true},
    {"/adjustments", page::kAdjustments, true, true},
    {"/adjustments/new", page::kAdjustments, true, true},
    {"/exceptions", page::kExceptions, true, true},
    {"/exceptions/new", page::kExceptions, true, true},
    {"/transfer-exceptions", page::kTransferExceptions, true, true},
    {"/transfer-exceptions/new", page::kTransferExceptions, true, true},
    {"/notifications", page::kNotifications, true, true},
    {"/audit", page::kAudit, true, true},
    {"/reports", page::kReports, true, true},
    {"/master/catalog", page::kCatalogHub, true, true},
    {"/master/items", page::kMasterItems, true, true},
    {"/master/sales-skus", page::kMasterSalesSkus, true, true},
    {"/master/combos", page::kMasterCombos, true, true},
    {"/master/recipes", page::kMasterRecipes, true, true},
    {"/master/modifiers", page::kMasterModifiers, true, true},
    {"/master/pricing", page::kMasterPricing, true, true},
    {"/master/branch-menu", page::kMasterBranchMenu, true, true},
    {"/master/branch-templates", page::kMasterBranchTemplates, true, true},
    {"/master/cross-branch-matrix", page::kMasterCrossBranchMatrix, true, true},
    {"/master/pricing-health", page::kMasterPricingHealth, true, true},
    {"/master/odoo", page::kMasterOdoo, true, true},
    {"/master/branches", page::kMasterBranches, true, true},
    {"/master/users", page::kUsers, true, true},
    {"/admin/odoo-sync", page::kOdooSync, true, true},
    {"/admin/generate-sales-skus", page::kGenerateSalesSkus, true, true},
    {"/admin/extract-modifiers", page::kExtractModifiers, true, true},
    {"/admin/catalog-reports", page::kCatalogReports, true, true},
    {"/admin/system-reset", page::kSystemReset, true, true},
    {"/login", "", false, false},
    {"/setup", "", false, true},
});

struct RouteMatch {
  const Route* route = nullptr;
  std::string_view pageKey;  // empty: no page-level guard
  std::map<std::string, std::string> params;
};

// Matches a concrete path ("/orders/abc123", query string and fragment
// ignored, one trailing slash tolerated) to its route and page key. Fixed
// routes win over parameterised ones ("/transfers/new" is not a transfer id).
// nullopt: no such route (the page-not-found screen).
std::optional<RouteMatch> pageKeyForPath(std::string_view path);

// The guard for a page key: no user — refused; unknown page key — refused;
// administrators — admitted; otherwise admitted when the key is `dashboard` or
// in the role's page list.
bool canOpenPage(const nlohmann::json& user, std::string_view pageKey);

// The guard for a concrete path: unknown paths are refused (the caller shows
// page-not-found for them, see pageKeyForPath); the sign-in screen is open to
// all; every other route needs a user, and routes with a page key also pass
// canOpenPage.
bool canOpenPath(const nlohmann::json& user, std::string_view path);

// What a refused user is told, and where they are sent.
struct AccessDenied {
  std::string title;
  std::string description;
  std::string redirectTo;
};

// "You don't have access to that page" / "This action is not available for
// <role with spaces>." (or "your role" without one), redirecting to "/".
AccessDenied accessDeniedNotice(const nlohmann::json& user);

}  // namespace harvella
