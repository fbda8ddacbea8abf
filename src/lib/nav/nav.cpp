/*
 * Decides which screens a role sees in the sidebar and which paths a user may open. Page keys tie
 * the two together: a role maps to a fixed list of keys, the sidebar turns those keys into
 * entries, and the guard looks a requested key up in the same list. A path is first resolved to a
 * screen in SCREENS, then judged by that screen's access kind and, for page screens, by its key.
 * The sidebar entries and palette JSON are built from SCREENS on first use and kept as shared
 * constants.
 */
#include "lib/nav/nav.h"

#include <algorithm>

#include "lib/people/permissions.h"

namespace harvella {

namespace {

using nlohmann::json;

// Page lists per role, each in its own order.
constexpr auto kAdminPages = std::to_array<std::string_view>({
    page::kDashboard,
    page::kStoreOrders,
    page::kCkOrders,
    page::kFulfillment,
    page::kReceipts,
    page::kExceptions,
    page::kStock,
    page::kSales,
    page::kTransfers,
    page::kTransferExceptions,
    page::kWaste,
    page::kAdjustments,
    page::kReports,
    page::kNotifications,
    page::kAudit,
    page::kCatalogHub,
    page::kMasterItems,
    page::kMasterSalesSkus,
    page::kMasterCombos,
    page::kMasterRecipes,
    page::kMasterModifiers,
    page::kMasterPricing,
    page::kMasterOdoo,
    page::kMasterBranchMenu,
    page::kMasterCrossBranchMatrix,
    page::kMasterPricingHealth,
    page::kMasterBranchTemplates,
    page::kGenerateSalesSkus,
    page::kExtractModifiers,
    page::kCatalogReports,
    page::kMasterBranches,
    page::kUsers,
    page::kOdooSync,
    page::kSystemReset,
});

// A key opens every Access::Page screen that carries it, so kStoreOrders here admits to both
// "/store-orders" and "/store-orders/new". Order matters only for the sidebar, where it sorts the
// entries inside a group.
constexpr auto kOperationsManagerPages = std::to_array<std::string_view>({
    page::kDashboard,
    page::kStoreOrders,
    page::kCkOrders,
    page::kFulfillment,
    page::kReceipts,
    page::kExceptions,
    page::kStock,
    page::kTransfers,
    page::kTransferExceptions,
    page::kWaste,
    page::kReports,
    page::kNotifications,
});

// The operations manager's list plus kSales.
constexpr auto kAreaManagerPages = std::to_array<std::string_view>({
    page::kDashboard,
    page::kStoreOrders,
    page::kCkOrders,
    page::kFulfillment,
    page::kReceipts,
    page::kExceptions,
    page::kStock,
    page::kSales,
    page::kTransfers,
    page::kTransferExceptions,
    page::kWaste,
    page::kReports,
    page::kNotifications,
});

constexpr auto kStoreTeamPages = std::to_array<std::string_view>({
    page::kDashboard,
    page::kStoreOrders,
    page::kCkOrders,
    page::kFulfillment,
    page::kExceptions,
    page::kStock,
    page::kTransfers,
    page::kReports,
    page::kNotifications,
});

constexpr auto kCkTeamPages = std::to_array<std::string_view>({
    page::kDashboard,
    page::kCkOrders,
    page::kFulfillment,
    page::kExceptions,
    page::kStock,
    page::kReports,
    page::kNotifications,
});

// The one list that holds kDriverQueue; administrators have no sidebar entry for it, yet pass its
// guard.
constexpr auto kDriverPages = std::to_array<std::string_view>({
    page::kDashboard,
    page::kDriverQueue,
    page::kTransfers,
    page::kNotifications,
});

constexpr auto kQualityPages = std::to_array<std::string_view>({
    page::kDashboard,
    page::kWaste,
    page::kReports,
    page::kNotifications,
});

constexpr auto kAuditorPages = std::to_array<std::string_view>({
    page::kDashboard,
    page::kStoreOrders,
    page::kCkOrders,
    page::kReceipts,
    page::kStock,
    page::kTransfers,
    page::kWaste,
    page::kReports,
    page::kAudit,
    page::kNotifications,
});

// Branch managers and staff, and every other role.
constexpr auto kBranchPages = std::to_array<std::string_view>({
    page::kDashboard,
    page::kStoreOrders,
    page::kCkOrders,
    page::kReceipts,
    page::kExceptions,
    page::kStock,
    page::kSales,
    page::kTransfers,
    page::kWaste,
    page::kReports,
    page::kNotifications,
});

// Splits "/a/b" into {"a", "b"}; "/" gives no segments.
std::vector<std::string_view> segments(std::string_view path) {
  // The pieces are views into `path`, so its characters must outlive the result.
  std::vector<std::string_view> out;
  size_t pos = 0;
  if (!path.empty() && path.front() == '/') pos = 1;
  while (pos <= path.size()) {
    size_t next = path.find('/', pos);
    if (next == std::string_view::npos) next = path.size();
    // An empty piece is kept in the middle but dropped at the end: "/a//b" gives "a", "", "b",
    // while "/a/" gives just "a".
    if (next > pos || next < path.size()) out.push_back(path.substr(pos, next - pos));
    pos = next + 1;
  }
  return out;
}

}  // namespace

bool isParameterised(std::string_view pattern) {
  return pattern.find("/:") != std::string_view::npos;
}

bool matchPath(std::string_view pattern, std::string_view path,
               std::map<std::string, std::string>& params) {
  const auto p = segments(pattern), actual = segments(path);
  // A parameter stands for exactly one segment, so "/orders/:id" cannot match "/orders/1/lines".
  if (p.size() != actual.size()) return false;
  std::map<std::string, std::string> found;
  for (size_t i = 0; i < p.size(); ++i) {
    if (!p[i].empty() && p[i].front() == ':') {
      // Parameters never match an empty segment.
      if (actual[i].empty()) return false;
      // The key loses its colon: "/orders/:id" against "/orders/abc123" stores id = abc123, copied
      // as it stands in the path without decoding.
      found.emplace(std::string(p[i].substr(1)), std::string(actual[i]));
    } else if (p[i] != actual[i]) {
      return false;
    }
  }
  // Written only after a full match, so a failed attempt leaves the caller's map untouched and a
  // success replaces its old contents.
  params = std::move(found);
  return true;
}

std::span<const NavItem> navItems() {
  // Built once; the returned span and pointers from navItemFor stay valid because the vector is
  // never changed afterwards.
  static const std::vector<NavItem> items = [] {
    std::vector<NavItem> out;
    for (const auto& s : SCREENS)
      if (!s.group.empty()) out.push_back({s.title, s.path, s.icon, s.pageKey, s.group});
    return out;
  }();
  return items;
}

const ScreenDecl* screenById(std::string_view id) {
  for (const auto& s : SCREENS)
    if (s.id == id) return &s;
  return nullptr;
}

const json& paletteEntries() {
  static const json entries = [] {
    json out = json::array();
    for (const auto& s : SCREENS)
      if (!s.palette.empty())
        out.push_back({{"label", s.palette}, {"path", s.path}, {"keywords", s.keywords}});
    return out;
  }();
  return entries;
}

// A key counts as known only through a screen with a sidebar group. Clearing the group of a key's
// sole sidebar screen makes canOpenPage refuse that key to everyone, administrators included.
bool isPageKey(std::string_view pageKey) { return navItemFor(pageKey) != nullptr; }

const NavItem* navItemFor(std::string_view pageKey) {
  for (const auto& item : navItems()) {
    if (item.pageKey == pageKey) return &item;
  }
  return nullptr;
}

std::span<const std::string_view> pageKeysForRole(std::string_view r) {
  if (r == role::kSuperAdmin || r == role::kAdmin) return kAdminPages;
  if (r == role::kOperationsManager) return kOperationsManagerPages;
  if (r == role::kAreaManager) return kAreaManagerPages;
  if (r == role::kStoreManager || r == role::kStoreStaff) return kStoreTeamPages;
  if (r == role::kCkManager || r == role::kCkStaff) return kCkTeamPages;
  if (r == role::kDriver) return kDriverPages;
  if (r == role::kQuality) return kQualityPages;
  if (r == role::kAuditor) return kAuditorPages;
  // An unrecognised role is not refused here; it gets the branch pages.
  return kBranchPages;
}

std::vector<NavSection> getNavForRole(std::string_view role) {
  auto pages = pageKeysForRole(role);
  std::vector<NavSection> sections;
  // Groups drive the outer loop and the role's keys the inner one, which yields both orders
  // without sorting. A driver gets four sections: main, ops, inv and more, with one entry in each.
  for (const auto& group : NAV_GROUPS) {
    NavSection section{group.key, group.heading, {}};
    for (auto key : pages) {
      const NavItem* item = navItemFor(key);
      if (item && item->group == group.key) section.items.push_back(*item);
    }
    if (!section.items.empty()) sections.push_back(std::move(section));
  }
  return sections;
}

std::vector<NavSection> getNavForUser(const json& user) {
  auto role = getAppRole(user);
  if (!role) return {};
  return getNavForRole(*role);
}

bool isNavItemActive(const NavItem& item, std::string_view currentPath) {
  if (item.path == "/") return currentPath == "/";
  if (currentPath == item.path) return true;
  // The character after the prefix must be a slash, so "/master/pricing" is not lit on
  // "/master/pricing-health". The length test comes first to keep that index in range. Expects a
  // path without a query string.
  return currentPath.size() > item.path.size() && currentPath.starts_with(item.path) &&
         currentPath[item.path.size()] == '/';
}

std::optional<RouteMatch> pageKeyForPath(std::string_view path) {
  // With neither mark present the search gives npos and the whole path is kept; "/stock?x=1"
  // becomes "/stock".
  path = path.substr(0, path.find_first_of("?#"));
  if (path.empty() || path.front() != '/') return std::nullopt;
  if (path.size() > 1 && path.back() == '/') path.remove_suffix(1);

  // Fixed routes first, so "/transfers/new" never reads as a transfer id.
  for (bool parameterised : {false, true}) {
    for (const auto& screen : SCREENS) {
      // Each pass skips the other kind, and within a pass the first match in SCREENS order wins.
      // "/transfers/42" fails the fixed pass, then matches "/transfers/:id".
      if (isParameterised(screen.path) != parameterised) continue;
      std::map<std::string, std::string> params;
      if (matchPath(screen.path, path, params)) {
        // Home and the transfer detail screen carry a page key without being page-guarded;
        // dropping it here keeps canOpenPath from applying the role list to them.
        const std::string_view key = screen.access == Access::Page ? screen.pageKey : "";
        return RouteMatch{&screen, key, std::move(params)};
      }
    }
  }
  return std::nullopt;
}

bool canOpenPage(const json& user, std::string_view pageKey) {
  auto role = getAppRole(user);
  if (!role) return false;
  // Stands before the administrator check, so an unknown key is refused to administrators too.
  if (!isPageKey(pageKey)) return false;
  if (isAdmin(user)) return true;
  // Every list above already contains the dashboard; this keeps it open should a list lose it.
  if (pageKey == page::kDashboard) return true;
  auto pages = pageKeysForRole(*role);
  return std::find(pages.begin(), pages.end(), pageKey) != pages.end();
}

bool canOpenPath(const json& user, std::string_view path) {
  auto match = pageKeyForPath(path);
  if (!match) return false;
  // Must precede the role check, or nobody could reach "/login" while signed out.
  if (match->route->access == Access::Public) return true;
  if (!getAppRole(user)) return false;
  // Covers SignedIn and Record screens. For a Record screen true only means the handler may run: a
  // quality user is refused "/transfers" but passes here for "/transfers/42", and the handler has
  // to judge the record.
  if (match->pageKey.empty()) return true;
  return canOpenPage(user, match->pageKey);
}

AccessDenied accessDeniedNotice(const json& user) {
  std::string who = "your role";
  // A missing or empty role keeps the neutral wording, so the sentence never ends in a blank.
  if (auto role = getAppRole(user); role && !role->empty()) {
    who = *role;
    std::replace(who.begin(), who.end(), '_', ' ');
  }
  return AccessDenied{"You don't have access to that page",
                      "This action is not available for " + who + ".", "/"};
}

}  // namespace harvella
