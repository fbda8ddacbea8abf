/*
 * Turns posted waste lines into the JSON to store, checking each against the branch's stock rows.
 * The first failed check ends the build with a message naming the line, counted from 1; duplicates
 * are reported only once every line has passed.
 */
#include "lib/waste/waste_lines.h"

#include <set>

#include "base/text.h"
#include "lib/items/pack_units.h"
#include "lib/waste/waste_flow.h"
#include "lib/workflow/step_plan.h"

namespace harvella::waste {

using nlohmann::json;

BuiltWasteLines buildWasteLines(const std::vector<PostedWasteLine>& posted,
                                const StockByItem& stock,
                                const std::function<bool(const std::string&)>& isOwnUpload) {
  BuiltWasteLines out;
  // A refusal stores no line at all.
  auto refuse = [&out](std::string message) {
    // Lines before the failing one may already have been added, so they are dropped here.
    out.lines = json::array();
    out.error = std::move(message);
    return out;
  };
  if (posted.empty()) return refuse("Add at least one item");
  std::set<std::string> seen;
  bool duplicate = false;
  for (size_t i = 0; i < posted.size(); ++i) {
    const PostedWasteLine& p = posted[i];
    const std::string n = "Item #" + std::to_string(i + 1) + ": ";
    const std::string itemId = trim(p.itemId);
    if (itemId.empty()) return refuse(n + "select an item");
    const auto qty = toNumber(json(p.quantity));
    if (!qty || *qty <= 0) return refuse(n + "enter a quantity greater than zero");
    if (!saneQuantity(*qty)) return refuse(n + "the quantity is too large.");
    const std::string reason = trim(p.reason);
    if (!isWasteReason(reason)) return refuse(n + "select a reason");
    const std::string photo = trim(p.photoUrl);
    if (photo.empty()) return refuse(n + "evidence photo is required");
    // An unset callback refuses the photo rather than skipping the check.
    if (!isOwnUpload || !isOwnUpload(photo)) return refuse(n + "upload the evidence photo here");
    const auto row = stock.find(itemId);
    const double onHand = row == stock.end() ? 0 : numberOr0(fieldOf(row->second, "current_stock"));
    if (row == stock.end() || onHand <= 0) return refuse(n + "not available in branch stock");
    // The margin absorbs floating-point error: 0.1 + 0.2 against a stock of 0.3 passes, 0.31 does
    // not.
    if (*qty > onHand + 1e-9)
      return refuse(n + "quantity exceeds on-hand (" + formatQty(onHand) + ")");
    // Each line is compared with the full stock on its own, so two lines of 6 against 10 on hand
    // would both pass; refusing duplicates keeps the total within stock. Ids are compared trimmed.
    if (!seen.insert(itemId).second) duplicate = true;
    const json& s = row->second;
    // Code, names and unit are copied from the stock row, not from the posted line.
    out.lines.push_back({{"item_id", itemId},
                         {"item_code", textField(s, "item_code")},
                         {"name_en", textField(s, "name_en")},
                         {"name_ar", textField(s, "name_ar")},
                         {"unit", textField(s, "unit")},
                         {"quantity", *qty},
                         {"reason", reason},
                         {"description", trim(p.description)},
                         {"photo_url", photo},
                         {"on_hand_at_submission", onHand}});
  }
  if (duplicate) return refuse("Duplicate item lines are not allowed");
  return out;
}

}  // namespace harvella::waste
