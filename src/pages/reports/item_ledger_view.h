// The view of the item ledger inside the Reports Center: its own filter bar
// (items, branches, category, subcategory, movement, source, reference,
// user), the view tabs, two rows of tiles and the chosen view's table. Pure.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "services/report_item_ledger.h"

namespace harvella::web {

// {"ledger": {...}} for pages/reports/item_ledger_panel.
nlohmann::json itemLedgerView(const reports::ItemLedgerResult& r, const std::string& cursor);

// The address of the ledger with these filters.
std::string itemLedgerHref(const reports::ItemLedgerFilters& f);

}  // namespace harvella::web
