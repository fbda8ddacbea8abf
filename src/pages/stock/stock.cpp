/*
 * Serves the stock page: request parameters become filters, one read transaction loads the data,
 * and the view is built from it afterwards. The load settles the branch first, because the rows
 * are queried by the branch the user may see and not by the one requested.
 */
#include "pages/stock/stock.h"

#include "api/db.h"
#include "api/records.h"
#include "components/common/components.h"
#include "server/app.h"

namespace harvella::web {

using nlohmann::json;

StockPageData loadStockPage(api::Db& db, const json& user, const StockFilters& f) {
  return db.readOnly("branch_stock.page", [&](api::Records& r) {
    StockPageData d;
    d.selectable = selectableBranches(user, r.select("branches", stockBranchesQuery(user)));
    d.branchId = chosenBranch(d.selectable, f.branch);
    // Without a selectable branch there is nothing to query, so the page and items keep their
    // defaults.
    if (d.branchId.empty()) return d;
    d.page = r.page("branch_stock", stockQuery(d.branchId, f));
    // The master items are fetched in one query for the rows of this page, not row by row.
    json ids = json::array();
    for (const auto& row : d.page.rows)
      if (row.contains("item_id")) ids.push_back(row["item_id"]);
    if (!ids.empty())
      d.items = itemsById(json(r.select("items", {.where = {{"id", {{"$in", ids}}}}, .limit = 0})));
    return d;
  });
}

PageView stockPage(PageContext& ctx) {
  StockFilters f;
  f.branch = ctx.req.param("branch");
  f.q = ctx.req.param("q");
  f.source = ctx.req.param("source");
  f.page = pageNumber(ctx.req.param("page"));
  const StockPageData data = loadStockPage(ctx.app.db(), ctx.user(), f);
  json view = stockListView(data, f, ctx.user());
  view.update(pageHeader("Current Stock", "Live inventory by branch", "bi-boxes"));
  return {"Current Stock", "pages/stock/stock", view};
}

}  // namespace harvella::web
