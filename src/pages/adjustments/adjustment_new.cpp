// The new-adjustment form and its application.
#include "api/db.h"
#include "api/form_keys.h"
#include "base/text.h"
#include "components/common/components.h"
#include "lib/people/permissions.h"
#include "lib/stock/adjustment.h"
#include "pages/adjustments/adjustments_pages.h"
#include "pages/form_binding.h"
#include "server/app.h"
#include "server/web_session.h"
#include "services/sale_entry_stock.h"
#include "workflow/sales_actions.h"

namespace harvella::stock {
// The form binds straight onto the posted adjustment.
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(PostedAdjustment, branch_id, item_id,
                                                adjustment_type, quantity, reason)
}  // namespace harvella::stock

namespace harvella::web {

using nlohmann::json;

namespace {

constexpr const char* kTemplate = "pages/adjustments/adjustment_new";

// Carries both lists out of the read, so the view is built after the database work has ended.
struct AdjustmentFormData {
  std::vector<json> branches;
  std::vector<json> items;
};

}  // namespace

PageView adjustmentNewPage(PageContext& ctx) {
  json view = pageHeader("New Inventory Adjustment", {}, "bi-sliders");
  view["back"] = {{"href", "/adjustments"}, {"label", "Back"}};
  // Users who are not administrators get the denied view before anything is read, and it has no
  // form key or choices.
  if (!isAdmin(ctx.user())) {
    addTo(view, emptyState("No access.", "", "bi-shield-lock"));
    view["denied"] = true;
    return {"New Inventory Adjustment", kTemplate, view};
  }
  // Both lists come from one read. They hold active rows only, sorted by name without regard to
  // case.
  const AdjustmentFormData d = ctx.app.db().readOnly("adjustments.new", [&](api::Records& r) {
    return AdjustmentFormData{
        .branches =
            r.select("branches",
                     {.where = activeRows(), .sort = "name", .limit = 0, .sortIgnoringCase = true}),
        .items = r.select(
            "items",
            {.where = activeRows(), .sort = "name_en", .limit = 0, .sortIgnoringCase = true})};
  });
  // Labels join name and code, so an item "Flour" with code "F1" shows as "Flour (F1)" and items
  // with equal names stay distinguishable.
  json items = json::array();
  for (const auto& i : d.items)
    items.push_back({{"id", textField(i, "id")},
                     {"label", textField(i, "name_en") + " (" + textField(i, "item_code") + ")"}});
  // Each rendering gets a new form key, and applyAdjustmentAction hands the posted `_form_key` on
  // to the workflow.
  view.update({{"form", true},
               {"csrf", ctx.csrf},
               {"form_key", api::newFormKey()},
               {"items", std::move(items)}});
  // The first branch by name is preselected; the test for an empty list guards the access to
  // d.branches[0].
  addTo(view, branchPicker(ctx.user(), d.branches,
                           {.name = "branch_id",
                            .id = "adjustment-branch",
                            .selected = d.branches.empty() ? "" : textField(d.branches[0], "id")}));
  return {"New Inventory Adjustment", kTemplate, view};
}

// Does not test the role itself: that condition is the `allowed` callback on this action in
// adjustmentScreens.
void applyAdjustmentAction(PageContext& ctx) {
  // Fields are matched by the names in the macro above, which keeps a member's default value when
  // its field is absent.
  const auto posted = bindForm<stock::PostedAdjustment>(ctx.req);
  const auto done = workflow::applyAdjustment(
      {.db = ctx.app.db(), .user = ctx.user(), .formKey = ctx.req.param("_form_key")}, posted);
  // Reached only when the workflow returned without throwing, so the message always names an
  // applied adjustment.
  addFlash(ctx.res, "success", "Adjustment applied", textField(done.record, "reference_number"));
  goAfterPost(ctx, "/adjustments");
}

}  // namespace harvella::web
