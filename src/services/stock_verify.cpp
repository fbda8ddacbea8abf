#include "services/stock_verify.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ostream>
#include <tuple>

#include "api/db.h"
#include "api/records.h"
#include "base/fields.h"
#include "lib/items/pack_units.h"
#include "lib/stock/stock.h"

namespace harvella::stock {

namespace {

using namespace std::chrono_literals;

// Every query below answers, per branch and item: branch_id, item_id,
// present (a balance row exists), current_stock, movements, total in, total
// out, the last movement's balance_after, branch_name and item_code.

// SQLite groups with a sort, which over millions of ledger rows costs far
// more than reading them; the ledger is summed instead in one pass into a
// small keyed table (one row per branch and item, an upsert per ledger row),
// and the last movement of each key is the newest of its item's entries in
// the (item_id, movement_date) index that has the key's branch — ties by
// rowid, which for an append-only table is the order the movements were
// written in.
const char* kSqliteSums[] = {
    "CREATE TEMP TABLE IF NOT EXISTS stock_verify_sums (branch_id, item_id, n, q_in, q_out, "
    "PRIMARY KEY (branch_id, item_id)) WITHOUT ROWID",
    "DELETE FROM temp.stock_verify_sums",
    R"(INSERT INTO temp.stock_verify_sums
SELECT COALESCE(json_extract(doc,'$.branch_id'),''), COALESCE(json_extract(doc,'$.item_id'),''), 1,
       COALESCE(json_extract(doc,'$.quantity_in'),0) + 0.0,
       COALESCE(json_extract(doc,'$.quantity_out'),0) + 0.0
FROM stock_ledger WHERE true
ON CONFLICT (branch_id, item_id) DO UPDATE SET n = n + 1, q_in = q_in + excluded.q_in,
                                               q_out = q_out + excluded.q_out)",
};
const char* kSqliteQuery = R"(
SELECT k.branch_id, k.item_id, s.id,
       CASE WHEN json_type(s.doc,'$.current_stock') IN ('integer','real')
            THEN json_extract(s.doc,'$.current_stock') ELSE 0 END,
       m.n, m.q_in, m.q_out,
       (SELECT json_extract(l.doc,'$.balance_after') FROM stock_ledger l
        WHERE m.n IS NOT NULL AND json_extract(l.doc,'$.item_id') = k.item_id
          AND json_extract(l.doc,'$.branch_id') = k.branch_id
        ORDER BY json_extract(l.doc,'$.movement_date') DESC, l.rowid DESC LIMIT 1),
       json_extract(s.doc,'$.branch_name'), json_extract(s.doc,'$.item_code')
FROM (SELECT branch_id, item_id FROM temp.stock_verify_sums
      UNION
      SELECT json_extract(doc,'$.branch_id'), json_extract(doc,'$.item_id') FROM branch_stock) k
LEFT JOIN temp.stock_verify_sums m ON m.branch_id = k.branch_id AND m.item_id = k.item_id
LEFT JOIN branch_stock s ON json_extract(s.doc,'$.branch_id') = k.branch_id
                        AND json_extract(s.doc,'$.item_id') = k.item_id)";
const char* kSqliteDone = "DROP TABLE temp.stock_verify_sums";

// PostgreSQL groups by hashing: the balance rows and the ledger in one
// grouped pass. The last movement is the greatest "movement_date created_at
// id" text (three fixed-width keys), its balance_after carried at the end.
const char* kPostgresQuery = R"(
SELECT branch_id, item_id, MAX(present), MAX(current_stock), SUM(n), SUM(q_in), SUM(q_out),
       NULLIF(regexp_replace(MAX(last COLLATE "C"), '^.* ', ''), ''), MAX(branch_name),
       MAX(item_code)
FROM (SELECT doc->>'branch_id' AS branch_id, doc->>'item_id' AS item_id, 1 AS present,
             CASE WHEN jsonb_typeof(doc->'current_stock') = 'number'
                  THEN (doc->>'current_stock')::numeric ELSE 0 END AS current_stock,
             0 AS n, 0::numeric AS q_in, 0::numeric AS q_out, NULL::text AS last,
             doc->>'branch_name' AS branch_name, doc->>'item_code' AS item_code
      FROM branch_stock
      UNION ALL
      SELECT doc->>'branch_id', doc->>'item_id', NULL, NULL, 1,
             CASE WHEN jsonb_typeof(doc->'quantity_in') = 'number'
                  THEN (doc->>'quantity_in')::numeric ELSE 0 END,
             CASE WHEN jsonb_typeof(doc->'quantity_out') = 'number'
                  THEN (doc->>'quantity_out')::numeric ELSE 0 END,
             COALESCE(doc->>'movement_date','') || ' ' || created_at || ' ' || id || ' '
               || COALESCE(doc->>'balance_after',''),
             NULL, NULL
      FROM stock_ledger) AS rows
GROUP BY 1, 2)";

// The names of a branch and item that have ledger rows but no balance row,
// for the report.
void nameFromLedger(api::Records& r, BalanceCheck& c) {
  const auto rows =
      r.select("stock_ledger", {.where = {{field::stock_ledger::branch_id, c.branch_id},
                                          {field::stock_ledger::item_id, c.item_id}},
                                .limit = 1});
  if (rows.empty()) return;
  c.branch_name = rows[0].value(field::stock_ledger::branch_name, "");
  c.item_code = rows[0].value(field::stock_ledger::item_code, "");
}

