/*
 * Declares the master-data screens as one table: a screen id is tied to its page function and
 * templates and, where the screen needs them, to dialog fragments, form actions and named pieces.
 * The functions are stored here and not called; they come from the included page headers. Two
 * small builders put the administrator check on actions that change the sales catalog, so the
 * handlers need not repeat it. Template paths, toast ids and event names are plain strings that
 * the page code spells out again, so a renaming has to be made in both places.
 */
#include "lib/people/permissions.h"
#include "pages/master/branch_menu.h"
#include "pages/master/branch_templates.h"
#include "pages/master/branches.h"
#include "pages/master/combos.h"
#include "pages/master/cross_branch_matrix.h"
#include "pages/master/extract_modifiers.h"
#include "pages/master/item_odoo_link.h"
#include "pages/master/items.h"
#include "pages/master/modifiers.h"
#include "pages/master/pricing.h"
#include "pages/master/pricing_health.h"
#include "pages/master/recipes.h"
#include "pages/master/sales_skus.h"
#include "pages/master/selling_setup.h"
#include "pages/master/sku_customizations.h"
#include "pages/master/sku_form.h"
#include "pages/master/users.h"
#include "pages/screen_kit.h"
#include "pages/screens.h"

namespace harvella::web {

namespace {

// A step on the sales catalog: administrators only, whatever the screen showed.
ActionDef catalogStep(std::string sub, ActionHandler handler, std::string toastId,
                      std::string failurePrefix, std::string event) {
  // The single event name is wrapped into the events list, so a step built here announces one
  // event. No form is set, because a step has no dialog to draw again with field errors; a failure
  // is told through failurePrefix, as in "Delete failed: ". The selling setup steps pass an empty
  // prefix, which leaves the message without any lead-in. The arguments are taken by value and
  // moved, so the string literals in the table are turned into strings once and not copied again.
  return {.sub = std::move(sub),
          .handler = std::move(handler),
          .toastId = std::move(toastId),
          .failurePrefix = std::move(failurePrefix),
          .events = {std::move(event)},
          .allowed = isAdmin};
}

// Builds the save action of a catalog dialog: dialogSave makes the definition from the handler and
// the form renderer, then the permission check is replaced by isAdmin. Unlike catalogStep it takes
// a renderer, such as modifierGroupAgain, which draws the dialog again from the posted values and
// an error map, so that the user's typing is kept. Use it when the user fills in a form that can
// be refused field by field, and catalogStep for a single button or switch.
ActionDef catalogSave(std::string sub, ActionHandler handler, FormRenderer form,
                      std::string toastId, std::string event) {
  // All five arguments are moved into dialogSave, so sub, handler, form, toastId and event must
  // not be read after this call. Anything that needs them later has to take them from the returned
  // definition.
  ActionDef a = dialogSave(std::move(sub), std::move(handler), std::move(form), std::move(toastId),
                           std::move(event));
  // This has to come after dialogSave, since it overwrites whatever check that call put into the
  // definition. Screens that call dialogSave directly, such as items and branches, keep the check
  // it sets; moving one of their actions to catalogSave therefore changes who may save. Handlers
  // like saveModifierGroupAction make no permission check of their own and rely on this one.
  a.allowed = isAdmin;
  // The result goes into an actions list of masterScreens as it is, so any further setting meant
  // for every catalog dialog belongs above this line.
  return a;
}

}  // namespace

// Builds the list anew on each call and keeps no state. A create and an edit usually share one
// handler under two paths, and the handler tells them apart by whether the id parameter is empty.
// For modifiers, a post to /master/modifiers matches the empty sub and creates a group, while
// /master/modifiers/42 matches ":id" and updates group 42. The two entries also share a toast id
// and an event, because the handler sends the same ones in both cases.
ScreenList masterScreens() {
  // Designated initializers must follow the order in which the struct declares its members, so
  // keep id, page, templates, fragments, actions, pieces; swapping two does not compile. Members
  // left out keep their defaults, as on the pricing health screen, which has only a page and a
  // template. Fixed words stand before patterns that could match them too: "migrate" comes before
  // ":id" and "price/new" before "price/:id/edit". Add new paths the same way, so that the table
  // also holds where the first match wins.
  return {
      {.id = "master_items",
       .page = itemsPage,
       .templates = {"pages/master/items", "pages/master/item_form", "pages/master/item_odoo_link"},
       .fragments = {{"new", itemFormFragment},
                     {":id/edit", itemFormFragment},
                     {":id/odoo", itemOdooLinkFragment}},
       .actions = {dialogSave("", saveItemAction, itemFormAgain, "item-save", "items-changed"),
                   dialogSave(":id", saveItemAction, itemFormAgain, "item-save", "items-changed"),
                   catalogStep(":id/odoo", saveItemOdooLinkAction, "item-odoo-link",
                               "Save failed: ", "items-changed")}},
      {.id = "master_branches",
       .page = branchesPage,
       .templates = {"pages/master/branches", "pages/master/branch_form"},
       .fragments = {{"new", branchFormFragment}, {":id/edit", branchFormFragment}},
       .actions = {dialogSave("", saveBranchAction, branchFormAgain, "branch-save",
                              "branches-changed"),
                   dialogSave(":id", saveBranchAction, branchFormAgain, "branch-save",
                              "branches-changed")}},
      {.id = "master_users",
       .page = usersPage,
       .templates = {"pages/master/users", "pages/master/user_edit", "pages/master/user_invite"},
       .fragments = {{"invite", userInviteFragment}, {":id/edit", userEditFragment}},
       .actions = {{.sub = "invite",
                    .handler = inviteUserAction,
                    .toastId = "user-invite",
                    .failurePrefix = "Invite failed: ",
                    .events = {"users-changed"}},
                   {.sub = "sync-area-managers",
                    .handler = syncAreaManagersAction,
                    .toastId = "sync-am"},
                   {.sub = "sync-drivers", .handler = syncDriversAction, .toastId = "sync-drivers"},
                   {.sub = ":id",
                    .handler = saveUserAction,
                    .form = userEditAgain,
                    .toastId = "user-save",
                    .events = {"users-changed"}}}},
      {.id = "master_sales_skus",
       .page = salesSkusPage,
       .templates = {"pages/master/sales_skus", "pages/master/sales_skus_list",
                     "pages/master/sku_form", "pages/master/sku_stock", "pages/master/sku_footer",
                     "pages/master/stock_item_picker", "pages/master/stock_item_card",
                     "pages/master/sku_delete", "pages/master/sku_customizations",
                     "pages/master/sku_readiness"},
       .fragments = {{"new", skuFormFragment},
                     {":id/edit", skuFormFragment},
                     {"live", skuFormLiveFragment},
                     {"picker", stockItemPickerFragment},
                     {":id/delete", skuDeleteFragment},
                     {":id/customizations", skuCustomizationsFragment},
                     {":id/readiness", skuReadinessFragment}},
       .actions = {catalogSave("", saveSkuAction, skuFormAgain, "sku-save", "skus-changed"),
                   catalogSave(":id", saveSkuAction, skuFormAgain, "sku-save", "skus-changed"),
                   catalogStep(":id/duplicate", duplicateSkuAction, "sku-duplicate",
                               "Duplicate failed: ", "skus-changed"),
                   catalogStep(":id/delete", deleteSkuAction, "sku-delete",
                               "Deleting failed: ", "skus-changed"),
                   catalogStep(":id/archive", archiveSkuAction, "sku-archive",
                               "Archiving failed: ", "skus-changed"),
                   catalogStep(":id/restore", restoreSkuAction, "sku-restore",
                               "Restoring failed: ", "skus-changed"),
                   catalogStep(":id/customizations/attach", attachGroupAction, "sku-attach",
                               "Failed to attach: ", "skus-changed"),
                   catalogStep(":id/customizations/detach", detachGroupAction, "sku-detach",
                               "Failed to detach: ", "skus-changed"),
                   catalogStep(":id/customizations/required", setRequiredAction, "sku-required",
                               "Failed to update: ", "skus-changed"),
                   catalogStep(":id/customizations/move", moveGroupAction, "sku-move",
                               "Failed to reorder: ", "skus-changed")},
       .pieces = {{"skus-list", "pages/master/sales_skus_list"}}},
      {.id = "master_modifiers",
       .page = modifiersPage,
       .templates = {"pages/master/modifiers", "pages/master/modifiers_list",
                     "pages/master/modifier_group_form", "pages/master/modifier_options_form"},
       .fragments = {{"new", modifierGroupFragment},
                     {":id/edit", modifierGroupFragment},
                     {":id/options/live", modifierOptionsLiveFragment},
                     {":id/options", modifierOptionsFragment}},
       .actions = {catalogSave("", saveModifierGroupAction, modifierGroupAgain,
                               "modifier-group-save", "modifiers-changed"),
                   catalogSave(":id", saveModifierGroupAction, modifierGroupAgain,
                               "modifier-group-save", "modifiers-changed"),
                   catalogSave(":id/options", saveModifierOptionsAction, modifierOptionsAgain,
                               "modifier-options-save", "modifiers-changed")},
       .pieces = {{"modifiers-list", "pages/master/modifiers_list"}}},
      {.id = "master_combos",
       .page = combosPage,
       .templates = {"pages/master/combos", "pages/master/combos_list",
                     "pages/master/combo_builder", "pages/master/combo_migration"},
       .fragments = {{"new", comboBuilderFragment},
                     {"live", comboBuilderLiveFragment},
                     {"migrate", legacyMigrationFragment},
                     {":id/edit", comboBuilderFragment}},
       .actions = {catalogSave("", saveComboAction, comboBuilderAgain, "combo-save",
                               "combos-changed"),
                   catalogStep("migrate", migrateLegacyCombosAction, "combo-migrate",
                               "Migration failed: ", "combos-changed"),
                   catalogSave(":id", saveComboAction, comboBuilderAgain, "combo-save",
                               "combos-changed")},
       .pieces = {{"combos-list", "pages/master/combos_list"}}},
      {.id = "extract_modifiers",
       .page = extractModifiersPage,
       .templates = {"pages/master/extract_modifiers", "pages/master/extract_result"},
       .fragments = {{"preview", extractPreviewFragment}},
       .actions = {catalogStep("commit", extractCommitAction, "extract-commit",
                               "Commit failed: ", "modifiers-changed")}},
      {.id = "master_recipes",
       .page = recipesPage,
       .templates = {"pages/master/recipes", "pages/master/recipes_list",
                     "pages/master/recipe_editor", "pages/master/recipe_components"},
       .fragments = {{":id/recipe/live", recipeEditorLiveFragment},
                     {":id/recipe", recipeEditorFragment}},
       .actions = {catalogStep(":id/recipe", saveRecipeAction, "recipe-save",
                               "Save failed: ", "recipes-changed")},
       .pieces = {{"recipes-list", "pages/master/recipes_list"}}},
      {.id = "master_pricing",
       .page = pricingPage,
       .templates = {"pages/master/pricing", "pages/master/pricing_list",
                     "components/catalog/channel_price_dialog", "pages/master/selling_setup",
                     "pages/master/selling_setup_copy_list"},
       .fragments = {{"price/new", priceDialogFragment},
                     {"price/live", priceDialogLiveFragment},
                     {"price/:id/edit", priceDialogFragment},
                     {"setup/:id", sellingSetupFragment},
                     {"setup/:id/copy-candidates", sellingSetupCopyCandidates}},
       .actions =
           {catalogSave("price", savePriceAction, priceDialogAgain, "price-save", "prices-changed"),
            catalogSave("price/:id", savePriceAction, priceDialogAgain, "price-update",
                        "prices-changed"),
            catalogStep("price/:id/delete", deletePriceAction, "price-delete",
                        "Delete failed: ", "prices-changed"),
            catalogStep("setup/:id/default", setupDefaultAction, "setup-default", "",
                        "prices-changed"),
            catalogStep("setup/:id/default-clear", setupDefaultClearAction, "setup-default-clear",
                        "", "prices-changed"),
            catalogStep("setup/:id/cell", setupCellAction, "setup-cell", "", "prices-changed"),
            catalogStep("setup/:id/cell-reset", setupCellResetAction, "setup-cell-reset", "",
                        "prices-changed"),
            catalogStep("setup/:id/visibility", setupVisibilityAction, "setup-visibility", "",
                        "prices-changed"),
            catalogStep("setup/:id/reset-overrides", setupResetOverridesAction,
                        "setup-reset-overrides", "", "prices-changed"),
            catalogStep("setup/:id/show-all", setupShowAllAction, "setup-show-all", "",
                        "prices-changed"),
            catalogStep("setup/:id/hide-all", setupHideAllAction, "setup-hide-all", "",
                        "prices-changed"),
            catalogStep("setup/:id/copy", setupCopyAction, "setup-copy", "", "prices-changed")},
       .pieces = {{"pricing-list", "pages/master/pricing_list"}}},
      {.id = "master_branch_menu",
       .page = branchMenuPage,
       .templates = {"pages/master/branch_menu", "pages/master/branch_menu_list",
                     "pages/master/branch_menu_save_template"},
       .fragments = {{"save-template", saveTemplateFragment}},
       .actions = {catalogStep("channel", branchChannelAction, "branch-channel",
                               "Failed to update: ", "branch-menu-changed"),
                   catalogStep("visibility", branchVisibilityAction, "branch-visibility",
                               "Failed to update availability: ", "branch-menu-changed"),
                   catalogSave("save-template", saveTemplateAction, saveTemplateAgain,
                               "branch-save-template", "branch-templates-changed")},
       .pieces = {{"branch-menu-list", "pages/master/branch_menu_list"}}},
      {.id = "master_cross_branch_matrix",
       .page = crossBranchMatrixPage,
       .templates = {"pages/master/cross_branch_matrix"}},
      {.id = "master_pricing_health",
       .page = pricingHealthPage,
       .templates = {"pages/master/pricing_health"}},
      {.id = "master_branch_templates",
       .page = branchTemplatesPage,
       .templates = {"pages/master/branch_templates", "pages/master/apply_template"},
       .fragments = {{"apply", applyTemplateFragment}},
       .actions = {catalogStep("apply", applyTemplateAction, "template-apply",
                               "Apply failed: ", "branch-templates-changed"),
                   catalogStep(":id/delete", deleteTemplateAction, "template-delete",
                               "Delete failed: ", "branch-templates-changed")}},
  };
}

}  // namespace harvella::web
