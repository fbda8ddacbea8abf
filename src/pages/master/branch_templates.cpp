/*
 * Lists the saved branch templates, applies one to a branch and deletes one. The list renders for
 * every user and passes can_edit along, while the dialog and both actions check for an
 * administrator before they read or write. One view builder serves the dialog twice: when it
 * opens, and again after an apply, when the action adds the result lines and changes the cancel
 * label. The apply has to finish its transaction before the lists are read for that second
 * drawing. An apply without errors and a delete both raise branch-templates-changed.
 */
#include "pages/master/branch_templates.h"

#include "api/db.h"
#include "api/records.h"
#include "base/errors.h"
#include "base/fields.h"
#include "base/text.h"
#include "components/catalog/view_text.h"
#include "components/common/components.h"
#include "lib/catalog/template_rules.h"
#include "lib/people/permissions.h"
#include "pages/master/catalog_flow.h"
#include "server/app.h"
#include "server/templates.h"
#include "server/web_session.h"
#include "services/branch_menu_reads.h"
#include "services/branch_templates.h"

namespace harvella::web {

using nlohmann::json;
namespace tmpl = field::branch_templates;

namespace {

// Throws instead of returning a flag, so a handler is guarded by calling this first, ahead of any
// parameter or database work.
void requireAdmin(const PageContext& ctx) {
  if (!isAdmin(ctx.user())) throw ForbiddenError("Only administrators can edit the sales catalog.");
}

// Newest first, which applyView relies on when it preselects the front entry. A template beyond
// the newest 200 is neither listed on the page nor offered in the dialog.
std::vector<json> readTemplates(api::Records& r) {
  return r.select("branch_templates", {.sort = "-created_at", .limit = 200});
}

std::vector<json> readActiveBranches(api::Records& r) { return catalog::readOperatingBranches(r); }

// applyView compares the result with the exact word "Any" to leave the type out of a label, so the
// two must change together.
std::string typeLabel(const json& t) {
  const std::string type = textField(t, tmpl::applies_to_branch_type);
  return type.empty() ? "Any" : type;
}

// The apply dialog's view: the templates, the target branches, the chosen
// ones and, after an apply, its result.
json applyView(PageContext& ctx, const std::vector<json>& templates,
               const std::vector<json>& branches, const std::string& chosenTemplate,
               const std::string& chosenBranch, bool overwrite) {
  json options = json::array();
  // Stays null when the selected id matches none of the templates, which keeps "nothing to count"
  // apart from a template whose counts are zero.
  json counts = nullptr;
  // Without a requested template the newest one is selected. With no templates at all this is
  // simply the empty string, and the loop below does not run.
  const std::string selected = chosenTemplate.empty() && !templates.empty()
                                   ? textField(templates.front(), "id")
                                   : chosenTemplate;
  for (const auto& t : templates) {
    const std::string id = textField(t, "id");
    const std::string type = typeLabel(t);
    // A template "Mall" for type "Kiosk" is labelled "Mall · Kiosk"; without a type it is just
    // "Mall".
    options.push_back({{"id", id},
                       {"label", textField(t, tmpl::name) + (type == "Any" ? "" : " · " + type)},
                       {"selected", id == selected}});
    if (id == selected) {
      const auto c = catalog::templateCounts(t.value(tmpl::rules, json::array()));
      counts = {{"rules", c.rules}, {"with_price", c.withPrice}, {"hidden", c.hidden}};
    }
  }
  // When the dialog first opens chosenBranch is empty, so no branch is preselected and the user
  // has to pick the target.
  json targets = json::array();
  for (const auto& b : branches)
    targets.push_back({{"id", textField(b, "id")},
                       {"label", textField(b, "name") + " · " + textField(b, "branch_type")},
                       {"selected", textField(b, "id") == chosenBranch}});
  return {{"csrf", ctx.csrf},
          {"toast_ids", ctx.toastIds},
          {"templates", std::move(options)},
          {"counts", counts},
          {"branches", std::move(targets)},
          {"overwrite", overwrite},
          {"cancel_label", "Cancel"}};
}

}  // namespace

PageView branchTemplatesPage(PageContext& ctx) {
  const bool canEdit = isAdmin(ctx.user());
  const auto templates = ctx.app.db().readOnly("branch_templates.list",
                                               [&](api::Records& r) { return readTemplates(r); });
  json cards = json::array();
  for (const auto& t : templates) {
    const auto c = catalog::templateCounts(t.value(tmpl::rules, json::array()));
    const std::string id = textField(t, "id");
    const std::string name = textField(t, tmpl::name);
    // These pos, delivery and hidden counts are worked out from the rules on each request, so they
    // follow the stored rules without a separate total to maintain.
    cards.push_back(
        {{"id", id},
         {"name", name},
         {"source", optionalText(textField(t, tmpl::source_branch_name))},
         {"type", typeLabel(t)},
         {"description", optionalText(textField(t, tmpl::description))},
         {"pos", c.pos},
         {"delivery", c.delivery},
         {"hidden", c.hidden},
         {"created", catalog::templateCreatedLabel(textField(t, "created_at"))},
         {"delivery_on", t.value(tmpl::default_supports_delivery, json(false)) == json(true)},
         {"confirm", "Delete template \"" + name + "\"? This cannot be undone."},
         {"can_edit", canEdit}});
  }
  json view = {{"cards", std::move(cards)}, {"empty", templates.empty()}, {"can_edit", canEdit}};
  std::vector<ActionButton> actions;
  // The button needs the role and at least one template, because the dialog would otherwise have
  // nothing to apply.
  if (canEdit && !templates.empty())
    actions.push_back({.label = "Apply template",
                       .icon = "bi-play-circle",
                       .primary = true,
                       .dialog = "/master/branch-templates/apply"});
  addTo(view, pageHeader("Branch Templates",
                         "Reusable pricing & availability profiles for fast branch setup",
                         "bi-files", actions));
  addTo(view, catalogFlowGuide("templates"));
  return {"Branch Templates", "pages/master/branch_templates", std::move(view)};
}

std::string applyTemplateFragment(PageContext& ctx) {
  requireAdmin(ctx);
  // Both lists come from one read-only run, and overwrite starts switched on in the dialog.
  const auto [templates, branches] = ctx.app.db().readOnly(
      "branch_templates.apply_dialog",
      [&](api::Records& r) { return std::make_pair(readTemplates(r), readActiveBranches(r)); });
  return render("pages/master/apply_template",
                applyView(ctx, templates, branches, ctx.req.param("template"), "", true));
}

void applyTemplateAction(PageContext& ctx) {
  requireAdmin(ctx);
  const std::string templateId = ctx.req.param("template");
  const std::string branchId = ctx.req.param("branch");
  // A checkbox without a value attribute posts "on", and an unticked one posts nothing, which
  // reads as false here.
  const bool overwrite = ctx.req.param("overwrite") == "1" || ctx.req.param("overwrite") == "on";
  if (templateId.empty() || branchId.empty())
    throw UserError("Choose a template and a branch", 422);
  // The id is part of the transaction's name, so each apply can be told apart by its template.
  const auto result = ctx.app.db().transact(
      "branch_templates.apply(" + templateId + ")",
      [&](api::Records& r) { return catalog::applyTemplate(r, templateId, branchId, overwrite); },
      std::chrono::seconds(60));
  // Read after the write has gone through, so the redrawn dialog shows the lists as they stand
  // after the apply.
  const auto [templates, branches] = ctx.app.db().readOnly(
      "branch_templates.apply_dialog",
      [&](api::Records& r) { return std::make_pair(readTemplates(r), readActiveBranches(r)); });
  json view = applyView(ctx, templates, branches, templateId, branchId, overwrite);
  // The applied line is present even at zero, while skipped and errors are added just when there
  // is something to tell. With 40 applied and 2 skipped the view gets "40 rules applied" and "2
  // rules skipped (SKU code not found)", and no errors key.
  json out = {{"applied", std::to_string(result.applied) + " rules applied"}};
  if (result.skipped)
    out["skipped"] = std::to_string(result.skipped) + " rules skipped (SKU code not found)";
  if (!result.errors.empty())
    out["errors"] = std::to_string(result.errors.size()) +
                    " errors — first: " + result.errors.front().code + ": " +
                    result.errors.front().message;
  view["result"] = std::move(out);
  view["cancel_label"] = "Close";
  ctx.res.html(200, render("pages/master/apply_template", view));
  // The error branch reads out["errors"] as a string. That key exists there because the same list
  // was tested when it was filled; changing one condition without the other would make get throw
  // on a null.
  if (result.errors.empty())
    triggerToast(ctx.res, "success",
                 "Applied " + std::to_string(result.applied) + " rules to " + result.branchName, "",
                 "template-apply", {"branch-templates-changed"});
  else
    triggerToast(ctx.res, "error", "Apply failed", out["errors"].get<std::string>(),
                 "template-apply");
}

void deleteTemplateAction(PageContext& ctx) {
  requireAdmin(ctx);
  const std::string id = ctx.param("id");
  ctx.app.db().transact("branch_templates.delete(" + id + ")",
                        [&](api::Records& r) { return catalog::deleteTemplate(r, id); });
  triggerToast(ctx.res, "success", "Template deleted", "", "template-delete",
               {"branch-templates-changed"});
}

}  // namespace harvella::web
