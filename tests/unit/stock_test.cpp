// The pure rules of stock movements, of the ledger check and of the Current
// Stock page's rows.
#include <gtest/gtest.h>

#include <set>

#include "base/clock.h"
#include "pages/stock/stock_view.h"
#include "services/stock_posting.h"
#include "services/stock_verify.h"

namespace harvella {
namespace {

using nlohmann::json;
using stock::Direction;
using stock::StockMovement;

// Builds a movement with every required field filled, so a test can spoil one field and know that
// this field caused the refusal.
StockMovement aMovement(const std::string& type, Direction d, double qty) {
  StockMovement m;
  m.branch_id = "b1";
  m.branch_name = "Olaya";
  m.item_id = "i1";
  m.movement_type = type;
  m.direction = d;
  m.quantity = qty;
  m.reference_type = "Order";
  m.reference_id = "o1";
  m.reference_number = "STO-REQ-20260426-003";
  m.user_email = "nora@harvella.sa";
  return m;
}

TEST(StockMovementRules, TheDirectionAloneDecidesTheSign) {
  struct Case {
    double quantity;
    Direction direction;
    double delta;
  };
  const Case cases[] = {{5, Direction::In, 5},       {-5, Direction::In, 5},
                        {5, Direction::Out, -5},     {-5, Direction::Out, -5},
                        {2.5, Direction::Out, -2.5}, {0, Direction::In, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.quantity);
    // The sign of the quantity is dropped before the direction is applied: -5 going in adds 5, and
    // -5 going out takes 5 away.
    EXPECT_EQ(stock::movementDelta(c.quantity, c.direction), c.delta);
  }
}

TEST(StockMovementRules, EachTypeMovesOneWayAndBrokenMovementsAreRefused) {
  // Walks the table itself, so a type added later is covered without a change here: its own
  // direction must pass and the opposite one must throw.
  for (const auto& t : stock::MOVEMENT_TYPES) {
    SCOPED_TRACE(std::string(t.type));
    EXPECT_NO_THROW(stock::checkMovement(aMovement(std::string(t.type), t.direction, 1)));
    const Direction other = t.direction == Direction::In ? Direction::Out : Direction::In;
    EXPECT_THROW(stock::checkMovement(aMovement(std::string(t.type), other, 1)),
                 std::invalid_argument);
  }
  // Spelled out because the loop above reads the direction from the table and would not notice a
  // type entered the wrong way round.
  EXPECT_EQ(stock::movementType("Order Receipt")->direction, Direction::In);
  EXPECT_EQ(stock::movementType("Sales")->direction, Direction::Out);

  struct Case {
    const char* name;
    // Takes the movement by reference and spoils one thing in it.
    std::function<void(StockMovement&)> breakIt;
  };
  const Case cases[] = {
      {"unknown type", [](StockMovement& m) { m.movement_type = "Opening Balance"; }},
      {"type in other case", [](StockMovement& m) { m.movement_type = "order receipt"; }},
      {"no branch", [](StockMovement& m) { m.branch_id.clear(); }},
      {"no item", [](StockMovement& m) { m.item_id.clear(); }},
      {"not a number", [](StockMovement& m) { m.quantity = std::nan(""); }},
      {"infinite", [](StockMovement& m) { m.quantity = INFINITY; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case, so the damage of one does not carry over to the next.
    StockMovement m = aMovement("Order Receipt", Direction::In, 3);
    c.breakIt(m);
    EXPECT_THROW(stock::checkMovement(m), std::invalid_argument);
  }
}

TEST(StockMovementRules, TheLedgerRowCarriesTheMasterItemsUnitAndTheDirectionsColumns) {
  // The item as stored now: pieces, whatever a line once said ("Box 25 Kg").
  const json item = {{"item_code", "CK-0200"},
                     {"name_en", "Cookie"},
                     {"name_ar", "كوكيز"},
                     {"unit", "Pcs"},
                     {"source_type", "Central Kitchen"},
                     {"category", "Bakery"}};
  // The quantity is negative on purpose: the row below must show 40 in the column for stock coming
  // in, not -40.
  StockMovement in = aMovement("Order Receipt", Direction::In, -40);
  in.notes = "Store Order receipt";
  // The balance after the movement is passed in by the caller and written as given; 140 is not
  // worked out from the quantity.
  const json row = stock::ledgerEntry(in, item, "Olaya", 140, "2026-04-26T12:00:00.000Z");
  EXPECT_EQ(row["unit"], "Pcs");
  EXPECT_EQ(row["item_code"], "CK-0200");
  EXPECT_EQ(row["quantity_in"], 40);
  EXPECT_EQ(row["quantity_out"], 0);
  // A whole balance is stored as a JSON integer, 140 and not 140.0. The next row shows that
  // fractions and negative balances are kept as they are.
  EXPECT_TRUE(row["balance_after"].is_number_integer());
  EXPECT_EQ(row["balance_after"], 140);
  EXPECT_EQ(row["notes"], "Store Order receipt");
  EXPECT_EQ(row["created_by_email"], "nora@harvella.sa");
  EXPECT_FALSE(row.contains("name_ar")) << "the ledger keeps the English name only";

  const json out = stock::ledgerEntry(aMovement("Sales", Direction::Out, 2.5), item, "Olaya", -0.5,
                                      "2026-04-26T12:00:00.000Z");
  EXPECT_EQ(out["quantity_in"], 0);
  EXPECT_EQ(out["quantity_out"], 2.5);
  EXPECT_EQ(out["balance_after"], -0.5);
  // Empty notes leave the field out altogether instead of storing an empty string.
  EXPECT_FALSE(out.contains("notes"));
}

TEST(StockMovementRules, BalanceRowsAreLockedOncePerKeyInOneOrder) {
  auto m = [](const char* b, const char* i) {
    StockMovement x = aMovement("Transfer In", Direction::In, 1);
    x.branch_id = b;
    x.item_id = i;
    return x;
  };
  // Five movements name three distinct keys. They come back sorted by branch and then by item, so
  // two postings that touch the same balances take their locks in the same order and do not end up
  // waiting for each other.
  const auto keys = stock::lockOrder(
      {m("b2", "milk"), m("b1", "tea"), m("b1", "milk"), m("b2", "milk"), m("b1", "tea")});
  const std::vector<stock::StockKey> expected = {{"b1", "milk"}, {"b1", "tea"}, {"b2", "milk"}};
  EXPECT_EQ(keys, expected);
}

TEST(TimeOrderedId, IsAVersion7UuidWhoseTextSortsByTime) {
  // The lowest and highest random parts: if the order holds even when the earlier id has all ones
  // and the later one all zeros, the random part cannot upset it.
  const unsigned char zero[8] = {0}, ones[8] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  const std::string id = stock::timeOrderedId(0x0123456789ab, 0x0cde, ones);
  // Read from the left: the 48-bit time 0123456789ab, the version digit 7, the 12-bit sequence
  // cde, then the random bytes. The top two bits of the first random byte are replaced by the
  // variant bits 10, which turns ff into bf.
  EXPECT_EQ(id, "01234567-89ab-7cde-bfff-ffffffffffff");
  // Time, then the sequence within a millisecond, outrank the random part.
  EXPECT_LT(stock::timeOrderedId(1000, 5, ones), stock::timeOrderedId(1000, 6, zero));
  // 4095 is the largest value 12 bits can hold, so this is the step from the last id of one
  // millisecond to the first of the next.
  EXPECT_LT(stock::timeOrderedId(1000, 4095, ones), stock::timeOrderedId(1001, 0, zero));

  // With the clock standing still, ids keep rising (the sequence carries on).
  ScopedClock still(parseUtc("2026-04-26T09:00:00Z"));
  std::string prev = stock::newTimeOrderedId();
  std::set<std::string> seen{prev};
  // 10000 ids are more than the 4096 sequence values of one millisecond, so the loop also passes
  // the point where the sequence runs out while the clock stands still, and the order must hold
  // there too.
  for (int i = 0; i < 10000; ++i) {
    const std::string next = stock::newTimeOrderedId();
    ASSERT_LT(prev, next);
    // Two groups of 8 and 4 digits with their dashes fill positions 0 to 13, so position 14 is the
    // version digit.
    ASSERT_EQ(next[14], '7');
    prev = next;
    seen.insert(next);
  }
  // The first id, made before the loop, plus the 10000 made in it.
  EXPECT_EQ(seen.size(), 10001u);
}

// --- the ledger check ---------------------------------------------------------------

stock::BalanceCheck aBalance(double current, int64_t movements, double in, double out,
                             std::optional<double> last) {
  // The figures are taken as given and may contradict each other, which is what the cases need. An
  // empty last means that no balance_after is known.
  stock::BalanceCheck c;
  c.branch_id = "b1";
  c.item_id = "i1";
  c.hasBalanceRow = true;
  c.currentStock = current;
  c.movements = movements;
  c.totalIn = in;
  c.totalOut = out;
  c.lastBalanceAfter = last;
  return c;
}

TEST(StockVerify, NamesWhatDiffersAndToleratesOnlyRounding) {
  struct Case {
    const char* name;
    stock::BalanceCheck check;
    const char* problem;  // nullptr: none
  };
  // Only the missing balance row may be reported here; the current stock of 0 must not be compared
  // with the 6 from the ledger as well.
  stock::BalanceCheck noRow = aBalance(0, 3, 10, 4, 6);
  noRow.hasBalanceRow = false;
  // A balance is held against two figures, the last balance_after and total in minus total out. 9
  // differs from both, so both findings appear, joined by a semicolon. The tolerance absorbs 0.1 +
  // 0.2 against 0.3 but not a thousandth. Range comes first: infinity minus infinity is NaN, and a
  // plain comparison of differences would let it pass.
  const Case cases[] = {
      {"in step", aBalance(6, 3, 10, 4, 6), nullptr},
      {"negative in step", aBalance(-2, 2, 1, 3, -2), nullptr},
      {"tenths summed in floating point", aBalance(0.3, 2, 0.1 + 0.2, 0, 0.3), nullptr},
      {"zero balance without movements", aBalance(0, 0, 0, 0, std::nullopt), nullptr},
      {"balance moved without a ledger row", aBalance(9, 3, 10, 4, 6),
       "balance 9 but the last balance_after is 6; balance 9 but its 3 movements add up to 6"},
      {"a ledger row lost", aBalance(6, 2, 10, 0, 6), "balance 6 but its 2 movements add up to 10"},
      {"last balance_after wrong", aBalance(6, 3, 10, 4, 7),
       "balance 6 but the last balance_after is 7"},
      {"off by a thousandth", aBalance(6.001, 3, 10, 4, 6.001),
       "balance 6.001 but its 3 movements add up to 6"},
      {"last row without a balance", aBalance(6, 3, 10, 4, std::nullopt),
       "the last ledger row has no balance_after"},
      {"balance without movements", aBalance(5, 0, 0, 0, std::nullopt),
       "balance 5 without any ledger rows"},
      {"movements without a balance row", noRow, "no balance row; its 3 movements add up to 6"},
      {"a balance beyond the sane range", aBalance(1.7e308, 2, 1.7e308, 0, 1.7e308),
       "balance 1.7e+308 is out of range; the last balance_after 1.7e+308 is out of range; the "
       "ledger's total in 1.7e+308 is out of range"},
      {"an infinite ledger", aBalance(5, 2, HUGE_VAL, HUGE_VAL, 5),
       "the ledger's total in inf is out of range; the ledger's total out inf is out of range"},
      {"just inside the range", aBalance(1e12, 1, 1e12, 0, 1e12), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto problem = stock::balanceProblem(c.check);
    // The fallback text makes a case that wrongly finds nothing fail with a readable message
    // instead of reading an empty optional.
    if (c.problem)
      EXPECT_EQ(problem.value_or("(none)"), c.problem);
    else
      EXPECT_FALSE(problem) << *problem;
  }
}

TEST(StockVerify, TheReportEndsWithItsVerdictAndTheExitStatus) {
  stock::VerifyReport clean{.balances = 2, .movements = 7, .differences = {}};
  std::ostringstream out;
  // The return value is the exit status: 0 when nothing differs, 1 otherwise. The text is compared
  // whole, line ends included.
  EXPECT_EQ(stock::printVerifyReport(clean, out), 0);
  EXPECT_EQ(out.str(),
            "2 balances, 7 ledger rows: every balance equals its last balance_after and the sum of "
            "its movements\n");

  stock::BalanceCheck c = aBalance(9, 3, 10, 4, 6);
  c.branch_name = "Olaya";
  c.item_code = "ST-0100";
  // Each difference pairs the checked balance with its finding. The names are filled in above
  // because the line prints them beside the ids.
  stock::VerifyReport bad{.balances = 2, .movements = 7, .differences = {{c, "it differs"}}};
  std::ostringstream out2;
  EXPECT_EQ(stock::printVerifyReport(bad, out2), 1);
  EXPECT_EQ(out2.str(),
            "DIFFERENCE branch Olaya (b1), item ST-0100 (i1): it differs\n"
            "2 balances, 7 ledger rows: 1 differ\n");
}

// --- the Current Stock page -----------------------------------------------------------

json aStockRow(const json& fields = json::object()) {
  json row = {{"branch_id", "b1"},
              {"item_id", "i1"},
              {"item_code", "CK-0200"},
              {"name_en", "Cookie"},
              {"name_ar", "كوكيز"},
              {"unit", "Pcs"},
              {"source_type", "Central Kitchen"},
              {"category", "Bakery"},
              {"current_stock", 100},
              {"last_movement_date", "2026-04-26T12:48:00.000Z"}};
  // The given fields replace the defaults, so a case states only what it changes.
  row.update(fields);
  return row;
}

// The master item behind the stock row, matched by its id i1: one Box holds 40 Pcs.
const json kBox = {{"id", "i1"},
                   {"unit", "Pcs"},
                   {"is_packed", true},
                   {"pack_unit", "Box"},
                   {"pieces_per_pack", 40}};

TEST(StockPageRows, PackedItemsShowPacksWithTheBaseQuantityBeneath) {
  // The item is looked up by id in the map from itemsById, so packs come from the master item and
  // the quantity from the stock row: 100 / 40 = 2.5 Box.
  const json view = web::stockRowView(aStockRow(), itemsById(json::array({kBox})), "b1");
  EXPECT_EQ(view["on_hand"], "2.5 Box");
  EXPECT_EQ(view["on_hand_base"], "= 100 Pcs");
  EXPECT_EQ(view["unit"], "Box");
  EXPECT_EQ(view["unit_base"], "of 40 Pcs");
  EXPECT_EQ(view["short"], false);
  // The stored time is UTC and the page shows it three hours later, so 12:48 becomes 03:48 pm.
  EXPECT_EQ(view["last_movement"], "26 Apr 2026, 03:48 pm");
  EXPECT_EQ(view["ledger_href"], "/reports?report=item_ledger&itemId=i1&branchId=b1");
}

TEST(StockPageRows, PacksFollowTheMasterItemAsItIsNow) {
  struct Case {
    const char* name;
    json items;
    json row;
    const char* onHand;
    const char* unit;
    bool shortOfStock;
  };
  // A copy, so the shared kBox stays packed for the case that needs it.
  json unpacked = kBox;
  unpacked["is_packed"] = false;
  // Without a packed item the quantity is shown in the row's own unit, rounded to two decimals:
  // 12.346 gives 12.35. Packs may be negative, as -20 / 40 = -0.5. Stock counts as short at zero
  // or below, and a null balance is read as zero.
  const Case cases[] = {
      {"item no longer packed", json::array({unpacked}), aStockRow({{"current_stock", 100}}), "100",
       "Pcs", false},
      {"item not found", json::array(), aStockRow({{"current_stock", 12.346}}), "12.35", "Pcs",
       false},
      {"zero is short", json::array(), aStockRow({{"current_stock", 0}}), "0", "Pcs", true},
      {"negative packs", json::array({kBox}), aStockRow({{"current_stock", -20}}), "-0.5 Box",
       "Box", true},
      {"empty balance counts as 0", json::array(), aStockRow({{"current_stock", nullptr}}), "0",
       "Pcs", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const json view = web::stockRowView(c.row, itemsById(c.items), "b1");
    EXPECT_EQ(view["on_hand"], c.onHand);
    EXPECT_EQ(view["unit"], c.unit);
    EXPECT_EQ(view["short"], c.shortOfStock);
  }
  // An empty string and a null both show as a dash. With no items given there is no pack size, so
  // the line with the base quantity is left out.
  const json bare = web::stockRowView(
      aStockRow({{"category", ""}, {"source_type", nullptr}, {"last_movement_date", ""}}), {},
      "b1");
  EXPECT_EQ(bare["category"], "—");
  EXPECT_EQ(bare["source"], "—");
  EXPECT_EQ(bare["last_movement"], "—");
  EXPECT_FALSE(bare.contains("on_hand_base"));
}

TEST(StockPageBranches, TheSelectorShowsForUnscopedUsersAndSeveralBranches) {
  const json olaya = {{"id", "b1"}, {"name", "Olaya"}, {"code", "OLY"}};
  const json malqa = {{"id", "b2"}, {"name", "Malqa"}, {"code", "MLQ"}};
  const json closed = {{"id", "b3"}, {"name", "Closed"}, {"active", false}};
  // The admin has no assigned branches and is offered every active one; the other users see only
  // the branches assigned to them.
  const json admin = {{"app_role", "admin"}};
  const json staffOne = {{"app_role", "branch_staff"}, {"assigned_branch_ids", {"b2"}}};
  const json managerTwo = {{"app_role", "area_manager"}, {"assigned_branch_ids", {"b1", "b2"}}};
  struct Case {
    const char* name;
    json user;
    std::vector<json> branches;
    std::string wanted;
    std::string shown;
    bool selector;
  };
  // A wanted branch counts only if it is among those offered; otherwise the first one offered is
  // shown, so staff of b2 asking for b1 still get b2. The selector appears for an admin even with
  // a single branch, and for others only when there are several. A user with no assignment gets no
  // branch at all.
  const Case cases[] = {
      {"admin: the first branch by default", admin, {olaya, malqa, closed}, "", "b1", true},
      {"admin with one branch still picks", admin, {olaya}, "", "b1", true},
      {"admin asks for another", admin, {olaya, malqa}, "b2", "b2", true},
      {"an inactive branch is not offered", admin, {olaya, closed}, "b3", "b1", true},
      {"staff of one branch", staffOne, {olaya, malqa}, "", "b2", false},
      {"staff asking for a branch of others", staffOne, {olaya, malqa}, "b1", "b2", false},
      {"manager of two", managerTwo, {olaya, malqa}, "b2", "b2", true},
      {"scoped to nothing", json{{"app_role", "branch_staff"}}, {olaya}, "b1", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    web::StockPageData data;
    // The list is narrowed to the user's branches before the wanted one is looked up in it, so an
    // id typed into the address cannot reach beyond them.
    data.selectable = web::selectableBranches(c.user, c.branches);
    data.branchId = web::chosenBranch(data.selectable, c.wanted);
    EXPECT_EQ(data.branchId, c.shown);
    const json view = web::stockListView(data, {.branch = c.wanted}, c.user);
    EXPECT_EQ(view["show_branches"], c.selector);
    // No stock rows are put into data, so every case, even the one without a branch, must show the
    // empty state.
    EXPECT_EQ(view["has_rows"], false);
    EXPECT_EQ(view["empty"]["title"], "No stock records");
  }
}

}  // namespace
}  // namespace harvella
