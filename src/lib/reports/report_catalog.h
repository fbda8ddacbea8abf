// The catalog of reports: what each report is called, where it sits, who may
// open it and which advanced filters it offers. Pure.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/reports/report_filters.h"

namespace harvella::reports {

struct ReportGroup {
  std::string_view key;
  std::string_view label;
};

// In display order.
inline constexpr ReportGroup REPORT_GROUPS[] = {
    {"operations", "Operations"},
    {"inventory", "Inventory"},
    {"warehouse_intelligence", "Warehouse Intelligence"},
    {"sales_waste", "Sales & Waste"},
    {"audit", "Audit & Performance"},
};

// The filters of the shared filter bar that a report may offer in its
// advanced section.
enum class AdvancedField {
  Reference,
  Status,
  OrderType,
  Source,
  Movement,
  User,
  Item,
  Category,
  Threshold,
};

struct ReportDescriptor {
  std::string_view key;
  std::string_view label;
  std::string_view description;
  std::string_view group;
  std::string_view icon;
  bool (*priority)(const nlohmann::json& user);  // nullptr: never a priority
  bool (*visible)(const nlohmann::json& user);
  std::vector<AdvancedField> advanced;
};

// Every report, in catalog order.
const std::vector<ReportDescriptor>& reportCatalog();
const ReportDescriptor* findReport(std::string_view key);

// The reports whose visibility test passes for the user, in catalog order.
std::vector<const ReportDescriptor*> getVisibleReports(const nlohmann::json& user);
bool canSeeReport(const nlohmann::json& user, std::string_view key);
bool isPriorityFor(const ReportDescriptor& report, const nlohmann::json& user);

struct GroupedReports {
  const ReportGroup* group;
  std::vector<const ReportDescriptor*> reports;
};
// The groups in group order with their reports; empty groups left out.
std::vector<GroupedReports> groupReports(const std::vector<const ReportDescriptor*>& reports);

// The report a request asks for when the user may see it, else the first
// visible one, else "store_deliveries".
std::string selectReport(const nlohmann::json& user, std::string_view asked);

bool hasAdvanced(const ReportDescriptor& report, AdvancedField f);

// The options of the "Status" filter of a report ("All" first).
std::vector<std::string_view> statusOptions(std::string_view reportKey);

// "Order Type", "Source" and "Movement" options, without "All".
inline constexpr std::string_view ORDER_TYPES[] = {"Store Order", "Central Kitchen Order"};
inline constexpr std::string_view SOURCE_TYPES[] = {"Store", "Central Kitchen", "Both"};
inline constexpr std::string_view REPORT_MOVEMENT_TYPES[] = {
    "Order Receipt",      "Sales",          "Transfer In",
    "Transfer Out",       "Waste Approved", "Adjustment Increase",
    "Adjustment Decrease"};

// Whether the report's rows carry a time dimension the trend chart draws.
bool hasTrend(std::string_view reportKey);

// Reports whose computation is not built yet: the page shows them in the
// catalog and says they are coming.
bool isComingReport(std::string_view reportKey);

}  // namespace harvella::reports
