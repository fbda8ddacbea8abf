/*
 * Pins down which pages each role sees in the sidebar and which it may open. The expected sidebars
 * are written out by hand and compared with getNavForRole through sidebarOf, order included. The
 * route tests then turn concrete paths into a pattern, a page key and parameters, and the guard
 * tests check canOpenPath and canOpenPage for a user built by aUser. A last group of checks ties
 * both sides together: outside the administrators, an entry is shown exactly when its path opens.
 * A change to a role's pages therefore needs the matching sidebar constant and the guard table
 * updated together.
 */
#include "lib/nav/nav.h"

#include <gtest/gtest.h>

#include <set>

#include "lib/people/permissions.h"

namespace harvella {
namespace {

using nlohmann::json;

// An empty role leaves app_role out of the record altogether instead of storing a blank, so
// passing "" tests a user who has no role set.
json aUser(std::string_view role) {
  json user = {{"id", "u1"}, {"email", "someone@harvella.test"}, {"assigned_branch_ids", {"b1"}}};
  if (!role.empty()) user["app_role"] = role;
  return user;
}

// --- Sidebar per role -----------------------------------------------------------------------

struct Entry {
  std::string label;
  std::string path;
  // The defaulted comparison goes member by member, and vectors compare element by element, so a
  // swapped pair of entries fails just as a missing one does.
  bool operator==(const Entry&) const = default;
};
struct Section {
  // Empty for the first section, which is shown without a heading.
  std::string heading;
  std::vector<Entry> entries;
  bool operator==(const Section&) const = default;
};
using Sidebar = std::vector<Section>;

// GoogleTest finds this operator through the namespace of Section and uses it to print both
// sidebars when a comparison fails. Without it the failure would show raw bytes, so it has to stay
// in the same namespace as the type.
std::ostream& operator<<(std::ostream& os, const Section& s) {
  os << "\n[" << s.heading << "]";
  for (const auto& e : s.entries) os << " " << e.label << "=" << e.path << ";";
  return os;
}

// Copies label and path into strings of its own and drops the other item fields, such as icon and
// page key, so the constants below need to state only what a user reads and where it leads.
Sidebar sidebarOf(std::string_view role) {
  Sidebar out;
  for (const auto& section : getNavForRole(role)) {
    Section s{std::string(section.heading), {}};
    for (const auto& item : section.items) {
      s.entries.push_back({std::string(item.label), std::string(item.path)});
    }
    out.push_back(std::move(s));
  }
  return out;
}

// Shared by admin and super_admin. The order is the one expected on screen, so "5 · Recipes &
// BOMs" comes before "4 · Modifiers & Add-ons". The driver queue is missing here although
// administrators may open it, which is why the agreement test further down leaves them out.
const Sidebar kAdminSidebar = {
    {"", {{"Dashboard", "/"}}},
    {"Operations",
     {{"Store Orders", "/store-orders"},
      {"Central Kitchen", "/ck-orders"},
      {"Order Fulfillment", "/fulfillment"},
      {"Receipts", "/receipts"},
      {"Exceptions", "/exceptions"}}},
    {"Inventory",
     {{"Current Stock", "/stock"},
      {"Record Sales", "/sales"},
      {"Transfers", "/transfers"},
      {"Transfer Exceptions", "/transfer-exceptions"},
      {"Waste", "/waste"},
      {"Adjustments", "/adjustments"}}},
    {"Insights",
     {{"Reports", "/reports"}, {"Notifications", "/notifications"}, {"Audit Log", "/audit"}}},
    {"Product Catalog · 7 layers",
     {{"Catalog Overview", "/master/catalog"},
      {"1 · Stock Items", "/master/items"},
      {"2 · Sales SKUs", "/master/sales-skus"},
      {"3 · Combos & Bundles", "/master/combos"},
      {"5 · Recipes & BOMs", "/master/recipes"},
      {"4 · Modifiers & Add-ons", "/master/modifiers"},
      {"6 · Pricing & Availability", "/master/pricing"},
      {"7 · Odoo Mapping", "/master/odoo"}}},
    {"Branch Operations · Pricing & Menu Tools",
     {{"Branch Menu Manager", "/master/branch-menu"},
      {"Cross-Branch Matrix", "/master/cross-branch-matrix"},
      {"Pricing Health", "/master/pricing-health"},
      {"Branch Templates", "/master/branch-templates"}}},
    {"Catalog Tools",
     {{"Generate from POS", "/admin/generate-sales-skus"},
      {"Extract Modifiers", "/admin/extract-modifiers"},
      {"Catalog Reports", "/admin/catalog-reports"}}},
    {"Organization",
     {{"Branches", "/master/branches"},
      {"Users", "/master/users"},
      {"Odoo Sync Console", "/admin/odoo-sync"}}},
    {"Danger Zone", {{"System Reset", "/admin/system-reset"}}},
};

// Has neither Record Sales nor Adjustments, and the guard table refuses this role /sales and
// /adjustments to match.
const Sidebar kOperationsManagerSidebar = {
    {"", {{"Dashboard", "/"}}},
    {"Operations",
     {{"Store Orders", "/store-orders"},
      {"Central Kitchen", "/ck-orders"},
      {"Order Fulfillment", "/fulfillment"},
      {"Receipts", "/receipts"},
      {"Exceptions", "/exceptions"}}},
    {"Inventory",
     {{"Current Stock", "/stock"},
      {"Transfers", "/transfers"},
      {"Transfer Exceptions", "/transfer-exceptions"},
      {"Waste", "/waste"}}},
    {"Insights", {{"Reports", "/reports"}, {"Notifications", "/notifications"}}},
};

// Differs from the operations manager's sidebar by one entry, Record Sales in the Inventory
// section.
const Sidebar kAreaManagerSidebar = {
    {"", {{"Dashboard", "/"}}},
    {"Operations",
     {{"Store Orders", "/store-orders"},
      {"Central Kitchen", "/ck-orders"},
      {"Order Fulfillment", "/fulfillment"},
      {"Receipts", "/receipts"},
      {"Exceptions", "/exceptions"}}},
    {"Inventory",
     {{"Current Stock", "/stock"},
      {"Record Sales", "/sales"},
      {"Transfers", "/transfers"},
      {"Transfer Exceptions", "/transfer-exceptions"},
      {"Waste", "/waste"}}},
    {"Insights", {{"Reports", "/reports"}, {"Notifications", "/notifications"}}},
};

// Used for store_manager and store_staff alike. Receipts and Waste are absent, and the guard table
// refuses both paths to store_staff.
const Sidebar kStoreTeamSidebar = {
    {"", {{"Dashboard", "/"}}},
    {"Operations",
     {{"Store Orders", "/store-orders"},
      {"Central Kitchen", "/ck-orders"},
      {"Order Fulfillment", "/fulfillment"},
      {"Exceptions", "/exceptions"}}},
    {"Inventory", {{"Current Stock", "/stock"}, {"Transfers", "/transfers"}}},
    {"Insights", {{"Reports", "/reports"}, {"Notifications", "/notifications"}}},
};

// Used for ck_manager and ck_staff. Transfers is not listed, yet /transfers/t1 opens for ck_staff,
// because a record path carries no page key for the guard to refuse.
const Sidebar kCkTeamSidebar = {
    {"", {{"Dashboard", "/"}}},
    {"Operations",
     {{"Central Kitchen", "/ck-orders"},
      {"Order Fulfillment", "/fulfillment"},
      {"Exceptions", "/exceptions"}}},
    {"Inventory", {{"Current Stock", "/stock"}}},
    {"Insights", {{"Reports", "/reports"}, {"Notifications", "/notifications"}}},
};

const Sidebar kDriverSidebar = {
    {"", {{"Dashboard", "/"}}},
    {"Operations", {{"Driver Queue", "/driver"}}},
    {"Inventory", {{"Transfers", "/transfers"}}},
    {"Insights", {{"Notifications", "/notifications"}}},
};

// There is no Operations section at all: a group in which the role has no page must be left out,
// not shown as a heading with nothing under it.
const Sidebar kQualitySidebar = {
    {"", {{"Dashboard", "/"}}},
    {"Inventory", {{"Waste", "/waste"}}},
    {"Insights", {{"Reports", "/reports"}, {"Notifications", "/notifications"}}},
};

// This role tests that entries within a group follow the role's list and not one global order.
const Sidebar kAuditorSidebar = {
    {"", {{"Dashboard", "/"}}},
    {"Operations",
     {{"Store Orders", "/store-orders"},
      {"Central Kitchen", "/ck-orders"},
      {"Receipts", "/receipts"}}},
    {"Inventory", {{"Current Stock", "/stock"}, {"Transfers", "/transfers"}, {"Waste", "/waste"}}},
    // The role's own order: audit before notifications.
    {"Insights",
     {{"Reports", "/reports"}, {"Audit Log", "/audit"}, {"Notifications", "/notifications"}}},
};

// Serves branch_manager and branch_staff, and is also the fallback for an unknown or empty role.
// Adding an entry here therefore widens what users with an unrecognised role can see.
const Sidebar kBranchSidebar = {
    {"", {{"Dashboard", "/"}}},
    {"Operations",
     {{"Store Orders", "/store-orders"},
      {"Central Kitchen", "/ck-orders"},
      {"Receipts", "/receipts"},
      {"Exceptions", "/exceptions"}}},
    {"Inventory",
     {{"Current Stock", "/stock"},
      {"Record Sales", "/sales"},
      {"Transfers", "/transfers"},
      {"Waste", "/waste"}}},
    {"Insights", {{"Reports", "/reports"}, {"Notifications", "/notifications"}}},
};

TEST(NavSidebar, EachRoleSeesItsOwnSidebar) {
  // The table points at the constants, so roles that share a sidebar share one object. The last
  // two rows hold an unknown role and an empty one, and both must fall back to the branch sidebar
  // instead of to an empty one.
  const std::pair<const char*, const Sidebar*> cases[] = {
      {"super_admin", &kAdminSidebar},
      {"admin", &kAdminSidebar},
      {"operations_manager", &kOperationsManagerSidebar},
      {"area_manager", &kAreaManagerSidebar},
      {"store_manager", &kStoreTeamSidebar},
      {"store_staff", &kStoreTeamSidebar},
      {"ck_manager", &kCkTeamSidebar},
      {"ck_staff", &kCkTeamSidebar},
      {"branch_manager", &kBranchSidebar},
      {"branch_staff", &kBranchSidebar},
      {"driver", &kDriverSidebar},
      {"quality", &kQualitySidebar},
      {"auditor", &kAuditorSidebar},
      {"regional_boss", &kBranchSidebar},
      {"", &kBranchSidebar},
  };
  for (const auto& [role, expected] : cases) {
    // EXPECT keeps the loop going, so one run reports each role whose sidebar differs.
    EXPECT_EQ(sidebarOf(role), *expected) << "role '" << role << "'";
  }
}

TEST(NavSidebar, ForUserFollowsTheEffectiveRole) {
  json legacyAdmin = aUser("driver");
  // The older role field wins over app_role: this user is a driver by app_role and still gets as
  // many sections as there are groups, since administrators have at least one entry in each.
  legacyAdmin["role"] = "admin";
  EXPECT_EQ(getNavForUser(legacyAdmin).size(), NAV_GROUPS.size());
  // A user without a role is treated as branch_staff. A null user is another matter and gets no
  // sections.
  EXPECT_EQ(getNavForUser(aUser("")).size(), getNavForRole("branch_staff").size());
  EXPECT_TRUE(getNavForUser(json(nullptr)).empty());
}

TEST(NavSidebar, MainGroupHasNoHeadingAndEveryItemHasAnIcon) {
  auto sections = getNavForRole("admin");
  // Has to stop the test here, because front() on an empty vector is undefined.
  ASSERT_FALSE(sections.empty());
  EXPECT_EQ(sections.front().group, "main");
  EXPECT_TRUE(sections.front().heading.empty());
  std::set<std::string_view> keys;
  for (const auto& item : navItems()) {
    EXPECT_TRUE(item.icon.starts_with("bi-")) << item.pageKey;
    // insert reports false in second when the key is already in the set, which is how a page key
    // used twice is caught.
    EXPECT_TRUE(keys.insert(item.pageKey).second) << "duplicate " << item.pageKey;
    // An item whose group is not listed in NAV_GROUPS would belong to no section heading.
    EXPECT_TRUE(std::any_of(NAV_GROUPS.begin(), NAV_GROUPS.end(), [&](const NavGroup& g) {
      return g.key == item.group;
    })) << item.pageKey;
  }
}

TEST(NavSidebar, ActiveEntry) {
  // The three keys must exist in the navigation list, since the results are dereferenced at once.
  const NavItem& dashboard = *navItemFor("dashboard");
  const NavItem& store = *navItemFor("store_orders");
  const NavItem& transfers = *navItemFor("transfers");
  struct Case {
    const NavItem& item;
    const char* path;
    bool active;
  };
  // An entry is active on its own path and on paths below it, split at a slash: /store-orders/new
  // counts for /store-orders, /store-ordersx does not. The dashboard needs an exact match, because
  // "/" is the start of every path and would otherwise light up everywhere.
  const Case cases[] = {
      {dashboard, "/", true},
      {dashboard, "/store-orders", false},
      {store, "/store-orders", true},
      {store, "/store-orders/new", true},
      {store, "/store-ordersx", false},
      {store, "/ck-orders", false},
      {transfers, "/transfers/t1", true},
      {transfers, "/transfer-exceptions", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isNavItemActive(c.item, c.path), c.active) << c.item.path << " on " << c.path;
  }
}

// --- Routes ---------------------------------------------------------------------------------

TEST(NavRoutes, MatchConcretePaths) {
  struct Case {
    const char* path;
    std::optional<std::string> pattern;  // nullopt: no route
    // Empty when the route has no guard key, which differs from having no route at all.
    std::string pageKey;
    std::map<std::string, std::string> params;
  };
  // The query and the fragment are cut off before matching, and one trailing slash is ignored. A
  // fixed path wins over a pattern: /waste/new gives the waste page key, while /waste/w-9 matches
  // /waste/:id with id w-9. A parameter needs exactly one non-empty segment, so /orders/ and
  // /orders/a/b match nothing. Letter case counts, and the leading slash is required.
  const Case cases[] = {
      {"/", "/", "", {}},
      {"/orders/abc123", "/orders/:id", "", {{"id", "abc123"}}},
      {"/waste/w-9", "/waste/:id", "", {{"id", "w-9"}}},
      {"/waste/new", "/waste/new", "waste", {}},
      {"/transfers/new", "/transfers/new", "transfers", {}},
      // A record screen has no guard key: its handler decides from the record.
      {"/transfers/T-1?tab=lines", "/transfers/:id", "", {{"id", "T-1"}}},
      {"/store-orders/", "/store-orders", "store_orders", {}},
      {"/sales/new-pos#cart", "/sales/new-pos", "sales", {}},
      {"/master/users", "/master/users", "users", {}},
      {"/admin/system-reset", "/admin/system-reset", "system_reset", {}},
      {"/login?next=%2Fstock", "/login", "", {}},
      {"/orders", std::nullopt, "", {}},
      {"/orders/", std::nullopt, "", {}},
      {"/orders/a/b", std::nullopt, "", {}},
      {"/master", std::nullopt, "", {}},
      {"/Store-Orders", std::nullopt, "", {}},
      {"store-orders", std::nullopt, "", {}},
      {"", std::nullopt, "", {}},
  };
  for (const auto& c : cases) {
    auto match = pageKeyForPath(c.path);
    if (!c.pattern) {
      EXPECT_FALSE(match.has_value()) << c.path;
      // Leaves before the lines that dereference match, which is empty for these rows.
      continue;
    }
    ASSERT_TRUE(match.has_value()) << c.path;
    EXPECT_EQ(match->route->path, *c.pattern) << c.path;
    EXPECT_EQ(match->pageKey, c.pageKey) << c.path;
    EXPECT_EQ(match->params, c.params) << c.path;
  }
}

TEST(NavRoutes, EverySidebarEntryIsARouteWithItsPageKey) {
  for (const auto& item : navItems()) {
    auto match = pageKeyForPath(item.path);
    ASSERT_TRUE(match.has_value()) << item.path;
    // The dashboard item has a page key, but its route has none, so comparing the two keys would
    // fail for this one entry.
    if (item.pageKey == page::kDashboard) {
      EXPECT_TRUE(match->pageKey.empty());  // "/" is always open
    } else {
      EXPECT_EQ(match->pageKey, item.pageKey) << item.path;
    }
  }
  for (const auto& route : SCREENS) {
    // A misspelt key on a screen would match no role's list, so a key must be either empty or
    // known.
    EXPECT_TRUE(route.pageKey.empty() || isPageKey(route.pageKey)) << route.path;
  }
}

// --- Guard ----------------------------------------------------------------------------------

TEST(NavGuard, PathsPerRole) {
  struct Case {
    const char* role;
    const char* path;
    bool allowed;
  };
  // Two rules explain the less obvious rows. A record path such as /waste/w1 has no page key and
  // opens for drivers, while the list at /waste has one and is refused. A path that matches no
  // route is refused to everyone here, administrators included.
  const Case cases[] = {
      // Administrators pass every guard, even pages missing from their sidebar.
      {"admin", "/driver", true},
      {"super_admin", "/driver", true},
      {"admin", "/admin/system-reset", true},
      {"super_admin", "/master/users", true},
      {"admin", "/no-such-page", false},
      // Operations managers.
      {"operations_manager", "/transfer-exceptions/new", true},
      {"operations_manager", "/sales", false},
      {"operations_manager", "/adjustments", false},
      {"operations_manager", "/admin/system-reset", false},
      {"operations_manager", "/audit", false},
      // Area managers.
      {"area_manager", "/sales/new-pos", true},
      {"area_manager", "/fulfillment", true},
      {"area_manager", "/driver", false},
      {"area_manager", "/adjustments/new", false},
      // Store and kitchen teams.
      {"store_manager", "/fulfillment", true},
      {"store_staff", "/receipts", false},
      {"store_staff", "/waste", false},
      {"ck_manager", "/ck-orders/new", true},
      {"ck_staff", "/store-orders", false},
      {"ck_staff", "/transfers/t1", true},  // the path opens; the transfer refuses them
      // Drivers: the queue, transfers and the record pages.
      {"driver", "/driver", true},
      {"driver", "/ck-orders/new", false},
      {"driver", "/orders/abc123", true},
      {"driver", "/waste/w1", true},
      {"driver", "/waste", false},
      {"driver", "/transfers/t1", true},
      {"driver", "/reports", false},
      // Quality and auditors.
      {"quality", "/waste/new", true},
      {"quality", "/transfers", false},
      {"auditor", "/audit", true},
      {"auditor", "/exceptions", false},
      {"auditor", "/sales", false},
      // Branch users, and roles this server does not know.
      {"branch_staff", "/sales/new", true},
      {"branch_manager", "/fulfillment", false},
      {"branch_manager", "/transfer-exceptions", false},
      {"", "/receipts", true},
      {"regional_boss", "/sales", true},
      {"regional_boss", "/master/users", false},
      {"regional_boss", "/admin/system-reset", false},
      // Open to every signed-in user.
      {"quality", "/", true},
      {"driver", "/setup", true},
      {"driver", "/login", true},
      {"branch_staff", "/nowhere", false},
  };
  for (const auto& c : cases) {
    // The user is built afresh for each row, and "" gives one without app_role, which then gets
    // the rights of branch staff.
    EXPECT_EQ(canOpenPath(aUser(c.role), c.path), c.allowed)
        << "role '" << c.role << "' on " << c.path;
  }
}

TEST(NavGuard, WithoutAUserOnlyTheSignInScreenOpens) {
  const json none(nullptr);
  EXPECT_TRUE(canOpenPath(none, "/login"));
  EXPECT_FALSE(canOpenPath(none, "/"));
  // Paths without a page key are open to signed-in users only, so a missing user is refused here
  // although the route exists.
  EXPECT_FALSE(canOpenPath(none, "/orders/abc"));
  EXPECT_FALSE(canOpenPath(none, "/setup"));
  EXPECT_FALSE(canOpenPage(none, "dashboard"));
}

TEST(NavGuard, LegacyAdminFlagPassesEveryGuard) {
  json user = aUser("driver");
  // The guard must read the older field in the same way as getNavForUser does, or an administrator
  // would see entries that do not open.
  user["role"] = "admin";
  EXPECT_TRUE(canOpenPath(user, "/admin/system-reset"));
  EXPECT_TRUE(canOpenPath(user, "/master/users"));
}

TEST(NavGuard, PageKeys) {
  EXPECT_TRUE(canOpenPage(aUser("quality"), "dashboard"));
  EXPECT_TRUE(canOpenPage(aUser("driver"), "driver_queue"));
  EXPECT_FALSE(canOpenPage(aUser("branch_staff"), "driver_queue"));
  // Being an administrator does not make an unknown key valid; the key is checked as well as the
  // role.
  EXPECT_FALSE(canOpenPage(aUser("admin"), "not_a_page"));
}

// The sidebar and the guard read the same lists: for everyone but the
// administrators, a page opens exactly when its entry is in the sidebar.
TEST(NavGuard, AgreesWithTheSidebar) {
  // Copied into a vector of its own so that an unknown role can be added and tested against the
  // same rule.
  std::vector<std::string> roles(APP_ROLES.begin(), APP_ROLES.end());
  roles.push_back("regional_boss");
  for (const auto& r : roles) {
    json user = aUser(r);
    // Administrators open pages their sidebar leaves out, such as /driver, so the equality below
    // does not hold for them.
    if (isAdmin(user)) continue;
    std::set<std::string_view> shown;
    for (const auto& section : getNavForRole(r)) {
      for (const auto& item : section.items) shown.insert(item.path);
    }
    for (const auto& item : navItems()) {
      // Comparing two booleans tests both directions at once: a shown entry that is refused fails,
      // and so does a hidden entry that opens.
      EXPECT_EQ(canOpenPath(user, item.path), shown.count(item.path) == 1)
          << r << " on " << item.path;
    }
  }
}

TEST(NavGuard, RefusalNotice) {
  struct Case {
    json user;
    std::string description;
  };
  // The role is put into the sentence with its underscores turned into spaces, so
  // operations_manager reads "operations manager". A user without a role is named as branch staff,
  // the role that applies to them, and a null user gets "your role".
  const Case cases[] = {
      {aUser("driver"), "This action is not available for driver."},
      {aUser("operations_manager"), "This action is not available for operations manager."},
      {aUser(""), "This action is not available for branch staff."},
      {json(nullptr), "This action is not available for your role."},
  };
  for (const auto& c : cases) {
    auto notice = accessDeniedNotice(c.user);
    EXPECT_EQ(notice.title, "You don't have access to that page");
    EXPECT_EQ(notice.description, c.description);
    EXPECT_EQ(notice.redirectTo, "/");
  }
}

}  // namespace
}  // namespace harvella
