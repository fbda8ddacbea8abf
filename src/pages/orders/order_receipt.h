// The branch's receipt on the order page: the counted lines as the panel
// opens, one extra line as the add-item dialog hands it back, the posted
// panel read back into the receipt step's input; and the legacy receipt
// block.
//
// Each row posts `item_id`, `received` (base units; a line the warehouse did
// not send posts 0 and cannot be changed), `added` ("1" for an item that came
// without being on the order) and `add_note`, one of each per row.
#pragma once
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "lib/orders/order_flow_steps.h"

namespace harvella::web {

// {"receipt": {...}} for components/orders/receipt_panel.
nlohmann::json receiptPanelView(const nlohmann::json& order, const MasterItems& masters,
                                const std::string& path);

// One row for an item added at receipt (the view of components/orders/receipt_row).
nlohmann::json addedReceiptRowView(const nlohmann::json& item, double baseQty,
                                   const std::string& note);

// {"legacy_receipt": {...}} for components/orders/legacy_receipt.
nlohmann::json legacyReceiptView(const std::string& path);

// One posted row of the receipt panel (its fields are the form's names).
struct PostedReceiptRow {
  std::string item_id{};
  std::string received{};
  bool added = false;
  std::string add_note{};
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(PostedReceiptRow, item_id, received, added,
                                                add_note)
// Throws UserError for a count that is not a number.
ReceiptInput readReceipt(const std::vector<PostedReceiptRow>& rows, const std::string& photoUrl,
                         const std::string& note);

}  // namespace harvella::web
