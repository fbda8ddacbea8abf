/*
 * Compares the stored stock balances with the ledger rows they should follow from. One query pairs
 * each balance row with the totals of its ledger group; verifyStock turns every result row into a
 * BalanceCheck, balanceProblem judges it, and printVerifyReport writes out the differences. The
 * two query texts have to return the same ten columns in the same order, because verifyStock reads
 * them by index for either engine.
 */
#include "lib/stock_verify.h"

#include <chrono>
#include <cmath>
#include <ostream>

#include "api/db.h"
#include "lib/pack_units.h"

namespace harvella::stock {

namespace {

using namespace std::chrono_literals;

// The ledger grouped by branch and item, joined with the balance rows either
// way (a balance without movements, movements without a balance). The last
// movement is the greatest "movement_date created_at id balance_after" text:
// the three fixed-width keys decide, the balance rides along.
const char* kSqliteQuery = R"(
SELECT COALESCE(s.branch_id, m.branch_id), COALESCE(s.item_id, m.item_id),
       COALESCE(s.branch_name, m.branch_name), COALESCE(s.item_code, m.item_code),
       s.present, s.current_stock, m.n, m.total_in, m.total_out, m.last
FROM (SELECT json_extract(doc,'$.branch_id') AS branch_id, json_extract(doc,'$.item_id') AS item_id,
             json_extract(doc,'$.branch_name') AS branch_name,
             json_extract(doc,'$.item_code') AS item_code,
             CASE WHEN json_type(doc,'$.current_stock') IN ('integer','real')
                  THEN json_extract(doc,'$.current_stock') ELSE 0 END AS current_stock,
             1 AS present
      FROM branch_stock) s
FULL OUTER JOIN
     (SELECT json_extract(doc,'$.branch_id') AS branch_id, json_extract(doc,'$.item_id') AS item_id,
             MAX(json_extract(doc,'$.branch_name')) AS branch_name,
             MAX(json_extract(doc,'$.item_code')) AS item_code,
             COUNT(*) AS n,
             TOTAL(json_extract(doc,'$.quantity_in')) AS total_in,
             TOTAL(json_extract(doc,'$.quantity_out')) AS total_out,
             MAX(COALESCE(json_extract(doc,'$.movement_date'),'') || ' ' || created_at || ' ' || id
                 || ' ' || COALESCE(json_extract(doc,'$.balance_after'),'')) AS last
      FROM stock_ledger GROUP BY 1, 2) m
  ON s.branch_id = m.branch_id AND s.item_id = m.item_id
ORDER BY 3, 4)";

// The PostgreSQL form tests the JSON type before each numeric cast, so a quantity that is missing
// or stored as text counts as 0 instead of failing the whole query. COLLATE "C" compares the
// last-movement text byte by byte, so the database's locale cannot change which row is last.
const char* kPostgresQuery = R"(
SELECT COALESCE(s.branch_id, m.branch_id), COALESCE(s.item_id, m.item_id),
       COALESCE(s.branch_name, m.branch_name), COALESCE(s.item_code, m.item_code),
       s.present, s.current_stock, m.n, m.total_in, m.total_out, m.last
FROM (SELECT doc->>'branch_id' AS branch_id, doc->>'item_id' AS item_id,
             doc->>'branch_name' AS branch_name, doc->>'item_code' AS item_code,
             CASE WHEN jsonb_typeof(doc->'current_stock') = 'number'
                  THEN (doc->>'current_stock')::numeric ELSE 0 END AS current_stock,
             1 AS present
      FROM branch_stock) s
FULL OUTER JOIN
     (SELECT doc->>'branch_id' AS branch_id, doc->>'item_id' AS item_id,
             MAX(doc->>'branch_name') AS branch_name, MAX(doc->>'item_code') AS item_code,
             COUNT(*) AS n,
             SUM(CASE WHEN jsonb_typeof(doc->'quantity_in') = 'number'
                      THEN (doc->>'quantity_in')::numeric ELSE 0 END) AS total_in,
             SUM(CASE WHEN jsonb_typeof(doc->'quantity_out') = 'number'
                      THEN (doc->>'quantity_out')::numeric ELSE 0 END) AS total_out,
             MAX((COALESCE(doc->>'movement_date','') || ' ' || created_at || ' ' || id || ' '
                  || COALESCE(doc->>'balance_after','')) COLLATE "C") AS last
      FROM stock_ledger GROUP BY 1, 2) m
  ON s.branch_id = m.branch_id AND s.item_id = m.item_id
ORDER BY 3, 4)";

