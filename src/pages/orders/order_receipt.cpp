/*
 * Builds the branch's receipt panel and reads the posted panel back. Lines already on the order
 * and items added from the dialog both pass through receiptRow, so they look alike and can be
 * posted together. On the way back readReceipt separates them again by the `added` flag.
 * Quantities stay in base units in both directions; packs appear only as display text. Nothing is
 * stored here: the resulting ReceiptInput is for the receipt step.
 */
#include "pages/orders/order_receipt.h"

#include "base/errors.h"
#include "base/text.h"
#include "components/common/components.h"
#include "components/orders/order_cells.h"
#include "lib/items/item_row.h"
#include "lib/items/pack_units.h"
#include "lib/orders/order_flow.h"
#include "lib/orders/order_variance.h"

namespace harvella::web {

using nlohmann::json;

namespace {

json receiptRow(const json& line, double received, bool addedHere) {
  // A sent quantity of 0 has two meanings. On a line the branch added it is expected and the count
  // stays editable; on any other line it means the warehouse sent nothing, and the row is locked.
  const bool branchAdded = lineOriginStage(line) == "branch_receipt";
  const double sent = lineSentQty(line);
  const bool notSent = !branchAdded && sent == 0;
  const std::string unit = textField(line, "unit");
  const std::string name = textField(line, "name_en").empty() ? textField(line, "item_code")
                                                              : textField(line, "name_en");
  json row = {{"item_id", textField(line, "item_id")},
              {"name", name},
              {"sub", textField(line, "item_code") + " · " + unit},
              {"branch_added", branchAdded},
              {"not_sent", notSent},
              {"added", addedHere},
              {"note", addedHere ? textField(line, "comments") : std::string()},
              {"sent", formatQty(sent)},
              {"unit", unit},
              {"packed", isPacked(line)},
              {"ppp", formatQty(piecesPerPack(line))},
              {"pack_label", packLabel(line).value_or("")},
              {"received", formatQty(received)}};
  const PackRuleChip chip = packRuleChip(line);
  if (!chip.text.empty()) row["chip"] = {{"text", chip.text}, {"tooltip", chip.tooltip}};
  row["sent_cell"] = branchAdded ? json{{"qty", {{"empty", true}, {"text", "—"}}}}
                                 : json{{"qty", packQtyDisplay(line, sent)}};
  // The variance is received minus sent, so 12 sent and 10 received gives -2. The other two cases
  // come first because a difference from 0 would be misleading there.
  if (notSent)
    row["variance_text"] = "Not sent";
  else if (branchAdded)
    row["variance_text"] = "—";
  else
    row.update(varianceDisplayView(line, received - sent));
  if (auto hint = receiptPackHint(line, received)) row["hint"] = *hint;

  StepperOptions s;
  // A line that wasn't sent gets a disabled stepper without a name, and browsers don't submit such
  // an input. The row must still post one `received` value by other means, since the fields are
  // matched up row by row.
  s.name = notSent ? "" : "received";
  s.value = notSent ? 0 : received;
  s.disabled = notSent;
  s.compact = true;
  s.label = "Received quantity of " + name;
  row.update(stepper(s));
  return row;
}

}  // namespace

json receiptPanelView(const json& order, const MasterItems& masters, const std::string& path) {
  json rows = json::array();
  const json& lines = fieldOf(order, "lines");
  if (lines.is_array())
    for (const auto& stored : lines) {
      if (!stored.is_object()) continue;
      const json line = projectLinePack(stored, masters);
      // A count already stored on the line wins; otherwise the panel opens with the effective
      // order quantity, so a complete delivery needs no typing.
      const double received = hasLineQty(line, "received_qty")
                                  ? numberOr0(fieldOf(line, "received_qty"))
                                  : effectiveOrderQty(line);
      rows.push_back(receiptRow(line, received, false));
    }
  json view = {{"title", "Confirm branch receipt"},
               {"text",
                "Verify actual received quantities, add any extra items that arrived, upload the "
                "receipt photo, and confirm. Stock will be added to your branch only after "
                "confirmation."},
               {"rows", rows},
               {"action", path + "/receive"},
               {"add_item_url", path + "/add-item?stage=receipt"},
               {"expected_status", textField(order, "status")}};
  view.update(photoUpload("photo_url", "", "Receipt photo", true));
  return {{"receipt", view}};
}

// Makes up an order line for an item that isn't on the order. The origin "branch_receipt" is what
// keeps receiptRow from treating its sent quantity of 0 as "Not sent" and locking it.
json addedReceiptRowView(const json& item, double baseQty, const std::string& note) {
  json line = {{"item_id", textField(item, "id")},
               {"item_code", textField(item, "item_code")},
               {"name_en", textField(item, "name_en")},
               {"unit", textField(item, "unit")},
               {"is_packed", isPacked(item)},
               {"requested_qty", 0},
               {"sent_qty", 0},
               {"line_origin_stage", "branch_receipt"}};
  if (isPacked(item)) {
    line["pack_unit"] = textField(item, "pack_unit");
    line["pack_unit_ar"] = textField(item, "pack_unit_ar");
    line["pieces_per_pack"] = piecesPerPack(item);
  }
  // receiptRow shows `comments` as the row's note only for rows added here, which is how the
  // dialog's note gets into the form.
  if (!note.empty()) line["comments"] = note;
  return receiptRow(line, baseQty, true);
}

json legacyReceiptView(const std::string& path) {
  json view = {{"title", "Confirm receipt (legacy)"}, {"action", path + "/legacy-receive"}};
  view.update(photoUpload("photo_url", "", "Delivery photo", true));
  return {{"legacy_receipt", view}};
}

// The first bad row throws, so the caller gets all the rows or none. The ids aren't compared with
// the order here.
ReceiptInput readReceipt(const std::vector<PostedReceiptRow>& rows, const std::string& photoUrl,
                         const std::string& note) {
  ReceiptInput in;
  in.photoUrl = trim(photoUrl);
  in.note = trim(note);
  for (const auto& row : rows) {
    if (row.item_id.empty())
      throw UserError("The receipt form is incomplete. Reload the page and try again.");
    // A blank count reads as 0, while text such as "abc" is refused, so a typing error can't pass
    // for nothing received.
    const auto typed = toNumber(json(row.received));
    if (!typed && !trim(row.received).empty()) throw UserError("Enter a valid number");
    const double qty = typed.value_or(0);
    if (row.added)
      in.extra.push_back({.item_id = row.item_id, .qty = qty, .note = trim(row.add_note)});
    else
      in.lines.push_back({.item_id = row.item_id, .qty = qty});
  }
  return in;
}

}  // namespace harvella::web
