/*
 * Builds the view of the price dialog from the posted or stored form values, the SKU row and the
 * active branches. One resolved channel and one pass over the branches settle the selected
 * options, the delivery switch and the warning, so these parts agree with each other. Adding and
 * editing share the same view and differ only in whether editingId is empty.
 */
#include "components/catalog/channel_price_dialog.h"

#include "base/text.h"
#include "lib/catalog/branch_menu.h"

namespace harvella::web {

using nlohmann::json;

json channelPriceDialogView(const ChannelPriceDialogInput& in) {
  const bool editing = !in.editingId.empty();
  // A channel that isChannel rejects falls back to Branch. Use this resolved value below, not
  // in.form.channel, or the warning could speak of another channel than the one selected.
  const std::string channel = catalog::isChannel(in.form.channel) ? in.form.channel : "Branch";
  json branches = json::array();
  json warning = nullptr;
  for (const auto& b : in.branches) {
    const std::string id = textField(b, "id");
    const bool chosen = id == in.form.branchId;
    branches.push_back({{"id", id},
                        {"label", textField(b, "name") + " · " + textField(b, "code")},
                        {"selected", chosen}});
    // A branch with the channel off stays in the list and stays selected; it only raises the
    // warning, which is otherwise null.
    if (chosen && !catalog::isBranchChannelEnabled(b, channel))
      warning =
          std::string(catalog::channelLabel(channel)) + " is disabled at " + textField(b, "name");
  }
  const std::string name = textField(in.sku, "name_en");
  // An empty currency is shown as SAR, and default_selected holds when the form names no branch.
  // The errors map becomes an object under its own keys.
  return {{"action", in.action},
          {"editing", editing},
          {"editing_id", in.editingId},
          {"title", (editing ? "Edit Price" : "Add Price") + std::string(" · ") + name},
          {"sku_id", textField(in.sku, "id")},
          {"sku_code", textField(in.sku, "sales_sku_code")},
          {"csrf", in.csrf},
          {"toast_ids", in.toastIds},
          {"progress", editing ? "Updating price…" : "Creating price…"},
          {"submit_label", editing ? "Save" : "Add Price"},
          {"channels", json::array({{{"value", "Branch"},
                                     {"label", "Branch (in-store POS)"},
                                     {"selected", channel == "Branch"}},
                                    {{"value", "Delivery"},
                                     {"label", "Delivery (apps)"},
                                     {"selected", channel == "Delivery"}}})},
          {"delivery", channel == "Delivery"},
          {"branches", std::move(branches)},
          {"default_selected", in.form.branchId.empty()},
          {"warning", warning},
          {"form",
           {{"delivery_partner", in.form.deliveryPartner},
            {"price", in.form.price},
            {"currency", in.form.currency.empty() ? std::string("SAR") : in.form.currency},
            {"valid_from", in.form.validFrom},
            {"valid_to", in.form.validTo},
            {"active", in.form.active}}},
          {"errors", in.errors}};
}

}  // namespace harvella::web
