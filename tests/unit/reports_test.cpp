// The pure rules of the reports: who sees which report, which one a request
// selects, how the filter bar reads a request (presets, typed dates, Riyadh
// days), the chips, the cells and the trend's buckets.
#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/saudi_time.h"
#include "lib/reports/item_ledger.h"
#include "lib/reports/report_catalog.h"
#include "lib/reports/report_filters.h"
#include "lib/reports/report_shaping.h"
#include "lib/reports/report_trend.h"

namespace harvella {
namespace {

using nlohmann::json;
using namespace reports;

// The branch is the same for each role, so differences between the results below come from the
// role alone.
json as(const char* role) { return {{"app_role", role}, {"assigned_branch_ids", {"b1"}}}; }

// Keeps the order getVisibleReports returns, so comparing this list checks order as well as
// membership.
std::vector<std::string> labels(const json& user) {
  std::vector<std::string> out;
  for (const auto* r : getVisibleReports(user)) out.emplace_back(r->label);
  return out;
}

TEST(ReportCatalog, EachRoleSeesItsReports) {
  EXPECT_EQ(reportCatalog().size(), 24u);
  EXPECT_EQ(labels(as("quality")), (std::vector<std::string>{"Branch Receipts", "Waste by Item",
                                                             "Waste by Branch", "Waste Report"}));
  struct Case {
    const char* role;
    size_t count;
    bool audit, fulfillment, kitchen;
  };
  // The counts cross-check the flags against the 24 in the catalogue. An area_manager misses only
  // audit_log, 24 - 1 = 23, and store_staff exactly the two marked false. A branch_manager's 21
  // means one more hidden report beyond the two flagged, and operations_manager's 19 means two
  // beyond its three.
  const Case cases[] = {
      {"super_admin", 24, true, true, true},   {"auditor", 24, true, true, true},
      {"area_manager", 23, false, true, true}, {"branch_manager", 21, false, false, true},
      {"store_staff", 22, false, true, false}, {"ck_manager", 22, false, true, true},
      {"operations_manager", 19, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.role);
    const json u = as(c.role);
    EXPECT_EQ(getVisibleReports(u).size(), c.count);
    EXPECT_EQ(canSeeReport(u, "audit_log"), c.audit);
    EXPECT_EQ(canSeeReport(u, "fulfillment_performance"), c.fulfillment);
    EXPECT_EQ(canSeeReport(u, "ck_deliveries"), c.kitchen);
  }
  EXPECT_TRUE(getVisibleReports(json()).empty());
}

TEST(ReportCatalog, PrioritiesGroupsAndSelection) {
  auto priorities = [](const json& u) {
    std::vector<std::string> out;
    for (const auto* r : getVisibleReports(u))
      if (isPriorityFor(*r, u)) out.emplace_back(r->key);
    return out;
  };
  EXPECT_EQ(priorities(as("quality")), (std::vector<std::string>{"waste_by_item", "waste"}));
  EXPECT_EQ(priorities(as("branch_staff")),
            (std::vector<std::string>{"store_deliveries", "item_ledger", "fast_moving", "dead_stock"}));
  const auto groups = groupReports(getVisibleReports(as("quality")));
  // ASSERT rather than EXPECT, because groups[2] on a shorter list would read past the end.
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].group->label, "Operations");
  EXPECT_EQ(groups[2].group->label, "Sales & Waste");
  // A key the user may not see falls back to one they may, instead of failing; an empty key does
  // the same.
  EXPECT_EQ(selectReport(as("branch_manager"), "audit_log"), "store_deliveries");
  EXPECT_EQ(selectReport(as("quality"), ""), "branch_receipts");
  EXPECT_EQ(selectReport(as("auditor"), "audit_log"), "audit_log");
  // Without a user the result is still a key, although such a user sees no reports, so the
  // returned key is no proof of access.
  EXPECT_EQ(selectReport(json(), "sales"), "store_deliveries");
}

