/*
 * Builds the table that ties each order screen's id to its page handler, templates, actions and
 * named pieces. The registry calls it once, while filling its static list, and moves the entries
 * out. The two order lists share one pair of templates and the two new-order screens another, so a
 * template edit there reaches both screens of the pair. Ids, subs and template paths are plain
 * strings, so the compiler does not catch a mismatch.
 */
#include "pages/orders/order_detail.h"
#include "pages/orders/order_lists.h"
#include "pages/orders/order_new.h"
#include "pages/screens.h"
#include "workflow/order_create.h"

namespace harvella::web {

ScreenList orderScreens() {
  // Held by value so that one more action can be appended before the list is moved into
  // order_detail, the last entry.
  std::vector<ActionDef> detailActions = orderSteps();
  // Sets no toast id or failure prefix, so both keep the defaults of ActionDef. The sub matches
  // the add-item fragment of order_detail and the path stageBlockView hands to the review panel,
  // so the three must change together.
  detailActions.push_back({.sub = "add-item", .handler = orderAddItemAction});
  return {
      {.id = "store_orders",
       .page = storeOrdersPage,
       .templates = {"pages/orders/order_list", "pages/orders/order_list_rows"},
       .pieces = {{"orders-list", "pages/orders/order_list_rows"}}},
      {.id = "ck_orders",
       .page = ckOrdersPage,
       .templates = {"pages/orders/order_list", "pages/orders/order_list_rows"},
       .pieces = {{"orders-list", "pages/orders/order_list_rows"}}},
      {.id = "fulfillment",
       .page = fulfillmentPage,
       .templates = {"pages/orders/fulfillment", "pages/orders/fulfillment_list"},
       .actions = {{.sub = "bulk",
                    .handler = fulfillmentBulkAction,
                    .toastId = "fulfillment-bulk",
                    .failurePrefix = "Bulk action failed: ",
                    .events = {"fulfillment-changed"}}},
       .pieces = {{"queue-list", "pages/orders/fulfillment_list"}}},
      {.id = "receipts", .page = receiptsPage, .templates = {"pages/orders/receipts"}},
      {.id = "store_order_new",
       .page = storeOrderNewPage,
       .templates = {"pages/orders/order_new", "components/orders/item_picker_rows"},
       .actions = {{.sub = "",
                    .handler = submitStoreOrderAction,
                    .toastId = "order-submit",
                    .failurePrefix = "Failed to submit: ",
                    .refusal = workflow::kNoPermissionToOrder}},
       .pieces = {{"order-picker-rows", "components/orders/item_picker_rows"}}},
      {.id = "ck_order_new",
       .page = ckOrderNewPage,
       .templates = {"pages/orders/order_new", "components/orders/item_picker_rows"},
       .actions = {{.sub = "",
                    .handler = submitCkOrderAction,
                    .toastId = "order-submit",
                    .failurePrefix = "Failed to submit: ",
                    .refusal = workflow::kNoPermissionToOrder}},
       .pieces = {{"order-picker-rows", "components/orders/item_picker_rows"}}},
      {.id = "order_detail",
       .page = orderDetailPage,
       .templates = {"pages/orders/order_detail", "components/orders/add_item_dialog",
                     "components/orders/review_row", "components/orders/receipt_row"},
       .fragments = {{"add-item", orderAddItemFragment},
                     {.sub = "pdf", .handler = orderDocumentDownload, .download = true}},
       .actions = std::move(detailActions)},
  };
}

}  // namespace harvella::web
