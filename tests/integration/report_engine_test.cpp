// The record reports read in SQL: per family, fixture rows → the rows and key
// figures a person sees, the scope and window rules, keyset paging over the
// whole filtered set, and agreement with a plain in-memory reading of the
// newest rows whenever the data fits within such a read.
#include "services/report_engine.h"

#include "services/report_daily_totals.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <random>

#include "api/dialect.h"
#include "base/errors.h"
#include "base/text.h"
#include "fixtures.h"
#include "lib/reports/report_shaping.h"

namespace harvella::testing {
namespace {

using reports::ReportFilters;
using reports::ReportResult;

// Carries no assigned_branch_ids, and the in-memory test below reads a missing key as no branch
// limit. An empty list is different: it is a scope that matches no rows.
const Json kAdmin = {{"app_role", "admin"}, {"email", "admin@example.com"}};
const Json kQuality = {{"app_role", "quality"}};
Json branchUser(std::vector<std::string> branches) {
  return {{"app_role", "branch_manager"}, {"assigned_branch_ids", branches}};
}
Json areaManager(std::vector<std::string> branches) {
  return {{"app_role", "area_manager"}, {"assigned_branch_ids", branches}};
}

// Both bounds are Riyadh calendar days and inclusive, so from and to may be the same day; an empty
// string leaves that side open. Branch, status and the other filters keep their defaults until a
// test sets them.
ReportFilters window(std::string from, std::string to) {
  ReportFilters f;
  f.preset = "custom";
  f.dateFrom = std::move(from);
  f.dateTo = std::move(to);
  return f;
}

// Each test stores rows with write and insert, reads them through run or allRows, and compares
// them after column or kpis has reduced them to plain strings. Tests return at once when ready()
// is false. Fixtures go in directly as JSON documents, so a test must supply the fields its report
// depends on.
class ReportEngineTest : public EngineTest {
 protected:
  // One stamp fills both created_at and updated_at. Rows that take the default share it, so their
  // listing order falls to the id, highest first: o5 comes before o2. The table name is joined
  // into the statement because SQL cannot bind an identifier; the values are bound.
  void insert(api::Tx& tx, const std::string& table, const std::string& id, const Json& doc,
              const std::string& at = "2026-04-20T09:00:00.000000Z") {
    tx.execute("INSERT INTO " + table + " (id, created_at, updated_at, doc) VALUES (?, ?, ?, " +
                   api::dialect::docParam(tx.engine()) + ")",
               {id, at, at, doc.dump()});
  }
  // Writes fixture rows as they are stored, and the daily totals they sum
  // (the stock posting keeps those as it writes).
  void write(const std::function<void(api::Tx&)>& fn) {
    database().open(1)->writeWithin(fn, std::chrono::seconds(120));
    reports::rebuildDailyTotals(db());
  }

  ReportResult run(const Json& user, const std::string& key, const ReportFilters& f,
                   const std::string& cursor = "", int64_t pageSize = 50) {
    return db().readOnly("test", [&](api::Records& r) {
      return reports::runReport(r, user,
                                {.key = key, .filters = f, .cursor = cursor, .pageSize = pageSize});
    });
  }
  // Every row of every page, following the cursors.
  std::vector<Json> allRows(const Json& user, const std::string& key, const ReportFilters& f,
                            int64_t pageSize = 7) {
    std::vector<Json> out;
    std::string cursor;
    // An empty cursor means both the first page and no further page, so the check stands at the
    // end of the loop; at the top it would stop before reading anything.
    do {
      const auto r = run(user, key, f, cursor, pageSize);
      out.insert(out.end(), r.rows.begin(), r.rows.end());
      cursor = r.nextCursor;
    } while (!cursor.empty());
    return out;
  }
  static std::vector<std::string> column(const ReportResult& r, size_t i) {
    std::vector<std::string> out;
    for (const auto& row : r.rows)
      out.push_back(row[i].is_string() ? row[i].get<std::string>() : row[i].dump());
    return out;
  }
  // Keyed by label, so the order of the figures is not compared. Looking up a label the report
  // lacks gives an empty string, which fails the comparison instead of throwing.
  static std::map<std::string, std::string> kpis(const ReportResult& r) {
    std::map<std::string, std::string> out;
    for (const auto& k : r.kpis) out[k.label] = k.value;
    return out;
  }