TEST(ReportFilters, PresetsTypedDatesAndChoices) {
  // 2026-04-26 00:30 in Riyadh.
  const TimePoint t = *parseBackendTimestamp("2026-04-25T21:30:00Z");
  // Plays the request: a missing name reads as an empty string, the same as a blank field.
  auto read = [&](std::map<std::string, std::string> p) {
    return readReportFilters(
        [&](std::string_view n) {
          const auto it = p.find(std::string(n));
          return it == p.end() ? std::string() : it->second;
        },
        t);
  };
  const auto def = read({});
  // last_30 counts today: 28 to 31 March is 4 days and 1 to 26 April is 26, 30 in all.
  EXPECT_EQ(def.preset, "last_30");
  EXPECT_EQ(def.dateFrom, "2026-03-28");
  EXPECT_EQ(def.dateTo, "2026-04-26");
  EXPECT_EQ(def.branch, "__all__");
  // A preset chosen over the dates the form showed wins over them.
  const auto today = read({{"preset", "today"}, {"from", "2026-03-28"}, {"to", "2026-04-26"},
                           {"shownFrom", "2026-03-28"}, {"shownTo", "2026-04-26"}});
  // from and to equal shownFrom and shownTo, so they count as the form's own echo, not as typed
  // input.
  EXPECT_EQ(today.preset, "today");
  EXPECT_EQ(today.dateFrom, "2026-04-26");
  // A typed date makes it custom; a date that is no date is dropped.
  const auto typed = read({{"preset", "last_30"}, {"from", "2026-04-01"}, {"to", "2026-04-26"},
                           {"shownFrom", "2026-03-28"}, {"shownTo", "2026-04-26"}});
  EXPECT_EQ(typed.preset, "custom");
  EXPECT_EQ(typed.dateFrom, "2026-04-01");
  // Dates without a preset are custom too. The impossible 30 February leaves the start open while
  // the valid end is kept.
  const auto link = read({{"from", "2026-02-30"}, {"to", "2026-04-10"}, {"status", "All"}});
  EXPECT_EQ(link.preset, "custom");
  EXPECT_EQ(link.dateFrom, "");
  EXPECT_EQ(link.status, "__all__");
  // The dropped start and the __all__ status are left out of the query, and untouched filters give
  // an empty one.
  EXPECT_EQ(filterQuery(link), "preset=custom&to=2026-04-10");
  EXPECT_EQ(filterQuery(def), "");
}

TEST(ReportFilters, TheWindowIsRiyadhDaysAsInstants) {
  ReportFilters f;
  f.dateFrom = "2026-04-01";
  f.dateTo = "2026-04-30";
  // Riyadh is three hours ahead of UTC, so 1 April starts at 21:00 UTC on 31 March. toUtc is the
  // first instant of 1 May in Riyadh, so it must be compared with < to keep 1 May out.
  const auto w = instantWindow(f);
  EXPECT_EQ(w.fromUtc, "2026-03-31T21:00:00");
  EXPECT_EQ(w.toUtc, "2026-04-30T21:00:00");
  // 00:30 Riyadh on 1 April is inside; 23:59 Riyadh on 31 March is not.
  EXPECT_GE(std::string("2026-03-31T21:30:00.000Z"), w.fromUtc);
  // String order is time order here because the fields have fixed widths and run from year to
  // second.
  EXPECT_LT(std::string("2026-03-31T20:59:59.999Z"), w.fromUtc);
  EXPECT_EQ(riyadhDateOf("2026-03-31T21:30:00.000Z"), "2026-04-01");
  EXPECT_EQ(riyadhDayStartUtc("2026-03-01"), "2026-02-28T21:00:00");
}

TEST(ReportFilters, ChipsNameWhatIsSet) {
  ReportFilters f;
  f.dateFrom = "2026-04-01";
  f.branch = "b1";
  f.status = "Closed";
  f.reference = "SO-1";
  // A missing end of the range shows as an ellipsis, and the branch name comes from the second
  // argument because the filter holds only the id.
  EXPECT_EQ(filterChips(f, "Olaya"), (std::vector<std::string>{"2026-04-01 → …", "Branch: Olaya",
                                                               "Status: Closed", "Ref: SO-1"}));
  ItemLedgerFilters l;
  l.window.dateTo = "2026-04-30";
  EXPECT_EQ(itemLedgerChips(l, {}), (std::vector<std::string>{"… → 2026-04-30", "All allowed branches"}));
  EXPECT_EQ(itemLedgerChips(l, {"A", "B"})[1], "2 branches");
  // With no branch chosen, the flag picks between the assigned count and all branches; a chosen
  // branch is named instead, even when three are assigned.
  EXPECT_EQ(itemLedgerScope(true, 1, {}), "1 assigned branches");
  EXPECT_EQ(itemLedgerScope(false, 0, {}), "All branches");
  EXPECT_EQ(itemLedgerScope(true, 3, {{{"name", "Olaya"}, {"code", "OLY"}}}), "Olaya (OLY)");
}

