/*
 * Pins down how one order or transfer line is read for display: what a stage changed, the final
 * quantity, whether the item is unavailable, how the receipt differs, and the cells that show it.
 * Lines are loose JSON, so the tables keep apart a missing key, null, empty text, zero and numeric
 * text. The final quantity is the base of the unavailable and variance rules, and those three take
 * a flag that picks the v2 or the legacy flow. The identity cell does not work these out itself:
 * its caller passes origin, removal, unavailability and variance as options.
 */
#include "lib/items/item_row.h"

#include <gtest/gtest.h>

namespace harvella {
namespace {

using nlohmann::json;

// An order line as the branch submits it, with the item's snapshot.
json anOrderLine(json requested) {
  return json{{"item_id", "it-1"},
              {"item_code", "CK-0001"},
              {"name_en", "Cookie"},
              {"name_ar", "كوكيز"},
              {"unit", "Pcs"},
              {"requested_qty", requested},
              {"line_origin_stage", "branch"}};
}

// Works on its own copy, so the shared base lines stay unchanged between cases. The marker
// "<erase>" removes a key, while nullptr stores a null, and the two have to be tested apart.
json with(json line, const json& fields) {
  for (const auto& [key, value] : fields.items()) {
    if (value.is_string() && value == "<erase>") {
      line.erase(key);
    } else {
      line[key] = value;
    }
  }
  return line;
}

// Flattens the result to one string so that a table row can state it whole. Going through json
// keeps the decimal of a whole double: requested 10 and area manager 15 give "increased 5.0 AM".
std::string describe(const std::optional<StageDelta>& d) {
  if (!d) return "nothing";
  return d->kind + " " + json(d->delta).dump() + " " + d->stageLabel;
}

TEST(ItemRowStageDelta, OrderStages) {
  struct Case {
    const char* name;
    json line;
    const char* stage;
    // The text from describe(), where "nothing" stands for an empty optional.
    const char* expected;
  };
  const json base = anOrderLine(10);
  // A stage has run once its own quantity is present: null or missing gives nothing, while 0 and
  // "" both count as 0, so 10 becomes -10. The "sm" stage compares with the area manager's
  // quantity if present, else the requested one: 20 against 12 is +8, but 7 against a requested 10
  // is -3. Being added or removed by the same stage takes precedence over the quantities and
  // reports 0, and removal wins over origin. 0.1 + 0.2 differs from 0.3 by about 5.6e-17, which
  // must read as unchanged with a plain 0.0.
  const Case cases[] = {
      // Area manager stage.
      {"am not run yet", base, "am", "nothing"},
      {"am null qty is not run", with(base, {{"area_manager_qty", nullptr}}), "am", "nothing"},
      {"am increased", with(base, {{"area_manager_qty", 15}}), "am", "increased 5.0 AM"},
      {"am reduced", with(base, {{"area_manager_qty", 4}}), "am", "reduced -6.0 AM"},
      {"am unchanged", with(base, {{"area_manager_qty", 10}}), "am", "unchanged 0.0 AM"},
      {"am zero is present", with(base, {{"area_manager_qty", 0}}), "am", "reduced -10.0 AM"},
      {"am numeric text", with(base, {{"area_manager_qty", "12"}, {"requested_qty", "10"}}), "am",
       "increased 2.0 AM"},
      {"am empty text is present and 0", with(base, {{"area_manager_qty", ""}}), "am",
       "reduced -10.0 AM"},
      {"am requested missing counts as 0",
       with(base, {{"requested_qty", "<erase>"}, {"area_manager_qty", 3}}), "am",
       "increased 3.0 AM"},
      {"am binary noise is unchanged",
       with(base, {{"requested_qty", 0.1 + 0.2}, {"area_manager_qty", 0.3}}), "am",
       "unchanged 0.0 AM"},
      {"am added", with(base, {{"line_origin_stage", "area_manager"}, {"area_manager_qty", 5}}),
       "am", "added 0.0 AM"},
      {"am removed", with(base, {{"removed_by_stage", "area_manager"}, {"area_manager_qty", 0}}),
       "am", "removed 0.0 AM"},
      {"am removal comes before origin",
       with(base, {{"removed_by_stage", "area_manager"}, {"line_origin_stage", "area_manager"}}),
       "am", "removed 0.0 AM"},
      {"am ignores removal by sm",
       with(base, {{"removed_by_stage", "store_manager"}, {"area_manager_qty", 8}}), "am",
       "reduced -2.0 AM"},
      {"am ignores sm origin",
       with(base, {{"line_origin_stage", "store_manager"}, {"requested_qty", 0}}), "am", "nothing"},
      // Store manager stage.
      {"sm not run yet", with(base, {{"area_manager_qty", 12}}), "sm", "nothing"},
      {"sm against am", with(base, {{"area_manager_qty", 12}, {"approved_qty", 20}}), "sm",
       "increased 8.0 SM"},
      {"sm against requested without am", with(base, {{"approved_qty", 7}}), "sm",
       "reduced -3.0 SM"},
      {"sm null am falls back to requested",
       with(base, {{"area_manager_qty", nullptr}, {"approved_qty", 10}}), "sm", "unchanged 0.0 SM"},
      {"sm am zero is present", with(base, {{"area_manager_qty", 0}, {"approved_qty", 4}}), "sm",
       "increased 4.0 SM"},
      {"sm neither baseline", with(base, {{"requested_qty", nullptr}, {"approved_qty", 4}}), "sm",
       "increased 4.0 SM"},
      {"sm added", with(base, {{"line_origin_stage", "store_manager"}}), "sm", "added 0.0 SM"},
      {"sm removed", with(base, {{"removed_by_stage", "store_manager"}, {"approved_qty", 0}}), "sm",
       "removed 0.0 SM"},
      {"sm ignores removal by am",
       with(base,
            {{"removed_by_stage", "area_manager"}, {"area_manager_qty", 0}, {"approved_qty", 0}}),
       "sm", "unchanged 0.0 SM"},
      // Neither.
      {"unknown stage", with(base, {{"area_manager_qty", 15}}), "qa", "nothing"},
      {"stage names are exact", with(base, {{"area_manager_qty", 15}}), "AM", "nothing"},
      {"no line", json(), "am", "nothing"},
  };
  for (const auto& c : cases) {
    // Adds the case name to a failure message, which would otherwise show only the two strings.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(describe(orderStageDelta(c.line, c.stage)), c.expected);
  }
}

TEST(ItemRowFinalQty, FirstPresentQuantityOfTheFlow) {
  struct Case {
    const char* name;
    json line;
    // The first present quantity in the order approved, area manager, requested.
    double v2;
    // The same search without the area manager's quantity.
    double legacy;
  };
  // Presence decides, not value. An approved 0 ends the search and gives 0, while a null is passed
  // over. Text that is not a number is still present, so "n/a" gives 0 in v2 and does not fall
  // back to the requested 10. Legacy never looks at that field and gives 10.
  const Case cases[] = {
      {"requested only", json{{"requested_qty", 10}}, 10, 10},
      {"am over requested", json{{"requested_qty", 10}, {"area_manager_qty", 8}}, 8, 10},
      {"approved over all",
       json{{"requested_qty", 10}, {"area_manager_qty", 8}, {"approved_qty", 6}}, 6, 6},
      {"approved zero is present",
       json{{"requested_qty", 10}, {"area_manager_qty", 8}, {"approved_qty", 0}}, 0, 0},
      {"null approved is skipped",
       json{{"requested_qty", 10}, {"area_manager_qty", 8}, {"approved_qty", nullptr}}, 8, 10},
      {"numeric text", json{{"requested_qty", "10"}, {"area_manager_qty", "7.5"}}, 7.5, 10},
      {"present non-number is 0", json{{"requested_qty", 10}, {"area_manager_qty", "n/a"}}, 0, 10},
      {"nothing", json::object(), 0, 0},
      {"no line", json(), 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(orderFinalQty(c.line), c.v2);
    // Leaving the flag out must mean v2, so both calls expect the same number.
    EXPECT_DOUBLE_EQ(orderFinalQty(c.line, true), c.v2);
    EXPECT_DOUBLE_EQ(orderFinalQty(c.line, false), c.legacy);
  }
}

// Three things must hold: the final quantity is 0, the line was really wanted, and no stage
// removed it. Wanted means a requested quantity above 0, or a line added by the area or store
// manager.
TEST(ItemRowUnavailable, ZeroFinalOfARealLineThatWasNotRemoved) {
  struct Case {
    const char* name;
    json line;
    bool v2;
    bool legacy;
  };
  const json base = anOrderLine(5);
  // The flag matters through the final quantity. With 5 requested and the area manager at 0, v2
  // ends at 0 and is unavailable, while legacy still ends at 5. A line added by a manager has 0
  // requested, so its origin has to vouch for it. An extra added at receipt has neither and does
  // not count.
  const Case cases[] = {
      {"approved 0 of a requested line", with(base, {{"approved_qty", 0}}), true, true},
      {"am set it to 0", with(base, {{"area_manager_qty", 0}}), true, false},
      {"removed by sm", with(base, {{"approved_qty", 0}, {"removed_by_stage", "store_manager"}}),
       false, false},
      {"removed by am", with(base, {{"area_manager_qty", 0}, {"removed_by_stage", "area_manager"}}),
       false, false},
      {"still ordered", with(base, {{"approved_qty", 3}}), false, false},
      {"fraction left", with(base, {{"approved_qty", 0.5}}), false, false},
      {"never requested", with(anOrderLine(0), {{"approved_qty", 0}}), false, false},
      {"requested as text", with(anOrderLine("5"), {{"approved_qty", "0"}}), true, true},
      {"added by am then zeroed",
       with(anOrderLine(0), {{"line_origin_stage", "area_manager"}, {"approved_qty", 0}}), true,
       true},
      {"added by sm then zeroed",
       with(anOrderLine(0), {{"line_origin_stage", "store_manager"}, {"approved_qty", 0}}), true,
       true},
      {"branch receipt extra", with(anOrderLine(0), {{"line_origin_stage", "branch_receipt"}}),
       false, false},
      {"no line", json(), false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isUnavailable(c.line), c.v2);
    EXPECT_EQ(isUnavailable(c.line, false), c.legacy);
  }
}

TEST(ItemRowReceiptVariance, ReceivedAgainstTheLastStage) {
  struct Case {
    const char* name;
    json line;
    // An empty optional means there is nothing to compare, which differs from 0.0, an exact match.
    std::optional<double> v2;
    std::optional<double> legacy;
  };
  const json base = anOrderLine(10);
  // The variance is received minus final quantity: 6 received against 8 approved is -2. Empty text
  // in received_qty means not received, whereas in the stage deltas "" counts as 0. With only an
  // area manager quantity of 8 over a requested 10, receiving 9 is +1 in v2 but -1 in legacy. When
  // the flow finds no quantity to compare with, the result is empty and not the full received
  // amount.
  const Case cases[] = {
      {"not received", base, std::nullopt, std::nullopt},
      {"received null", with(base, {{"received_qty", nullptr}}), std::nullopt, std::nullopt},
      {"received empty text", with(base, {{"received_qty", ""}}), std::nullopt, std::nullopt},
      {"short against approved", with(base, {{"approved_qty", 8}, {"received_qty", 6}}), -2.0,
       -2.0},
      {"over against am", with(base, {{"area_manager_qty", 8}, {"received_qty", 9}}), 1.0, -1.0},
      {"match requested", with(base, {{"received_qty", 10}}), 0.0, 0.0},
      {"zero received is set", with(base, {{"approved_qty", 4}, {"received_qty", 0}}), -4.0, -4.0},
      {"received as text", with(base, {{"approved_qty", "4"}, {"received_qty", "4.5"}}), 0.5, 0.5},
      {"approved zero is a baseline", with(base, {{"approved_qty", 0}, {"received_qty", 3}}), 3.0,
       3.0},
      {"no baseline", json{{"received_qty", 3}}, std::nullopt, std::nullopt},
      {"am only baseline is v2 only", json{{"area_manager_qty", 2}, {"received_qty", 3}}, 1.0,
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Exact comparison works here because the values used, such as 4.5 - 4, have exact binary
    // forms.
    EXPECT_EQ(receiptVariance(c.line), c.v2);
    EXPECT_EQ(receiptVariance(c.line, false), c.legacy);
  }
}

TEST(ItemRowTransferDelta, AgainstTheFirstRequestedQuantity) {
  struct Case {
    const char* name;
    json line;
    // Passed beside the line because a transfer line holds just its current quantity; null means
    // no first request is known.
    json first;
    const char* expected;
  };
  // A null first quantity gives nothing, unlike an order line, where a missing requested quantity
  // counts as 0. A first quantity of 0 is a real baseline, so 3 against 0 is +3. A line added by
  // the area manager needs no baseline and reports 0.0.
  const Case cases[] = {
      {"increased", json{{"quantity", 12}}, 10, "increased 2.0 AM"},
      {"reduced", json{{"quantity", "4"}}, "10", "reduced -6.0 AM"},
      {"unchanged", json{{"quantity", 10}}, 10, "unchanged 0.0 AM"},
      {"no first requested", json{{"quantity", 10}}, nullptr, "nothing"},
      {"first requested 0", json{{"quantity", 3}}, 0, "increased 3.0 AM"},
      {"quantity missing counts as 0", json::object(), 5, "reduced -5.0 AM"},
      {"added by am", json{{"quantity", 4}, {"line_origin_stage", "area_manager"}}, nullptr,
       "added 0.0 AM"},
      {"no line", json(), 5, "nothing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(describe(transferStageDelta(c.line, c.first)), c.expected);
  }
}

TEST(ItemRowIdentityCell, PlainBranchLine) {
  json line = anOrderLine(40);
  // Merges the pack fields into the snapshot and keeps its other keys.
  line.update(json{{"is_packed", true}, {"pack_unit", "Box"}, {"pieces_per_pack", 40}});
  // Compares the whole object, so a key added to the cell or dropped from it fails here. Chips
  // that do not apply are present as null.
  EXPECT_EQ(itemIdentityCell(line),
            (json{
                {"name", "Cookie"},
                {"struck", false},
                {"origin_chip", nullptr},
                {"removed_pill", nullptr},
                {"unavailable_chip", nullptr},
                {"variance_chip", nullptr},
                {"code", "CK-0001"},
                {"name_ar", "كوكيز"},
                {"pack_rule", {{"text", "40 Pcs / Box"}, {"tooltip", "1 Box = 40 Pcs"}}},
                {"second_line", "CK-0001 · كوكيز · 40 Pcs / Box"},
            }));
  ItemIdentityOptions hidden;
  // Hiding the rule must also take it out of the joined second line, without leaving a separator
  // behind.
  hidden.showPackRule = false;
  json cell = itemIdentityCell(line, hidden);
  EXPECT_EQ(cell["pack_rule"], nullptr);
  EXPECT_EQ(cell["second_line"], "CK-0001 · كوكيز");
}

TEST(ItemRowIdentityCell, NameFallsBackToCodeThenDash) {
  EXPECT_EQ(itemIdentityCell(json{{"item_code", "ST-9"}})["name"], "ST-9");
  // Empty strings count as missing, so the name goes past both fields to the dash.
  EXPECT_EQ(itemIdentityCell(json{{"name_en", ""}, {"item_code", ""}})["name"], "—");
  // A null line still gives a complete cell and does not throw.
  json cell = itemIdentityCell(json());
  EXPECT_EQ(cell["name"], "—");
  EXPECT_EQ(cell["second_line"], "");
}

TEST(ItemRowIdentityCell, ChipsByOriginRemovalUnavailabilityAndVariance) {
  struct Case {
    const char* name;
    ItemIdentityOptions options;
    bool struck;
    json origin;
    json removed;
    json unavailable;
    json variance;
  };
  // Spares each row from setting the four fields one by one. An empty removed stage means not
  // removed, and {} means no variance.
  auto opts = [](std::string origin, std::string removed, bool unavailable,
                 std::optional<double> variance) {
    ItemIdentityOptions o;
    o.origin = std::move(origin);
    o.removedStage = std::move(removed);
    o.unavailable = unavailable;
    o.variance = variance;
    return o;
  };
  const json none = nullptr;
  // Removal strikes the name and suppresses the origin and unavailable chips, even when both are
  // set. The variance text drops the minus for a shortage but keeps the plus for a surplus: -5
  // gives "Short 5", 2.5 gives "Over +2.5". A variance of -0.001 would print as 0, so it gets no
  // chip, just like a true 0.
  const Case cases[] = {
      {"branch", opts("branch", "", false, {}), false, none, none, none, none},
      {"added by am", opts("area_manager", "", false, {}), false, "Added by AM", none, none, none},
      {"added by sm", opts("store_manager", "", false, {}), false, "Added by SM", none, none, none},
      {"added at receipt", opts("branch_receipt", "", false, {}), false, "Branch added", none, none,
       none},
      {"removed by am", opts("branch", "area_manager", false, {}), true, none,
       json{{"text", "Removed by AM"}, {"tone", "amber"}}, none, none},
      {"removed hides origin and unavailable", opts("store_manager", "store_manager", true, {}),
       true, none, json{{"text", "Removed by SM"}, {"tone", "amber"}}, none, none},
      {"unavailable", opts("branch", "", true, {}), false, none, none, "Unavailable", none},
      {"short", opts("branch", "", false, -5), false, none, none, none,
       json{{"kind", "short"}, {"text", "Short 5"}}},
      {"over", opts("branch", "", false, 2.5), false, none, none, none,
       json{{"kind", "over"}, {"text", "Over +2.5"}}},
      {"zero variance", opts("branch", "", false, 0), false, none, none, none, none},
      {"variance that prints as 0", opts("branch", "", false, -0.001), false, none, none, none,
       none},
  };
  // One line serves all rows. Its own line_origin_stage is "branch", so "Added by AM" can come
  // only from the options.
  const json line = anOrderLine(10);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json cell = itemIdentityCell(line, c.options);
    EXPECT_EQ(cell["struck"], c.struck);
    EXPECT_EQ(cell["origin_chip"], c.origin);
    EXPECT_EQ(cell["removed_pill"], c.removed);
    EXPECT_EQ(cell["unavailable_chip"], c.unavailable);
    EXPECT_EQ(cell["variance_chip"], c.variance);
  }
}

TEST(ItemRowIdentityCell, TransferLineTakesThePackRuleFromItsMasterItem) {
  const json line{{"item_code", "ST-0100"}, {"name_en", "Beans"}, {"unit", "Kg"}};
  ItemIdentityOptions options;
  // The transfer line has no pack fields, so the rule is built from this record: 25 Kg to a
  // Carton. The last check shows that without it there is no rule.
  options.packSource =
      json{{"is_packed", true}, {"pack_unit", "Carton"}, {"pieces_per_pack", 25}, {"unit", "Kg"}};
  json cell = itemIdentityCell(line, options);
  EXPECT_EQ(cell["pack_rule"]["text"], "25 Kg / Carton");
  EXPECT_EQ(cell["second_line"], "ST-0100 · 25 Kg / Carton");
  EXPECT_EQ(itemIdentityCell(line)["pack_rule"], nullptr);
}

TEST(ItemRowPackQtyDisplay, PacksFirstBaseBeneath) {
  const json packed{
      {"unit", "Kg"}, {"is_packed", true}, {"pack_unit", "Carton"}, {"pieces_per_pack", 25}};
  const json loose{{"unit", "Kg"}};
  struct Case {
    const char* name;
    json line;
    json value;
    const char* text;
    json baseLine;
    bool empty;
  };
  // The value is divided by the pieces per pack and shown to at most two decimals: 341 / 25 is
  // 13.64. The base line beneath appears for packed values above 0, not for 0 or -25, and not for
  // loose items. Null and empty text are empty and show a dash, while "abc" is a present value
  // that reads as 0.
  const Case cases[] = {
      {"packed", packed, 341, "13.64 Carton", "= 341 Kg", false},
      {"packed whole", packed, "50", "2 Carton", "= 50 Kg", false},
      {"packed zero", packed, 0, "0 Carton", nullptr, false},
      {"packed negative", packed, -25, "-1 Carton", nullptr, false},
      {"loose", loose, 2.456, "2.46", nullptr, false},
      {"loose text", loose, "7", "7", nullptr, false},
      {"null", packed, nullptr, "—", nullptr, true},
      {"missing", packed, json(), "—", nullptr, true},
      {"empty text", loose, "", "—", nullptr, true},
      {"non-number prints 0", loose, "abc", "0", nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json view = packQtyDisplay(c.line, c.value);
    EXPECT_EQ(view["text"], c.text);
    EXPECT_EQ(view["base_line"], c.baseLine);
    EXPECT_EQ(view["empty"], c.empty);
    EXPECT_EQ(view["tone"], "default");
  }
  // The fourth argument replaces the dash for an empty value.
  EXPECT_EQ(packQtyDisplay(packed, nullptr, "muted", "Pending")["text"], "Pending");
  EXPECT_EQ(packQtyDisplay(packed, 25, "received")["tone"], "received");
  // An unknown tone falls back to "default" instead of passing through to the view.
  EXPECT_EQ(packQtyDisplay(packed, 25, "loud")["tone"], "default");
}

}  // namespace
}  // namespace harvella
