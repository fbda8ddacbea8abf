/*
 * Exercises the order gate, which decides whether a branch may place an order at a given Riyadh
 * time and what banner text results, and the access helpers that decide who may order and for
 * which branches. Small JSON builders supply a valid branch, exception request and order, and a
 * test overrides just the keys it cares about. Those records go into evaluateOrderGate together
 * with a fixed time, so no result depends on the real clock. The table-driven tests wrap each row
 * in SCOPED_TRACE, so a failure names its row.
 */
#include "lib/orders/order_gate.h"

#include <gtest/gtest.h>

namespace harvella {
namespace {

using nlohmann::json;

// 2026-04-26 is a Sunday; Riyadh is UTC+3.
TimePoint riyadh(const std::string& local) { return parseUtc(local + "+03:00"); }

// Callers pass just the keys that differ. update() replaces values at the top level, so an
// overriding list takes the place of the default one instead of being merged: {3} leaves day 3
// alone, not 0, 2 and 3.
json aBranch(json changes = json::object()) {
  json b = {{"id", "b1"},
            {"name", "Olaya"},
            {"code", "OLY"},
            {"allowed_store_order_days", {0, 2}},
            {"area_manager_emails", {"am@example.com"}}};
  b.update(changes);
  return b;
}

// The defaults form a usable exception: approved, for branch b1, for store orders, with no "used"
// key. Each negative case changes one of these, so the refusal can be traced to that single key.
// The id is built from the date, which keeps exceptions for different dates distinct.
json anException(const std::string& forDate, json changes = json::object()) {
  json e = {{"id", "e-" + forDate},          {"branch_id", "b1"},
            {"order_type", "Store Order"},   {"status", "Approved"},
            {"requested_for_date", forDate}, {"created_at", "2026-04-20T08:00:00.000Z"}};
  e.update(changes);
  return e;
}

// The requested date is fixed to Sunday 2026-04-26, so a test that wants this to be the day's
// order has to ask on that date. The reference number is repeated in the expected "already
// ordered" messages; change both together.
json anOrder(const std::string& status, const std::string& type = "Store Order") {
  return {{"id", "o1"},
          {"order_type", type},
          {"requested_date", "2026-04-26"},
          {"status", status},
          {"reference_number", "STO-REQ-20260426-001"}};
}

constexpr const char* kWindow = "Orders can only be placed between 11:00 and 13:00 Saudi time.";
// The weekday names come from the branch's day numbers: 0 is Sunday and 2 is Tuesday, matching the
// default in aBranch.
constexpr const char* kDay =
    "Store ordering is not allowed today for this branch. Allowed: Sunday, Tuesday";
// Delivery is the day after the order: Sunday 26 April gives 27 April, even when ordering late in
// the evening.
constexpr const char* kReady = "Olaya · Delivery: 27 Apr 2026";
constexpr const char* kReadyMonday = "Olaya · Delivery: 28 Apr 2026";

TEST(OrderGate, StoreOrdersKeepToTheDaysAndTheWindowUnlessAnExceptionOpensThem) {
  struct Case {
    const char* name;
    const char* at;  // Riyadh time
    // Despite the field's name, rows also put rejected, used and other-branch requests here,
    // because the gate itself has to filter them out.
    std::vector<json> approved;
    bool open;
    // True when the exception is what opened the gate. A matching exception inside the normal
    // window leaves this false, so it is not spent needlessly.
    bool usesException;
    std::string message;
    bool offerException;
  };
  // The window includes 11:00:00 and excludes 13:00:00, hence the rows at 12:59:59 and 13:00:00.
  // An exception must be for today or tomorrow, and it lifts both limits: on Monday 27 April at
  // 20:00 the day and the hour are both wrong, yet one for the 28th opens the gate.
  const std::vector<Case> cases = {
      {"allowed day, window opens at 11:00", "2026-04-26T11:00:00", {}, true, false, kReady, false},
      {"last second of the window", "2026-04-26T12:59:59", {}, true, false, kReady, false},
      {"13:00 is closed", "2026-04-26T13:00:00", {}, false, false, kWindow, true},
      {"before 11:00", "2026-04-26T10:59:59", {}, false, false, kWindow, true},
      {"Monday is not an ordering day", "2026-04-27T11:30:00", {}, false, false, kDay, true},
      {"an exception for tomorrow opens Monday",
       "2026-04-27T20:00:00",
       {anException("2026-04-28")},
       true,
       true,
       std::string(kReadyMonday) + " · Approved exception",
       false},
      {"an exception for today opens the evening",
       "2026-04-26T21:00:00",
       {anException("2026-04-26")},
       true,
       true,
       std::string(kReady) + " · Approved exception",
       false},
      {"inside the window the exception is not needed (and stays)",
       "2026-04-26T11:30:00",
       {anException("2026-04-27")},
       true,
       false,
       kReady,
       false},
      {"a used exception opens nothing",
       "2026-04-27T11:30:00",
       {anException("2026-04-28", {{"used", true}})},
       false,
       false,
       kDay,
       true},
      {"an exception three days ahead opens nothing",
       "2026-04-27T11:30:00",
       {anException("2026-04-30")},
       false,
       false,
       kDay,
       true},
      {"a rejected request opens nothing",
       "2026-04-27T11:30:00",
       {anException("2026-04-28", {{"status", "Rejected"}})},
       false,
       false,
       kDay,
       true},
      {"another branch's exception opens nothing",
       "2026-04-27T11:30:00",
       {anException("2026-04-28", {{"branch_id", "b2"}})},
       false,
       false,
       kDay,
       true},
      {"a kitchen exception does not open store orders",
       "2026-04-27T11:30:00",
       {anException("2026-04-28", {{"order_type", "Central Kitchen Order"}})},
       false,
       false,
       kDay,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // No earlier orders are passed, so the one-per-day rule cannot hide the schedule result being
    // tested.
    const OrderGate g = evaluateOrderGate({.kind = STORE_ORDER_KIND,
                                           .branch = aBranch(),
                                           .ordered = {},
                                           .approved = c.approved,
                                           .now = riyadh(c.at)});
    EXPECT_EQ(g.open, c.open);
    EXPECT_EQ(g.usesException, c.usesException);
    EXPECT_EQ(g.title, c.open ? "Ready to order" : "Ordering blocked");
    EXPECT_EQ(g.message, c.message);
    EXPECT_EQ(g.offerException, c.offerException);
  }
}

// Several blocks apply at once in some rows, which pins their priority: missing area manager, then
// an order already placed, then the day, which also outranks the window. The first row has blank
// manager addresses, an existing order and a time past 13:00, and still reports the manager.
TEST(OrderGate, TheFirstReasonThatAppliesIsShown) {
  const TimePoint monday = riyadh("2026-04-27T20:00:00");
  struct Case {
    const char* name;
    // A reference, so the row holds no copy and the kind object must outlive the table.
    const OrderKind& kind;
    json branch;
    std::vector<json> ordered;
    std::string reason;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"no area manager comes before everything",
       STORE_ORDER_KIND,
       aBranch({{"area_manager_emails", {" ", ""}}}),
       {anOrder("Rejected by Area Manager")},
       "no_area_manager",
       "Olaya has no Area Manager assigned. Ask the admin to assign one before placing orders."},
      {"kitchen orders need an area manager too",
       CK_ORDER_KIND,
       aBranch({{"area_manager_emails", nullptr}}),
       {},
       "no_area_manager",
       "Olaya has no Area Manager assigned. Ask the admin to assign one before placing orders."},
      {"a rejected order still counts as the day's order",
       STORE_ORDER_KIND,
       aBranch(),
       {anOrder("Rejected by Store Manager")},
       "already_ordered",
       "This branch already has a store order submitted today (STO-REQ-20260426-001). Only one "
       "per day is allowed."},
      {"kitchen: one a day as well",
       CK_ORDER_KIND,
       aBranch(),
       {anOrder("Pending Area Manager Review", "Central Kitchen Order")},
       "already_ordered",
       "This branch already has a central kitchen order submitted today "
       "(STO-REQ-20260426-001). Only one per day is allowed."},
      {"no ordering days at all",
       STORE_ORDER_KIND,
       aBranch({{"allowed_store_order_days", json::array()}}),
       {},
       "day",
       "Store ordering is not allowed today for this branch. Allowed: (none)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The orders above were placed on Sunday; ask on Sunday for those cases.
    const TimePoint at = c.ordered.empty() ? monday : riyadh("2026-04-26T20:00:00");
    // With no exceptions supplied, nothing can lift a block and change the reason.
    const OrderGate g = evaluateOrderGate(
        {.kind = c.kind, .branch = c.branch, .ordered = c.ordered, .approved = {}, .now = at});
    EXPECT_FALSE(g.open);
    EXPECT_EQ(g.reason, c.reason);
    EXPECT_EQ(g.message, c.message);
    // The exception button is for a store order that may not be placed and was not placed.
    EXPECT_EQ(g.offerException, c.kind.keepsSchedule && c.ordered.empty());
  }
}

// Each input here would matter to a store order: day 3 is the sole ordering day but it is Sunday,
// 23:30 is past the window, a store order exists for the day, and an exception for tomorrow is
// available. The kitchen order opens regardless and reports no exception, so the existing order
// must be matched by type.
TEST(OrderGate, KitchenOrdersIgnoreTheScheduleAndTheExceptions) {
  const OrderGate g = evaluateOrderGate({.kind = CK_ORDER_KIND,
                                         .branch = aBranch({{"allowed_store_order_days", {3}}}),
                                         .ordered = {anOrder("Closed")},  // a store order
                                         .approved = {anException("2026-04-27")},
                                         .now = riyadh("2026-04-26T23:30:00")});
  EXPECT_TRUE(g.open);
  EXPECT_FALSE(g.exception);
  EXPECT_FALSE(g.usesException);
  EXPECT_EQ(g.message, kReady);
}

// Both exceptions are valid on Monday the 27th. Tomorrow's is listed first and was created
// earlier, so picking by list position or by age would return the wrong one; the requested date
// has to decide.
TEST(OrderGate, TodaysExceptionIsUsedBeforeTomorrows) {
  const OrderGate g = evaluateOrderGate(
      {.kind = STORE_ORDER_KIND,
       .branch = aBranch(),
       .ordered = {},
       .approved = {anException("2026-04-28", {{"created_at", "2026-04-01T00:00:00Z"}}),
                    anException("2026-04-27", {{"created_at", "2026-04-25T00:00:00Z"}})},
       .now = riyadh("2026-04-27T09:00:00")});
  // ASSERT rather than EXPECT, because the next line dereferences the exception and must not run
  // when there is none.
  ASSERT_TRUE(g.exception);
  EXPECT_EQ((*g.exception)["requested_for_date"], "2026-04-27");
  EXPECT_EQ(g.today, "2026-04-27");
  EXPECT_EQ(g.tomorrow, "2026-04-28");
}

// Sunday 11:30 would be open for the default branch, so the closed result comes from the null
// branch alone. The title stays empty instead of reading "Ordering blocked".
TEST(OrderGate, NoBranchNoBanner) {
  const OrderGate g = evaluateOrderGate({.kind = STORE_ORDER_KIND,
                                         .branch = nullptr,
                                         .ordered = {},
                                         .approved = {},
                                         .now = riyadh("2026-04-26T11:30:00")});
  EXPECT_FALSE(g.branchChosen);
  EXPECT_FALSE(g.open);
  EXPECT_EQ(g.title, "");
}

TEST(OrderAccess, AdministratorsAndRolesWhoseNavigationHoldsTheOrders) {
  struct Case {
    const char* role;
    bool store;
    bool kitchen;
  };
  const Case cases[] = {{"admin", true, true},        {"branch_staff", true, true},
                        {"area_manager", true, true}, {"store_manager", true, true},
                        {"ck_manager", false, true},  {"driver", false, false},
                        {"quality", false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.role);
    const json user = {{"email", "u@example.com"}, {"app_role", c.role}};
    EXPECT_EQ(canPlaceOrder(user, STORE_ORDER_KIND), c.store);
    EXPECT_EQ(canPlaceOrder(user, CK_ORDER_KIND), c.kitchen);
  }
  // A null user is refused rather than causing an error.
  EXPECT_FALSE(canPlaceOrder(nullptr, STORE_ORDER_KIND));
  EXPECT_EQ(orderAccessDeniedText(CK_ORDER_KIND),
            "Your role does not allow placing Central Kitchen orders.");
}

// A missing "active" key counts as active; an explicit false removes the branch, even for an
// administrator. The input starts with olaya, so the expected order shows that the result is
// sorted.
TEST(OrderAccess, BranchesOfferedAreActiveVisibleAndByName) {
  const std::vector<json> branches = {
      {{"id", "b1"}, {"name", "olaya"}},
      {{"id", "b2"}, {"name", "Malqa"}, {"active", false}},
      {{"id", "b3"}, {"name", "Airport"}, {"active", true}},
      {{"id", "b4"}, {"name", "Nakheel"}},
  };
  auto names = [](const std::vector<json>& list) {
    std::vector<std::string> out;
    for (const auto& b : list) out.push_back(b["name"]);
    return out;
  };
  const json admin = {{"app_role", "admin"}};
  EXPECT_EQ(names(orderableBranches(admin, branches)),
            (std::vector<std::string>{"Airport", "Nakheel", "olaya"}));
  // Staff see the overlap of assigned and active branches: b1 and b2 are assigned, b2 is inactive,
  // so olaya remains.
  const json staff = {{"app_role", "branch_staff"}, {"assigned_branch_ids", {"b1", "b2"}}};
  EXPECT_EQ(names(orderableBranches(staff, branches)), (std::vector<std::string>{"olaya"}));
  // Having no assignment list yields no branches, not all of them.
  const json unassigned = {{"app_role", "branch_manager"}};
  EXPECT_TRUE(orderableBranches(unassigned, branches).empty());
}

}  // namespace
}  // namespace harvella
