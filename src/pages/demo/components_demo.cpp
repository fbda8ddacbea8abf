// A page that shows every shared screen piece with sample data. Mounted only
// when HARVELLA_DEMO_ROUTES=1 (browser tests, design checks).
#include "pages/demo/components_demo.h"

#include <string>
#include <tuple>
#include <unordered_map>

#include "components/common/components.h"
#include "components/history/actor_label.h"
#include "components/items/items.h"
#include "components/orders/order_banners.h"
#include "components/orders/order_history.h"
#include "components/orders/order_items_table.h"
#include "lib/orders/order_waiting.h"
#include "server/app.h"

namespace harvella::web {

namespace {

// The order detail page's read-only sections on a small closed order: one
// line reduced by the store manager and short on receipt, one added by the
// area manager, one removed, one unavailable, and a timeline from before
// driver events were written.
nlohmann::json orderDetailDemo() {
  using nlohmann::json;
  // The catalogue record of the one packed item, 40 pieces to a box. It is also the only record
  // handed to the items table below, so the other three lines have just their own fields to show.
  const json cookies = {{"id", "it-cookie"},    {"item_code", "CK-0200"}, {"name_en", "Cookie Box"},
                        {"unit", "Pcs"},        {"is_packed", true},      {"pack_unit", "Box"},
                        {"pieces_per_pack", 40}};
  // The order line starts as a copy of the catalogue record, then swaps `id` for `item_id` and
  // turns `is_packed` off. Line and record therefore disagree about packing on purpose of the
  // sample: keep both values when editing. In boxes of 40, the line asks for 4, is approved and
  // sent at 3, and arrives as 2.
  json cookieLine = cookies;
  cookieLine.erase("id");
  cookieLine.update({{"item_id", "it-cookie"},
                     {"is_packed", false},
                     {"requested_qty", 160},
                     {"area_manager_qty", 160},
                     {"approved_qty", 120},
                     {"sent_qty", 120},
                     {"received_qty", 80}});
  // Each line takes its own path through the stages. The beans start at 0 requested and get 5 from
  // the area manager, named in `line_origin_stage`. The sugar falls from 500 to 0 at approval and
  // carries `removed_by_stage`. The oat milk is already 0 at the area manager and has no such
  // mark, so it is the one that stands for an unavailable item rather than a removed one.
  const json lines = json::array({cookieLine,
                                  {{"item_id", "it-beans"},
                                   {"item_code", "ST-0007"},
                                   {"name_en", "Espresso Beans"},
                                   {"name_ar", "حبوب إسبريسو"},
                                   {"unit", "Kg"},
                                   {"requested_qty", 0},
                                   {"line_origin_stage", "area_manager"},
                                   {"area_manager_qty", 5},
                                   {"approved_qty", 5},
                                   {"sent_qty", 5},
                                   {"received_qty", 5}},
                                  {{"item_id", "it-sugar"},
                                   {"item_code", "ST-0070"},
                                   {"name_en", "Sugar Sticks"},
                                   {"unit", "Pcs"},
                                   {"requested_qty", 500},
                                   {"area_manager_qty", 500},
                                   {"approved_qty", 0},
                                   {"sent_qty", 0},
                                   {"removed_by_stage", "store_manager"}},
                                  {{"item_id", "it-oat"},
                                   {"item_code", "ST-0300"},
                                   {"name_en", "Oat Milk"},
                                   {"unit", "L"},
                                   {"requested_qty", 12},
                                   {"area_manager_qty", 0},
                                   {"approved_qty", 0},
                                   {"sent_qty", 0}}});
  // The stages are timed in order from 08:20 to 15:30, and the timeline entries repeat the times
  // of the matching fields; change them together. The driver's assignment at 11:00 is in the
  // fields only, with no timeline entry. The two photo fields differ as well: the pickup holds a
  // site path, the delivery a `javascript:` address, so the views are given one of each.
  const json order = {{"flow_version", "v2"},
                      {"status", "Closed"},
                      {"branch_id", "br-olaya"},
                      {"branch_name", "Olaya Street Kiosk"},
                      {"submitted_by_email", "sam@example.com"},
                      {"submitted_at", "2026-04-26T08:20:00Z"},
                      {"area_manager_reviewed_by_email", "nora.haddad@example.com"},
                      {"area_manager_reviewed_at", "2026-04-26T09:05:00Z"},
                      {"reviewed_by_email", "omar@example.com"},
                      {"reviewed_at", "2026-04-26T10:40:00Z"},
                      {"assigned_driver_email", "driver@example.com"},
                      {"assigned_driver_at", "2026-04-26T11:00:00Z"},
                      {"driver_pickup_at", "2026-04-26T13:10:00Z"},
                      {"driver_pickup_photo_url", "/icon-192.png"},
                      {"received_by_email", "sam@example.com"},
                      {"received_at", "2026-04-26T15:30:00Z"},
                      {"delivery_photo_url", "javascript:alert(1)"},
                      {"branch_notes", "Weekend stock, please."},
                      {"area_manager_notes", "Added beans for the new machine."},
                      {"receive_notes", "One cookie box missing."},
                      {"lines", lines},
                      {"status_timeline", json::array({{{"status", "Pending Area Manager Review"},
                                                        {"at", "2026-04-26T08:20:00Z"},
                                                        {"by_email", "sam@example.com"},
                                                        {"by_branch_id", "br-olaya"},
                                                        {"notes", "Weekend stock, please."}},
                                                       {{"status", "Pending Store Manager Review"},
                                                        {"at", "2026-04-26T09:05:00Z"},
                                                        {"by_email", "nora.haddad@example.com"},
                                                        {"revision_diff_id", "demo-rev"}},
                                                       {{"status", "Approved by Store Manager"},
                                                        {"at", "2026-04-26T10:40:00Z"},
                                                        {"by_email", "omar@example.com"},
                                                        {"notes", "Revised 2 lines"}},
                                                       {{"status", "Picked Up by Driver"},
                                                        {"at", "2026-04-26T13:10:00Z"},
                                                        {"by_email", "driver@example.com"}},
                                                       {{"status", "Closed"},
                                                        {"at", "2026-04-26T15:30:00Z"},
                                                        {"by_email", "sam@example.com"},
                                                        {"by_branch_id", "br-olaya"}}})}};
  // The driver's e-mail is on the order but not in this list, so the views also have to draw a
  // person the directory does not know. The other three people are matched by e-mail, which must
  // stay equal to the ones on the order.
  const UsersByEmail users = usersByEmail(json::array(
      {{{"email", "sam@example.com"},
        {"full_name", "Sam Staff"},
        {"role", "branch_staff"},
        {"branch_ids", json::array({"br-olaya"})}},
       {{"email", "nora.haddad@example.com"},
        {"full_name", "Nora Haddad"},
        {"role", "area_manager"}},
       {{"email", "omar@example.com"}, {"full_name", "Omar Saleh"}, {"role", "store_manager"}}}));
  // The id ties this branch to the order's `branch_id` and to the `by_branch_id` of the first and
  // last timeline entries.
  const BranchesById branches = branchesById(
      json::array({{{"id", "br-olaya"}, {"name", "Olaya Street Kiosk"}, {"code", "OLY"}}}));
  // Keyed by the `revision_diff_id` of the timeline's second entry; with another key that entry
  // would point to no revision. The figures agree with the beans line, which goes from 0 to 5 and
  // so adds 5.
  const std::unordered_map<std::string, json> revisions = {
      {"demo-rev",
       {{"summary_text", "Revised 1 line · +1 added · +5 net units"},
        {"line_diffs", json::array({{{"name_en", "Espresso Beans"},
                                     {"unit", "Kg"},
                                     {"change_type", "added"},
                                     {"before_qty", 0},
                                     {"after_qty", 5},
                                     {"delta", 5}}})}}}};
  // Four view builders fill one flat object. Each `update` replaces keys that are already there,
  // so two builders must not use the same key for different things.
  json view = orderItemsTableView(order, itemsById(json::array({cookies})));
  view.update(orderActorCardsView(order, users, branches));
  view.update(orderTimelineView(order, revisions, users, branches));
  view.update(orderNotesView(order));
  json waiting = json::array();
  // The three flags are passed on as branch, driver and manager, and each row sets just one of
  // them. Two rows cover the branch, one the driver and two the manager, which puts the panel on
  // show for each kind of viewer.
  for (const auto& [status, branch, driver, manager] :
       {std::tuple{"Preparing", true, false, false},
        std::tuple{"Ready for Pickup", true, false, false},
        std::tuple{"Out for Delivery", false, true, false},
        std::tuple{"Delivered to Branch", false, false, true},
        std::tuple{"Pending Area Manager Review", false, false, true}})
    waiting.push_back(waitingPanelView(waitingPanelFor(status, branch, driver, manager)));
  view["waiting_panels"] = waiting;
  return view;
}

}  // namespace

// Builds the view from fixed samples, apart from the branch picker, which reads the real
// `branches` table and the signed-in user. That part of the page can therefore differ between
// databases and users, and the rest cannot.
PageView componentsDemoPage(PageContext& ctx) {
  nlohmann::json view = pageHeader("Components", "Shared screen pieces", "bi-grid");
  nlohmann::json badges = nlohmann::json::array();
  // The last name is not a real status: it shows the badge that an unrecognised one gets.
  for (const char* s : {"Draft", "Pending Area Manager Review", "Approved by Store Manager",
                        "Preparing", "Ready for Pickup", "Out for Delivery", "Rejected",
                        "Received by Branch", "Closed", "Expired", "Unheard Of"})
    badges.push_back(statusBadge(s));
  view["badges"] = badges;
  auto branches = ctx.app.db().table("branches").list("name", 500);
  BranchPickerOptions bp;
  bp.includeAll = true;
  view["branch"] = branchPicker(ctx.user(), branches, bp);
  // Bounded above only: it starts at 3 and may go up to 5, with `min` left at its default.
  StepperOptions packs;
  packs.name = "packs";
  packs.value = 3;
  packs.integerOnly = true;
  packs.max = 5;
  packs.suffix = "Box";
  packs.label = "Boxes";
  view["packs"] = stepper(packs);
  // The opposite case, bounded below only: it starts at 4 and may go down to 2, with `max` left at
  // its default.
  StepperOptions trays;
  trays.name = "trays";
  trays.value = 4;
  trays.integerOnly = true;
  trays.min = 2;
  trays.label = "Trays";
  view["trays"] = stepper(trays);
  // `integerOnly` is not set here, as the starting value of 1.5 needs fractions. It is also the
  // one compact stepper of the four.
  StepperOptions loose;
  loose.name = "kg";
  loose.value = 1.5;
  loose.compact = true;
  loose.suffix = "Kg";
  loose.label = "Kilograms";
  view["loose"] = stepper(loose);
  // Stored as `dialog_qty`, although its form field is named `qty`.
  StepperOptions qty;
  qty.name = "qty";
  qty.value = 1;
  qty.integerOnly = true;
  qty.max = 5;
  qty.label = "Quantity";
  view["dialog_qty"] = stepper(qty);
  view["days"] = nlohmann::json::array();
  // The first letter decides, so Sun, Wed and Sat start checked and the other four days do not.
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
  // Has no packing fields, so the pieces below are drawn for an unpacked item as well as for the
  // packed cookies.
  const nlohmann::json beans = {
      {"item_code", "ST-0007"}, {"name_en", "Espresso Beans"}, {"unit", "Kg"}};
  // Two separate option sets are used because the same beans appear twice: once as added by the
  // area manager and 5 short, once as removed by that stage.
  ItemIdentityOptions added;
  added.origin = "area_manager";
  added.variance = -5;
  ItemIdentityOptions removed;
  removed.removedStage = "area_manager";
  // One actor has a branch and the other has none, so the label is shown with and without it.
  const Actor manager{"nora.haddad@example.com", "Nora Haddad", "Area Manager",
                      ActorBranch{"br-olaya", "Olaya Street Kiosk", "OLY"}};
  const Actor staff{"sam@example.com", "Sam Staff", "Branch Staff", std::nullopt};
  // The packed quantity does not divide evenly: 544 pieces at 40 to a box are 13 boxes and 24
  // loose pieces. The second row has a fractional quantity and an actor with the e-mail shown. The
  // third passes null for the quantity and no actor at all, which is the empty case of both
  // pieces.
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
  // This line and the next drop to 0 at different stages: the beans at the area manager, the
  // cookies at approval after the area manager had kept all 80. Neither has a sent or received
  // quantity, so they belong to the unavailable items and not to the receipt gaps.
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
  // Six short lines with a growing gap: the first receives 90 of 100 and the last 40 of 100, so
  // the shortfalls run from 10 to 60 and add up to 210.
  for (int i = 1; i <= 6; ++i)
    lines.push_back({{"item_code", "ST-01" + std::to_string(i)},
                     {"name_en", "Paper Cup " + std::to_string(i) + " oz"},
                     {"unit", "Pcs"},
                     {"sent_qty", 100},
                     {"received_qty", 100 - 10 * i}});
  // The gap in the other direction: 14 received against 12 sent, 2 too many.
  lines.push_back({{"item_code", "ST-0300"},
                   {"name_en", "Oat Milk"},
                   {"unit", "L"},
                   {"sent_qty", 12},
                   {"received_qty", 14}});
  // Added by the branch at receipt, so it has a received quantity but no sent one to compare it
  // with.
  lines.push_back({{"item_code", "ST-0400"},
                   {"name_en", "Straws"},
                   {"unit", "Pcs"},
                   {"line_origin_stage", "branch_receipt"},
                   {"received_qty", 200}});
  // Both banners read this one order, and `received_at` marks it as received, which gives the
  // received quantities their meaning.
  const nlohmann::json order = {{"lines", lines}, {"received_at", "2026-04-26T10:00:00Z"}};
  view["order_banners"] = unavailableBannerView(order);
  view["order_banners"].update(varianceBannerView(order));
  // Kept under its own key, so the keys of the order sections cannot replace those of the page
  // around them.
  view["order_detail"] = orderDetailDemo();
  return {"Components", "pages/demo/components_demo", view};
}

}  // namespace harvella::web
