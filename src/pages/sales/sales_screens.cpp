/*
 * Builds the registration of three sales screens, tying an id to its page handler and templates.
 * The two entry screens add a post action with the toast it reports on and the prefix of its
 * failure text. The POS screen also serves one line as a fragment, and the list and the picker can
 * be rendered alone as named pieces.
 */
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
      {.id = "sale_new_pos",
       .page = posSalePage,
       .templates = {"pages/sales/pos_sale", "pages/sales/pos_picker", "pages/sales/pos_line"},
       .fragments = {{"line", posLineFragment}},
       .actions = {{.sub = "",
                    .handler = recordPosSaleAction,
                    .toastId = "pos-sale-submit",
                    .failurePrefix = "Failed to record sale: "}},
       .pieces = {{"pos-picker", "pages/sales/pos_picker"}}},
  };
}

}  // namespace harvella::web
