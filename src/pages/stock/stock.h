// Current Stock: one branch's balances, newest movement first.
#pragma once
#include "pages/page.h"
#include "pages/stock/stock_view.h"

namespace harvella::api {
class Db;
}

namespace harvella::web {

// The branches the user may pick, the branch shown and one page of its rows
// with their master items, in one read transaction. A requested branch the
// user may not see is never read: the first selectable branch is shown instead.
StockPageData loadStockPage(api::Db& db, const nlohmann::json& user, const StockFilters& f);

PageView stockPage(PageContext& ctx);

}  // namespace harvella::web
