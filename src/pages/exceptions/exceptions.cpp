/*
 * Serves the exception list, its two review actions and the new-request form. The handlers leave
 * the decisions to the workflow functions and the shape of the data to exceptions_view, and add
 * what belongs to the request: paging, the status filter, the form tokens and the answer. Approve
 * and reject share reviewAction, which redraws the list through exceptionsPage, so a reviewed list
 * is built exactly like a freshly opened one.
 */
#include "pages/exceptions/exceptions.h"

#include <set>

#include "api/db.h"
#include "api/form_keys.h"
#include "api/records.h"
#include "base/saudi_time.h"
#include "components/common/components.h"
#include "pages/exceptions/exceptions_view.h"
#include "server/app.h"
#include "server/templates.h"
#include "server/web_session.h"
#include "workflow/exception_requests.h"

namespace harvella::web {

using nlohmann::json;

namespace {

// Goes to both the query and the pager, which must agree on it.
constexpr int64_t kPageSize = 50;
constexpr const char* kListPiece = "pages/exceptions/exceptions_list";

std::vector<json> branchList(PageContext& ctx) {
  return ctx.app.db().readOnly("branches.list", [&](api::Records& r) {
    return r.select("branches", {.sort = "-created_at", .limit = 500});
  });
}

// Submitting and redrawing both read the form here, so a refused form shows the same values that
// were submitted.
ExceptionFormValues postedValues(const http::Request& q) {
  return {.branch_id = q.param("branch_id"),
          .order_type = q.param("order_type"),
          .requested_for_date = q.param("requested_for_date"),
          .reason = q.param("reason")};
}

json formView(PageContext& ctx, const ExceptionFormValues& values,
              const std::map<std::string, std::string>& errors) {
  json view = exceptionFormView(ctx.user(), branchList(ctx), values, errors);
  view["csrf"] = ctx.csrf;
  // Each draw gets a new key, a redraw after an error included. submitExceptionAction hands the
  // posted _form_key to the workflow.
  view["form_key"] = api::newFormKey();
  return view;
}

// The list as it stands after the decision replaces the one on the screen.
void reviewAction(PageContext& ctx, bool approve) {
  // The decision comes first, so the list below already shows it. If it throws, no list and no
  // toast are sent.
  workflow::reviewExceptionRequest(ctx.app.db(), ctx.user(), ctx.param("id"), approve);
  answerWithPiece(ctx, "exceptions-list", render(kListPiece, exceptionsPage(ctx).view),
                  approve ? "Approved" : "Rejected", "exception-review", "/exceptions");
}

}  // namespace

PageView exceptionsPage(PageContext& ctx) {
  const int64_t page = pageNumber(ctx.req.param("page"));
  // A status filter (the dashboards' stage links) narrows the list in SQL.
  static const std::set<std::string> kStatuses = {"Submitted", "Approved", "Rejected", "Used",
                                                  "Expired"};
  // The match is exact: "Approved" filters, while "approved" or any unlisted word shows the
  // unfiltered list instead of an error.
  const std::string status =
      kStatuses.contains(ctx.req.param("status")) ? ctx.req.param("status") : "";
  const auto rows = ctx.app.db().readOnly("exception_requests.page", [&](api::Records& r) {
    api::ListQuery q = workflow::exceptionRequestsQuery(ctx.user(), page, kPageSize);
    // Wrapping the existing condition in $and keeps the restrictions set by
    // exceptionRequestsQuery, even if they also test the status.
    if (!status.empty()) q.where = {{"$and", json::array({q.where, {{"status", status}}})}};
    return r.page("exception_requests", q);
  });
  // The filter travels in the pager's query, for example "status=Approved", so that moving to
  // another page keeps it.
  json view = exceptionsListView(ctx.user(), rows, page, kPageSize,
                                 status.empty() ? "" : "status=" + urlEncode(status));
  if (!status.empty()) {
    view["status_filter"] = status;
    view["status_filter_clear"] = "/exceptions";
  }
  std::vector<ActionButton> actions;
  if (workflow::filesForOwnBranch(ctx.user()))
    actions.push_back(
        {.label = "Request", .icon = "bi-plus-lg", .primary = true, .href = "/exceptions/new"});
  view.update(pageHeader("Exception Requests", "Emergency ordering outside normal schedule",
                         "bi-exclamation-triangle", actions));
  return {"Exception Requests", "pages/exceptions/exceptions", view};
}

void approveExceptionAction(PageContext& ctx) { reviewAction(ctx, true); }
void rejectExceptionAction(PageContext& ctx) { reviewAction(ctx, false); }

PageView exceptionNewPage(PageContext& ctx) {
  // The date starts at tomorrow by the Saudi calendar. The fields not named here keep the struct's
  // defaults, so "Store Order" is preselected.
  json view = formView(ctx, {.requested_for_date = saudiTomorrowISO()}, {});
  view.update(pageHeader("New Exception Request",
                         "Request emergency ordering outside normal schedule",
                         "bi-exclamation-triangle"));
  return {"New Exception Request", "pages/exceptions/exception_new", view};
}

std::string exceptionFormAgain(PageContext& ctx, const std::map<std::string, std::string>& errors) {
  return render("pages/exceptions/exception_form", formView(ctx, postedValues(ctx.req), errors));
}

void submitExceptionAction(PageContext& ctx) {
  const ExceptionFormValues v = postedValues(ctx.req);
  // The flash and the redirect below are reached only when the workflow accepts the request; a
  // throw skips both.
  workflow::submitExceptionRequest(ctx.app.db(), ctx.user(),
                                   {.branch_id = v.branch_id,
                                    .order_type = v.order_type,
                                    .requested_for_date = v.requested_for_date,
                                    .reason = v.reason,
                                    .form_key = ctx.req.param("_form_key")});
  addFlash(ctx.res, "success", "Exception submitted");
  goAfterPost(ctx, "/exceptions");
}

}  // namespace harvella::web
