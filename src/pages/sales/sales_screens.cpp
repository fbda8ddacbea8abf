#include "pages/sales/sales_pages.h"
#include "pages/screens.h"

namespace harvella::web {

ScreenList salesScreens() {
  return {
      {.id = "sales",
       .page = salesListPage,
       .templates = {"pages/sales/sales_list", "pages/sales/sales_list_rows"},
       .pieces = {{"sales-list", "pages/sales/sales_list_rows"}}},
      {.id = "sale_new",
       .page = saleNewPage,
       .templates = {"pages/sales/sale_new"},
       .actions = {{.sub = "",
                    .handler = recordSaleAction,
                    .toastId = "sale-submit",
                    .failurePrefix = "Failed to submit: "}}},
  };
}

}  // namespace harvella::web
