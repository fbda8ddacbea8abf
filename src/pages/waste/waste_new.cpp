// The New Waste Report page and its submission.
#include "api/db.h"
#include "api/files.h"
#include "api/form_keys.h"
#include "api/records.h"
#include "base/errors.h"
#include "base/text.h"
#include "components/common/components.h"
#include "components/waste/waste_stock_picker.h"
#include "lib/items/pack_units.h"
#include "lib/people/permissions.h"
#include "lib/waste/waste_flow.h"
#include "pages/form_binding.h"
#include "pages/waste/waste_pages.h"
#include "pages/workflow_context.h"
#include "server/app.h"
#include "server/assets.h"
#include "server/web_session.h"
#include "services/on_hand_stock.h"
#include "workflow/waste_actions.h"

namespace harvella::web {

using nlohmann::json;

namespace {

constexpr const char* kTemplate = "pages/waste/waste_new";

// One line of the report as its card posts it.
struct PostedWasteRow {
  // The field names double as the posted keys through the macro below, so renaming one here also
  // means renaming it in the form. Quantity stays text; no number is parsed in this file.
  std::string item_id{};
  std::string quantity{};
  std::string reason{};
  std::string description{};
  std::string photo_url{};
};
// The WITH_DEFAULT form leaves a field that was not posted as an empty string, where the plain
// macro would throw on the missing key.
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(PostedWasteRow, item_id, quantity, reason,
                                                description, photo_url)

// The active branches the user may report for, by name.
std::vector<json> reportableBranches(api::Records& r, const json& user) {
  // The filter stays an empty object for a user without a branch limit. The loop below then
  // applies canSubmitWasteFor to each branch, since seeing a branch is not the same as being able
  // to report for it.
  json where = json::object();
  if (auto ids = allowedBranchIds(user)) {
    json in = json::array();
    for (const auto& id : *ids) in.push_back(id);
    where = {{"id", {{"$in", in}}}};
  }
  std::vector<json> out;
  // Only a literal false in "active" drops a branch; a null value still counts as active. Kept
  // rows are moved out, which is fine because the selected list is a temporary used by this loop
  // alone.
  for (auto& b :
       r.select("branches", {.where = where, .sort = "name", .limit = 0, .sortIgnoringCase = true}))
    if (fieldOf(b, "active") != json(false) && waste::canSubmitWasteFor(user, textField(b, "id")))
      out.push_back(std::move(b));
  return out;
}

// What the form needs from one read. When the user has no branch to report for, branch stays null
// and stock stays an empty array, and wasteNewPage tests the null to stop early.
struct NewWasteData {
  std::vector<json> branches;
  json branch;  // the chosen one, null without any
  json stock = json::array();
};

// Branches and stock are read inside one readOnly call, and the stock is loaded for the chosen
// branch alone, not for each one offered.
NewWasteData readNewWaste(PageContext& ctx) {
  return ctx.app.db().readOnly("waste.new", [&](api::Records& r) {
    NewWasteData d;
    d.branches = reportableBranches(r, ctx.user());
    if (d.branches.empty()) return d;
    // The choice can arrive as branch_id or branch, and branch_id wins when both are given.
    std::string wanted = ctx.req.param("branch_id");
    if (wanted.empty()) wanted = ctx.req.param("branch");
    // Starts from the first branch by name and switches only on a match within the reportable
    // list. An unknown id, or one the user may not report for, therefore falls back to the first
    // branch.
    d.branch = d.branches.front();
    for (const auto& b : d.branches)
      if (textField(b, "id") == wanted) d.branch = b;
    const OnHandStock stock = loadOnHandStock(r, textField(d.branch, "id"));
    d.stock = wasteStockOptions(stock.rows, stock.masters);
    return d;
  });
}

}  // namespace

// Three exits share one template: refused by role, no branch, or the full form. The first two set
// "denied" and return before "form" is set, so the template can tell them apart.
PageView wasteNewPage(PageContext& ctx) {
  const json& user = ctx.user();
  json view =
      pageHeader("New Waste Report", "Report waste from selected branch stock", "bi-trash3");
  view["csrf"] = ctx.csrf;
  view["back"] = {{"href", "/waste"}, {"label", "Back"}};
  // Checked before any database read. The admin exception applies to the quality role; the driver
  // test refuses on its own.
  if (isDriver(user) || (isQuality(user) && !isAdmin(user))) {
    view["denied"] = emptyState("Access denied", "Waste reports are filed by the branch teams.",
                                "bi-shield-lock");
    return {"New Waste Report", kTemplate, view};
  }
  const NewWasteData d = readNewWaste(ctx);
  if (d.branch.is_null()) {
    view["denied"] = emptyState("No branch", "You are not assigned to any branch.", "bi-shop");
    return {"New Waste Report", kTemplate, view};
  }
  const std::string branchId = textField(d.branch, "id");
  json options = json::array();
  for (const auto& b : d.branches)
    options.push_back({{"id", textField(b, "id")},
                       {"name", textField(b, "name")},
                       {"selected", textField(b, "id") == branchId}});
  // One flag drives the note, the button label and own_branch, so the text shown always fits the
  // path the report is said to take.
  const bool own = waste::isAreaManagerSubmittingForOwnBranch(user, branchId);
  // Each display of the form gets a fresh form_key, which comes back as _form_key with the
  // submission. The stock is dumped to a JSON string under "candidates" for the page's script.
  view.update(
      {{"form", true},
       {"branch_id", branchId},
       {"branch_select", d.branches.size() > 1},
       {"branch_options", options},
       {"own_branch", own},
       {"review_note",
        own ? "Submitting as Area Manager — this report will skip approval and go directly to "
              "driver assignment."
            : "Once submitted, your Area Manager will review the report. After approval, your "
              "branch can assign a driver to deliver it to Quality. Stock will only be deducted "
              "after Quality approves."},
       {"no_stock", d.stock.empty()},
       {"form_key", api::newFormKey()},
       {"stock_json", json{{"candidates", d.stock}}.dump()},
       {"reasons",
        json(std::vector<std::string>(waste::WASTE_REASONS.begin(), waste::WASTE_REASONS.end()))},
       {"submit_label", own ? "Submit & assign driver" : "Submit for review"},
       {"script", ctx.assets.url("public", "picker.js")},
       {"picker_css", ctx.assets.url("public", "picker.css")}});
  view.update(photoUpload("photo_url", "", "Evidence photo", true));
  // Here the empty state is merged into the top level of the view, not nested under "denied",
  // because the page still shows the form's branch choice beside it.
  if (d.stock.empty())
    view.update(emptyState("No available stock",
                           "No available stock in this branch to report as waste.", "bi-box-seam"));
  return {"New Waste Report", kTemplate, view};
}

// Turns the posted form into a WasteSubmission and leaves the rules to workflow::submitWaste. The
// flash and redirect need the record it returns, so they are reached only if it does not throw.
void submitWasteAction(PageContext& ctx) {
  workflow::WasteSubmission in{
      .branchId = ctx.req.param("branch_id"), .lines = {}, .formKey = ctx.req.param("_form_key")};
  // Rows are bound from the "waste" fields, and each string is moved because the bound rows are
  // not used again after this loop.
  for (auto& l : bindRows<PostedWasteRow>(ctx.req, "waste"))
    in.lines.push_back({.itemId = std::move(l.item_id),
                        .quantity = std::move(l.quantity),
                        .reason = std::move(l.reason),
                        .description = std::move(l.description),
                        .photoUrl = std::move(l.photo_url)});
  // workflowContext supplies the database, the signed-in user and the check on photo addresses, so
  // the workflow never touches the request itself.
  const auto done = workflow::submitWaste(workflowContext<workflow::WasteActionContext>(ctx), in);
  const std::string to = "/waste/" + textField(done.waste, "id");
  addFlash(ctx.res, "success", done.toast, textField(done.waste, "reference_number"));
  goAfterPost(ctx, to);
}

}  // namespace harvella::web