  static Json order(const std::string& ref, const std::string& type, const std::string& branch,
                    const Json& requestedDate, const std::string& status, Json lines) {
    Json o = {{"reference_number", ref},
              {"order_type", type},
              {"branch_id", branch},
              {"branch_name", "Branch " + branch},
              {"status", status},
              {"lines", std::move(lines)},
              {"submitted_by_email", "sara@example.com"}};
    // A null date leaves the key out altogether instead of storing a JSON null; this is how the
    // tests make an order without a requested date.
    if (!requestedDate.is_null()) o["requested_date"] = requestedDate;
    return o;
  }
  // The quantities follow one line through its stages: line(10, 0, 0, 8) is ten requested, nothing
  // entered at the two approvals, and eight received.
  static Json line(double req, double am, double sm, double rec) {
    return {{"requested_qty", req},
            {"area_manager_qty", am},
            {"approved_qty", sm},
            {"received_qty", rec}};
  }
};

// For the administrator STO-3 falls out by date and CK-1 by type, leaving 10 + 5 + 10 = 25
// requested and 8 + 0 + 10 = 18 delivered. Only STO-1 is partial, with something received but less
// than requested, so the share is one of three, 33%.
TEST_P(ReportEngineTest, DeliveriesKeepTheirTypeScopeAndWindowAndSumTheLines) {
  if (!ready()) return;
  write([&](api::Tx& tx) {
    insert(tx, "orders", "o1",
           order("STO-1", "Store Order", "a", "2026-04-10", "Closed", {line(10, 0, 0, 8)}));
    // No requested date: listed whatever the window.
    insert(tx, "orders", "o2",
           order("STO-2", "Store Order", "b", nullptr, "Approved",
                 {line(5, 5, 4, 0), {{"requested_qty", "x"}}}));
    insert(tx, "orders", "o3",
           order("STO-3", "Store Order", "a", "2026-03-01", "Closed", {line(1, 1, 1, 1)}));
    insert(tx, "orders", "o4",
           order("CK-1", "Central Kitchen Order", "a", "2026-04-10", "Closed", {line(3, 3, 3, 3)}));
    insert(tx, "orders", "o5",
           order("STO-4", "Store Order", "a", "2026-04-11", "Closed",
                 {line(10, 10, 10, 10), line(0, 0, 0, 0)}));
  });
  const auto f = window("2026-04-01", "2026-04-30");
  struct Case {
    const char* name;
    Json user;
    std::string key;
    std::vector<std::string> refs;  // by reference, newest first (all share created_at → id order)
    std::map<std::string, std::string> kpis;
  };
  // STO-2 has a second line whose requested quantity is the text x; it adds nothing, so the total
  // stays at 25 and the read does not fail. Scoped to branch a, STO-2 drops out: 20 requested, and
  // one partial of two is 50%. With no orders the share reads 0%.
  const Case cases[] = {
      {"administrator, store",
       kAdmin,
       "store_deliveries",
       {"STO-4", "STO-2", "STO-1"},
       {{"Orders", "3"},
        {"Total Delivered", "18"},
        {"Total Requested", "25"},
        {"Partial Fulfillment", "33%"}}},
      {"branch a only",
       branchUser({"a"}),
       "store_deliveries",
       {"STO-4", "STO-1"},
       {{"Orders", "2"},
        {"Total Delivered", "18"},
        {"Total Requested", "20"},
        {"Partial Fulfillment", "50%"}}},
      {"kitchen",
       kAdmin,
       "ck_deliveries",
       {"CK-1"},
       {{"Orders", "1"},
        {"Total Delivered", "3"},
        {"Total Requested", "3"},
        {"Partial Fulfillment", "0%"}}},
      {"no branch",
       branchUser({}),
       "store_deliveries",
       {},
       {{"Orders", "0"},
        {"Total Delivered", "0"},
        {"Total Requested", "0"},
        {"Partial Fulfillment", "0%"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = run(c.user, c.key, f);
    EXPECT_EQ(column(r, 0), c.refs);
    EXPECT_EQ(kpis(r), c.kpis);
  }
  // The cells of one row: line count, the four totals, the variance.
  const auto r = run(kAdmin, "store_deliveries", f);
  ASSERT_EQ(r.rows.size(), 3u);
  const Json& sto1 = r.rows[2];
  EXPECT_EQ(sto1[4], 1);
  EXPECT_EQ(sto1[5], 10.0);
  EXPECT_EQ(sto1[8], 8.0);
  EXPECT_EQ(reports::displayCell(r.columns[9], sto1[9]), "-2");
  EXPECT_EQ(sto1[11], "sara");  // no directory entry: the part before the at sign
}

// Every order here has a requested date of 1 April, so the one-day windows below can only match on
// received_at. Riyadh is three hours ahead of UTC, so its day runs from 21:00 UTC the day before
// up to 21:00 UTC.
TEST_P(ReportEngineTest, ReceiptsNeedAReceivedStatusAndStampAndFallOnTheirRiyadhDay) {
  if (!ready()) return;
  write([&](api::Tx& tx) {
    auto rec = [](const std::string& ref, const std::string& status, const Json& at) {
      Json o = order(ref, "Store Order", "a", "2026-04-01", status, {line(4, 4, 4, 4)});
      // Left out for R-no-stamp, which is Closed yet must not be listed. R-approved is the
      // reverse: stamped, but without a received status.
      if (!at.is_null()) o["received_at"] = at;
      o["received_by_email"] = "omar@example.com";
      return o;
    };
    insert(tx, "orders", "r1", rec("R-closed", "Closed", "2026-04-10T10:00:00.000Z"));
    insert(tx, "orders", "r2", rec("R-received", "Received", "2026-04-10T11:00:00.000Z"));
    insert(tx, "orders", "r3", rec("R-branch", "Received by Branch", "2026-04-10T12:00:00.000Z"));
    insert(tx, "orders", "r4", rec("R-no-stamp", "Closed", nullptr));
    insert(tx, "orders", "r5", rec("R-approved", "Approved", "2026-04-10T12:30:00.000Z"));
    // 00:30 in Riyadh on the 11th is 21:30 UTC on the 10th.
    insert(tx, "orders", "r6", rec("R-night", "Closed", "2026-04-10T21:30:00.000Z"));
    // 23:30 in Riyadh on the 9th.
    insert(tx, "orders", "r7", rec("R-late", "Closed", "2026-04-09T20:30:00.000Z"));
  });
  EXPECT_EQ(column(run(kAdmin, "branch_receipts", window("2026-04-10", "2026-04-10")), 0),
            (std::vector<std::string>{"R-branch", "R-received", "R-closed"}));
  EXPECT_EQ(column(run(kAdmin, "branch_receipts", window("2026-04-11", "2026-04-11")), 0),
            (std::vector<std::string>{"R-night"}));
  EXPECT_EQ(column(run(kAdmin, "branch_receipts", window("2026-04-09", "2026-04-09")), 0),
            (std::vector<std::string>{"R-late"}));
  const auto all = run(kAdmin, "branch_receipts", window("", ""));
  EXPECT_EQ(all.total, 5);
  EXPECT_EQ(kpis(all), (std::map<std::string, std::string>{
                           {"Receipts", "5"}, {"Total Received", "20"}, {"Branches", "1"}}));
  // The trend counts each receipt on its Riyadh day.
  const auto week = run(kAdmin, "branch_receipts", window("2026-04-09", "2026-04-11"));
  // The days stay in the order the report gives them. R-late falls on the 9th and R-night on the
  // 11th, with three receipts between.
  std::vector<std::pair<std::string, double>> trend;
  for (const auto& p : week.trend) trend.emplace_back(p.day, p.value);
  EXPECT_EQ(trend, (std::vector<std::pair<std::string, double>>{
                       {"2026-04-09", 1}, {"2026-04-10", 3}, {"2026-04-11", 1}}));
}

// F-2 requests nothing, so it has no ratio and shows a dash. It must not pull the overall rate
// down either: 7 received of 10 requested stays 70%. F-2 has the higher id and is therefore
// rows[0].
TEST_P(ReportEngineTest, FulfillmentShowsItsPercentOrADash) {
  if (!ready()) return;
  write([&](api::Tx& tx) {
    insert(
        tx, "orders", "f1",
        order("F-1", "Store Order", "a", "2026-04-02", "Partially Approved", {line(10, 8, 8, 7)}));
    insert(tx, "orders", "f2",
           order("F-2", "Store Order", "b", "2026-04-03", "Closed", {line(0, 0, 0, 0)}));
  });
  const auto r = run(kAdmin, "fulfillment_performance", window("2026-04-01", "2026-04-30"));
  ASSERT_EQ(r.rows.size(), 2u);
  EXPECT_EQ(reports::displayCell(r.columns[8], r.rows[0][8]), "—");
  EXPECT_EQ(reports::displayCell(r.columns[8], r.rows[1][8]), "70%");
  EXPECT_EQ(
      kpis(r),
      (std::map<std::string, std::string>{
          {"Orders", "2"}, {"Fulfillment Rate", "70%"}, {"Partial", "1"}, {"Branches", "2"}}));
}

// A transfer belongs to both its ends. The user of branch a sees T-ca as receiver and T-ab as
// sender but not T-cd; choosing branch c as an administrator finds the two that leave c.
TEST_P(ReportEngineTest, TransfersCountForEitherBranch) {
  if (!ready()) return;
  write([&](api::Tx& tx) {
    auto t = [](const std::string& ref, const std::string& from, const std::string& to,
                const std::string& status) {
      return Json{{"reference_number", ref}, {"from_branch_id", from},
                  {"to_branch_id", to},      {"from_branch_name", from},
                  {"to_branch_name", to},    {"transfer_date", "2026-04-05"},
                  {"status", status},        {"lines", Json::array({Json::object()})}};
    };
    insert(tx, "transfers", "t1", t("T-ab", "a", "b", "In Transit"), "2026-04-05T08:00:00.000000Z");
    insert(tx, "transfers", "t2", t("T-ca", "c", "a", "Received"), "2026-04-05T09:00:00.000000Z");
    insert(tx, "transfers", "t3", t("T-cd", "c", "d", "Closed"), "2026-04-05T10:00:00.000000Z");
  });
  const auto f = window("2026-04-01", "2026-04-30");
  EXPECT_EQ(column(run(branchUser({"a"}), "transfers", f), 0),
            (std::vector<std::string>{"T-ca", "T-ab"}));
  auto chosen = f;
  chosen.branch = "c";
  const auto r = run(kAdmin, "transfers", chosen);
  EXPECT_EQ(column(r, 0), (std::vector<std::string>{"T-cd", "T-ca"}));
  // Closed counts as received: T-ca is Received and T-cd is Closed, which gives 2. T-ab, the one
  // in transit, does not touch branch c and leaves that figure at 0.
  EXPECT_EQ(kpis(r), (std::map<std::string, std::string>{
                         {"Transfers", "2"}, {"Received", "2"}, {"In Transit", "0"}}));
}

TEST_P(ReportEngineTest, AuditRowsWithoutABranchAreForUnscopedPeopleOnly) {
  if (!ready()) return;
  write([&](api::Tx& tx) {
    auto a = [](const std::string& ref, const std::string& branch, const std::string& email) {
      Json d = {{"reference_number", ref},       {"module", "Orders"},
                {"action", "approve"},           {"user_email", email},
                {"user_full_name", "Sara 100%"}, {"action_at", "2026-04-05T08:00:00.000Z"}};
      // Without a branch the key is absent, the case this test is about: such a row shows when no
      // branch is chosen and disappears once one is.
      if (!branch.empty()) d["branch_id"] = branch;
      return d;
    };
    insert(tx, "audit_log", "a1", a("A-none", "", "x@example.com"));
    insert(tx, "audit_log", "a2", a("A-a", "a", "y@example.com"));
    insert(tx, "audit_log", "a3", a("A-b", "b", "Y@example.com"));
  });
  const auto f = window("2026-04-01", "2026-04-30");
  auto one = f;
  one.branch = "a";
  EXPECT_EQ(column(run(kAdmin, "audit_log", f), 5),
            (std::vector<std::string>{"A-b", "A-a", "A-none"}));
  EXPECT_EQ(column(run(kAdmin, "audit_log", one), 5), (std::vector<std::string>{"A-a"}));
  EXPECT_EQ(kpis(run(kAdmin, "audit_log", f)),
            (std::map<std::string, std::string>{
                {"Events", "3"}, {"Unique Users", "2"}, {"Modules", "1"}}));
  const Json auditor = {{"app_role", "auditor"}};
  EXPECT_EQ(run(auditor, "audit_log", f).total, 3);
  // An area manager may not open it at all, and no one may choose a branch
  // outside their scope.
  EXPECT_THROW(run(areaManager({"a", "b"}), "audit_log", f), ForbiddenError);
  auto other = f;
  other.branch = "z";
  // A branch manager may open store_deliveries, as the first test shows, so the refusal here comes
  // from the branch alone.
  EXPECT_THROW(run(branchUser({"a"}), "store_deliveries", other), ForbiddenError);
  // A search for "100%" matches the percent sign itself, "_" only an underscore.
  auto pct = f;
  pct.user = "100%";
  EXPECT_EQ(run(kAdmin, "audit_log", pct).total, 3);
  // Read as a wildcard, the underscore would match the space in Sara 100% and find all three rows;
  // taken literally it finds none.
  pct.user = "Sara_";
  EXPECT_EQ(run(kAdmin, "audit_log", pct).total, 0);
}

TEST_P(ReportEngineTest, QualityOpensOnlyItsReports) {
  if (!ready()) return;
  EXPECT_THROW(run(kQuality, "movement_ledger", window("", "")), ForbiddenError);
  EXPECT_NO_THROW(run(kQuality, "waste", window("", "")));
  EXPECT_TRUE(run(kQuality, "waste_by_item", window("", "")).coming);
}

// A branch's movements behind thousands of newer ones of other branches are
// all there, counted and paged.
TEST_P(ReportEngineTest, ABranchsLedgerIsCompleteBehindNewerRowsOfOtherBranches) {
  if (!ready()) return;
  write([&](api::Tx& tx) {
    auto mv = [](const std::string& branch, const std::string& at, double in) {
      return Json{{"branch_id", branch},
                  {"item_id", "i1"},
                  {"item_code", "ST-1"},
                  {"name_en", "Milk"},
                  {"movement_type", "Order Receipt"},
                  {"quantity_in", in},
                  {"quantity_out", 0},
                  {"balance_after", in},
                  {"reference_number", "R"},
                  {"movement_date", at}};
    };
    // i % 9 spreads the 40 rows over 1 to 9 April, which keeps the day to one digit after the
    // fixed 0.
    for (int i = 0; i < 40; ++i)
      insert(tx, "stock_ledger", "m-a-" + std::to_string(100 + i),
             mv("a", "2026-04-0" + std::to_string(1 + i % 9) + "T08:00:00.000Z", 2));
    // These are 60 rows for each of 50 other branches, all dated later than any row of branch a. A
    // read that took a limited number of newest rows and applied the scope afterwards could miss
    // all 40 of a's.
    for (int i = 0; i < 3000; ++i)
      insert(tx, "stock_ledger", "m-z-" + std::to_string(10000 + i),
             mv("z" + std::to_string(i % 50), "2026-04-20T08:00:00.000Z", 1));
  });
  const auto f = window("2026-04-01", "2026-04-30");
  const auto first = run(branchUser({"a"}), "movement_ledger", f);
  EXPECT_EQ(first.total, 40);
  EXPECT_EQ(kpis(first)["Total In"], "80");
  EXPECT_EQ(allRows(branchUser({"a"}), "movement_ledger", f).size(), 40u);
  EXPECT_EQ(kpis(run(kAdmin, "movement_ledger", f))["Movements"], "3,040");
}

// The reference_id leads to the transfer, and the direction picks the name: an outgoing row shows
// where the stock went, an incoming one where it came from. m3 refers to a transfer that does not
// exist and keeps its bare type instead of dropping out of the list. All dates are equal, so m3
// comes first by id.
TEST_P(ReportEngineTest, LedgerRowsNameTheOtherBranchOfATransfer) {
  if (!ready()) return;
  write([&](api::Tx& tx) {
    insert(tx, "transfers", "t1",
           {{"from_branch_id", "a"},
            {"from_branch_name", "Olaya"},
            {"to_branch_id", "b"},
            {"to_branch_name", "Malqa"}});
    auto mv = [](const std::string& branch, const std::string& type, const std::string& ref) {
      return Json{{"branch_id", branch},
                  {"item_id", "i1"},
                  {"movement_type", type},
                  {"quantity_in", 1},
                  {"quantity_out", 0},
                  {"reference_id", ref},
                  {"movement_date", "2026-04-05T08:00:00.000Z"}};
    };
    insert(tx, "stock_ledger", "m1", mv("a", "Transfer Out", "t1"));
    insert(tx, "stock_ledger", "m2", mv("b", "Transfer In", "t1"));
    insert(tx, "stock_ledger", "m3", mv("b", "Transfer In", "gone"));
  });
  const auto r = run(kAdmin, "movement_ledger", window("2026-04-01", "2026-04-30"));
  EXPECT_THAT(column(r, 4), ::testing::ElementsAre("Transfer In", "Transfer In  ←  Olaya",
                                                   "Transfer Out  →  Malqa"));
}

// Over data that a read of the newest 500 rows covers, the SQL report lists
// what filtering those rows in memory lists, with the same totals.
TEST_P(ReportEngineTest, MatchesAnInMemoryReadingWhenTheDataFitsIt) {
  if (!ready()) return;
  // A fixed seed repeats the same draws on each run. Which argument takes which draw may vary by
  // compiler, as C++ leaves argument order open, but the expected values are worked out from the
  // same documents that are stored, so they agree either way.
  std::mt19937 rng(7);
  std::vector<Json> orders;
  const char* statuses[] = {"Approved", "Closed", "Received", "Preparing"};
  write([&](api::Tx& tx) {
    for (int i = 0; i < 300; ++i) {
      Json lines = Json::array();
      // The limit is drawn afresh on each pass and is at most 3, so an order has between zero and
      // three lines.
      for (int k = 0; k < static_cast<int>(rng() % 4); ++k)
        lines.push_back(line(rng() % 10, rng() % 10, rng() % 10, rng() % 10));
      // Days run from 10 to 29, two digits each, so the dates compare correctly as text.
      const std::string day = "2026-04-" + std::to_string(10 + rng() % 20);
      Json o = order("STO-" + std::to_string(1000 + i),
                     i % 5 == 0 ? "Central Kitchen Order" : "Store Order",
                     std::string(1, static_cast<char>('a' + rng() % 4)),
                     rng() % 10 == 0 ? Json(nullptr) : Json(day), statuses[rng() % 4], lines);
      char at[40];
      std::snprintf(at, sizeof at, "2026-04-01T%02d:%02d:00.000000Z", 3 + i / 60, i % 60);
      o["id"] = "o" + std::to_string(1000 + i);
      o["created_at"] = at;
      insert(tx, "orders", o["id"], o, at);
      orders.push_back(o);
    }
  });
  std::reverse(orders.begin(), orders.end());  // newest first
  struct Case {
    const char* name;
    Json user;
    std::string from, to, branch, status, ref;
  };
  // __all__ stands for no choice of branch or status. The reference matches as a part of the text:
  // STO-11 finds STO-1100 to STO-1199, 80 of them store orders, before branch and date cut them
  // down.
  const Case cases[] = {
      {"everything", kAdmin, "", "", "__all__", "__all__", ""},
      {"a window", kAdmin, "2026-04-12", "2026-04-20", "__all__", "__all__", ""},
      {"scoped", areaManager({"a", "c"}), "2026-04-15", "", "__all__", "Closed", ""},
      {"one branch and a reference", kAdmin, "", "2026-04-25", "b", "__all__", "STO-11"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReportFilters f = window(c.from, c.to);
    f.branch = c.branch;
    f.status = c.status;
    f.reference = c.ref;
    // What keeping the newest 500 rows that pass the tests gives.
    const auto allowed = c.user.contains("assigned_branch_ids")
                             ? std::optional<Json>(c.user["assigned_branch_ids"])
                             : std::nullopt;
    std::vector<std::string> refs;
    double received = 0, requested = 0, partial = 0;
    for (const auto& o : orders) {
      const std::string b = o["branch_id"];
      if (o["order_type"] != "Store Order") continue;
      if (allowed && std::find(allowed->begin(), allowed->end(), b) == allowed->end()) continue;
      if (c.branch != "__all__" && b != c.branch) continue;
      // A missing date reads as empty text and passes any window, the rule STO-2 shows in the
      // first test. ISO dates sort as text, so plain string comparison is enough, and both ends
      // are included.
      const std::string d = textField(o, "requested_date").substr(0, 10);
      if (!d.empty() && ((!c.from.empty() && d < c.from) || (!c.to.empty() && d > c.to))) continue;
      if (c.status != "__all__" && o["status"] != c.status) continue;
      if (!c.ref.empty() && textField(o, "reference_number").find(c.ref) == std::string::npos)
        continue;
      refs.push_back(o["reference_number"]);
      const double rec = reports::lineSum(o, "received_qty"),
                   req = reports::lineSum(o, "requested_qty");
      received += rec;
      requested += req;
      // Partial needs something received but less than requested: 4 of 6 counts, while 0 of 6 and
      // 6 of 6 do not.
      if (rec > 0 && rec < req) ++partial;
    }
    std::vector<std::string> got;
    // The first case lists 300 less 60 kitchen orders, 240 rows, so this walks five pages of at
    // most 50 and compares order as well as content.
    for (const auto& row : allRows(c.user, "store_deliveries", f, 50)) got.push_back(row[0]);
    EXPECT_EQ(got, refs);
    // Only the first page is fetched here, yet its key figures must equal the sums over all
    // matching rows.
    const auto r = run(c.user, "store_deliveries", f);
    EXPECT_EQ(kpis(r)["Orders"], reports::kpiNumber(static_cast<double>(refs.size())));
    EXPECT_EQ(kpis(r)["Total Delivered"], reports::kpiNumber(received));
    EXPECT_EQ(kpis(r)["Total Requested"], reports::kpiNumber(requested));
    EXPECT_EQ(kpis(r)["Partial Fulfillment"],
              reports::percentOf(partial, static_cast<double>(refs.size()), "0%"));
  }
}

// TEST_P bodies do not run until their suite is instantiated, so a new parameterised suite needs
// this step too.
HARVELLA_BOTH_ENGINES(ReportEngineTest);

}  // namespace
}  // namespace harvella::testing
