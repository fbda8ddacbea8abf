/*
 * Keeps the fixed lists behind the system reset and turns a finished reset into the JSON its page
 * shows. The lists are built on first use and shared by reference afterwards. The result view
 * looks up each cleared table's label in the same list that names the tables to empty.
 */
#include "lib/setup/system_reset.h"

#include "base/number_format.h"
#include "base/saudi_time.h"

namespace harvella {

bool resetPhraseMatches(std::string_view typed) { return typed == kResetPhrase; }

const std::vector<ClearedTable>& clearedTables() {
  static const std::vector<ClearedTable> all = {
      {"orders", "Orders", true},
      {"transfers", "Transfers", true},
      {"waste", "Waste records", true},
      {"sales", "Sales entries", true},
      {"adjustments", "Adjustments", true},
      {"exception_requests", "Exception requests", true},
      {"transfer_exceptions", "Transfer exceptions", true},
      {"branch_stock", "Branch stock", true},
      {"stock_ledger", "Stock ledger", true},
      {"sale_attributions", "Sale attributions", false},
      {"notifications", "Notifications", true},
      {"notification_reads", "Notification read marks", false},
      {"notification_cursors", "Notification read-all marks", false},
      {"revision_diffs", "Revision diffs", false},
      {"audit_log", "Audit log", true},
      {"form_keys", "One-time form keys", false},
      {"stock_ledger_daily_totals", "Daily stock totals", false},
      {"stock_ledger_branch_daily_totals", "Daily branch stock totals", false},
      {"sales_daily_totals", "Daily sales totals", false},
  };
  return all;
}

const std::vector<std::string_view>& preservedLabels() {
  static const std::vector<std::string_view> all = {
      "Items / Master Catalog", "Sales SKUs",        "Channel Pricing", "Combos", "Branches",
      "Users & Drivers",        "Push Subscriptions"};
  return all;
}

nlohmann::json resetResultView(const ResetOutcome& outcome) {
  nlohmann::json tiles = nlohmann::json::array();
  for (const auto& [table, count] : outcome.counts) {
    // The table name is the fallback label, so a count for a table absent from clearedTables still
    // gets a tile. The listed flag is not consulted: "sale_attributions" is shown as "Sale
    // attributions".
    std::string label = table;
    for (const auto& t : clearedTables())
      if (t.table == table) label = std::string(t.label);
    tiles.push_back({{"label", label},
                     {"count", formatFixed(static_cast<double>(count), 0, Grouping::Thousands)}});
  }
  // The total is taken from the outcome and not added up from the tiles, so the caller must keep
  // the two in step. It is sent both as a number and as grouped text.
  return {{"total_cleared", outcome.totalCleared},
          {"total_label",
           formatFixed(static_cast<double>(outcome.totalCleared), 0, Grouping::Thousands)},
          {"finished_at", outcome.finishedAt},
          {"finished_label", formatSaudi(outcome.finishedAt)},
          {"tiles", std::move(tiles)}};
}

}  // namespace harvella
