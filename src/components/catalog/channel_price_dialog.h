// The price dialog: add or edit one channel price of a SKU, as the pricing
// page, the branch menu and the selling setup open it. Its entry points are
// GET /master/pricing/price/new?sku=ID[&channel=Branch|Delivery][&branch=ID]
// and GET /master/pricing/price/:id/edit, drawn into #hv-modal-slot; a save
// sends "prices-changed" to the page behind it.
#pragma once
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "lib/catalog/price_rules.h"

namespace harvella::web {

struct ChannelPriceDialogInput {
  std::string action;     // where the form posts
  std::string editingId;  // "" when adding
  nlohmann::json sku;     // the SKU's row
  catalog::PostedPrice form{};
  std::vector<nlohmann::json> branches;  // active branches, in the order offered
  std::map<std::string, std::string> errors{};
  std::string csrf{};
  nlohmann::json toastIds = nlohmann::json::object();
};

// The view of components/catalog/channel_price_dialog: the fields, the
// branch options as "{name} · {code}", the Delivery partner field for
// Delivery, and the warning when the chosen branch has the channel off.
nlohmann::json channelPriceDialogView(const ChannelPriceDialogInput& in);

}  // namespace harvella::web
