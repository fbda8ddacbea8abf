/*
 * Turns a report key and its filters into SQL and gathers one screen's results: a page of rows,
 * headline figures and a trend. `planFor` picks a plan builder by key, and the resulting `Plan`
 * holds the conditions shared by the page, the raw totals and the raw trend. `runReport` checks
 * access first, then reads the page, then the figures. Movement and sales figures may come from
 * the daily totals instead; that path writes its conditions separately, so a filter changed in one
 * place has to be changed in the other.
 */
#include "services/report_engine.h"

#include <map>
#include <set>
#include <utility>

#include "api/doc_parse.h"
#include "api/records.h"
#include "base/errors.h"
#include "base/text.h"
#include "lib/people/permissions.h"
#include "lib/reports/report_catalog.h"
#include "lib/reports/report_shaping.h"
#include "lib/reports/report_trend.h"
#include "services/report_people.h"
#include "services/report_sql.h"

namespace harvella::reports {

using api::Engine;
using nlohmann::json;

namespace {

using Columns = std::vector<std::pair<std::string, std::string>>;  // name, SQL

// What one report reads: the table, its conditions, its sort, and the
// columns its totals and trend are computed from.
struct Plan {
  std::string table;
  std::string sortField;  // a stamp or date field, newest first
  // Carries the bound parameters along with the condition text, so the two have to be passed to a
  // query together.
  sql::Where where;
  Columns inner;           // per-record values, computed once per row
  // The first part of each pair is the name under which the figure is handed to `reportKpis`; the
  // second may refer only to names defined in `inner`.
  Columns totals;          // aggregates over `inner`'s names
  std::string day;         // the record's Riyadh day (SQL over the row), empty: no trend
  std::string trendValue;  // aggregate over `inner`'s names
};

// A filter counts as unset both when it is blank and when it holds the "all" choice.
bool set(const std::string& v) { return !v.empty() && v != kAll; }

// Names go into the SQL unquoted, so those used in `inner` must be plain identifiers.
std::string q(const std::string& name) { return name; }

// No value in `allowed` means the user is not limited to certain branches, which differs from an
// empty list. The chosen branch is added beside the scope, so it narrows what the user may see and
// does not replace it.
void scopeTo(sql::Where& w, const std::optional<std::vector<std::string>>& allowed,
             const ReportFilters& f, std::string_view field = "branch_id") {
  if (allowed) w.in(field, *allowed);
  if (set(f.branch)) w.equals(field, f.branch);
}

Columns branchColumns(const sql::Where& w) { return {{"branch", w.text("branch_id")}}; }

// Four reports share the orders table. Receipts stand apart: they look at orders already received,
// and sort, window and group them by `received_at` instead of by the creation stamp and requested
// date.
Plan ordersPlan(Engine e, std::string_view key, const ReportFilters& f,
                const std::optional<std::vector<std::string>>& allowed) {
  Plan p{"orders", "created_at", sql::Where(e), {}, {}, {}, {}};
  auto& w = p.where;
  const bool receipts = key == "branch_receipts";
  if (key == "store_deliveries") w.equals("order_type", "Store Order");
  if (key == "ck_deliveries") w.equals("order_type", "Central Kitchen Order");
  if (receipts) {
    p.sortField = "received_at";
    w.raw(w.text("status") + " IN ('Received','Closed','Received by Branch')");
    // `received_at` is a point in time, so the chosen dates are first turned into UTC bounds.
    // `requested_date` in the other branch is compared with the dates as given.
    w.instantRange("received_at", instantWindow(f).fromUtc, instantWindow(f).toUtc, false);
  } else {
    w.dateRange("requested_date", f.dateFrom, f.dateTo, true);
  }
  scopeTo(w, allowed, f);
  if (set(f.status)) w.equals("status", f.status);
  // The two delivery reports have already fixed the order type above. Adding the filter as well
  // could ask for two different types at once and match nothing, so it is ignored there.
  if (key != "store_deliveries" && key != "ck_deliveries" && set(f.orderType))
    w.equals("order_type", f.orderType);
  if (!f.reference.empty()) w.contains({w.text("reference_number")}, f.reference);
  if (!f.user.empty()) {
    // These two reports look for the person who received the order and fall back to the submitter.
    // NULLIF turns a blank receiver into NULL so that COALESCE moves on to the next value.
    if (receipts || key == "fulfillment_performance")
      w.contains({"COALESCE(NULLIF(" + w.text("received_by_email") + ",''), " +
                  w.text("submitted_by_email") + ")"},
                 f.user);
    else
      w.contains({w.text("submitted_by_email")}, f.user);
  }
  p.inner = branchColumns(w);
  p.inner.push_back({"req", sql::lineSum(e, "requested_qty")});
  p.inner.push_back({"rec", sql::lineSum(e, "received_qty")});
  p.inner.push_back({"status", w.text("status")});
  // An order is partial when something but not everything arrived: with 10 requested, 4 received
  // counts, while 0 or 10 does not. Quantities are compared as sums over the order's lines, not
  // line by line.
  p.totals = {
      {"count", "COUNT(*)"},
      {"received", "SUM(rec)"},
      {"requested", "SUM(req)"},
      {"partial", "SUM(CASE WHEN rec > 0 AND rec < req THEN 1 ELSE 0 END)"},
      {"partial_approved", "SUM(CASE WHEN status = 'Partially Approved' THEN 1 ELSE 0 END)"},
      {"branches", "COUNT(DISTINCT branch)"}};
  // The stamp has to be converted to its Riyadh day before grouping, otherwise receipts late in
  // the UTC evening would fall on the day before.
  p.day = receipts ? sql::riyadhDay(e, w.text("received_at")) : w.text("requested_date");
  p.trendValue = "COUNT(*)";
  return p;
}

Plan transfersPlan(Engine e, const ReportFilters& f,
                   const std::optional<std::vector<std::string>>& allowed) {
  Plan p{"transfers", "created_at", sql::Where(e), {}, {}, {}, {}};
  auto& w = p.where;
  // A transfer has two branches, and either one can satisfy each condition. A user limited to
  // branch A who filters on B therefore sees transfers between A and B, in both directions.
  if (allowed) w.eitherIn("from_branch_id", "to_branch_id", *allowed);
  if (set(f.branch)) w.eitherEquals("from_branch_id", "to_branch_id", f.branch);
  w.dateRange("transfer_date", f.dateFrom, f.dateTo, true);
  if (set(f.status)) w.equals("status", f.status);
  if (!f.reference.empty()) w.contains({w.text("reference_number")}, f.reference);
  p.inner = {{"status", w.text("status")}};
  p.totals = {{"count", "COUNT(*)"},
              {"received", "SUM(CASE WHEN status IN ('Received','Closed') THEN 1 ELSE 0 END)"},
              {"in_transit", "SUM(CASE WHEN status = 'In Transit' THEN 1 ELSE 0 END)"}};
  p.day = w.text("transfer_date");
  p.trendValue = "COUNT(*)";
  return p;
}

Plan exceptionsPlan(Engine e, const ReportFilters& f,
                    const std::optional<std::vector<std::string>>& allowed) {
  Plan p{"exception_requests", "created_at", sql::Where(e), {}, {}, {}, {}};
  auto& w = p.where;
  scopeTo(w, allowed, f);
  // Requests are windowed on their creation stamp, so the dates become UTC bounds here, and the
  // trend day below is converted back to Riyadh time.
  const auto win = instantWindow(f);
  w.instantRange("created_at", win.fromUtc, win.toUtc, true);
  if (set(f.status)) w.equals("status", f.status);
  if (set(f.orderType)) w.equals("order_type", f.orderType);
  if (!f.reference.empty()) w.contains({w.text("reference_number")}, f.reference);
  p.inner = {{"status", w.text("status")}};
  p.totals = {{"count", "COUNT(*)"},
              {"approved", "SUM(CASE WHEN status = 'Approved' THEN 1 ELSE 0 END)"},
              {"rejected", "SUM(CASE WHEN status = 'Rejected' THEN 1 ELSE 0 END)"}};
  p.day = sql::riyadhDay(e, "created_at");
  p.trendValue = "COUNT(*)";
  return p;
}

Plan wastePlan(Engine e, const ReportFilters& f,
               const std::optional<std::vector<std::string>>& allowed) {
  Plan p{"waste", "created_at", sql::Where(e), {}, {}, {}, {}};
  auto& w = p.where;
  scopeTo(w, allowed, f);
  w.dateRange("waste_date", f.dateFrom, f.dateTo, true);
  if (set(f.status)) w.equals("status", f.status);
  if (!f.reference.empty()) w.contains({w.text("reference_number")}, f.reference);
  if (!f.user.empty()) w.contains({w.text("submitted_by_email")}, f.user);
  p.inner = branchColumns(w);
  p.inner.push_back({"qty", sql::lineSum(e, "quantity")});
  p.inner.push_back({"status", w.text("status")});
  // Closed reports count as approved too, so this figure can be higher than the number of rows
  // whose status reads Approved.
  p.totals = {{"count", "COUNT(*)"},
              {"qty", "SUM(qty)"},
              {"approved", "SUM(CASE WHEN status IN ('Approved','Closed') THEN 1 ELSE 0 END)"},
              {"branches", "COUNT(DISTINCT branch)"}};
  p.day = w.text("waste_date");
  p.trendValue = "COUNT(*)";
  return p;
}

Plan salesPlan(Engine e, const ReportFilters& f,
               const std::optional<std::vector<std::string>>& allowed) {
  Plan p{"sales", "created_at", sql::Where(e), {}, {}, {}, {}};
  auto& w = p.where;
  scopeTo(w, allowed, f);
  w.dateRange("period_start", f.dateFrom, f.dateTo, true);
  if (!f.reference.empty()) w.contains({w.text("reference_number")}, f.reference);
  p.inner = branchColumns(w);
  p.inner.push_back({"qty", sql::lineSum(e, "quantity")});
  p.totals = {{"count", "COUNT(*)"}, {"qty", "SUM(qty)"}, {"branches", "COUNT(DISTINCT branch)"}};
  p.day = w.text("period_start");
  // The sales trend follows the quantity sold, where the other trends count records.
  p.trendValue = "SUM(qty)";
  return p;
}

// Describes stock as it stands now, so the date filters are not applied. `day` stays empty, which
// makes `runReport` skip the trend.
Plan stockPlan(Engine e, const ReportFilters& f,
               const std::optional<std::vector<std::string>>& allowed) {
  Plan p{"branch_stock", "last_movement_date", sql::Where(e), {}, {}, {}, {}};
  auto& w = p.where;
  scopeTo(w, allowed, f);
  if (set(f.sourceType)) w.equals("source_type", f.sourceType);
  if (!f.item.empty()) w.contains({w.text("item_code"), w.text("name_en")}, f.item);
  if (!f.category.empty()) w.contains({w.text("category")}, f.category);
  p.inner = branchColumns(w);
  p.inner.push_back({"item", w.text("item_id")});
  p.inner.push_back({"on_hand", sql::number(e, "current_stock")});
  p.totals = {{"count", "COUNT(*)"},
              {"on_hand", "SUM(on_hand)"},
              {"items", "COUNT(DISTINCT item)"},
              {"branches", "COUNT(DISTINCT branch)"}};
  return p;
}

// The conditions always serve the page of rows. The totals and trend are needed only when an item
// or reference filter is set, because otherwise `readDailyTotals` supplies those figures.
Plan ledgerPlan(Engine e, const ReportFilters& f,
                const std::optional<std::vector<std::string>>& allowed) {
  Plan p{"stock_ledger", "movement_date", sql::Where(e), {}, {}, {}, {}};
  auto& w = p.where;
  scopeTo(w, allowed, f);
  const auto win = instantWindow(f);
  w.instantRange("movement_date", win.fromUtc, win.toUtc, true);
  if (set(f.movementType)) w.equals("movement_type", f.movementType);
  if (!f.item.empty()) w.contains({w.text("item_code"), w.text("name_en")}, f.item);
  if (!f.reference.empty()) w.contains({w.text("reference_number")}, f.reference);
  p.inner = branchColumns(w);
  p.inner.push_back({"qin", sql::number(e, "quantity_in")});
  p.inner.push_back({"qout", sql::number(e, "quantity_out")});
  p.totals = {{"count", "COUNT(*)"},
              {"in", "SUM(qin)"},
              {"out", "SUM(qout)"},
              {"branches", "COUNT(DISTINCT branch)"}};
  p.day = sql::riyadhDay(e, w.text("movement_date"));
  p.trendValue = "COUNT(*)";
  return p;
}

Plan auditPlan(Engine e, const ReportFilters& f,
               const std::optional<std::vector<std::string>>& allowed) {
  Plan p{"audit_log", "action_at", sql::Where(e), {}, {}, {}, {}};
  auto& w = p.where;
  // Rows without a branch are for unscoped users only; IN drops them.
  scopeTo(w, allowed, f);
  const auto win = instantWindow(f);
  w.instantRange("action_at", win.fromUtc, win.toUtc, true);
  // Name and email are joined into one text so that a search can match either. Each part is made
  // non-NULL first, since joining with NULL would give NULL and hide the row.
  if (!f.user.empty())
    w.contains({sql::orEmpty(w.text("user_full_name")) + " || ' ' || " +
                sql::orEmpty(w.text("user_email"))},
               f.user);
  if (!f.reference.empty()) w.contains({w.text("reference_number")}, f.reference);
  // Lower-cased so that the same email written in different cases counts as one user.
  p.inner = {{"email", "lower(" + w.text("user_email") + ")"}, {"module", w.text("module")}};
  p.totals = {{"count", "COUNT(*)"},
              {"users", "COUNT(DISTINCT email)"},
              {"modules", "COUNT(DISTINCT module)"}};
  p.day = sql::riyadhDay(e, w.text("action_at"));
  p.trendValue = "COUNT(*)";
  return p;
}

// Returns nothing for a key it does not know, which `runReport` shows as a report still to come. A
// new report needs its key here as well as in the catalogue.
std::optional<Plan> planFor(Engine e, std::string_view key, const ReportFilters& f,
                            const std::optional<std::vector<std::string>>& allowed) {
  if (key == "store_deliveries" || key == "ck_deliveries" || key == "branch_receipts" ||
      key == "fulfillment_performance")
    return ordersPlan(e, key, f, allowed);
  if (key == "transfers") return transfersPlan(e, f, allowed);
  if (key == "exceptions") return exceptionsPlan(e, f, allowed);
  if (key == "waste") return wastePlan(e, f, allowed);
  if (key == "sales") return salesPlan(e, f, allowed);
  if (key == "current_stock") return stockPlan(e, f, allowed);
  if (key == "movement_ledger") return ledgerPlan(e, f, allowed);
  if (key == "audit_log") return auditPlan(e, f, allowed);
  return std::nullopt;
}

std::string innerSelect(const Plan& p, bool withDay) {
  std::string cols;
  for (const auto& [name, expr] : p.inner)
    cols += (cols.empty() ? "" : ", ") + expr + " AS " + q(name);
  // The day is computed only for the trend, which spares the totals query that work on each row.
  if (withDay) cols += (cols.empty() ? "" : ", ") + p.day + " AS day";
  // A plan without inner columns still needs something to select, so that COUNT(*) has rows to
  // count.
  if (cols.empty()) cols = "1 AS one";
  return "SELECT " + cols + " FROM " + p.table + " WHERE " + p.where.sql();
}

Aggregates readTotals(api::Tx& tx, const Plan& p) {
  std::string outer;
  for (const auto& [name, expr] : p.totals) outer += (outer.empty() ? "" : ", ") + expr;
  const auto rows =
      tx.query("SELECT " + outer + " FROM (" + innerSelect(p, false) + ") t", p.where.params());
  Aggregates a;
  if (rows.empty()) return a;
  // Figures are matched by position: the outer select above was built from `totals` in this same
  // order.
  for (size_t i = 0; i < p.totals.size(); ++i) a[p.totals[i].first] = sql::asNumber(rows[0].at(i));
  return a;
}

// The WHERE clause supplies all the bound parameters. A placeholder inside an `inner` expression
// or the day would come earlier in the text and shift them.
std::vector<TrendPoint> readTrend(api::Tx& tx, const Plan& p) {
  const auto rows =
      tx.query("SELECT day, " + p.trendValue + " FROM (" + innerSelect(p, true) +
                   ") t WHERE day IS NOT NULL AND day <> '' GROUP BY day ORDER BY day",
               p.where.params());
  std::vector<TrendPoint> out;
  // Cuts a day field that also carries a time down to its date, so "2024-05-01T08:00" becomes
  // "2024-05-01".
  for (const auto& r : rows) out.push_back({api::text(r, 0).substr(0, 10), sql::asNumber(r.at(1))});
  return out;
}

// Also fills `branchName` for the filter chips, and leaves it untouched when no branch is chosen.
// A branch named North with code N1 reads "North (N1)"; if its row is not found, the id takes the
// place of the name.
std::string scopeText(api::Records& r, const ReportFilters& f, std::string& branchName) {
  if (!set(f.branch)) return "All branches";
  const auto b = r.get("branches", f.branch);
  branchName = b ? textField(*b, "name") : f.branch;
  const std::string code = b ? textField(*b, "code") : "";
  return code.empty() ? branchName : branchName + " (" + code + ")";
}

// Windows longer than this read their totals and trend from the daily
// totals instead of the rows, when no filter the totals do not keep is set.
constexpr int kRawWindowDays = 31;

bool longWindow(std::string_view key, const ReportFilters& f) {
  // The movement report reads its figures from the totals whatever the
  // window: its rows run to hundreds of thousands a month.
  if (key == "movement_ledger") return true;
  // Both end days count, hence the + 1: 1 to 31 May is 31 days and reads the raw rows, while 1 May
  // to 1 June is 32 and uses the totals. A window open at either end counts as long.
  return f.dateFrom.empty() || f.dateTo.empty() ||
         daysBetween(f.dateFrom, f.dateTo) + 1 > kRawWindowDays;
}

// The movement and sales reports' totals and trend from the daily totals:
// the same scope, branch, window (Riyadh days) and movement type.
bool readDailyTotals(api::Tx& tx, std::string_view key, const ReportFilters& f,
                     const std::optional<std::vector<std::string>>& allowed, Aggregates& totals,
                     std::vector<TrendPoint>& days) {
  const bool ledger = key == "movement_ledger";
  if (!ledger && key != "sales") return false;
  // The totals keep neither references nor, in the branch table used here, items. Returning false
  // sends the caller back to the raw rows. Sales does not test the item filter because `salesPlan`
  // does not apply it either.
  if (!longWindow(key, f) || !f.reference.empty() || (ledger && !f.item.empty())) return false;
  // A condition that is always true lets each later one start with AND. Parameters are positional,
  // so they must be pushed in the order their placeholders join the text: scope, branch, dates,
  // movement type.
  std::string where = "1=1";
  api::Params p;
  if (allowed) {
    // A user with no allowed branches must match nothing. Leaving the condition out would open up
    // all branches, and an empty IN list is not standard SQL.
    if (allowed->empty()) where += " AND 1=0";
    std::string list;
    for (const auto& b : *allowed) {
      list += list.empty() ? "?" : ",?";
      p.push_back(b);
    }
    if (!allowed->empty()) where += " AND branch_id IN (" + list + ")";
  }
  if (f.branch != kAll) {
    where += " AND branch_id = ?";
    p.push_back(f.branch);
  }
  std::string range;
  if (!f.dateFrom.empty()) {
    range += "day >= ?";
    p.push_back(f.dateFrom);
  }
  if (!f.dateTo.empty()) {
    range += std::string(range.empty() ? "" : " AND ") + "day <= ?";
    p.push_back(f.dateTo);
  }
  // Sales totals with a blank day are kept whatever the window, while the ledger has no such
  // exception. The brackets keep the OR from loosening the scope and branch conditions before it.
  if (!range.empty()) where += ledger ? " AND " + range : " AND (day = '' OR (" + range + "))";
  if (ledger && f.movementType != kAll) {
    where += " AND movement_type = ?";
    p.push_back(f.movementType);
  }
  const std::string table = ledger ? "stock_ledger_branch_daily_totals" : "sales_daily_totals";
  // The constant 0 pads the sales select so that the branch count sits at index 3 for both tables.
  const std::string sums = ledger ? "SUM(movements), SUM(quantity_in), SUM(quantity_out)"
                                  : "SUM(entries), SUM(quantity), 0";
  const auto rows = tx.query(
      "SELECT " + sums + ", COUNT(DISTINCT branch_id) FROM " + table + " WHERE " + where, p);
  if (rows.empty()) return false;
  totals["count"] = sql::asNumber(rows[0].at(0));
  totals[ledger ? "in" : "qty"] = sql::asNumber(rows[0].at(1));
  if (ledger) totals["out"] = sql::asNumber(rows[0].at(2));
  totals["branches"] = sql::asNumber(rows[0].at(3));
  const std::string value = ledger ? "SUM(movements)" : "SUM(quantity)";
  // Reuses the same conditions and parameters. Blank days have no place on a time axis, so they
  // are left out here although the totals above include them.
  for (const auto& r : tx.query("SELECT day, " + value + " FROM " + table + " WHERE " + where +
                                    " AND day <> '' GROUP BY day ORDER BY day",
                                p))
    days.push_back({api::text(r, 0), sql::asNumber(r.at(1))});
  return true;
}

}  // namespace

bool isEngineReport(std::string_view key) {
  // The plan is built only to see whether the key is known and is then dropped; no query runs, so
  // the engine named here does not affect the answer.
  return planFor(Engine::Sqlite, key, {}, std::nullopt).has_value();
}

ReportResult runReport(api::Records& r, const json& user, const ReportRequest& req) {
  const auto* desc = findReport(req.key);
  // An unknown key and a report the user may not open give the same error, and both are refused
  // before anything is read.
  if (!desc || !desc->visible(user)) throw ForbiddenError("You cannot open this report.");
  const ReportFilters& f = req.filters;
  if (set(f.branch) && !canSeeBranch(user, f.branch))
    throw ForbiddenError("You cannot see this branch.");
  ReportResult out;
  out.key = std::string(desc->key);
  out.title = std::string(desc->label);
  out.description = std::string(desc->description);
  std::string branchName;
  // Must come before `filterChips`, which uses the branch name set by this call.
  out.scope = scopeText(r, f, branchName);
  out.filterSummary = filterChips(f, branchName);
  auto plan = planFor(r.tx().engine(), req.key, f, allowedBranchIds(user));
  // A report that is in the catalogue but has no plan still returns its title, scope and filters,
  // marked as coming and without rows.
  if (!plan) {
    out.coming = true;
    return out;
  }
  out.columns = reportColumns(req.key);
  auto& tx = r.tx();
  // Reads one page from the cursor on and sets the cursor for the next. A page size of zero or
  // less is raised to 1.
  auto docs = sql::readKeysetPage(tx, plan->table, plan->where, plan->sortField, req.cursor,
                                   std::max<int64_t>(req.pageSize, 1), out.nextCursor);
  // Done before the rows are built below, because `reportRow` works from these documents.
  if (req.key == "movement_ledger") hydrateTransferCounterparties(r, docs);
  const ActorDirectory actors = readActors(
      r, docs,
      {"submitted_by_email", "received_by_email", "requested_by_email", "approved_by_email"});
  for (const auto& d : docs) out.rows.push_back(reportRow(req.key, d, actors));
  const auto allowed = allowedBranchIds(user);
  Aggregates totals;
  std::vector<TrendPoint> days;
  // The figures cover all records that match the filters, not just the page read above. `totals`
  // and `days` are used from here only when the call returns true.
  const bool fromDailyTotals = readDailyTotals(tx, req.key, f, allowed, totals, days);
  if (!fromDailyTotals) totals = readTotals(tx, *plan);
  out.kpis = reportKpis(req.key, totals);
  // The total number of records is taken from the count figure already read, which saves a
  // separate query.
  if (const auto it = totals.find("count"); it != totals.end())
    out.total = static_cast<int64_t>(it->second);
  if (!plan->day.empty() && hasTrend(req.key)) {
    out.trendLabel = trendLabel(req.key);
    // When the daily totals were used their days are already loaded; otherwise the trend is a
    // further query over the raw rows. Either way the points are then grouped into buckets for the
    // chosen window.
    out.trend = bucketTrend(fromDailyTotals ? days : readTrend(tx, *plan), f.dateFrom, f.dateTo,
                            out.trendBucket);
  }
  return out;
}

}  // namespace harvella::reports
