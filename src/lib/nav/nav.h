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

// Who may open a screen.
enum class Access : unsigned char {
  Public,    // anyone, signed in or not (sign-in, invitation links)
  SignedIn,  // any signed-in person with a role
  Page,      // the page key's guard (the role's page list)
  Record,    // any signed-in person; the handler decides from the record it
             // shows (branch scope, assigned driver) and refuses the others
};

// How a screen is drawn: inside the sidebar layout, or on its own.
enum class Chrome : unsigned char { Layout, Standalone };

// One screen of the application, declared once. The sidebar, the guard, the
// palette, the titles and dispatch all read this table; handlers register
// under `id` (pages/registry.cpp) with sub-paths relative to `path`.
struct ScreenDecl {
  std::string_view id;    // the key handlers register under
  std::string_view path;  // segments starting with ':' are parameters
  Access access;
  std::string_view pageKey;  // the guard's key (Access::Page); the sidebar entry's key
  std::string_view title;
  std::string_view icon = {};   // Bootstrap Icons class
  std::string_view group = {};  // sidebar group; empty: not in the sidebar (the title is its text)
  std::string_view palette = {};   // the palette's text; empty: not in the palette
  std::string_view keywords = {};  // more words the palette matches
  Chrome chrome = Chrome::Layout;
};