double number(const api::Row& row, size_t i) {
  if (!row.at(i) || row[i]->empty()) return 0;
  try {
    return std::stod(*row[i]);
  } catch (const std::out_of_range&) {
    // Beyond a double (PostgreSQL's numeric holds more): infinite here.
    return row[i]->starts_with("-") ? -HUGE_VAL : HUGE_VAL;
  }
}

// The last movement's balance_after, if it has one.
std::optional<double> lastBalance(const api::Row& row, size_t i) {
  if (!row.at(i)) return std::nullopt;
  return toNumber(nlohmann::json(*row[i]));
}

std::string qty(double v) {
  // Enough digits to show a difference in the last places.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.10g", v);
  return buf;
}

}  // namespace

std::optional<std::string> balanceProblem(const BalanceCheck& c) {
  // Values beyond the sane range hide every difference below them.
  std::string range;
  auto outOfRange = [&](const std::string& what, double v) {
    if (!saneStockValue(v))
      range += (range.empty() ? "" : "; ") + what + " " + qty(v) + " is out of range";
  };
  if (c.hasBalanceRow) outOfRange("balance", c.currentStock);
  if (c.lastBalanceAfter) outOfRange("the last balance_after", *c.lastBalanceAfter);
  outOfRange("the ledger's total in", c.totalIn);
  outOfRange("the ledger's total out", c.totalOut);
  if (!range.empty()) return range;
  const double net = c.totalIn - c.totalOut;
  const double tolerance = 1e-9 * (1 + std::fabs(c.totalIn) + std::fabs(c.totalOut));
  auto differs = [&](double a, double b) { return std::fabs(a - b) > tolerance; };
  if (!c.hasBalanceRow)
    return c.movements > 0
               ? std::optional<std::string>("no balance row; its " + std::to_string(c.movements) +
                                            " movements add up to " + qty(net))
               : std::nullopt;
  if (c.movements == 0)
    return differs(c.currentStock, 0)
               ? std::optional<std::string>("balance " + qty(c.currentStock) +
                                            " without any ledger rows")
               : std::nullopt;
  std::string problem;
  auto add = [&](const std::string& p) { problem += (problem.empty() ? "" : "; ") + p; };
  if (!c.lastBalanceAfter)
    add("the last ledger row has no balance_after");
  else if (differs(c.currentStock, *c.lastBalanceAfter))
    add("balance " + qty(c.currentStock) + " but the last balance_after is " +
        qty(*c.lastBalanceAfter));
  if (differs(c.currentStock, net))
    add("balance " + qty(c.currentStock) + " but its " + std::to_string(c.movements) +
        " movements add up to " + qty(net));
  if (problem.empty()) return std::nullopt;
  return problem;
}

VerifyReport verifyStock(api::Db& db) {
  // One snapshot of both tables; a long ledger takes a while to read.
  return db.readOnly(
      "stock.verify",
      [](api::Records& r) {
        api::Tx& tx = r.tx();
        VerifyReport report;
        std::vector<api::Row> rows;
        if (tx.engine() == api::Engine::Postgres) {
          rows = tx.query(kPostgresQuery);
        } else {
          for (const char* sql : kSqliteSums) tx.execute(sql);
          rows = tx.query(kSqliteQuery);
          tx.execute(kSqliteDone);
        }
        for (const auto& row : rows) {
          BalanceCheck c;
          c.branch_id = api::text(row, 0);
          c.item_id = api::text(row, 1);
          c.hasBalanceRow = row.at(2).has_value();
          c.currentStock = number(row, 3);
          c.movements = row.at(4) ? api::integer(row, 4) : 0;
          c.totalIn = number(row, 5);
          c.totalOut = number(row, 6);
          c.lastBalanceAfter = lastBalance(row, 7);
          c.branch_name = api::text(row, 8);
          c.item_code = api::text(row, 9);
          ++report.balances;
          report.movements += c.movements;
          if (auto p = balanceProblem(c)) {
            if (!c.hasBalanceRow) nameFromLedger(r, c);
            report.differences.push_back({c, *p});
          }
        }
        std::sort(report.differences.begin(), report.differences.end(),
                  [](const Difference& a, const Difference& b) {
                    return std::tie(a.check.branch_name, a.check.item_code, a.check.item_id) <
                           std::tie(b.check.branch_name, b.check.item_code, b.check.item_id);
                  });
        return report;
      },
      30min);
}

int printVerifyReport(const VerifyReport& report, std::ostream& out) {
  for (const auto& d : report.differences) {
    const auto& c = d.check;
    out << "DIFFERENCE branch " << (c.branch_name.empty() ? "?" : c.branch_name) << " ("
        << c.branch_id << "), item " << (c.item_code.empty() ? "?" : c.item_code) << " ("
        << c.item_id << "): " << d.problem << "\n";
  }
  out << report.balances << " balances, " << report.movements << " ledger rows: ";
  if (report.clean()) {
    out << "every balance equals its last balance_after and the sum of its movements\n";
    return 0;
  }
  out << report.differences.size() << " differ\n";
  return 1;
}

}  // namespace harvella::stock
