// The order item pieces shared by the order screens, as view models for the
// partials in this folder:
//
//   components/orders/item_picker      {picker: itemPickerView(...)}
//     The new-order catalog (category chips, search, Add / stepper per item)
//     and the "Selected items" panel. The composing happens in the browser
//     (/picker.js over the server's rows): the selected lines carry the posted
//     fields `item_id`, `qty` (packs for a packed item, base units otherwise)
//     and `in_packs`.
//
//   components/orders/add_item_dialog  {dialog: addItemDialogView(...)}
//     "Add item to order" for the review and receipt stages: search, choose
//     one item, its quantity and a note. Its search and choice re-render the
//     dialog from `url` (GET, parameters `q` and `item`); "Add to order" posts
//     `item_id`, `qty` (as typed: packs for a packed item) and `note` to
//     `action`, which reads them with readAddedItem(). The page that opens it
//     loads /picker.js too (the live pack preview and the button state).
#pragma once
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace harvella::web {

// The picker over the shown page of a catalog already chosen for the
// order's source, with the category chips of the whole catalog (`active`:
// the chosen one, "" for "All").
nlohmann::json itemPickerView(const std::vector<nlohmann::json>& catalog,
                              const std::vector<std::string>& categories,
                              const std::string& active = {});

// The catalog row's detail line: "{name_ar} · {item_code} · Order by Box" for
// a packed item, "… · {unit}" otherwise (blank parts left out).
std::string pickerDetailText(const nlohmann::json& item);

struct AddItemDialogOptions {
  std::string url{};     // GET: the dialog again, for a search or a choice
  std::string action{};  // POST: the chosen item
  std::string csrf{};
  // A refused "Add to order" shown again: what was typed and the messages.
  std::string qty{};
  std::string note{};
  std::map<std::string, std::string> errors{};
  // No item of the order's sources is left to add, search or not (the page
  // reads it; the items it hands over are only the search's).
  bool catalogEmpty = false;
};

// The dialog with the candidates for `query`, or with `chosen` (an eligible
// stored item) picked.
nlohmann::json addItemDialogView(const std::vector<nlohmann::json>& items,
                                 std::string_view sourceType, const std::set<std::string>& onOrder,
                                 std::string_view query,
                                 const std::optional<nlohmann::json>& chosen,
                                 const AddItemDialogOptions& options);

// What "Add to order" hands back: the item, the quantity in base units and
// the trimmed note. Throws UserError (with the field `qty`) for a quantity
// that is not above 0 or, for a packed item, not whole packs.
struct AddedItem {
  nlohmann::json item;
  double baseQty = 0;
  std::string note;
};
AddedItem readAddedItem(const nlohmann::json& item, const std::string& typedQty,
                        const std::string& note);

}  // namespace harvella::web