// In palette order; the sidebar follows each role's page list instead.
inline constexpr auto SCREENS = std::to_array<ScreenDecl>({
    {"home", "/", Access::SignedIn, page::kDashboard, "Dashboard", "bi-speedometer2", "main",
     "Dashboard", "home main"},
    {"store_orders", "/store-orders", Access::Page, page::kStoreOrders, "Store Orders",
     "bi-box-seam", "ops", "Store Orders", "warehouse supply request"},
    {"store_order_new",
     "/store-orders/new",
     Access::Page,
     page::kStoreOrders,
     "New Store Order",
     {},
     {},
     "New Store Order",
     "create order warehouse"},
    {"ck_orders", "/ck-orders", Access::Page, page::kCkOrders, "Central Kitchen", "bi-egg-fried",
     "ops", "Central Kitchen Orders", "bakery coffee ck"},
    {"ck_order_new",
     "/ck-orders/new",
     Access::Page,
     page::kCkOrders,
     "New CK Order",
     {},
     {},
     "New CK Order",
     "create ck kitchen"},
    {"order_detail", "/orders/:id", Access::Record, {}, "Order"},
    {"fulfillment", "/fulfillment", Access::Page, page::kFulfillment, "Order Fulfillment",
     "bi-clipboard-check", "ops", "Order Fulfillment", "approve dispatch prepare"},
    {"receipts", "/receipts", Access::Page, page::kReceipts, "Receipts", "bi-receipt", "ops",
     "Receipts", "confirm delivery receive"},
    {"driver_queue", "/driver", Access::Page, page::kDriverQueue, "Driver Queue", "bi-truck", "ops",
     "Driver Queue", "pickup delivery driver"},
    {"stock", "/stock", Access::Page, page::kStock, "Current Stock", "bi-boxes", "inv",
     "Current Stock", "inventory balance on hand"},
    {"sales", "/sales", Access::Page, page::kSales, "Record Sales", "bi-cash-coin", "inv",
     "Record Sales", "sell deduct pos"},
    {"sale_new", "/sales/new", Access::Page, page::kSales, "New Sale"},
    {"sale_new_pos",
     "/sales/new-pos",
     Access::Page,
     page::kSales,
     "New POS Sale",
     {},
     {},
     "New POS Sale",
     "cart pos sell"},
    {"transfers", "/transfers", Access::Page, page::kTransfers, "Transfers", "bi-arrow-left-right",
     "inv", "Transfers", "move branch send"},
    {"transfer_new",
     "/transfers/new",
     Access::Page,
     page::kTransfers,
     "New Transfer",
     {},
     {},
     "New Transfer",
     "create transfer send"},
    {"transfer_detail", "/transfers/:id", Access::Record, page::kTransfers, "Transfer"},
    {"waste", "/waste", Access::Page, page::kWaste, "Waste", "bi-trash3", "inv", "Waste & Damaged",
     "waste damaged expired"},
    {"waste_new",
     "/waste/new",
     Access::Page,
     page::kWaste,
     "New Waste Report",
     {},
     {},
     "New Waste Report",
     "report waste damage"},
    {"waste_detail", "/waste/:id", Access::Record, {}, "Waste Report"},
    {"adjustments", "/adjustments", Access::Page, page::kAdjustments, "Adjustments", "bi-sliders",
     "inv", "Adjustments", "adjust stock count"},
    {"adjustment_new", "/adjustments/new", Access::Page, page::kAdjustments, "New Adjustment"},
    {"exceptions", "/exceptions", Access::Page, page::kExceptions, "Exceptions",
     "bi-exclamation-triangle", "ops", "Exceptions", "emergency override"},
    {"exception_new", "/exceptions/new", Access::Page, page::kExceptions, "New Exception Request"},
    {"transfer_exceptions", "/transfer-exceptions", Access::Page, page::kTransferExceptions,
     "Transfer Exceptions", "bi-exclamation-diamond", "inv"},
    {"transfer_exception_new", "/transfer-exceptions/new", Access::Page, page::kTransferExceptions,
     "New Transfer Exception"},
    {"reports", "/reports", Access::Page, page::kReports, "Reports", "bi-bar-chart-line", "more",
     "Reports", "analytics report data"},
    {"notifications", "/notifications", Access::Page, page::kNotifications, "Notifications",
     "bi-bell", "more", "Notifications", "alerts messages"},
    {"audit", "/audit", Access::Page, page::kAudit, "Audit Log", "bi-journal-text", "more",
     "Audit Log", "history log track"},
    {"master_items", "/master/items", Access::Page, page::kMasterItems, "1 · Stock Items", "bi-box",
     "catalog", "Stock Items (Master)", "item raw material sku"},
    {"master_sales_skus", "/master/sales-skus", Access::Page, page::kMasterSalesSkus,
     "2 · Sales SKUs", "bi-tags", "catalog", "Sales SKUs", "sellable product menu"},
    {"master_pricing", "/master/pricing", Access::Page, page::kMasterPricing,
     "6 · Pricing & Availability", "bi-cash-stack", "catalog", "Channel Pricing",
     "price channel delivery"},
    {"master_modifiers", "/master/modifiers", Access::Page, page::kMasterModifiers,
     "4 · Modifiers & Add-ons", "bi-plus-square", "catalog", "Modifiers", "addon extra shot"},
    {"master_catalog", "/master/catalog", Access::Page, page::kCatalogHub, "Catalog Overview",
     "bi-grid-3x3-gap", "catalog", "Catalog Overview", "catalog hub overview"},
    {"master_combos", "/master/combos", Access::Page, page::kMasterCombos, "3 · Combos & Bundles",
     "bi-collection", "catalog"},
    {"master_recipes", "/master/recipes", Access::Page, page::kMasterRecipes, "5 · Recipes & BOMs",
     "bi-book", "catalog"},
    {"master_odoo", "/master/odoo", Access::Page, page::kMasterOdoo, "7 · Odoo Mapping",
     "bi-link-45deg", "catalog"},
    {"master_branch_menu", "/master/branch-menu", Access::Page, page::kMasterBranchMenu,
     "Branch Menu Manager", "bi-menu-button-wide", "branch_ops"},
    {"master_cross_branch_matrix", "/master/cross-branch-matrix", Access::Page,
     page::kMasterCrossBranchMatrix, "Cross-Branch Matrix", "bi-table", "branch_ops"},
    {"master_pricing_health", "/master/pricing-health", Access::Page, page::kMasterPricingHealth,
     "Pricing Health", "bi-heart-pulse", "branch_ops"},
    {"master_branch_templates", "/master/branch-templates", Access::Page,
     page::kMasterBranchTemplates, "Branch Templates", "bi-files", "branch_ops"},
    {"generate_sales_skus", "/admin/generate-sales-skus", Access::Page, page::kGenerateSalesSkus,
     "Generate from POS", "bi-magic", "catalog_tools"},
    {"extract_modifiers", "/admin/extract-modifiers", Access::Page, page::kExtractModifiers,
     "Extract Modifiers", "bi-funnel", "catalog_tools"},
    {"catalog_reports", "/admin/catalog-reports", Access::Page, page::kCatalogReports,
     "Catalog Reports", "bi-file-earmark-bar-graph", "catalog_tools"},
    {"master_branches", "/master/branches", Access::Page, page::kMasterBranches, "Branches",
     "bi-shop", "master", "Branches", "branch location"},
    {"master_users", "/master/users", Access::Page, page::kUsers, "Users", "bi-people", "master",
     "Users", "team user role invite"},
    {"odoo_sync", "/admin/odoo-sync", Access::Page, page::kOdooSync, "Odoo Sync Console",
     "bi-arrow-repeat", "master"},
    {"system_reset", "/admin/system-reset", Access::Page, page::kSystemReset, "System Reset",
     "bi-exclamation-octagon", "admin"},
    // Screens outside the sidebar layout, and the signed-in person's own.
    {"login", "/login", Access::Public, {}, "Sign in", {}, {}, {}, {}, Chrome::Standalone},
    {"first_run",
     "/first-run",
     Access::Public,
     {},
     "Create the first administrator",
     {},
     {},
     {},
     {},
     Chrome::Standalone},
    {"logout", "/logout", Access::Public, {}, "Sign out", {}, {}, {}, {}, Chrome::Standalone},
    {"auth_link", "/auth/link", Access::Public, {}, "Welcome", {}, {}, {}, {}, Chrome::Standalone},
    {"setup", "/setup", Access::SignedIn, {}, "Setup", {}, {}, {}, {}, Chrome::Standalone},
    {"account_password", "/account/password", Access::SignedIn, {}, "Password"},
    {"uploads", "/uploads", Access::SignedIn, {}, "Uploads"},
    // Test support (HARVELLA_DEMO_ROUTES=1 only; 404 otherwise).
    {"demo_components", "/__demo/components", Access::SignedIn, {}, "Components"},
    {"demo_notify", "/__demo/notify", Access::SignedIn, {}, "Notify"},
});