TEST(ReportShaping, VarianceFulfillmentAndCells) {
  struct Case {
    double req, am, sm, rec;
    std::string shown;
  };
  // Received is compared with the latest stage that has a non-zero quantity: sm, else am, else
  // req. So 10, 9, 7, 8 gives 8 - 7 = +1. All zeros give no variance, shown as a dash, which
  // differs from a real 0.
  const Case cases[] = {
      {10, 0, 0, 8, "-2"}, {10, 9, 0, 9, "0"}, {10, 9, 7, 8, "+1"}, {0, 0, 0, 0, "—"}, {0, 0, 0, 3, "+3"},
  };
  const ReportColumn variance{"variance", "Variance", CellType::Signed};
  for (const auto& c : cases) {
    const auto v = deliveryVariance(c.req, c.am, c.sm, c.rec);
    EXPECT_EQ(displayCell(variance, v ? json(*v) : json(nullptr)), c.shown);
  }
  EXPECT_EQ(displayCell({"n", "N", CellType::Number}, 1234567.5), "1,234,567.5");
  EXPECT_EQ(displayCell({"p", "P", CellType::Percent}, 66.6), "67%");
  EXPECT_EQ(displayCell({"d", "D", CellType::Date}, "2026-04-26"), "26 Apr 2026");
  EXPECT_EQ(displayCell({"t", "T"}, ""), "—");
  // Only numeric quantities of object lines count, 2 + 1.5; the text "3" and the bare 7 are
  // skipped without an error.
  EXPECT_EQ(lineSum({{"lines", {{{"quantity", 2}}, {{"quantity", "3"}}, 7, {{"quantity", 1.5}}}}}, "quantity"),
            3.5);
  EXPECT_EQ(formatMovementWithCounterparty({{"movement_type", "Transfer Out"}}), "Transfer Out");
  EXPECT_EQ(formatMovementWithCounterparty(
                {{"movement_type", "Transfer In"}, {"counterparty_branch_name", "Olaya"}}),
            "Transfer In  ←  Olaya");
  const auto kpis = reportKpis("fulfillment_performance", {{"count", 0}});
  EXPECT_EQ(kpis[1].value, "—");
  EXPECT_EQ(reportKpis("unknown", {{"count", 12345}})[0].value, "12,345");
}

TEST(ReportTrend, DaysFoldIntoWeeksOverLongWindows) {
  std::string bucket;
  // bucket is an output: bucketTrend reports the unit it chose. Days without a point are filled
  // with 0.
  const auto days = bucketTrend({{"2026-04-02", 3}, {"2026-04-04", 1}}, "2026-04-01", "2026-04-05", bucket);
  EXPECT_EQ(bucket, "day");
  ASSERT_EQ(days.size(), 5u);
  EXPECT_EQ(days[1].value, 3);
  EXPECT_EQ(days[2].value, 0);
  // Weeks run from the window's first day: 1 to 7 January sums to 1 + 2 = 3 and the 8th opens the
  // next bucket. 365 days are 52 full weeks and one day, hence 53 buckets.
  const auto weeks =
      bucketTrend({{"2026-01-01", 1}, {"2026-01-07", 2}, {"2026-01-08", 4}, {"2027-01-01", 9}},
                  "2026-01-01", "2026-12-31", bucket);
  EXPECT_EQ(bucket, "week");
  EXPECT_EQ(weeks.size(), 53u);
  EXPECT_EQ(weeks[0].value, 3);  // the first seven days
  EXPECT_EQ(weeks[1].value, 4);
}

TEST(ItemLedger, BranchesAreThoseInScope) {
  const std::vector<std::string> allowed = {"a", "b"};
  // An empty request means all allowed branches, and a named one is cut down to those allowed.
  // nullopt means unrestricted and must not be confused with an empty list.
  EXPECT_EQ(ledgerBranches({}, allowed), allowed);
  EXPECT_EQ(ledgerBranches({"b", "z"}, allowed), (std::vector<std::string>{"b"}));
  EXPECT_EQ(ledgerBranches({}, std::nullopt), std::nullopt);
  EXPECT_EQ(ledgerBranches({"z"}, std::nullopt), (std::vector<std::string>{"z"}));
  ItemSummary s;
  s.opening = 50;
  s.total_in = 20;
  s.total_out = 5;
  EXPECT_EQ(s.closing(), 65);
  EXPECT_EQ(itemLedgerKpis(s, 1)[3].sub, "No movements");
}

}  // namespace
}  // namespace harvella
