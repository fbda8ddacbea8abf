// A manual sales entry: what a branch sold of its stock items and of the
// older combos for a day, week or month, checked against the branch's stock
// as stored at submission, and what it writes (one sale, one "Sales"
// movement per item of its total). Pure: the caller reads the items, combos
// and balances inside the transaction that writes the plan.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "lib/stock/stock.h"

namespace harvella::sales {

// A stock item as the entry reads it from `items`.
struct SaleItem {
  std::string id{};
  std::string item_code{};
  std::string name_en{};
  std::string unit{};
  bool active = true;
};

struct LegacyComboComponent {
  std::string item_id{};
  double quantity = 0;  // base units per combo
  std::string unit{};
  std::string name_en{};
};

// A row of the older `combos` table.
struct LegacyCombo {
  std::string id{};
  std::string combo_code{};
  std::string name_en{};
  bool active = true;  // a row counts as active unless `active` is false
  std::vector<LegacyComboComponent> components{};
};

SaleItem saleItemFromRow(const nlohmann::json& row);

// A sale's date as the forms post it: "YYYY-MM-DD" with a month 1–12 and a
// day 1–31.
bool isSaleDate(const std::string& s);

// The "Sales" out-movements of a sale's totals (item id, base units), once
// the sale has its id and reference: the branch and the person from `sale`.
std::vector<stock::StockMovement> saleMovements(
    const nlohmann::json& sale, const std::vector<std::pair<std::string, double>>& totals,
    const std::string& saleId, const std::string& reference);
LegacyCombo legacyComboFromRow(const nlohmann::json& row);

// Whether the combo is offered on the entry screen: active, with components.
bool isOfferedCombo(const LegacyCombo& combo);

// The largest number of the combo the stock allows: for each component with
// a per-combo quantity above 0, floor(on-hand ÷ quantity); the smallest of
// these. 0 when no component has a quantity above 0.
long long legacyComboMax(const LegacyCombo& combo, const std::map<std::string, double>& onHand);

// "{quantity} {unit} {name_en}" of each component, joined by " + ".
std::string comboComponentsText(const LegacyCombo& combo);

inline const std::vector<std::string> ENTRY_MODES = {"Daily", "Weekly", "Monthly"};

// The form as posted. Quantities are texts as typed; empty or 0 means none.
struct PostedSale {
  std::string entry_mode = "Daily";
  std::string period_start{};  // YYYY-MM-DD
  std::string period_end{};
  std::vector<std::pair<std::string, std::string>> items;   // item id, quantity
  std::vector<std::pair<std::string, std::string>> combos;  // combo id, count
  std::string notes{};
};

// What the entry is checked against, read by the caller.
struct SaleContext {
  std::string branch_id{};
  std::string branch_name{};
  std::map<std::string, SaleItem> items;      // every posted item that exists
  std::map<std::string, LegacyCombo> combos;  // every posted combo that exists
  std::map<std::string, double> onHand;       // balances as stored now (missing: 0)
  std::string user_email{};
  std::string submitted_at{};  // ISO timestamp
};

struct SalePlan {
  // The sale without `reference_number` (allocated in the transaction).
  nlohmann::json sale;
  // Item id and total base units, in the order items were first named.
  std::vector<std::pair<std::string, double>> totals;
  std::string summary{};  // "3 items + 1 combo"

  // The "Sales" out-movements of the totals, once the sale has its id.
  std::vector<stock::StockMovement> movements(const std::string& saleId,
                                              const std::string& reference) const;
};

// Checks the entry and builds what it writes. Throws UserError (nothing to
// write) with the screen's texts: "Enter at least one sale quantity", the
// item's English name in double quotes followed by " exceeds stock ({on
// hand} available, {total} required)", and for what the form cannot send
// honestly: an unknown or inactive item or combo, a quantity that is not a
// finite number in [0, 1e9], a combo count that is not a whole number, a
// mode outside ENTRY_MODES, a malformed period or one whose start is after
// its end.
SalePlan planManualSale(const PostedSale& posted, const SaleContext& ctx);

// "{n} item(s)" and "{m} combo(s)" joined by " + ", leaving out a zero count.
std::string salesSummary(size_t items, size_t combos);

// "{branch_name} · {entry_mode} · {period_start}" with " – {period_end}" when
// the end differs, dates in the Riyadh date format.
std::string saleRowText(const nlohmann::json& sale);

}  // namespace harvella::sales
