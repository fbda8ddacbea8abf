/*
 * Keeps running sums of stock movements and sales per day, so long reports need not read the raw
 * rows. Postings and sales add to the sums through upserts inside the caller's transaction, and
 * the branch table is fed from the same merged sums as the item table. A rebuild empties the three
 * tables and fills them again with grouped queries. The check compares those same queries with the
 * tables in both directions and collects what differs for printing.
 */
#include "services/report_daily_totals.h"

#include <atomic>
#include <cmath>
#include <map>
#include <ostream>
#include <tuple>

#include "api/db.h"
#include "api/records.h"
#include "api/report_expressions.h"
#include "services/report_sql.h"
#include "base/saudi_time.h"
#include "base/text.h"
#include "lib/reports/report_shaping.h"

namespace harvella::reports {

using api::Engine;
using nlohmann::json;

namespace {

// Shared by the whole process and read at the start of both add functions. Rebuild and check do
// not look at it, so anything posted while it is off stays out of the totals until a rebuild.
std::atomic<bool> writing{true};

// The stored form of a quantity, as the ledger row holds it.
double stored(double v) {
  // Sums have to add up what the ledger row keeps, not the quantity as posted, or small rounding
  // differences would pile up and the check would report them. A stored form that is not a number
  // adds 0.
  const json j = stock::storedQuantity(v);
  return j.is_number() ? j.get<double>() : 0;
}

// The new figures are added to the row already there, so running the same posting twice counts it
// twice. The caller merges its movements by key first, so one statement does not carry a key more
// than once.
const char* kLedgerUpsert =
    " ON CONFLICT (day, branch_id, item_id, movement_type) DO UPDATE SET "
    "movements = stock_ledger_daily_totals.movements + excluded.movements, "
    "quantity_in = stock_ledger_daily_totals.quantity_in + excluded.quantity_in, "
    "quantity_out = stock_ledger_daily_totals.quantity_out + excluded.quantity_out";

std::string ledgerGrouped(Engine e) { return api::expr::ledgerDailyTotalsSql(e); }
std::string salesGrouped(Engine e) { return api::expr::salesDailyTotalsSql(e); }

}  // namespace

void setDailyTotalsWriting(bool on) { writing = on; }
bool dailyTotalsWriting() { return writing; }

void addLedgerDailyTotals(api::Tx& tx, const std::string& movementDateUtc,
                          const std::vector<stock::StockMovement>& movements) {
  if (!writing || movements.empty()) return;
  const auto at = parseBackendTimestamp(movementDateUtc);
  if (!at) return;
  // The day is the Saudi one (UTC+3), not the UTC one: a movement stamped 22:30 UTC on 1 May
  // belongs to 2 May.
  const std::string day = saudiDateISO(*at);
  // One row per key, in key order (the order the balance rows are locked in).
  std::map<std::tuple<std::string, std::string, std::string>, std::tuple<int64_t, double, double>>
      sums;
  for (const auto& m : movements) {
    // A key seen for the first time starts at zero in all three figures, because the map
    // value-initialises its tuple.
    auto& [n, in, out] = sums[{m.branch_id, m.item_id, m.movement_type}];
    // The sign is dropped and the direction alone picks the column. Two In movements of 5 and 3
    // and an Out of 2 under one key give 3 movements, 8 in and 2 out.
    const double q = stored(std::fabs(m.quantity));
    ++n;
    (m.direction == stock::Direction::In ? in : out) += q;
  }
  std::string sql =
      "INSERT INTO stock_ledger_daily_totals (day, branch_id, item_id, movement_type, movements, "
      "quantity_in, quantity_out) VALUES ";
  api::Params p;
  bool first = true;
  for (const auto& [key, v] : sums) {
    sql += first ? "(?, ?, ?, ?, ?, ?, ?)" : ", (?, ?, ?, ?, ?, ?, ?)";
    first = false;
    // The seven values must follow the column list above, since the placeholders are matched by
    // position.
    p.insert(p.end(), {day, std::get<0>(key), std::get<1>(key), std::get<2>(key), std::get<0>(v),
                       std::get<1>(v), std::get<2>(v)});
  }
  tx.execute(sql + kLedgerUpsert, p);
  // The same summed over the items.
  std::map<std::pair<std::string, std::string>, std::tuple<int64_t, double, double>> byBranch;
  // Built from `sums` rather than from the movements, so both tables receive the same rounded
  // figures. Items with (2 movements, 8 in) and (1 movement, 4 in) under one branch and type
  // become (3, 12).
  for (const auto& [key, v] : sums) {
    auto& [n, in, out] = byBranch[{std::get<0>(key), std::get<2>(key)}];
    n += std::get<0>(v);
    in += std::get<1>(v);
    out += std::get<2>(v);
  }
  std::string branchSql =
      "INSERT INTO stock_ledger_branch_daily_totals (day, branch_id, movement_type, movements, "
      "quantity_in, quantity_out) VALUES ";
  api::Params bp;
  for (const auto& [key, v] : byBranch) {
    // `bp` is still empty for the first row, which is how the leading comma is left out; the test
    // must stay ahead of the insert.
    branchSql += bp.empty() ? "(?, ?, ?, ?, ?, ?)" : ", (?, ?, ?, ?, ?, ?)";
    bp.insert(bp.end(), {day, key.first, key.second, std::get<0>(v), std::get<1>(v), std::get<2>(v)});
  }
  tx.execute(branchSql +
                 " ON CONFLICT (day, branch_id, movement_type) DO UPDATE SET movements = "
                 "stock_ledger_branch_daily_totals.movements + excluded.movements, quantity_in = "
                 "stock_ledger_branch_daily_totals.quantity_in + excluded.quantity_in, quantity_out "
                 "= stock_ledger_branch_daily_totals.quantity_out + excluded.quantity_out",
             bp);
}

// One call counts as one entry, whatever the number of lines. The day is the text of
// `period_start` as it stands, with no time zone shift, unlike the ledger's day.
void addSaleDailyTotals(api::Records& r, const json& sale) {
  if (!writing) return;
  r.tx().execute(
      "INSERT INTO sales_daily_totals (day, branch_id, entries, quantity) VALUES (?, ?, 1, ?) "
      "ON CONFLICT (day, branch_id) DO UPDATE SET entries = sales_daily_totals.entries + 1, "
      "quantity = sales_daily_totals.quantity + excluded.quantity",
      {textField(sale, "period_start"), textField(sale, "branch_id"), lineSum(sale, "quantity")});
}

TotalsRebuild rebuildDailyTotals(api::Db& db) {
  return db.transact("reports.rebuild_totals", [&](api::Records& r) {
    auto& tx = r.tx();
    const Engine e = tx.engine();
    // The tables are emptied first because the inserts below have no conflict clause and would
    // collide with keys already present.
    tx.execute("DELETE FROM stock_ledger_daily_totals");
    tx.execute("DELETE FROM stock_ledger_branch_daily_totals");
    tx.execute("DELETE FROM sales_daily_totals");
    TotalsRebuild out;
    out.ledgerKeys = tx.execute(
        "INSERT INTO stock_ledger_daily_totals (day, branch_id, item_id, movement_type, movements, "
        "quantity_in, quantity_out) SELECT * FROM (" +
        ledgerGrouped(e) + ") g");
    // There is no column list here, so the select must return its columns in the table's own
    // order. The count of this insert is not reported.
    tx.execute("INSERT INTO stock_ledger_branch_daily_totals SELECT * FROM (" +
               api::expr::branchDailyTotalsSql() + ") g");
    out.salesKeys = tx.execute(
        "INSERT INTO sales_daily_totals (day, branch_id, entries, quantity) SELECT * FROM (" +
        salesGrouped(e) + ") g");
    return out;
  });
}

TotalsCheck checkDailyTotals(api::Db& db) {
  return db.readOnly("reports.check_totals", [&](api::Records& r) {
    auto& tx = r.tx();
    const Engine e = tx.engine();
    TotalsCheck out;
    const char* eps = "1e-6";
    // Quantities are floating-point sums that may have been added in another order, so they are
    // compared within a tolerance: 10.0000004 against 10 passes, 10.00001 does not. Counts are
    // compared exactly. Where the total is missing the comparison yields NULL, which is why each
    // query also tests `t.day IS NULL`.
    auto differs = [&](const char* a, const char* b) {
      return std::string("abs(") + a + " - " + b + ") > " + eps;
    };
    // Keys whose raw sums differ from their totals or have none, then totals
    // without raw rows.
    const std::string ledgerSql =
        "WITH g AS (" + ledgerGrouped(e) +
        ") SELECT g.day, g.branch_id, g.item_id, g.movement_type, g.movements, t.movements, "
        "g.quantity_in, t.quantity_in, g.quantity_out, t.quantity_out FROM g LEFT JOIN "
        "stock_ledger_daily_totals t ON t.day = g.day AND t.branch_id = g.branch_id AND t.item_id "
        "= g.item_id AND t.movement_type = g.movement_type WHERE t.day IS NULL OR t.movements <> "
        "g.movements OR " +
        differs("t.quantity_in", "g.quantity_in") + " OR " +
        differs("t.quantity_out", "g.quantity_out") +
        " UNION ALL SELECT t.day, t.branch_id, t.item_id, t.movement_type, NULL, t.movements, "
        "NULL, "
        "t.quantity_in, NULL, t.quantity_out FROM stock_ledger_daily_totals t WHERE NOT EXISTS "
        "(SELECT 1 FROM g WHERE g.day = t.day AND g.branch_id = t.branch_id AND g.item_id = "
        "t.item_id AND g.movement_type = t.movement_type)";
    // From column 4 on, the raw figure and the stored total alternate. A side that has no row
    // arrives as NULL and is printed as "none" or "-".
    for (const auto& row : tx.query(ledgerSql)) {
      ++out.differing;
      // The limit of 50 is shared by the three comparisons while `differing` keeps counting. With
      // 60 ledger differences, 50 are named, and later branch or sales differences show up in the
      // count alone.
      if (out.differences.size() < 50)
        out.differences.push_back("ledger " + api::text(row, 0) + " branch " + api::text(row, 1) +
                                  " item " + api::text(row, 2) + " " + api::text(row, 3) +
                                  ": rows " + (row[4] ? *row[4] : "none") + " / totals " +
                                  (row[5] ? *row[5] : "none") + ", in " + (row[6] ? *row[6] : "-") +
                                  " / " + (row[7] ? *row[7] : "-") + ", out " +
                                  (row[8] ? *row[8] : "-") + " / " + (row[9] ? *row[9] : "-"));
    }
    const std::string branchSql =
        "WITH g AS (" + api::expr::branchDailyTotalsSql() +
        ") SELECT g.day, g.branch_id, g.movement_type FROM g LEFT JOIN "
        "stock_ledger_branch_daily_totals t ON t.day = g.day AND t.branch_id = g.branch_id AND "
        "t.movement_type = g.movement_type WHERE t.day IS NULL OR t.movements <> g.movements OR " +
        differs("t.quantity_in", "g.quantity_in") + " OR " +
        differs("t.quantity_out", "g.quantity_out") +
        " UNION ALL SELECT t.day, t.branch_id, t.movement_type FROM "
        "stock_ledger_branch_daily_totals t WHERE NOT EXISTS (SELECT 1 FROM g WHERE g.day = t.day "
        "AND g.branch_id = t.branch_id AND g.movement_type = t.movement_type)";
    for (const auto& row : tx.query(branchSql)) {
      ++out.differing;
      if (out.differences.size() < 50)
        out.differences.push_back("ledger by branch " + api::text(row, 0) + " branch " +
                                  api::text(row, 1) + " " + api::text(row, 2) +
                                  ": differs from the item totals");
    }
    const std::string salesSql =
        "WITH g AS (" + salesGrouped(e) +
        ") SELECT g.day, g.branch_id, g.entries, t.entries, g.quantity, t.quantity FROM g LEFT "
        "JOIN sales_daily_totals t ON t.day = g.day AND t.branch_id = g.branch_id WHERE t.day IS "
        "NULL OR t.entries <> g.entries OR " +
        differs("t.quantity", "g.quantity") +
        " UNION ALL SELECT t.day, t.branch_id, NULL, t.entries, NULL, t.quantity FROM "
        "sales_daily_totals t WHERE NOT EXISTS (SELECT 1 FROM g WHERE g.day = t.day AND "
        "g.branch_id = t.branch_id)";
    for (const auto& row : tx.query(salesSql)) {
      ++out.differing;
      if (out.differences.size() < 50)
        out.differences.push_back("sales " + api::text(row, 0) + " branch " + api::text(row, 1) +
                                  ": entries " + (row[2] ? *row[2] : "none") + " / " +
                                  (row[3] ? *row[3] : "none") + ", quantity " +
                                  (row[4] ? *row[4] : "-") + " / " + (row[5] ? *row[5] : "-"));
    }
    // Counted over the grouped raw rows, not the totals table, so a key whose total is missing is
    // still included.
    out.ledgerKeys = static_cast<int64_t>(
        sql::asNumber(tx.query("SELECT COUNT(*) FROM (" + ledgerGrouped(e) + ") g")[0][0]));
    out.salesKeys = static_cast<int64_t>(
        sql::asNumber(tx.query("SELECT COUNT(*) FROM (" + salesGrouped(e) + ") g")[0][0]));
    return out;
  });
}

int printTotalsCheck(const TotalsCheck& c, std::ostream& out) {
  // These lines can be fewer than the number printed at the end, because the list of differences
  // is capped.
  for (const auto& d : c.differences) out << "DIFFERENCE daily totals, " << d << "\n";
  out << c.ledgerKeys << " ledger day totals, " << c.salesKeys << " sales day totals: ";
  if (c.clean()) {
    out << "every daily total equals the rows it sums\n";
    return 0;
  }
  out << c.differing << " differ (harvella rebuild-totals rebuilds them)\n";
  return 1;
}

}  // namespace harvella::reports
