// The order page's stage block (which panel whom) and the review panels (the
// working lines as they open, and the panel read back from its post).
#include <gtest/gtest.h>

#include "base/errors.h"
#include "lib/orders/order_flow.h"
#include "pages/orders/order_receipt.h"
#include "pages/orders/order_review.h"
#include "pages/orders/order_stage.h"

namespace harvella::web {
namespace {

using nlohmann::json;

// Braces passed for branches are turned into JSON: {"b1"} becomes an array of one branch, while
// the {} given for Dana becomes null and not an empty array.
json aUser(std::string_view role, json branches = json::array(),
           std::string email = "someone@x.test") {
  return {{"email", email}, {"app_role", role}, {"assigned_branch_ids", std::move(branches)}};
}

const json kBranch = {{"id", "b1"}, {"name", "Olaya"}, {"area_manager_emails", json::array()}};
const json kCookie = {{"id", "i-cookie"},      {"item_code", "ST-1"},    {"name_en", "Cookie Box"},
                      {"unit", "Pcs"},         {"is_packed", true},      {"pack_unit", "Box"},
                      {"pieces_per_pack", 40}, {"source_type", "Store"}, {"active", true}};
const json kMilk = {{"id", "i-milk"}, {"item_code", "ST-2"},    {"name_en", "Milk"},
                    {"unit", "Ltr"},  {"source_type", "Store"}, {"active", true}};

// Holds what a branch submits and no pack data, so the pack size a panel shows for such a line has
// to come from the master items. Quantities set at later stages are passed in extra, which can
// also replace the defaults.
json line(const json& item, double requested, json extra = json::object()) {
  json l = {{"item_id", item["id"]},      {"item_code", item["item_code"]},
            {"name_en", item["name_en"]}, {"unit", item["unit"]},
            {"requested_qty", requested}, {"line_origin_stage", "branch"}};
  l.update(extra);
  return l;
}

// Cookies come first with 120 pieces, which is 3 boxes of 40, and 10 Ltr of milk second; tests
// index lines by that position. flow_version marks the order as one of the staged flow, and tests
// for legacy orders erase it.
json anOrder(std::string_view status, json extra = json::object()) {
  json o = {{"id", "o1"},
            {"order_type", "Store Order"},
            {"flow_version", "v2"},
            {"branch_id", "b1"},
            {"branch_name", "Olaya"},
            {"status", status},
            {"lines", json::array({line(kCookie, 120), line(kMilk, 10)})}};
  o.update(extra);
  return o;
}

// Must stay below kCookie and kMilk: constants at namespace scope in one file are initialised in
// the order written, and this one reads both.
const MasterItems kMasters = itemsById(json::array({kCookie, kMilk}));
const std::vector<json> kDrivers = {
    {{"email", "dana@x.test"}, {"full_name", "Dana Driver"}, {"active", true}},
    {{"email", "sam@x.test"}, {"active", true}}};

// What the stage block shows: the panel key, and the card's or waiting panel's title.
std::string shown(const json& user, const json& order) {
  const json stage = stageBlockView({.user = user,
                                     .order = order,
                                     .branch = kBranch,
                                     .drivers = kDrivers,
                                     .masters = kMasters,
                                     .path = "/orders/o1"})["stage"];
  // A null stage means the order has no stage block, as for a legacy order. It is kept apart from
  // "nothing", which means a block exists but holds no panel for this viewer.
  if (stage.is_null()) return "none";
  std::string out;
  // The reassign strip can stand above another panel, so it is added as a prefix and the search
  // goes on, giving "reassign+card: ..." for example.
  if (stage.contains("reassign")) out += "reassign+";
  for (const char* key : {"review", "assign", "pickup", "receipt"})
    if (stage.contains(key)) return out + key;
  if (stage.contains("card")) return out + "card: " + stage["card"]["title"].get<std::string>();
  // The key may be present with a null value, and value() throws on anything but an object, so
  // null has to be ruled out first.
  if (stage.contains("waiting") && !stage["waiting"].is_null())
    return out + "waiting: " + stage["waiting"].value("title", "");
  return out + "nothing";
}

// Pairs a viewer with an order status and compares the text that shown() builds. The same status
// gives different results by role: while Preparing, the store manager gets the reassign strip and
// a card, and the assigned driver a waiting panel.
TEST(OrderPageStage, OnePanelForTheStepTheViewerMayTake) {
  const json am = aUser("area_manager", {"b1"}, "am@x.test");
  const json sm = aUser("store_manager");
  const json staff = aUser("store_staff");
  const json branch = aUser("branch_staff", {"b1"});
  const json dana = aUser("driver", {}, "dana@x.test");
  const json admin = aUser("admin");
  const json assigned = {{"assigned_driver_email", "dana@x.test"}};
  struct Case {
    const char* name;
    json user;
    json order;
    std::string expected;
  } cases[] = {
      {"area manager reviews", am, anOrder("Pending Area Manager Review"), "review"},
      {"branch waits for the area manager", branch, anOrder("Pending Area Manager Review"),
       "waiting: Awaiting Area Manager review"},
      {"store manager reviews second", sm, anOrder("Pending Store Manager Review"), "review"},
      {"store staff cannot approve", staff, anOrder("Pending Store Manager Review"), "nothing"},
      {"assignment comes first", sm, anOrder("Approved by Store Manager"), "assign"},
      {"strip above the preparing card", sm, anOrder("Driver Assigned", assigned),
       "reassign+card: Driver assigned · Start preparing"},
      {"store staff prepare without the strip", staff, anOrder("Driver Assigned", assigned),
       "card: Driver assigned · Start preparing"},
      {"strip above the ready card", sm, anOrder("Preparing", assigned),
       "reassign+card: Preparing · Almost ready"},
      {"the driver picks up", dana, anOrder("Ready for Pickup", assigned), "pickup"},
      {"the driver waits while loading", dana, anOrder("Preparing", assigned),
       "waiting: Warehouse is loading · Be ready"},
      {"the driver in transit waits for the branch", dana, anOrder("Out for Delivery", assigned),
       "waiting: In transit · Branch will confirm receipt"},
      {"an administrator may mark delivered", admin, anOrder("Out for Delivery", assigned),
       "card: Out for Delivery"},
      {"the driver may leave after pickup", dana, anOrder("Picked Up by Driver", assigned),
       "card: Picked Up by Driver"},
      {"the branch confirms the receipt", branch, anOrder("Out for Delivery", assigned), "receipt"},
      {"the store waits for the branch", sm, anOrder("Delivered to Branch", assigned),
       "waiting: Delivered · Awaiting branch confirmation"},
      {"no panel on a rejected order", branch, anOrder("Rejected by Area Manager"), "nothing"},
      {"no stage block on a legacy order", sm,
       [] {
         // The key has to be erased here because update(), which applies extra, can add or replace
         // keys but not remove them.
         json o = anOrder("Submitted");
         o.erase("flow_version");
         return o;
       }(),
       "none"},
  };
  for (const auto& c : cases) EXPECT_EQ(shown(c.user, c.order), c.expected) << c.name;
}

TEST(OrderPageStage, DriverChoicesNameTheDriverAndMarkTheCurrentOne) {
  // The order stores the driver's address partly in capitals, the driver list in lower case.
  // Matching ignores case, and the name shown comes from the list, so SAM is displayed as sam.
  const json stage =
      stageBlockView({.user = aUser("store_manager"),
                      .order = anOrder("Preparing", {{"assigned_driver_email", "SAM@x.test"}}),
                      .branch = kBranch,
                      .drivers = kDrivers,
                      .masters = kMasters,
                      .path = "/orders/o1"})["stage"];
  EXPECT_EQ(stage["reassign"]["driver_name"], "sam@x.test");  // no full name: the e-mail
  EXPECT_EQ(stage["reassign"]["options"][1]["selected"], true);
  EXPECT_EQ(stage["reassign"]["options"][0]["name"], "Dana Driver");
}

TEST(OrderPageStage, LegacyButtonsFollowTheLegacySteps) {
  json o = anOrder("Ready for Dispatch");
  o.erase("flow_version");
  const json buttons = legacyButtons(aUser("store_staff"), o, "/orders/o1");
  ASSERT_EQ(buttons.size(), 1u);
  EXPECT_EQ(buttons[0]["label"], "Dispatch");
  EXPECT_EQ(buttons[0]["action"], "/orders/o1/legacy-dispatch");
  EXPECT_TRUE(legacyButtons(aUser("branch_staff", {"b1"}), o, "/orders/o1").empty());
}

// Finds a row by item id so the tests do not depend on row order. A missing row comes back as
// null, and reading a key of a const null value throws, so the test still fails.
json rowOf(const json& panel, const std::string& itemId) {
  for (const auto& r : panel["review"]["rows"])
    if (r["item_id"] == itemId) return r;
  return nullptr;
}

TEST(OrderReviewPanel, RowsOpenAtTheStageValueInPacksWithTheirBadges) {
  json o = anOrder("Pending Area Manager Review");
  o["lines"][1]["area_manager_qty"] = 4;  // a value stored earlier wins over the request
  const json panel =
      reviewPanelView(o, ReviewRole::AreaManager, kMasters, {.action = "/orders/o1"});
  const json cookie = rowOf(panel, "i-cookie");
  // The stepper counts packs while the hint gives base units: 120 requested divided by 40 gives 3.
  // No area manager quantity is stored on this line, so the request is the opening value.
  EXPECT_EQ(cookie["stepper"]["value"], "3");
  EXPECT_EQ(cookie["stepper"]["integer"], true);
  EXPECT_EQ(cookie["hint"], "= 120 Pcs");
  EXPECT_EQ(cookie["caption"], "Box only");
  EXPECT_EQ(cookie["chip"], "40/Box");
  EXPECT_EQ(cookie["badge"]["text"], "Unchanged");
  EXPECT_EQ(cookie["requested"]["packs"], "= 3 Box");
  const json milk = rowOf(panel, "i-milk");
  EXPECT_EQ(milk["badge"]["text"], "Reduced \u22126");
  // Milk opens at the stored 4 against 10 requested, hence reduced by 6. Restore goes back to the
  // request, not to the 4.
  EXPECT_EQ(milk["restore"], "10");
  EXPECT_EQ(panel["review"]["approve_url"], "/orders/o1/am-approve");
  EXPECT_TRUE(panel["review"]["invalid_message"].is_null());  // an empty text would count as set
}

TEST(OrderReviewPanel, AnItemPackedAfterSubmissionIsReviewedInWholePacks) {
  // The line was ordered loose; the master is now 40 a box, and 60 is 1.5 boxes.
  json o = anOrder("Pending Area Manager Review");
  o["lines"] = json::array({line(kCookie, 60)});
  const json panel = reviewPanelView(o, ReviewRole::AreaManager, kMasters, {});
  EXPECT_EQ(rowOf(panel, "i-cookie")["invalid"], true);
  EXPECT_EQ(panel["review"]["invalid_message"],
            "Invalid quantity: Cookie Box can only be approved in full Boxs.");
}

TEST(OrderReviewPanel, TheStoreManagerSeesTheAreaManagersWorkAndOwnsOnlyTheirAdds) {
  json o = anOrder("Pending Store Manager Review");
  o["lines"][1]["area_manager_qty"] = 6;
  // Added by the area manager, so the request is 0 and is shown as a dash. Sugar is not in
  // kMasters, so its name and unit are on the line itself.
  o["lines"].push_back({{"item_id", "i-sugar"},
                        {"name_en", "Sugar"},
                        {"unit", "Pcs"},
                        {"requested_qty", 0},
                        {"area_manager_qty", 5},
                        {"line_origin_stage", "area_manager"}});
  const json panel = reviewPanelView(o, ReviewRole::StoreManager, kMasters, {});
  const json sugar = rowOf(panel, "i-sugar");
  EXPECT_EQ(sugar["requested"]["text"], "—");
  EXPECT_EQ(sugar["am_qty"]["text"], "5");
  EXPECT_EQ(sugar["origin_badge"], "AM Added");
  EXPECT_EQ(sugar["drops"], false);  // the area manager's line is marked, not dropped
  EXPECT_EQ(sugar["remove_title"], "Mark this line as removed by SM");
  EXPECT_FALSE(sugar.contains("badge"));
  const json milk = rowOf(panel, "i-milk");
  EXPECT_EQ(milk["stepper"]["value"], "6");
  // For the store manager the opening value and the restore value are the area manager's 6, not
  // the branch's 10.
  EXPECT_EQ(milk["restore"], "6");
  EXPECT_EQ(rowOf(panel, "i-cookie")["am_qty"]["text"], "—");

  // A row added in this same review by the store manager. Removing it drops it, unlike the sugar
  // line, which arrived with the order and is just marked as removed.
  const json added = addedReviewRowView(kMilk, 2.5, "for the weekend", ReviewRole::StoreManager);
  EXPECT_EQ(added["drops"], true);
  EXPECT_EQ(added["remove_title"], "Drop this SM-added line");
  EXPECT_EQ(added["origin_badge"], "SM Added");
  EXPECT_EQ(added["note"], "for the weekend");
}

TEST(OrderReviewPanel, ThePostIsReadInBaseUnitsOverThePanelsPackSize) {
  const json o = anOrder("Pending Area Manager Review");
  const MasterItems masters = itemsById(json::array({kCookie, kMilk,
                                                     json{{"id", "i-tray"},
                                                          {"is_packed", true},
                                                          {"pack_unit", "Tray"},
                                                          {"pieces_per_pack", 12},
                                                          {"unit", "Pcs"}}}));
  // Quantities are read in packs and multiplied by the master's pack size: 2 boxes become 80, 3
  // trays of 12 become 36, and loose milk stays 2.5. Fields not named in the braces keep their
  // defaults.
  const ReviewInput in =
      readReview({{.item_id = "i-cookie", .qty = "2"},
                  {.item_id = "i-milk", .qty = "2.5", .removed = true},
                  {.item_id = "i-tray", .qty = "3", .added = true, .add_note = " x "},
                  {.item_id = "i-milk2", .qty = "1", .removed = true, .added = true}},
                 " note ", o, masters);
  ASSERT_EQ(in.lines.size(), 2u);
  EXPECT_EQ(in.lines[0].qty, 80);
  EXPECT_EQ(in.lines[1].qty, 2.5);
  // A line removed from the order stays in lines with its quantity and the flag set, while
  // i-milk2, both added and removed, is left out of both lists.
  EXPECT_TRUE(in.lines[1].removed);
  ASSERT_EQ(in.added.size(), 1u);  // a line added and dropped again is not posted as added
  EXPECT_EQ(in.added[0].qty, 36);
  EXPECT_EQ(in.added[0].note, "x");
  EXPECT_EQ(in.note, "note");

  EXPECT_THROW(readReview({{.item_id = "i-milk", .qty = "lots"}}, "", o, masters), UserError);
  EXPECT_THROW(readReview({{.item_id = "", .qty = "1"}}, "", o, masters), UserError);
}

TEST(OrderReceiptPanel, CountsStartAtWhatWasApprovedAndUnsentLinesAreLocked) {
  json o = anOrder("Out for Delivery");
  o["lines"][0].update({{"approved_qty", 80}, {"sent_qty", 80}});
  o["lines"][1].update({{"approved_qty", 0}, {"sent_qty", 0}});
  // Like milk it has 0 sent, but it was added at receipt with 3 received, so it keeps its count
  // and shows a dash instead of "Not sent".
  o["lines"].push_back({{"item_id", "i-extra"},
                        {"name_en", "Extra"},
                        {"unit", "Pcs"},
                        {"sent_qty", 0},
                        {"received_qty", 3},
                        {"line_origin_stage", "branch_receipt"}});
  const json rows = receiptPanelView(o, kMasters, "/orders/o1")["receipt"]["rows"];
  ASSERT_EQ(rows.size(), 3u);
  // Receipt counts are in base units, the reverse of the review panel: the stepper holds 80 pieces
  // and the hint converts them, 80 / 40 = 2 boxes.
  EXPECT_EQ(rows[0]["stepper"]["value"], "80");
  EXPECT_EQ(rows[0]["hint"], "= 2 Box");
  EXPECT_EQ(rows[0]["variance"]["zero"], true);
  EXPECT_EQ(rows[1]["not_sent"], true);
  EXPECT_EQ(rows[1]["stepper"]["disabled"], true);
  EXPECT_EQ(rows[1]["stepper"]["name"], "");  // its 0 is posted by a hidden field
  EXPECT_EQ(rows[1]["variance_text"], "Not sent");
  EXPECT_EQ(rows[2]["variance_text"], "—");
  EXPECT_EQ(rows[2]["stepper"]["value"], "3");

  const json extra = addedReceiptRowView(kCookie, 40, "");
  EXPECT_EQ(extra["branch_added"], true);
  EXPECT_EQ(extra["hint"], "= 1 Box");
}

TEST(OrderReceiptPanel, ThePostSeparatesCountsFromExtraItems) {
  // The added flag decides the list: counts of lines already on the order go to lines, other items
  // to extra with their trimmed note. Received quantities are taken as base units and not
  // multiplied by a pack size.
  const ReceiptInput in = readReceipt(
      {{.item_id = "i-cookie", .received = "78.5"},
       {.item_id = "i-sugar", .received = "5", .added = true, .add_note = " came anyway "}},
      " /storage/a.png ", " short ");
  ASSERT_EQ(in.lines.size(), 1u);
  EXPECT_EQ(in.lines[0].qty, 78.5);  // a damaged carton: no whole-pack rule at receipt
  ASSERT_EQ(in.extra.size(), 1u);
  EXPECT_EQ(in.extra[0].qty, 5);
  EXPECT_EQ(in.extra[0].note, "came anyway");
  EXPECT_EQ(in.photoUrl, "/storage/a.png");
  EXPECT_EQ(in.note, "short");
  EXPECT_THROW(readReceipt({{.item_id = "i-milk", .received = "a few"}}, "", ""), UserError);
}

}  // namespace
}  // namespace harvella::web
