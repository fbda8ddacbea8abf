/*
 * Declares the transfer screens as data, tying each screen id to its page function, templates,
 * partial pieces and POST handlers. Nothing is run here: the page functions and handlers are only
 * referenced, apart from transferSteps(), which is called to supply the detail page's actions.
 */
#include "lib/people/permissions.h"
#include "pages/screens.h"
#include "pages/transfers/transfer_detail.h"
#include "pages/transfers/transfer_exception_pages.h"
#include "pages/transfers/transfer_list.h"
#include "pages/transfers/transfer_new.h"
#include "workflow/transfer_exceptions.h"

namespace harvella::web {

// An empty sub is the screen's own path, as with the "/transfers/new" action that transferNewPage
// sets. A piece's template is also listed under templates, and its name is the element id it
// fills: "transfers-list" is the "#transfers-list" target transfersPage gives its pager, so the
// two must be renamed together. Approve and reject share a toast id, an event and a permission
// check, so both decisions look the same to the page.
ScreenList transferScreens() {
  return {
      {.id = "transfers",
       .page = transfersPage,
       .templates = {"pages/transfers/transfer_list", "pages/transfers/transfer_list_rows"},
       .pieces = {{"transfers-list", "pages/transfers/transfer_list_rows"}}},
      {.id = "transfer_new",
       .page = transferNewPage,
       .templates = {"pages/transfers/transfer_new"},
       .actions = {{.sub = "",
                    .handler = transferCreateAction,
                    .toastId = "transfer-create",
                    .failurePrefix = "Failed to create transfer: "}}},
      {.id = "transfer_detail",
       .page = transferDetailPage,
       .templates = {"pages/transfers/transfer_detail"},
       .fragments = {{.sub = "pdf", .handler = transferDocumentDownload, .download = true}},
       .actions = transferSteps()},
      {.id = "transfer_exceptions",
       .page = transferExceptionsPage,
       .templates = {"pages/transfers/transfer_exceptions",
                     "pages/transfers/transfer_exceptions_list"},
       .actions = {{.sub = ":id/approve",
                    .handler = transferExceptionApproveAction,
                    .toastId = "transfer-exception-review",
                    .events = {"transfer-exceptions-changed"},
                    .allowed = canReviewTransferExceptions},
                   {.sub = ":id/reject",
                    .handler = transferExceptionRejectAction,
                    .toastId = "transfer-exception-review",
                    .events = {"transfer-exceptions-changed"},
                    .allowed = canReviewTransferExceptions}},
       .pieces = {{"transfer-exceptions-list", "pages/transfers/transfer_exceptions_list"}}},
      {.id = "transfer_exception_new",
       .page = transferExceptionNewPage,
       .templates = {"pages/transfers/transfer_exception_new"},
       .actions = {{.sub = "",
                    .handler = transferExceptionCreateAction,
                    .toastId = "transfer-exception-create",
                    .allowed = workflow::canRequestTransferException}}},
  };
}

}  // namespace harvella::web
