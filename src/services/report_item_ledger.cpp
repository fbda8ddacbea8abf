/*
 * Narrows the asked filters to what the user may see, fills the pickers, then reads openings,
 * totals, table rows and trend for the items that remain. windowWhere makes one condition that the
 * totals, the ledger page, the row count and the trend share, so they describe the same movements.
 * The openings have a query of their own, bounded only by item, branch and window start. The
 * filters must be trimmed before stock_ledger is queried, and with no item left the run stops
 * before reaching that table.
 */
#include "services/report_item_ledger.h"

#include <algorithm>
#include <map>

#include "api/dialect.h"
#include "api/doc_parse.h"
#include "api/records.h"
#include "base/errors.h"
#include "base/text.h"
#include "lib/people/permissions.h"
#include "lib/reports/report_catalog.h"
#include "lib/reports/report_trend.h"
#include "services/report_people.h"
#include "services/report_sql.h"

namespace harvella::reports {

using api::Engine;
using nlohmann::json;

namespace {

// Applies the same category, subcategory and source conditions as the offered-items query, but to
// items already chosen, so a choice drops out once the picker filters exclude it. An empty
// category or subcategory and a source of kAll let everything through.
bool matchesPicker(const json& item, const ItemLedgerFilters& f) {
  if (!f.category.empty() && textField(item, "category") != f.category) return false;
  if (!f.subcategory.empty() && textField(item, "subcategory") != f.subcategory) return false;
  if (f.sourceType != kAll && textField(item, "source_type") != f.sourceType) return false;
  return true;
}

// The window rows' conditions: items, branches, the Riyadh-day window and the
// line filters.
sql::Where windowWhere(Engine e, const std::vector<std::string>& items,
                       const std::optional<std::vector<std::string>>& branches,
                       const ReportFilters& w) {
  sql::Where where(e);
  where.in("item_id", items);
  // No list means no branch condition at all, while a present but empty list reaches in(), which
  // adds 1=0 and keeps no row. The two cases must stay apart, or an empty scope would open every
  // branch.
  if (branches) where.in("branch_id", *branches);
  // The end is exclusive, so a movement stamped exactly at toUtc is outside. With missingPasses
  // false, a row without a movement date is left out even when neither bound is set.
  const auto win = instantWindow(w);
  where.instantRange("movement_date", win.fromUtc, win.toUtc, false);
  if (w.movementType != kAll) where.equals("movement_type", w.movementType);
  if (!w.reference.empty()) where.contains({where.text("reference_number")}, w.reference);
  if (!w.user.empty()) where.contains({where.text("created_by_email")}, w.user);
  return where;
}

// Each item's opening: per branch, the stored balance after its last
// movement before the window, summed.
std::map<std::string, double> readOpenings(api::Tx& tx, const std::vector<std::string>& items,
                                           const std::vector<std::string>& branches,
                                           const std::string& beforeUtc) {
  std::map<std::string, double> out;
  // Without a window start there is nothing earlier to carry over; the empty map leaves each
  // summary's opening at its default.
  if (beforeUtc.empty() || branches.empty()) return out;
  const Engine e = tx.engine();
  namespace d = api::dialect;
  auto f = [&](const char* name) { return d::fieldValue(e, name); };
  // The lookup names the columns of the (item, branch, movement date) index;
  // on SQLite the branch id loses its column affinity ("+b.id"), or the
  // planner cannot use the index for it and walks the item's rows at every
  // branch instead.
  const std::string last = "(SELECT " + sql::number(e, "balance_after") +
                           " FROM stock_ledger WHERE " + f("item_id") + " = " +
                           d::valueParam(e, "item_id") + " AND " + f("branch_id") + " = " +
                           (e == Engine::Sqlite ? "+b.id" : "to_jsonb(b.id)") + " AND " +
                           f("movement_date") + " < " + d::valueParam(e, "movement_date") +
                           " ORDER BY " + f("movement_date") + " DESC, id DESC LIMIT 1)";
  std::string list;
  api::Params branchParams;
  for (const auto& b : branches) {
    list += (list.empty() ? "?" : ",?");
    branchParams.push_back(b);
  }
  for (const auto& item : items) {
    // The parameters follow the placeholders in the text: the lookup stands in the select list, so
    // its item id and movement date come first, then the branch ids of the IN list.
    api::Params p = {d::valueBinding(e, "item_id", item),
                     d::valueBinding(e, "movement_date", beforeUtc)};
    p.insert(p.end(), branchParams.begin(), branchParams.end());
    // The lookup gives NULL for a branch where the item has no movement before the window; SUM
    // skips it, and COALESCE covers the case where every branch gives NULL. Last balances of 12
    // and 5 and a third branch without movements make an opening of 17.
    const auto rows = tx.query("SELECT COALESCE(SUM(o), 0) FROM (SELECT " + last +
                                   " AS o FROM branches b WHERE b.id IN (" + list + ")) t",
                               p);
    out[item] = rows.empty() ? 0 : sql::asNumber(rows[0].at(0));
  }
  return out;
}

// Gets all the totals from one grouped query. An item without a matching row has no entry in the
// map, so the caller must supply a default.
std::map<std::string, ItemSummary> readTotals(api::Tx& tx, const sql::Where& where) {
  const Engine e = where.engine();
  auto n = [&](const char* f) { return sql::number(e, f); };
  const std::string type = where.text("movement_type");
  // A conditional sum: rows of another type add 0, so one query can total several movement types
  // side by side.
  auto when = [&](const char* t, const std::string& v) {
    return "SUM(CASE WHEN " + type + " = '" + t + "' THEN " + v + " ELSE 0 END)";
  };
  // The order of the selected columns is tied to the reads by position below; a column added in
  // the middle shifts those after it. Adjustments are net: increases of 10 and decreases of 4 give
  // 6.
  const auto rows = tx.query(
      "SELECT " + where.text("item_id") + ", SUM(" + n("quantity_in") + "), SUM(" +
          n("quantity_out") + "), " + when("Sales", n("quantity_out")) + ", " +
          when("Waste Approved", n("quantity_out")) + ", " + when("Transfer In", n("quantity_in")) +
          ", " + when("Transfer Out", n("quantity_out")) + ", " +
          when("Adjustment Increase", n("quantity_in")) + " - " +
          when("Adjustment Decrease", n("quantity_out")) + ", MAX(" + where.text("movement_date") +
          ") FROM stock_ledger WHERE " + where.sql() + " GROUP BY " + where.text("item_id"),
      where.params());
  std::map<std::string, ItemSummary> out;
  for (const auto& r : rows) {
    ItemSummary s;
    s.total_in = sql::asNumber(r[1]);
    s.total_out = sql::asNumber(r[2]);
    s.total_sold = sql::asNumber(r[3]);
    s.total_waste = sql::asNumber(r[4]);
    s.total_transfer_in = sql::asNumber(r[5]);
    s.total_transfer_out = sql::asNumber(r[6]);
    s.total_adjustments = sql::asNumber(r[7]);
    s.last_movement_date = api::text(r, 8);
    out[api::text(r, 0)] = s;
  }
  return out;
}

// Counts movements per Riyadh day, oldest first. GROUP BY 1 and ORDER BY 1 point at the day
// expression, the first selected column.
std::vector<TrendPoint> readTrend(api::Tx& tx, const sql::Where& where) {
  const std::string day = sql::riyadhDay(where.engine(), where.text("movement_date"));
  const auto rows = tx.query("SELECT " + day + " AS day, COUNT(*) FROM stock_ledger WHERE " +
                                 where.sql() + " GROUP BY 1 ORDER BY 1",
                             where.params());
  std::vector<TrendPoint> out;
  for (const auto& r : rows)
    if (!api::text(r, 0).empty()) out.push_back({api::text(r, 0), sql::asNumber(r.at(1))});
  return out;
}

}  // namespace

ItemLedgerResult runItemLedger(api::Records& r, const json& user, const ItemLedgerFilters& asked,
                               const std::string& cursor, int64_t pageSize) {
  // Checked before the first read, so a refused user causes no query.
  if (!canSeeReport(user, "item_ledger")) throw ForbiddenError("You cannot open this report.");
  ItemLedgerResult out;
  out.filters = asked;
  // f refers to the copy inside the result, so each trimming below also shows in the filters the
  // caller gets back.
  ItemLedgerFilters& f = out.filters;
  const auto allowed = allowedBranchIds(user);
  // Branches the person may not see are dropped, whether a link or a form
  // named them.
  std::vector<std::string> visible;
  for (const auto& b : f.branchIds)
    if (canSeeBranch(user, b)) visible.push_back(b);
  f.branchIds = visible;
  const auto branches = ledgerBranches(f.branchIds, allowed);
  // The visibility check reads the row before it is moved into the result. The chosen branches are
  // then picked from this list, so they come in name order and not in the order asked.
  for (auto& b : r.select("branches", {.sort = "name", .limit = 0}))
    if (canSeeBranch(user, textField(b, "id"))) out.branches.push_back(std::move(b));
  for (const auto& b : out.branches)
    if (std::find(f.branchIds.begin(), f.branchIds.end(), textField(b, "id")) != f.branchIds.end())
      out.chosenBranches.push_back(b);

  // The picker: categories in use, the chosen category's subcategories, the
  // items matching category, subcategory and source (and the search).
  out.categories = r.distinctText("items", "category", {.limit = 0});
  if (!f.category.empty())
    out.subcategories =
        r.distinctText("items", "subcategory", {.where = {{"category", f.category}}, .limit = 0});
  json where = json::object();
  if (!f.category.empty()) where["category"] = f.category;
  if (!f.subcategory.empty()) where["subcategory"] = f.subcategory;
  if (f.sourceType != kAll) where["source_type"] = f.sourceType;
  // The limit and the search bound only the offered list. A chosen item outside them stays
  // selected, because chosen items are read by id below and matchesPicker ignores the search.
  api::ListQuery pick{.where = where, .sort = "item_code", .limit = kItemPickerLimit};
  if (!f.itemSearch.empty()) pick.search = {{"item_code", "name_en"}, f.itemSearch};
  out.offeredItems = r.select("items", pick);
  if (!f.itemIds.empty()) {
    json ids = json::array();
    for (const auto& id : f.itemIds) ids.push_back(id);
    std::map<std::string, json> byId;
    for (auto& it : r.select("items", {.where = {{"id", {{"$in", ids}}}}, .limit = 0})) {
      // The id is copied out before the row is moved into the map.
      const std::string id = textField(it, "id");
      byId.emplace(id, std::move(it));
    }
    std::vector<std::string> kept;
    // Walking the asked ids instead of the rows read keeps the order of the request; an id without
    // an item row is dropped.
    for (const auto& id : f.itemIds) {
      const auto it = byId.find(id);
      if (it == byId.end() || !matchesPicker(it->second, f)) continue;  // no longer offered
      kept.push_back(id);
      out.selectedItems.push_back(it->second);
    }
    f.itemIds = kept;
  }

  const auto* desc = findReport("item_ledger");
  ReportResult& t = out.table;
  t.key = "item_ledger";
  t.title = std::string(desc->label);
  t.description = std::string(desc->description);
  std::vector<std::string> names;
  for (const auto& b : out.chosenBranches) names.push_back(textField(b, "name"));
  t.filterSummary = itemLedgerChips(f, names);
  t.scope = itemLedgerScope(allowed.has_value(), allowed ? allowed->size() : 0, out.chosenBranches);
  // The pickers, title, chips and scope are already filled here, so the result can be shown while
  // it asks for an item.
  if (f.itemIds.empty()) {
    out.needsSelection = true;
    return out;
  }

  auto& tx = r.tx();
  const sql::Where windowRows = windowWhere(tx.engine(), f.itemIds, branches, f.window);
  // Openings over every branch in scope (or chosen), each by its last row.
  std::vector<std::string> openingBranches;
  // readOpenings needs explicit branch ids, so a run without a branch list names every branch
  // here, where windowWhere could simply leave its condition out.
  if (branches)
    openingBranches = *branches;
  else
    for (const auto& b : r.select("branches", {.limit = 0}))
      openingBranches.push_back(textField(b, "id"));
  // The movement type, reference and user filters are not passed on: an opening is a stored
  // balance and does not depend on which window rows are shown.
  const auto openings =
      readOpenings(tx, f.itemIds, openingBranches,
                   f.window.dateFrom.empty() ? "" : instantWindow(f.window).fromUtc);
  auto totals = readTotals(tx, windowRows);
  for (const auto& item : out.selectedItems) {
    const std::string id = textField(item, "id");
    // An item without movements in the window still gets a summary, and its opening may be other
    // than zero.
    ItemSummary s = totals.count(id) ? totals[id] : ItemSummary{};
    s.item = {{"item_id", id},
              {"item_code", textField(item, "item_code")},
              {"name_en", textField(item, "name_en")},
              {"name_ar", textField(item, "name_ar")},
              {"unit", textField(item, "unit")},
              {"source_type", textField(item, "source_type")}};
    if (const auto o = openings.find(id); o != openings.end()) s.opening = o->second;
    out.perItem.push_back(std::move(s));
  }
  out.summary = sumSummaries(out.perItem);
  t.kpis = itemLedgerKpis(out.summary, out.perItem.size());

  if (f.view == "ledger") {
    t.columns = ledgerColumns();
    // A page size of 0 or less is raised to 1; with a limit of 0 the reader would return no rows
    // and no next cursor.
    auto rows =
        sql::readKeysetPage(tx, "stock_ledger", windowRows, "movement_date", cursor,
                            std::max<int64_t>(pageSize, 1), t.nextCursor);
    // Runs before the loop so that ledgerRow receives rows that already carry their counterparty
    // fields.
    hydrateTransferCounterparties(r, rows);
    const ActorDirectory actors = readActors(r, rows, {"created_by_email"});
    std::map<std::string, std::string> branchNames;
    for (const auto& b : out.branches) branchNames[textField(b, "id")] = textField(b, "name");
    for (const auto& row : rows) {
      const std::string email = textField(row, "created_by_email");
      // A branch id that is not among the offered branches gets an empty name, since the map
      // lookup creates the entry.
      t.rows.push_back(ledgerRow(row, branchNames[textField(row, "branch_id")],
                                 actors.actorName(email), actors.actorRole(email)));
    }
    // readKeysetPage works on its own copy of the conditions, so the cursor is not in windowRows
    // and the count is the same on every page.
    const auto count = tx.query("SELECT COUNT(*) FROM stock_ledger WHERE " + windowRows.sql(),
                                windowRows.params());
    t.total = count.empty() ? 0 : static_cast<int64_t>(sql::asNumber(count[0].at(0)));
  } else {
    // A view other than ledger or comparison falls back to the summary. Both tables hold one row
    // per selected item, so they set no cursor and the total is the item count.
    const bool comparison = f.view == "comparison";
    t.columns = comparison ? comparisonColumns() : summaryColumns();
    for (const auto& s : out.perItem) t.rows.push_back(summaryRow(s, comparison));
    t.total = static_cast<int64_t>(out.perItem.size());
  }
  t.trendLabel = "Movements";
  // The trend counts the whole filtered window, whichever view or page is shown.
  t.trend =
      bucketTrend(readTrend(tx, windowRows), f.window.dateFrom, f.window.dateTo, t.trendBucket);
  return out;
}

}  // namespace harvella::reports
