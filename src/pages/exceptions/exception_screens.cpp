/*
 * Declares the exception list with its approve and reject actions, and the new-request page with
 * its submit action. Both review actions are open to the same reviewers and raise the same event.
 */
#include "pages/exceptions/exceptions.h"
#include "pages/screens.h"
#include "workflow/exception_requests.h"

namespace harvella::web {

// The piece name "exceptions-list" and the toast id "exception-review" are repeated in
// reviewAction, so change them together. On the submit action, `.form` names the function that
// redraws the form with its error messages.
ScreenList exceptionScreens() {
  return {
      {.id = "exceptions",
       .page = exceptionsPage,
       .templates = {"pages/exceptions/exceptions", "pages/exceptions/exceptions_list"},
       .actions = {{.sub = ":id/approve",
                    .handler = approveExceptionAction,
                    .toastId = "exception-review",
                    .events = {"exceptions-changed"},
                    .allowed = workflow::canReviewExceptionRequests},
                   {.sub = ":id/reject",
                    .handler = rejectExceptionAction,
                    .toastId = "exception-review",
                    .events = {"exceptions-changed"},
                    .allowed = workflow::canReviewExceptionRequests}},
       .pieces = {{"exceptions-list", "pages/exceptions/exceptions_list"}}},
      {.id = "exception_new",
       .page = exceptionNewPage,
       .templates = {"pages/exceptions/exception_new", "pages/exceptions/exception_form"},
       .actions = {{.sub = "",
                    .handler = submitExceptionAction,
                    .form = exceptionFormAgain,
                    .toastId = "exception-submit"}}},
  };
}

}  // namespace harvella::web
