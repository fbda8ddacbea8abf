/*
 * Holds one fixed table of report descriptors and answers questions about it: which reports a user
 * may open, which are a priority, how they group, and which filters and trend they offer. Each
 * entry carries function pointers built from the role tests at the top, so access is worked out
 * from the user's JSON on each call. Keys are resolved through findReport, and selectReport
 * combines the visibility checks to settle which key a request ends up with. The descriptor
 * pointers handed out refer into the table itself, which is built on first use and const from then
 * on.
 */
#include "lib/reports/report_catalog.h"

#include <algorithm>

#include "lib/people/permissions.h"

namespace harvella::reports {

using nlohmann::json;

namespace {

// A user for whom getAppRole gives no role matches no name, since the optional is tested before it
// is read.
bool roleIs(const json& user, std::string_view r) {
  const auto role = getAppRole(user);
  return role && *role == r;
}
bool isAuditor(const json& u) { return roleIs(u, role::kAuditor); }

// Any role at all is enough, but a user without one is refused.
bool everyone(const json& u) { return getAppRole(u).has_value(); }
// The check for a role comes first because !roleIs alone would also let in a user who has none.
bool allButQuality(const json& u) { return everyone(u) && !roleIs(u, role::kQuality); }
// Serves in the catalog as a priority test. As a visibility test it would admit even a user with
// no role.
bool always(const json&) { return true; }
// Any one of the five tests admits the user. kitchenSide differs only in asking isCKTeam where
// this asks isStoreTeam, so a change to the other four usually concerns both.
bool storeSide(const json& u) {
  return isAdmin(u) || isStoreTeam(u) || isAreaManager(u) || isAuditor(u) || isBranchScoped(u);
}
bool kitchenSide(const json& u) {
  return isAdmin(u) || isCKTeam(u) || isAreaManager(u) || isAuditor(u) || isBranchScoped(u);
}
// Takes both the store and the kitchen team but has no isBranchScoped test, so being branch scoped
// does not by itself open the reports that use it.
bool supplySide(const json& u) {
  return isAdmin(u) || isStoreTeam(u) || isCKTeam(u) || isAreaManager(u) || isAuditor(u);
}
bool adminsAndAuditors(const json& u) { return isAdmin(u) || isAuditor(u); }
bool qualityAndAdmins(const json& u) { return isQuality(u); }

using F = AdvancedField;

}  // namespace

const std::vector<ReportDescriptor>& reportCatalog() {
  // Entries are filled by position: the first function is `priority`, the second `visible`. Both
  // have the same type, so swapping them still compiles and changes who may open the report.
  // `priority` may be nullptr, `visible` may not, as it is called without a check. The group text
  // must equal a key in REPORT_GROUPS, or groupReports leaves the report out. Order matters too:
  // selectReport falls back to the first visible entry.
  static const std::vector<ReportDescriptor> all = {
      {"store_deliveries",
       "Store Deliveries to Branches",
       "Store orders fulfilled and delivered to branches.",
       "operations",
       "bi-truck",
       always,
       storeSide,
       {F::Reference, F::Status, F::User}},
      {"ck_deliveries",
       "Central Kitchen Deliveries",
       "Central kitchen orders fulfilled and delivered.",
       "operations",
       "bi-egg-fried",
       nullptr,
       kitchenSide,
       {F::Reference, F::Status, F::User}},
      {"branch_receipts",
       "Branch Receipts",
       "Goods received and confirmed by branches.",
       "operations",
       "bi-box-seam",
       nullptr,
       everyone,
       {F::Reference, F::OrderType, F::User}},
      {"transfers",
       "Internal Transfers",
       "Branch-to-branch movement of stock.",
       "operations",
       "bi-arrow-left-right",
       nullptr,
       allButQuality,
       {F::Reference, F::Status}},
      {"exceptions",
       "Exception Requests",
       "Emergency / off-schedule order requests.",
       "operations",
       "bi-exclamation-triangle",
       nullptr,
       allButQuality,
       {F::Reference, F::Status, F::OrderType}},
      {"current_stock",
       "Current Stock",
       "Live on-hand inventory by branch and item.",
       "inventory",
       "bi-boxes",
       nullptr,
       allButQuality,
       {F::Source, F::Item, F::Category}},
      {"movement_ledger",
       "Item Movement Ledger",
       "All stock movements with running balance.",
       "inventory",
       "bi-journal-arrow-down",
       nullptr,
       allButQuality,
       {F::Movement, F::Item, F::Reference}},
      {"item_ledger",
       "Item Ledger Report",
       "Full stock history per item with opening & closing balances.",
       "inventory",
       "bi-journal-bookmark",
       always,
       allButQuality,
       {}},
      {"fast_moving",
       "Fast Moving Items",
       "Top items by total outflow in the selected window.",
       "warehouse_intelligence",
       "bi-lightning-charge",
       always,
       allButQuality,
       {F::Item, F::Category, F::Source}},
      {"slow_moving",
       "Slow Moving Items",
       "Items with movement but low turnover vs. threshold.",
       "warehouse_intelligence",
       "bi-hourglass-split",
       nullptr,
       allButQuality,
       {F::Item, F::Category, F::Source, F::Threshold}},
      {"dead_stock",
       "Dead Stock Report",
       "Stock on hand with no movement in the window and aged past threshold.",
       "warehouse_intelligence",
       "bi-archive",
       always,
       allButQuality,
       {F::Item, F::Category, F::Source, F::Threshold}},
      {"no_movement",
       "No Movement Report",
       "Items with zero in/out in the selected window.",
       "warehouse_intelligence",
       "bi-pause-circle",
       nullptr,
       allButQuality,
       {F::Item, F::Category, F::Source}},
      {"stock_aging",
       "Stock Aging Report",
       "On-hand inventory bucketed by days since last movement.",
       "warehouse_intelligence",
       "bi-calendar3",
       nullptr,
       allButQuality,
       {F::Item, F::Category, F::Source}},
      {"waste_by_item",
       "Waste by Item",
       "Items ranked by approved waste quantity and % of outflow.",
       "warehouse_intelligence",
       "bi-trash3",
       qualityAndAdmins,
       everyone,
       {F::Item, F::Category}},
      {"waste_by_branch",
       "Waste by Branch",
       "Branch-level waste totals and % of outflow.",
       "warehouse_intelligence",
       "bi-shop",
       nullptr,
       everyone,
       {}},
      {"transfer_frequency",
       "Transfer Frequency by Item",
       "Items most frequently moved between branches.",
       "warehouse_intelligence",
       "bi-repeat",
       nullptr,
       allButQuality,
       {F::Item, F::Category}},
      {"partial_fulfillment",
       "Partial Fulfillment by Item",
       "Items with unmet demand across orders — shortfall and fulfillment %.",
       "warehouse_intelligence",
       "bi-pie-chart",
       nullptr,
       supplySide,
       {F::Item}},
      {"branch_consumption",
       "Branch Consumption by Item",
       "How much each branch consumed of each item.",
       "warehouse_intelligence",
       "bi-cup-hot",
       nullptr,
       allButQuality,
       {F::Item, F::Category}},
      {"item_flow",
       "Item Flow by Branch",
       "Full in/out/sold/waste/transfer breakdown per branch-item.",
       "warehouse_intelligence",
       "bi-diagram-3",
       nullptr,
       allButQuality,
       {F::Item, F::Category, F::Source}},
      {"daily_snapshot",
       "Daily Stock Snapshot",
       "Day-by-day total inventory level across the window.",
       "warehouse_intelligence",
       "bi-graph-up",
       nullptr,
       allButQuality,
       {}},
      {"sales",
       "Sales Report",
       "Sales quantities logged by branches.",
       "sales_waste",
       "bi-cash-coin",
       nullptr,
       allButQuality,
       {F::Reference}},
      {"waste",
       "Waste Report",
       "Waste submissions with quality review status.",
       "sales_waste",
       "bi-recycle",
       qualityAndAdmins,
       everyone,
       {F::Reference, F::Status, F::User}},
      {"audit_log",
       "Audit Log",
       "Who did what, when, and where.",
       "audit",
       "bi-journal-text",
       nullptr,
       adminsAndAuditors,
       {F::User, F::Reference}},
      {"fulfillment_performance",
       "Fulfillment Performance",
       "Partial vs full fulfillment across orders.",
       "audit",
       "bi-speedometer2",
       nullptr,
       supplySide,
       {F::Status}},
  };
  return all;
}

const ReportDescriptor* findReport(std::string_view key) {
  // The loop variable must stay a reference: a copy would make the returned address dangle. Keys
  // have to be unique, since the first match wins.
  for (const auto& r : reportCatalog())
    if (r.key == key) return &r;
  return nullptr;
}

std::vector<const ReportDescriptor*> getVisibleReports(const json& user) {
  std::vector<const ReportDescriptor*> out;
  for (const auto& r : reportCatalog())
    if (r.visible(user)) out.push_back(&r);
  return out;
}

bool canSeeReport(const json& user, std::string_view key) {
  // An unknown key counts as not visible, so a mistyped or made-up key is refused like a forbidden
  // one.
  const auto* r = findReport(key);
  return r && r->visible(user);
}

bool isPriorityFor(const ReportDescriptor& report, const json& user) {
  // Visibility is not tested here. For item_ledger this is true even for a quality user, whom
  // allButQuality refuses, so pass in reports already filtered by getVisibleReports.
  return report.priority && report.priority(user);
}

std::vector<GroupedReports> groupReports(const std::vector<const ReportDescriptor*>& reports) {
  std::vector<GroupedReports> out;
  // Scans the whole input once per group, which gives groups in REPORT_GROUPS order while reports
  // keep the order they were passed in.
  for (const auto& g : REPORT_GROUPS) {
    GroupedReports one{&g, {}};
    for (const auto* r : reports)
      if (r->group == g.key) one.reports.push_back(r);
    if (!one.reports.empty()) out.push_back(std::move(one));
  }
  return out;
}

std::string selectReport(const json& user, std::string_view asked) {
  if (canSeeReport(user, asked)) return std::string(asked);
  // Reached for an empty, unknown or forbidden key alike. When nothing is visible the fixed key is
  // returned although canSeeReport is false for it, so the result alone does not prove access.
  const auto visible = getVisibleReports(user);
  return visible.empty() ? "store_deliveries" : std::string(visible.front()->key);
}

bool hasAdvanced(const ReportDescriptor& report, AdvancedField f) {
  // An entry with an empty list, such as item_ledger, offers none of these fields.
  return std::find(report.advanced.begin(), report.advanced.end(), f) != report.advanced.end();
}

std::vector<std::string_view> statusOptions(std::string_view key) {
  // These four reports share one list of order states. The returned views point at string
  // literals, so they stay valid after the call.
  if (key == "store_deliveries" || key == "ck_deliveries" || key == "branch_receipts" ||
      key == "fulfillment_performance")
    return {"All",
            "Draft",
            "Submitted",
            "Received by Store Team",
            "Preparing",
            "Approved",
            "Partially Approved",
            "Ready for Dispatch",
            "Dispatched",
            "Received",
            "Closed"};
  if (key == "transfers") return {"All", "Draft", "Submitted", "In Transit", "Received", "Closed"};
  if (key == "waste") return {"All", "Draft", "Submitted to Quality", "Approved", "Closed"};
  if (key == "exceptions") return {"All", "Submitted", "Approved", "Rejected", "Expired"};
  // A report that lists F::Status in the catalog needs its own branch above, otherwise its filter
  // offers nothing but "All".
  return {"All"};
}

bool hasTrend(std::string_view key) {
  // For example "sales" gives true, while "dead_stock" gives false through its group. A key not in
  // the catalog also gives true, because isComingReport is false for it.
  return key != "current_stock" && key != "item_ledger" && !isComingReport(key);
}

bool isComingReport(std::string_view key) {
  const auto* r = findReport(key);
  // Decided by group, not by report: adding an entry to warehouse_intelligence marks it as coming,
  // and moving one to another group lifts the mark and lets hasTrend return true.
  return r && r->group == "warehouse_intelligence";
}

}  // namespace harvella::reports
