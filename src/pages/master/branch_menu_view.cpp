/*
 * Turns menu data into the JSON the branch menu template draws: one cell per SKU and channel, the
 * count cards, and the status chips. The functions read no database and keep no state; they work
 * from their arguments alone. The caller passes the same channel switches to each, so cells, cards
 * and chips agree on which channels are on.
 */
#include "pages/master/branch_menu_view.h"

#include "base/number_format.h"
#include "lib/catalog/branch_menu.h"

namespace harvella::web {

using nlohmann::json;

// Gives the cell exactly one of three states, tested in this order: `off`, `unpriced`, `priced`.
// The early returns keep them apart, so a switched-off channel hides even a configured price
// behind its hint.
json menuCellView(const catalog::MenuSlot& slot, const std::string& channel, bool channelOn,
                  const std::string& skuId, const std::string& branchId) {
  const std::string label(catalog::channelLabel(channel));
  const std::string price = slot.price ? formatFixed(*slot.price, 2) : "";
  // A price that comes from the channel default opens the dialog with an empty branch; any other
  // source, including an override, passes this branch's id.
  const std::string dialog = "/master/pricing/price/new?sku=" + skuId + "&channel=" + channel +
                             "&branch=" + (slot.source == "default" ? "" : branchId);
  json v = {{"channel", channel}, {"label", label}, {"sku_id", skuId}, {"branch_id", branchId}};
  if (!channelOn) {
    v["off"] = true;
    v["title"] = label + " disabled at branch";
    v["hint"] = slot.price ? "Price configured (" + price + " SAR) but channel is off"
                           : "Turn the channel on above to start selling here";
    return v;
  }
  if (!slot.price) {
    v["unpriced"] = true;
    v["title"] = "No " + label + " price";
    v["hint"] = "SKU not sellable here yet";
    v["dialog"] = dialog;
    return v;
  }
  // Only a hidden slot can be locked: one that is available stays switchable whatever its source.
  const bool channelWideHide = !slot.available && slot.availSource == "channel";
  v["priced"] = true;
  v["price"] = price;
  v["source_label"] = slot.source == "override" ? "Branch override" : "Channel default";
  v["override"] = slot.source == "override";
  v["dialog"] = dialog;
  v["shown"] = slot.available;
  v["switch_label"] = slot.available ? "On" : "Off";
  v["want"] = slot.available ? "false" : "true";
  v["locked"] = channelWideHide;  // a channel-wide row hides it; the switch leaves that row alone
  return v;
}

// Gives five cards whatever the switches say; a channel that is off swaps its sellable count for
// an "Off" card.
json menuCountCards(const catalog::MenuCounts& c, bool posOn, bool deliveryOn) {
  // Zero falls back to the plain text, so 3 reads "3 SKUs ready when on" and 0 reads "Not selling
  // in-store".
  auto readyText = [](long long n, const char* none) {
    return n ? std::to_string(n) + " SKUs ready when on" : std::string(none);
  };
  json cards = json::array();
  if (posOn)
    cards.push_back({{"label", "Sellable in POS"},
                     {"value", std::to_string(c.pos.sellable)},
                     {"hint", "of " + std::to_string(c.total) + " active SKUs"},
                     {"tone", "emerald"}});
  else
    cards.push_back({{"label", "POS channel"},
                     {"value", "Off"},
                     {"hint", readyText(c.pos.readyWhenOn, "Not selling in-store")},
                     {"tone", "muted"}});
  if (deliveryOn)
    cards.push_back({{"label", "Sellable on Delivery"},
                     {"value", std::to_string(c.delivery.sellable)},
                     {"hint", "of " + std::to_string(c.total)},
                     {"tone", "sky"}});
  else
    cards.push_back({{"label", "Delivery channel"},
                     {"value", "Off"},
                     {"hint", readyText(c.delivery.readyWhenOn, "Not on delivery apps")},
                     {"tone", "muted"}});
  // Adds both channels even when one is off, unlike the missing prices below.
  cards.push_back({{"label", "Hidden / Disabled"},
                   {"value", std::to_string(c.pos.hidden + c.delivery.hidden)},
                   {"hint", "Manually hidden by SKU"},
                   {"tone", "amber"}});
  cards.push_back({{"label", "Branch overrides"},
                   {"value", std::to_string(c.pos.overrides + c.delivery.overrides)},
                   {"hint", "Custom prices for this branch"},
                   {"tone", "violet"}});
  // A channel that is off adds nothing: 4 unpriced in POS and 9 on Delivery show 4 while Delivery
  // is off.
  cards.push_back({{"label", "Missing prices"},
                   {"value", std::to_string((posOn ? c.pos.unpriced : 0) +
                                            (deliveryOn ? c.delivery.unpriced : 0))},
                   {"hint", "On enabled channels"},
                   {"tone", "red"}});
  return cards;
}

// Each switch trades one chip for another, so six are shown in every combination.
json menuStatusChips(const std::string& chosen, bool posOn, bool deliveryOn) {
  struct Chip {
    const char* value;
    const char* label;
    bool shown;
  };
  const Chip chips[] = {{"all", "All", true},
                        {"missing", "Missing price", true},
                        {"hidden", "Hidden", true},
                        {"override", "Has override", true},
                        {"delivery_only", "Delivery only", deliveryOn},
                        {"pos_only", "POS only", posOn},
                        {"ready_pos_off", "Ready · POS off", !posOn},
                        {"ready_delivery_off", "Ready · Delivery off", !deliveryOn}};
  json out = json::array();
  // If the chosen status has no chip under the current switches, such as "pos_only" with POS off,
  // no chip is marked active.
  for (const auto& c : chips)
    if (c.shown)
      out.push_back({{"value", c.value}, {"label", c.label}, {"active", chosen == c.value}});
  return out;
}

}  // namespace harvella::web
