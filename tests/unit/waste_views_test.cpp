// What the waste screens offer: the branch's stock a report may draw on and
// the drivers the assignment lists.
#include <gtest/gtest.h>

#include "components/waste/waste_report_view.h"
#include "components/waste/waste_stock_picker.h"

namespace harvella::web {
namespace {

using nlohmann::json;

TEST(WasteStockOptions, OffersOnlyStockOnHandHighestFirstWithPackEquivalents) {
  // Rows with 0 or negative stock are dropped, and the other three must be reordered to 60, 12 and
  // 5. The last row has no name of its own.
  const std::vector<json> rows = {
      {{"item_id", "milk"}, {"name_en", "Milk"}, {"unit", "L"}, {"current_stock", 12}},
      {{"item_id", "empty"}, {"name_en", "Empty"}, {"unit", "Pcs"}, {"current_stock", 0}},
      {{"item_id", "owed"}, {"name_en", "Owed"}, {"unit", "Pcs"}, {"current_stock", -3}},
      {{"item_id", "cookie"}, {"name_en", "Cookie"}, {"unit", "Pcs"}, {"current_stock", 60}},
      {{"item_id", "gone"}, {"unit", "Pcs"}, {"current_stock", 5}},
  };
  // Keyed by item id and used only to fill in: the pack data turns 60 pieces at 40 per pack into
  // "1.5 Box", and the second entry supplies the missing name. Milk has no entry and is still
  // offered, as not packed.
  const std::unordered_map<std::string, json> items = {
      {"cookie", {{"is_packed", true}, {"pack_unit", "Box"}, {"pieces_per_pack", 40}}},
      {"gone", {{"name_en", "From the master list"}}}};
  const json options = wasteStockOptions(rows, items);
  ASSERT_EQ(options.size(), 3u);
  EXPECT_EQ(options[0]["item_id"], "cookie");
  EXPECT_EQ(options[0]["packed"], true);
  EXPECT_EQ(options[0]["pack_hint"], "1.5 Box");
  EXPECT_EQ(options[0]["on_hand_text"], "60 Pcs");
  EXPECT_EQ(options[1]["item_id"], "milk");
  EXPECT_EQ(options[1]["on_hand_text"], "12 L");
  EXPECT_EQ(options[1]["packed"], false);
  EXPECT_EQ(options[2]["name_en"], "From the master list");
}

TEST(WasteDriverOptions, ListsTheBranchsDriversFirstWithTheirBestName) {
  // The branch's driver is second in the input and must move to the front. The others are still
  // offered, in their given order, even with another branch or none. The name falls back from
  // display name to full name to email; a phone number is appended, and "(Branch)" marks the
  // branch's own drivers.
  const std::vector<json> drivers = {
      {{"email", "a@x.test"}, {"full_name", "Ali"}},
      {{"email", "b@x.test"},
       {"display_name", "Badr"},
       {"full_name", "Badr S"},
       {"phone", "0500"},
       {"assigned_branch_ids", {"b1"}}},
      {{"email", "c@x.test"}, {"assigned_branch_ids", {"b2"}}},
  };
  const json options = driverOptions(drivers, "b1");
  ASSERT_EQ(options.size(), 3u);
  EXPECT_EQ(options[0]["email"], "b@x.test");
  EXPECT_EQ(options[0]["name"], "Badr · 0500 (Branch)");
  EXPECT_EQ(options[1]["name"], "Ali");
  EXPECT_EQ(options[2]["name"], "c@x.test");
}

TEST(WasteWaitingNote, NamesWhoTheReportWaitsForUntilItIsFinished) {
  // A null title means the report is finished and waits for nobody. Older statuses share the title
  // of the step they correspond to, such as "Ready for Pickup" and "Driver Assigned".
  const std::vector<std::pair<std::string, json>> cases = {
      {"Pending Area Manager Review", "Awaiting Area Manager review"},
      {"Approved by Area Manager", "Awaiting driver assignment"},
      {"Pending Driver Assignment", "Awaiting driver assignment"},
      {"Driver Assigned", "Awaiting pickup"},
      {"Ready for Pickup", "Awaiting pickup"},
      {"Picked Up by Driver", "With the Quality team"},
      {"Submitted to Quality", "With the Quality team"},
      {"Closed", nullptr},
      {"Rejected by Quality", nullptr},
      {"Approved", nullptr},
  };
  for (const auto& [status, title] : cases) {
    const json w = wasteWaitingView({{"status", status}})["waiting"];
    // The null check has to come first, because reading "title" from a constant null value throws
    // in this JSON library.
    EXPECT_EQ(w.is_null() ? json(nullptr) : w["title"], title) << status;
  }
}

}  // namespace
}  // namespace harvella::web
