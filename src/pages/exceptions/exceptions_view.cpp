/*
 * Turns exception requests and form values into plain JSON for the templates, without reading the
 * database. Who may review a request and who files for their own branch is asked of the workflow
 * functions, so the buttons and the form follow the same rules as the rest of the workflow.
 */
#include "pages/exceptions/exceptions_view.h"

#include "base/saudi_time.h"
#include "base/text.h"
#include "components/common/components.h"
#include "lib/orders/order_flow.h"
#include "workflow/exception_requests.h"

namespace harvella::web {

using nlohmann::json;

json exceptionsListView(const json& user, const api::Page& page, int64_t pageNumber,
                        int64_t pageSize, const std::string& query) {
  json rows = json::array();
  for (const auto& r : page.rows) {
    // Checked before formatting, so a request without a date reads "for —".
    const std::string date = textField(r, "requested_for_date");
    rows.push_back({{"id", textField(r, "id")},
                    {"reference", textField(r, "reference_number")},
                    {"line", textField(r, "branch_name") + " · " + textField(r, "order_type") +
                                 " · for " + (date.empty() ? "—" : formatSaudiDate(date))},
                    {"reason", textField(r, "reason")},
                    {"status", textField(r, "status")},
                    {"badge", statusBadge(textField(r, "status"))["badge"]},
                    {"can_review", workflow::canReviewExceptionRequest(user, r)}});
  }
  json view = {{"rows", rows}, {"empty", rows.empty()}};
  view.update(pager("/exceptions", query, pageNumber, pageSize, page.total, "#exceptions-list"));
  return view;
}

json exceptionFormView(const json& user, const std::vector<json>& branches,
                       const ExceptionFormValues& v,
                       const std::map<std::string, std::string>& errors) {
  // The posted type is compared with both choices; a value that matches neither leaves both
  // unselected.
  json types = json::array();
  for (auto t : {order_type::kStore, order_type::kCentralKitchen})
    types.push_back({{"value", t}, {"selected", v.order_type == t}});
  json view = {{"types", types},
               {"requested_for_date", v.requested_for_date},
               {"reason", v.reason},
               {"errors", errors}};
  // Users who file for their own branch get its name and no picker, and v.branch_id is not used
  // for them. When no default branch is found, own_branch is empty and no_branch is true.
  if (workflow::filesForOwnBranch(user)) {
    auto branch = workflow::defaultRequestBranch(user, branches);
    view["own_branch"] = branch ? textField(*branch, "name") : std::string();
    view["no_branch"] = !branch.has_value();
  } else {
    view["pick_branch"] = true;
    // Passing the posted branch as `selected` keeps the choice when the form is redrawn with
    // errors.
    view.update(branchPicker(user, branches,
                             {.name = "branch_id",
                              .id = "exception-branch",
                              .placeholder = "Select branch",
                              .selected = v.branch_id,
                              .required = true}));
  }
  return view;
}

}  // namespace harvella::web
