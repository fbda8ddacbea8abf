/*
 * Checks how posted quantities become order lines, how picker rows are drawn from catalog items,
 * and how a dialog offers and reads one more item. Small JSON items made by anItem feed the tests,
 * as a plain list or indexed by id through catalog. A packed item's quantity is posted in packs
 * and comes back in base units, so 3 boxes of 40 become 120 in both buildOrderLines and
 * readAddedItem. Refusals take two forms: buildOrderLines returns an error text and no lines,
 * while readAddedItem throws UserError with the error filed under qty.
 */
#include "lib/orders/order_lines.h"

#include <gtest/gtest.h>

#include "base/errors.h"
#include "components/orders/item_picker.h"
#include "server/templates.h"

namespace harvella {
namespace {

using nlohmann::json;

// Starts from a loose Store item and lets changes overwrite or add keys, so a test names just what
// differs. The id also feeds the code: id 1 gives ST-1. There is no is_packed key unless changes
// brings one.
json anItem(const std::string& id, const std::string& name, json changes = json::object()) {
  json item = {
      {"id", id},      {"item_code", "ST-" + id}, {"name_en", name},       {"name_ar", "عربي"},
      {"unit", "Pcs"}, {"category", "General"},   {"source_type", "Store"}};
  item.update(changes);
  return item;
}

const json kCookieBox = anItem(
    "1", "Cookie Box",
    {{"is_packed", true}, {"pack_unit", "Box"}, {"pack_unit_ar", "علبة"}, {"pieces_per_pack", 40}});
const json kMilk = anItem("2", "Milk", {{"unit", "Ltr"}});

// The two shared items go in first and extras follow. itemsById keeps the first row of an id, so
// an extra must not reuse id 1 or 2 or it would be shadowed.
ItemsById catalog(std::vector<json> extra = {}) {
  std::vector<json> all = {kCookieBox, kMilk};
  for (auto& e : extra) all.push_back(std::move(e));
  return itemsById(json(all));
}

TEST(OrderLines, PacksBecomeBaseUnitsWithTheStoredItemsSnapshot) {
  // A posted line is an item id, the quantity as text and whether that quantity counts packs. The
  // padding around 2.5 shows that surrounding spaces are accepted.
  const BuiltLines built =
      buildOrderLines({{"1", "3", true}, {"2", " 2.5 ", false}}, catalog(), "Store");
  ASSERT_TRUE(built.ok()) << built.error;
  ASSERT_EQ(built.lines.size(), 2u);
  const json& box = built.lines[0];
  EXPECT_EQ(box["requested_qty"], 120);
  // The comparison above also holds for 120.0, since the JSON library compares integers and floats
  // by value; this one pins the stored type to an integer.
  EXPECT_TRUE(box["requested_qty"].is_number_integer());
  EXPECT_EQ(box["pack_qty"], 3);
  EXPECT_EQ(box["ordered_in_packs"], true);
  EXPECT_EQ(box["is_packed"], true);
  EXPECT_EQ(box["pieces_per_pack"], 40);
  EXPECT_EQ(box["pack_unit"], "Box");
  EXPECT_EQ(box["pack_unit_ar"], "علبة");
  EXPECT_EQ(box["item_code"], "ST-1");
  EXPECT_EQ(box["name_en"], "Cookie Box");
  EXPECT_EQ(box["unit"], "Pcs");
  EXPECT_EQ(box["line_origin_stage"], "branch");
  const json& milk = built.lines[1];
  EXPECT_EQ(milk["requested_qty"], 2.5);
  EXPECT_EQ(milk["ordered_in_packs"], false);
  EXPECT_EQ(milk["is_packed"], false);
  // A plain line stores no pack data at all.
  for (const char* key : {"pack_unit", "pack_unit_ar", "pieces_per_pack", "pack_qty"})
    EXPECT_FALSE(milk.contains(key)) << key;
}

TEST(OrderLines, RefusedSubmissionsSayWhy) {
  const json halfPacked = anItem("3", "Tray", {{"is_packed", true}, {"pieces_per_pack", 12}});
  // An Arabic pack name is enough to make an item packed, but the English message then has no name
  // to use and falls back to "full boxes". The tray above has no pack name in either language and
  // counts as loose.
  const json arabicOnly = anItem(
      "4", "Date Box", {{"is_packed", true}, {"pack_unit_ar", "علبة"}, {"pieces_per_pack", 6}});
  const ItemsById items =
      catalog({anItem("5", "Old Cup", {{"active", false}}),
               anItem("6", "Croissant", {{"source_type", "Central Kitchen"}}),
               anItem("7", "Napkins", {{"source_type", "Both"}}), halfPacked, arabicOnly});
  struct Case {
    const char* name;
    std::vector<PostedLine> lines;
    std::string error;
  };
  // Cases with several lines also fix the order of the checks. With 2.5 boxes on the first line
  // and 0 on the second, the zero is reported, so quantities are tested across the order before
  // the whole-pack rule. Posting 120 without the pack flag for a packed item is refused as a
  // changed pack size and not read as 3 boxes.
  const std::vector<Case> cases = {
      {"nothing on the order", {}, "Add at least one item"},
      {"an item that is not in the catalog",
       {{"1", "1", true}, {"999", "1", false}},
       "An item on this order is no longer in the catalog. Reload the page and try again."},
      {"the same item twice",
       {{"2", "1", false}, {"2", "3", false}},
       "Milk is on the order twice."},
      {"an inactive item", {{"5", "1", false}}, "Old Cup is no longer available for ordering."},
      {"a kitchen item on a store order",
       {{"6", "1", false}},
       "Croissant is not a Store catalog item."},
      {"an item of both sources is left to the add-item dialog",
       {{"7", "1", false}},
       "Napkins is not a Store catalog item."},
      {"base units posted for a packed item",
       {{"1", "120", false}},
       "The pack size of Cookie Box changed. Reload the page and enter it again."},
      {"packs posted for a half-configured item (it is not packed)",
       {{"3", "2", true}},
       "The pack size of Tray changed. Reload the page and enter it again."},
      {"a zero anywhere",
       {{"1", "2", true}, {"2", "0", false}},
       "All quantities must be greater than zero"},
      {"a negative quantity", {{"2", "-1", false}}, "All quantities must be greater than zero"},
      {"text is not a quantity",
       {{"2", "lots", false}},
       "All quantities must be greater than zero"},
      {"zero comes before a part pack",
       {{"1", "2.5", true}, {"2", "0", false}},
       "All quantities must be greater than zero"},
      {"a part pack", {{"1", "2.5", true}}, "Cookie Box can only be ordered in full Box"},
      {"a part pack without an English pack name",
       {{"4", "1.5", true}},
       "Date Box can only be ordered in full boxes"},
      {"an absurd quantity", {{"2", "1e12", false}}, "Milk: the quantity is too large."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const BuiltLines built = buildOrderLines(c.lines, items, "Store");
    EXPECT_EQ(built.error, c.error);
    if (!c.error.empty()) {
      EXPECT_TRUE(built.lines.empty());
    }
  }
  // A rounding slip within 1e-9 of whole packs is whole.
  EXPECT_TRUE(buildOrderLines({{"1", "3.0000000000001", true}}, items, "Store").ok());
}

TEST(ItemPicker, RowsCarryWhatTheBrowserNeeds) {
  // "All" is put in front and the blank name dropped, so three names in give three chips out. The
  // last argument is the selected category.
  const json view = web::itemPickerView({kCookieBox, kMilk}, {"Dairy", " ", "Bakery"}, "Dairy");
  ASSERT_EQ(view["rows"].size(), 2u);
  const json& box = view["rows"][0];
  EXPECT_EQ(box["chip"], "40 Pcs / Box");
  EXPECT_EQ(box["detail"], "عربي · ST-1 · Order by Box");
  EXPECT_EQ(box["ppp"], "40");
  EXPECT_EQ(box["stepper"]["integer"], true);
  EXPECT_EQ(box["stepper"]["name"], "");  // only the selected lines are posted
  EXPECT_EQ(view["rows"][1]["detail"], "عربي · ST-2 · Ltr");
  EXPECT_TRUE(view["rows"][1]["chip"].is_null());  // an empty text would draw an empty chip
  EXPECT_EQ(view["rows"][1]["stepper"]["integer"], false);
  ASSERT_EQ(view["categories"].size(), 3u) << "a blank category is no chip";
  EXPECT_EQ(view["categories"][0]["label"], "All");
  EXPECT_EQ(view["categories"][0]["active"], false);
  EXPECT_EQ(view["categories"][1]["active"], true);
}

TEST(AddItemDialog, OffersBothSourcesExceptWhatIsOnTheOrder) {
  std::vector<json> items = {kCookieBox, kMilk, anItem("7", "Napkins", {{"source_type", "Both"}}),
                             anItem("6", "Croissant", {{"source_type", "Central Kitchen"}})};
  auto ids = [](const AddItemCandidates& c) {
    std::vector<std::string> out;
    for (const auto& i : c.items) out.push_back(i["id"]);
    return out;
  };
  EXPECT_EQ(ids(addItemCandidates(items, "Store", {"2"}, "")),
            (std::vector<std::string>{"1", "7"}));
  EXPECT_EQ(ids(addItemCandidates(items, "Central Kitchen", {}, "")),
            (std::vector<std::string>{"7", "6"}));
  // The search is trimmed, ignores case and looks at the category too. Croissant is also in
  // General but is left out by its source type.
  EXPECT_EQ(ids(addItemCandidates(items, "Store", {}, " general ")),
            (std::vector<std::string>{"1", "2", "7"}));
  // The search is blamed when there was something to offer before it ran. In the last of these
  // checks both items are already on the order, so the source-type text wins even though zzz is
  // typed.
  EXPECT_EQ(addItemCandidates(items, "Store", {}, "zzz").emptyText, "No items match your search.");
  EXPECT_EQ(addItemCandidates({kCookieBox}, "Central Kitchen", {}, "").emptyText,
            "No catalog items match this order's source type.");
  // Everything the order's sources offer is on the order already.
  EXPECT_EQ(addItemCandidates({kCookieBox, kMilk}, "Store", {"1", "2"}, "zzz").emptyText,
            "No catalog items match this order's source type.");

  std::vector<json> many;
  for (int i = 0; i < 100; ++i) many.push_back(anItem(std::to_string(i), "Item"));
  // A hundred matching items must be cut to the limit, which this check can prove while
  // ADD_ITEM_LIMIT is no more than 100.
  EXPECT_EQ(addItemCandidates(many, "Store", {}, "").items.size(), ADD_ITEM_LIMIT);
}

TEST(AddItemDialog, HandsBackBaseUnitsAndTheTrimmedNote) {
  const web::AddedItem box = web::readAddedItem(kCookieBox, "3", "  short on the shelf ");
  EXPECT_EQ(box.baseQty, 120);
  EXPECT_EQ(box.note, "short on the shelf");
  EXPECT_EQ(web::readAddedItem(kMilk, "1.5", "").baseQty, 1.5);
  struct Case {
    const json& item;
    const char* typed;
    const char* message;
  };
  // An empty text is told apart from zero: it is a missing quantity, while 0 and -1 share the
  // message about being above 0.
  const Case refused[] = {{kCookieBox, "2.5", "This item can only be ordered in full boxes"},
                          {kCookieBox, "", "Quantity is required"},
                          {kCookieBox, "0", "Enter a quantity above 0"},
                          {kMilk, "-1", "Enter a quantity above 0"}};
  for (const auto& c : refused) {
    SCOPED_TRACE(c.typed);
    try {
      web::readAddedItem(c.item, c.typed, "");
      ADD_FAILURE() << "accepted";
    } catch (const UserError& e) {
      EXPECT_EQ(e.what(), std::string(c.message));
      // The dialog takes its errors under the same key, qty, so a refusal can be handed straight
      // back to it.
      EXPECT_EQ(e.fields().count("qty"), 1u);
    }
  }
  const json chosen = web::addItemDialogView({kCookieBox}, "Store", {}, "", kCookieBox,
                                             {.url = "/x", .action = "/y", .csrf = "t"});
  EXPECT_EQ(chosen["chosen"]["qty_label"], "Quantity (Box)");
  EXPECT_EQ(chosen["chosen"]["full_only"], "Full box only");
  EXPECT_EQ(chosen["subtitle"], "Showing only Store catalog items.");
}

TEST(AddItemDialog, RendersTheSearchThenTheChosenItem) {
  const web::AddItemDialogOptions o{
      .url = "/orders/o1/add-item", .action = "/orders/o1/lines", .csrf = "t"};
  auto has = [](const std::string& html, const std::string& text) {
    return html.find(text) != std::string::npos;
  };
  // With std::nullopt as the chosen item the dialog shows the search list. Milk is passed as
  // already on the order, so its name must not appear.
  const std::string list = web::render(
      "components/orders/add_item_dialog",
      {{"dialog",
        web::addItemDialogView({kCookieBox, kMilk}, "Store", {"2"}, "", std::nullopt, o)}});
  EXPECT_TRUE(has(list, "Add item to order"));
  EXPECT_TRUE(has(list, "placeholder=\"Search by name, code, or category...\""));
  EXPECT_TRUE(has(list, "40 Pcs/Box"));
  EXPECT_TRUE(has(list, "ST-1 · Order by Box · General"));
  EXPECT_FALSE(has(list, "Milk"));
  EXPECT_TRUE(has(list, "disabled>Add to order"));

  // Redraws the dialog as after a refusal: the typed quantity, the note and the error go in again
  // together with the chosen item.
  web::AddItemDialogOptions again = o;
  again.qty = "2.5";
  again.note = "for the event";
  again.errors = {{"qty", "This item can only be ordered in full boxes"}};
  const std::string chosen = web::render(
      "components/orders/add_item_dialog",
      {{"dialog", web::addItemDialogView({kCookieBox}, "Store", {}, "", kCookieBox, again)}});
  EXPECT_TRUE(has(chosen, "name=\"item_id\" value=\"1\""));
  EXPECT_TRUE(has(chosen, "Choose another"));
  EXPECT_TRUE(has(chosen, "Quantity (Box)"));
  EXPECT_TRUE(has(chosen, "Full box only"));
  EXPECT_TRUE(has(chosen, "This item can only be ordered in full boxes"));
  EXPECT_TRUE(has(chosen, ">for the event</textarea>"));
  EXPECT_TRUE(has(chosen, "data-hv-needs-qty"));
}

}  // namespace
}  // namespace harvella