// One sidebar entry. `icon` is a Bootstrap Icons class.
struct NavItem {
  std::string_view label;
  std::string_view path;
  std::string_view icon;
  std::string_view pageKey;
  std::string_view group;
};

// Every sidebar entry, one per page key, in the order of SCREENS.
std::span<const NavItem> navItems();

// True for a page key that has a sidebar entry.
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

struct RouteMatch {
  const ScreenDecl* route = nullptr;
  std::string_view pageKey;  // empty: no page-level guard
  std::map<std::string, std::string> params;
};

// Matches a concrete path ("/orders/abc123", query string and fragment
// ignored, one trailing slash tolerated) to its screen and page key (empty
// unless the screen is guarded by one). Fixed routes win over parameterised
// ones ("/transfers/new" is not a transfer id). nullopt: no such screen.
std::optional<RouteMatch> pageKeyForPath(std::string_view path);

// The screen registered under `id`; nullptr when there is none.
const ScreenDecl* screenById(std::string_view id);

// Matches `path` against a pattern of the table ("/orders/:id"), filling
// params. The one matcher every lookup uses.
bool matchPath(std::string_view pattern, std::string_view path,
               std::map<std::string, std::string>& params);

// A parameterised pattern is tried after every fixed one.
bool isParameterised(std::string_view pattern);

// The command palette's entries: label, path, keywords.
const nlohmann::json& paletteEntries();

// The guard for a page key: no user — refused; unknown page key — refused;
// administrators — admitted; otherwise admitted when the key is `dashboard` or
// in the role's page list.
bool canOpenPage(const nlohmann::json& user, std::string_view pageKey);

// The guard for a concrete path: unknown paths are refused (the caller shows
// page-not-found for them, see pageKeyForPath); public screens are open to
// all; every other route needs a user with a role, and Access::Page screens
// also pass canOpenPage.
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