// A NULL column, which the outer join leaves on the side without a match, reads as 0. Other text
// goes to std::stod, which throws when it does not start with a number.
double number(const api::Row& row, size_t i) {
  if (!row.at(i) || row[i]->empty()) return 0;
  return std::stod(*row[i]);
}

// The balance_after at the end of the last-movement text, if any.
std::optional<double> lastBalance(const api::Row& row, size_t i) {
  // NULL here means the key has no ledger group at all.
  if (!row.at(i)) return std::nullopt;
  const std::string& last = *row[i];
  // Searching from the end makes spaces inside the date or time harmless: a text ending in "… id
  // 12.5" gives "12.5". A row without balance_after ends in the separator itself and gives an
  // empty string.
  const auto space = last.rfind(' ');
  const std::string balance = space == std::string::npos ? std::string() : last.substr(space + 1);
  return toNumber(nlohmann::json(balance));
}

std::string qty(double v) {
  // Enough digits to show a difference in the last places.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.10g", v);
  return buf;
}

}  // namespace

// Returns the text of what is wrong, or nothing when balance and ledger agree. The cases with one
// side missing are settled first, since the comparisons further down need both.
std::optional<std::string> balanceProblem(const BalanceCheck& c) {
  const double net = c.totalIn - c.totalOut;
  // The tolerance grows with the turnover, as the rounding error of summed doubles does: 600 in
  // and 399 out allow 1e-9 × 1000 = 0.000001. The added 1 keeps it above zero when both totals are
  // 0.
  const double tolerance = 1e-9 * (1 + std::fabs(c.totalIn) + std::fabs(c.totalOut));
  auto differs = [&](double a, double b) { return std::fabs(a - b) > tolerance; };
  // Movements without a balance row are a problem even when they cancel out to 0.
  if (!c.hasBalanceRow)
    return c.movements > 0
               ? std::optional<std::string>("no balance row; its " + std::to_string(c.movements) +
                                            " movements add up to " + qty(net))
               : std::nullopt;
  // A balance row at zero may exist before its first movement, so only a nonzero balance is
  // reported.
  if (c.movements == 0)
    return differs(c.currentStock, 0)
               ? std::optional<std::string>("balance " + qty(c.currentStock) +
                                            " without any ledger rows")
               : std::nullopt;
  // Both comparisons run, so one text can hold two problems joined by "; ". With 10 in, 4 out and
  // both the balance and the last balance_after at 7, only the second fails: 7 against a sum of 6.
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
        const auto rows =
            tx.query(tx.engine() == api::Engine::Postgres ? kPostgresQuery : kSqliteQuery);
        for (const auto& row : rows) {
          BalanceCheck c;
          c.branch_id = api::text(row, 0);
          c.item_id = api::text(row, 1);
          c.branch_name = api::text(row, 2);
          c.item_code = api::text(row, 3);
          // The query sets this column to the constant 1 for balance rows, so NULL means there is
          // none. The stock column could not tell that apart, as number() turns its NULL into 0.
          c.hasBalanceRow = row.at(4).has_value();
          c.currentStock = number(row, 5);
          c.movements = row.at(6) ? api::integer(row, 6) : 0;
          c.totalIn = number(row, 7);
          c.totalOut = number(row, 8);
          c.lastBalanceAfter = lastBalance(row, 9);
          // Every key is counted, from whichever side of the join it came; only those with a
          // problem are kept in the report.
          ++report.balances;
          report.movements += c.movements;
          if (auto p = balanceProblem(c)) report.differences.push_back({c, *p});
        }
        return report;
      },
      30min);
}

// Returns 0 when there are no differences and 1 otherwise. A missing name or code prints as "?",
// with the id beside it still telling which row is meant.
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
