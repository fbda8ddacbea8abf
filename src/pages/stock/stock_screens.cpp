/*
 * Registers the stock screen, whose list template is also a piece that can be rendered alone.
 */
#include "pages/screens.h"
#include "pages/stock/stock.h"

namespace harvella::web {

ScreenList stockScreens() {
  return {{.id = "stock",
           .page = stockPage,
           .templates = {"pages/stock/stock", "pages/stock/stock_list"},
           .pieces = {{"stock-list", "pages/stock/stock_list"}}}};
}

}  // namespace harvella::web
