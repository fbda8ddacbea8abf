/*
 * Handles requests to transfer outside one's own area: the paged list, the approve and reject
 * actions, and the form that submits a request. The actions leave the decision to the workflow
 * functions and then answer with fresh output. After a review the list is read again and replaces
 * the one on screen; after a submission the user is sent to the list with a flash message. What a
 * row offers depends on its status and on who is looking.
 */
#include "pages/transfers/transfer_exception_pages.h"

#include <algorithm>
#include <set>

#include "api/db.h"
#include "api/form_keys.h"
#include "api/records.h"
#include "base/errors.h"
#include "base/saudi_time.h"
#include "base/text.h"
#include "components/common/components.h"
#include "lib/people/permissions.h"
#include "lib/transfers/transfer_flow.h"
#include "server/app.h"
#include "server/assets.h"
#include "server/templates.h"
#include "server/web_session.h"
#include "workflow/transfer_exceptions.h"

namespace harvella::web {

using nlohmann::json;

namespace {

// The query and the pager both take this size; if they differed, the page count would not fit the
// rows shown.
constexpr int64_t kPageSize = 50;
constexpr const char* kListPiece = "pages/transfers/transfer_exceptions_list";

// A branch counts as active unless the field is a boolean false; a missing or non-boolean value
// does not hide it.
bool isActive(const json& branch) {
  auto it = branch.find("active");
  return it == branch.end() || !it->is_boolean() || it->get<bool>();
}

// An admin owns any branch here, so callers that need to tell admins apart must test for them
// separately.
bool ownBranch(const json& user, const std::string& id) {
  if (isAdmin(user)) return true;
  const auto ids = getAssignedBranchIds(user);
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The status decides what the row carries: Submitted offers the review to those who may review,
// Approved offers the use link to the requester, Rejected shows the notes if there are any, and
// Used links to the transfer made from it. Parts that do not apply are null or false.
json rowView(const json& user, const json& e) {
  const std::string status = textField(e, "status");
  // Rows without a request time fall back to the creation date, and without either the line ends
  // after the branch names.
  std::string when = textField(e, "requested_at");
  if (when.empty()) when = textField(e, "created_date");
  std::string line = textField(e, "from_branch_name") + " → " + textField(e, "to_branch_name");
  if (!when.empty()) line += " · " + formatSaudi(when);
  const std::string reason = textField(e, "reason");
  // Compared by email, so an approved exception is offered for use to the person who asked for it
  // and not to others who can see the row.
  const bool mine = sameEmail(textField(e, "requested_by_email"), textField(user, "email"));
  json row = {
      {"id", textField(e, "id")},
      {"reference", textField(e, "reference_number")},
      {"line", line},
      {"status", status},
      {"reason", reason.empty() ? json(nullptr) : json("\"" + reason + "\"")},
      {"can_review", status == "Submitted" && canReviewTransferExceptions(user)},
      {"can_use", status == "Approved" && mine},
      {"use_href", "/transfers/new?exception=" + urlEncode(textField(e, "id"))},
      {"rejection", status == "Rejected" && !textField(e, "review_notes").empty()
                        ? json(textField(e, "review_notes"))
                        : json(nullptr)},
      {"used", status == "Used" ? json{{"reference", textField(e, "used_transfer_reference")},
                                       {"href", "/transfers/" + textField(e, "used_transfer_id")}}
                                : json(nullptr)}};
  // Just the badge entry is taken, which leaves the row's own `status` text as it is.
  row["badge"] = statusBadge(status)["badge"];
  return row;
}

// The list as it stands after the decision replaces the one on the screen.
void decided(PageContext& ctx, const char* toast) {
  // The list is built by the page function itself, with the page and status of this request, so it
  // runs after the decision has been stored and shows the new status.
  answerWithPiece(ctx, "transfer-exceptions-list",
                  render(kListPiece, transferExceptionsPage(ctx).view), toast,
                  "transfer-exception-review", "/transfer-exceptions");
}

}  // namespace

PageView transferExceptionsPage(PageContext& ctx) {
  const json& user = ctx.user();
  const int64_t page = pageNumber(ctx.req.param("page"));
  // A status filter (the dashboards' links) narrows the list in SQL.
  static const std::set<std::string> kStatuses = {"Submitted", "Approved", "Rejected", "Used"};
  // A value outside the four known ones is treated as no filter and does not reach the query or
  // the links.
  const std::string status =
      kStatuses.contains(ctx.req.param("status")) ? ctx.req.param("status") : "";
  const api::Page rows = ctx.app.db().readOnly("transfer_exceptions.list", [&](api::Records& r) {
    api::ListQuery q = workflow::transferExceptionsQuery(user, page, kPageSize);
    // The user's own conditions and the status are joined with $and. Writing the status straight
    // into `where` could replace a condition that already uses that key.
    if (!status.empty()) q.where = {{"$and", json::array({q.where, {{"status", status}}})}};
    return r.page("transfer_exceptions", q);
  });
  std::vector<ActionButton> actions;
  // The request button is for area managers; other viewers get the list without it.
  if (isAreaManager(user))
    actions.push_back({.label = "Request Exception",
                       .icon = "bi-plus-lg",
                       .primary = true,
                       .href = "/transfer-exceptions/new"});
  json view =
      pageHeader("Transfer Exceptions", "Cross-area transfer approvals (out-of-scope branches)",
                 "bi-exclamation-diamond", actions);
  json list = json::array();
  for (const auto& e : rows.rows) list.push_back(rowView(user, e));
  view["rows"] = std::move(list);
  view["empty"] = rows.rows.empty();
  // The hint about requesting goes to those who have the button above; for others it is null.
  view["empty_text"] =
      isAreaManager(user)
          ? json("Request an exception when you need to transfer to a branch outside your area.")
          : json(nullptr);
  view["page_js"] = ctx.assets.url("public", "transfer_page.js");
  // The status is part of the pager's query, so moving to page 2 keeps the filter.
  view.update(pager("/transfer-exceptions", status.empty() ? "" : "status=" + urlEncode(status),
                    page, kPageSize, rows.total, "#transfer-exceptions-list"));
  if (!status.empty()) {
    view["status_filter"] = status;
    view["status_filter_clear"] = "/transfer-exceptions";
  }
  return {"Transfer Exceptions", "pages/transfers/transfer_exceptions", view};
}

void transferExceptionApproveAction(PageContext& ctx) {
  // The review comes before the answer because `decided` reads the list again. Approval carries no
  // note, while rejection passes on the posted reason.
  workflow::reviewTransferException(ctx.app.db(), ctx.user(), ctx.param("id"), true, "");
  decided(ctx, "Approved");
}

void transferExceptionRejectAction(PageContext& ctx) {
  workflow::reviewTransferException(ctx.app.db(), ctx.user(), ctx.param("id"), false,
                                    ctx.req.param("reason"));
  decided(ctx, "Rejected");
}

PageView transferExceptionNewPage(PageContext& ctx) {
  const json& user = ctx.user();
  json view = pageHeader("New Transfer Exception",
                         "Request approval to transfer to a branch outside your area");
  // Users who may not request still get the page, with `allowed` false and without branches or a
  // form key.
  view["allowed"] = workflow::canRequestTransferException(user);
  if (!view["allowed"].get<bool>())
    return {"New Transfer Exception", "pages/transfers/transfer_exception_new", view};
  const std::vector<json> branches = ctx.app.db().readOnly(
      "transfer_exceptions.new",
      [&](api::Records& r) { return r.select("branches", {.sort = "-created_at", .limit = 0}); });
  // Both ids can be preset by the link that opened the form; they are checked against the offered
  // branches below before they count.
  std::string from = trim(ctx.req.param("from")), to = trim(ctx.req.param("to"));
  json sources = json::array(), dests = json::array();
  std::vector<std::string> sourceIds;
  // Admins may pick any active branch as the source. Other users get their assigned branches,
  // inactive ones included.
  for (const auto& b : branches)
    if (ownBranch(user, textField(b, "id")) && (isActive(b) || !isAdmin(user)))
      sourceIds.push_back(textField(b, "id"));
  // This settles `from` before the next loop, which needs the final value twice: to mark the
  // selected source and to keep that branch out of the destinations. If the link names a branch
  // that is not offered, the first source takes its place.
  if (std::find(sourceIds.begin(), sourceIds.end(), from) == sourceIds.end())
    from = sourceIds.empty() ? "" : sourceIds.front();
  for (const auto& b : branches) {
    const std::string id = textField(b, "id");
    const std::string label =
        textField(b, "name") + (textField(b, "code").empty() ? "" : " · " + textField(b, "code"));
    if (std::find(sourceIds.begin(), sourceIds.end(), id) != sourceIds.end())
      sources.push_back({{"id", id}, {"label", label}, {"selected", id == from}});
    // For an admin, ownBranch is true everywhere, so without the first test the destination list
    // would be empty.
    const bool outOfScope = isAdmin(user) || !ownBranch(user, id);
    // A destination must be active, outside the user's branches and different from the source.
    // With sources A and B and a further active branch C, an area manager is offered C alone,
    // while an admin starting from A is offered B and C.
    if (isActive(b) && outOfScope && id != from) {
      dests.push_back({{"id", id}, {"label", label}, {"selected", id == to}});
    }
  }
  view["back"] = "/transfer-exceptions";
  view["sources"] = std::move(sources);
  view["dests"] = std::move(dests);
  view["action"] = "/transfer-exceptions/new";
  // A new key is made each time the form is shown, and the create action hands it on with the
  // submission.
  view["form_key"] = api::newFormKey();
  return {"New Transfer Exception", "pages/transfers/transfer_exception_new", view};
}

void transferExceptionCreateAction(PageContext& ctx) {
  // The posted values go on as they came, since the choices offered by the form do not bind what a
  // request contains.
  workflow::submitTransferException(ctx.app.db(), ctx.user(),
                                    {.from_branch_id = ctx.req.param("from_branch_id"),
                                     .to_branch_id = ctx.req.param("to_branch_id"),
                                     .reason = ctx.req.param("reason"),
                                     .form_key = ctx.req.param("_form_key")});
  // The message is attached to the response before the user is sent on to the list.
  addFlash(ctx.res, "success", "Exception request submitted");
  goAfterPost(ctx, "/transfer-exceptions");
}

}  // namespace harvella::web
