// A stock adjustment's checks and the movement it posts.
#include "lib/stock/adjustment.h"

#include <gmock/gmock.h>

#include "base/errors.h"

namespace harvella::stock {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;

// Feeds posted form values, with the branch and item records they refer to, to planAdjustment and
// checks what comes back or is thrown. An accepted post yields a plan holding the adjustment row,
// the audit text and a movement() that builds the ledger entry once the adjustment's id and number
// are given. A refused post ends in a UserError whose text is matched by a fragment.
const json kBranch = {{"id", "b1"}, {"name", "Mall 1"}};
const json kItem = {{"id", "i1"}, {"item_code", "BEAN"}, {"name_en", "Beans"}, {"unit", "Kg"}};

// Quantity stays text here, as it is posted, so the parsing inside planAdjustment is under test
// too.
PostedAdjustment anAdjustment(std::string type, std::string qty, std::string reason = "Count") {
  return {.branch_id = "b1",
          .item_id = "i1",
          .adjustment_type = std::move(type),
          .quantity = std::move(qty),
          .reason = std::move(reason)};
}

TEST(AdjustmentTest, ADecreaseRemovesWithTheReasonAsNotes) {
  const auto plan =
      planAdjustment(anAdjustment("Decrease", "3", " Broken bag "), kBranch, kItem, "admin@x.sa");
  EXPECT_EQ(plan.adjustment["quantity"], 3);
  EXPECT_EQ(plan.adjustment["reason"], "Broken bag");
  EXPECT_EQ(plan.adjustment["unit"], "Kg");
  EXPECT_EQ(plan.auditValue, "Decrease 3 of Beans");
  const StockMovement m = plan.movement("a1", "ADJ-20260426-001");
  EXPECT_EQ(m.movement_type, "Adjustment Decrease");
  EXPECT_EQ(m.direction, Direction::Out);
  EXPECT_EQ(m.quantity, 3);
  EXPECT_EQ(m.notes, "Broken bag");
  EXPECT_EQ(m.reference_type, "Adjustment");
  EXPECT_EQ(m.reference_number, "ADJ-20260426-001");
  EXPECT_NO_THROW(checkMovement(m));
  const StockMovement up =
      planAdjustment(anAdjustment("Increase", "0"), kBranch, kItem, "a@x.sa").movement("a2", "R");
  EXPECT_EQ(up.movement_type, "Adjustment Increase");
  EXPECT_EQ(up.direction, Direction::In);
  EXPECT_EQ(up.quantity, 0);  // a quantity of 0 is accepted
}

TEST(AdjustmentTest, RefusalsWriteNothing) {
  struct Case {
    PostedAdjustment posted;
    json branch, item;
    const char* message;
  };
  // Only an explicit false makes the item inactive: kItem has no active field and is accepted
  // above.
  const json inactive = {{"id", "i1"}, {"active", false}};
  // Each row breaks one rule and keeps the rest valid, so the message shows which check fired. A
  // reason of blanks counts as empty, a null branch counts as not active, and 1e10 parses as a
  // number but is over the limit.
  const std::vector<Case> cases = {
      {anAdjustment("Increase", "5", "  "), kBranch, kItem, "Fill all fields"},
      {anAdjustment("Increase", ""), kBranch, kItem, "Fill all fields"},
      {{.branch_id = "",
        .item_id = "i1",
        .adjustment_type = "Increase",
        .quantity = "1",
        .reason = "x"},
       kBranch,
       kItem,
       "Fill all fields"},
      {anAdjustment("Decrease", "-5"), kBranch, kItem, "cannot be negative"},
      {anAdjustment("Decrease", "inf"), kBranch, kItem, "as a number"},
      {anAdjustment("Decrease", "1e10"), kBranch, kItem, "too large"},
      {anAdjustment("Steal", "1"), kBranch, kItem, "Increase or Decrease"},
      {anAdjustment("Increase", "1"), nullptr, kItem, "branch is not active"},
      {anAdjustment("Increase", "1"), kBranch, inactive, "item is not active"},
  };
  // An accepted case is recorded without stopping the loop, so one run reports each wrong row.
  for (const auto& c : cases) {
    try {
      planAdjustment(c.posted, c.branch, c.item, "a@x.sa");
      ADD_FAILURE() << "accepted, expected: " << c.message;
    } catch (const UserError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message));
    }
  }
}

}  // namespace
}  // namespace harvella::stock
