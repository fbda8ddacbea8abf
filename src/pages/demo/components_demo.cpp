// A page that shows every shared screen piece with sample data. Mounted only
// when HARVELLA_DEMO_ROUTES=1 (browser tests, design checks).
#include "pages/demo/components_demo.h"

#include "components/common/components.h"
#include "components/history/actor_label.h"
#include "components/items/items.h"
#include "components/orders/order_banners.h"
#include "server/app.h"

namespace harvella::web {

PageView componentsDemoPage(PageContext& ctx) {
  nlohmann::json view = pageHeader("Components", "Shared screen pieces", "bi-grid");
  nlohmann::json badges = nlohmann::json::array();
  for (const char* s : {"Draft", "Pending Area Manager Review", "Approved by Store Manager",
                        "Preparing", "Ready for Pickup", "Out for Delivery", "Rejected",
                        "Received by Branch", "Closed", "Expired", "Unheard Of"})
    badges.push_back(statusBadge(s));
  view["badges"] = badges;
  auto branches = ctx.app.db().table("branches").list("name", 500);
  BranchPickerOptions bp;
  bp.includeAll = true;
  view["branch"] = branchPicker(ctx.user(), branches, bp);
  StepperOptions packs;
  packs.name = "packs";
  packs.value = 3;
  packs.integerOnly = true;
  packs.max = 5;
  packs.suffix = "Box";
  packs.label = "Boxes";
  view["packs"] = stepper(packs);
  StepperOptions trays;
  trays.name = "trays";
  trays.value = 4;
  trays.integerOnly = true;
  trays.min = 2;
  trays.label = "Trays";
  view["trays"] = stepper(trays);
  StepperOptions loose;
  loose.name = "kg";
  loose.value = 1.5;
  loose.compact = true;
  loose.suffix = "Kg";
  loose.label = "Kilograms";
  view["loose"] = stepper(loose);
  StepperOptions qty;
  qty.name = "qty";
  qty.value = 1;
  qty.integerOnly = true;
  qty.max = 5;
  qty.label = "Quantity";
  view["dialog_qty"] = stepper(qty);
  view["days"] = nlohmann::json::array();
  for (const char* d : {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"})
    view["days"].push_back({{"label", d}, {"checked", d[0] == 'S' || d[0] == 'W'}});
  view["photo_field"] = photoUpload("photo_url", "", "Upload photo", true);
  view["empty_demo"] = emptyState("No items yet", "Add the first item to get started.", "bi-box");
  view["loading_demo"] = {{"loading", {{"text", ""}}}};
  // Item pieces on sample order lines: a packed one, an added one with a
  // shortfall, and one removed by the area manager.
  const nlohmann::json cookies = {{"item_code", "CK-0200"},  {"name_en", "Cookie Box"},
                                  {"name_ar", "علبة كوكيز"}, {"unit", "Pcs"},
                                  {"is_packed", true},       {"pack_unit", "Box"},
                                  {"pieces_per_pack", 40}};
  const nlohmann::json beans = {
      {"item_code", "ST-0007"}, {"name_en", "Espresso Beans"}, {"unit", "Kg"}};
  ItemIdentityOptions added;
  added.origin = "area_manager";
  added.variance = -5;
  ItemIdentityOptions removed;
  removed.removedStage = "area_manager";
  const Actor manager{"nora.haddad@example.com", "Nora Haddad", "Area Manager",
                      ActorBranch{"br-olaya", "Olaya Street Kiosk", "OLY"}};
  const Actor staff{"sam@example.com", "Sam Staff", "Branch Staff", std::nullopt};
  view["item_lines"] = {
      {{"identity", itemIdentityCellView(cookies)},
       {"qty", packQtyDisplayView(cookies, 544, "received")},
       {"actor", actorLabelView(staff)["actor"]}},
      {{"identity", itemIdentityCellView(beans, added)},
       {"qty", packQtyDisplayView(beans, 12.5, "primary")},
       {"actor", actorLabelView(manager, {.showEmail = true})["actor"]}},
      {{"identity", itemIdentityCellView(beans, removed)},
       {"qty", packQtyDisplayView(beans, nullptr, "muted")},
       {"actor", actorLabelView(std::nullopt)["actor"]}},
  };
  view["pack_chip"] = packRuleChipView(cookies);
  // The order page's banners on a received order with every kind of gap.
  nlohmann::json lines = nlohmann::json::array();
  lines.push_back({{"item_code", "ST-0007"},
                   {"name_en", "Espresso Beans"},
                   {"name_ar", "حبوب"},
                   {"unit", "Kg"},
                   {"requested_qty", 6},
                   {"area_manager_qty", 0}});
  lines.push_back({{"item_code", "CK-0200"},
                   {"name_en", "Cookie Box"},
                   {"unit", "Pcs"},
                   {"requested_qty", 80},
                   {"area_manager_qty", 80},
                   {"approved_qty", 0}});
  for (int i = 1; i <= 6; ++i)
    lines.push_back({{"item_code", "ST-01" + std::to_string(i)},
                     {"name_en", "Paper Cup " + std::to_string(i) + " oz"},
                     {"unit", "Pcs"},
                     {"sent_qty", 100},
                     {"received_qty", 100 - 10 * i}});
  lines.push_back({{"item_code", "ST-0300"},
                   {"name_en", "Oat Milk"},
                   {"unit", "L"},
                   {"sent_qty", 12},
                   {"received_qty", 14}});
  lines.push_back({{"item_code", "ST-0400"},
                   {"name_en", "Straws"},
                   {"unit", "Pcs"},
                   {"line_origin_stage", "branch_receipt"},
                   {"received_qty", 200}});
  const nlohmann::json order = {{"lines", lines}, {"received_at", "2026-04-26T10:00:00Z"}};
  view["order_banners"] = unavailableBannerView(order);
  view["order_banners"].update(varianceBannerView(order));
  return {"Components", "pages/demo/components_demo", view};
}

}  // namespace harvella::web
