/*
 * Draws the dialog with the item's current product id and stores the id that is posted back, where
 * an empty field means unlinking.
 */
#include "pages/master/item_odoo_link.h"

#include "base/errors.h"
#include "base/text.h"
#include "lib/erp/matching.h"
#include "lib/people/permissions.h"
#include "server/app.h"
#include "server/templates.h"
#include "services/erp_links.h"

namespace harvella::web {

using nlohmann::json;

std::string itemOdooLinkFragment(PageContext& ctx) {
  // Checked before the lookup, so a user who is not an administrator gets the same refusal whether
  // or not the item exists.
  if (!isAdmin(ctx.user())) throw ForbiddenError("Only administrators can link items to Odoo.");
  const std::string id = ctx.param("id");
  auto item = ctx.app.db().table("items").get(id);
  if (!item) throw NotFoundError("This item no longer exists.");
  // A missing, null or non-integer id leaves the field empty, the same as an item without a link.
  const auto link = item->find("odoo_product_id");
  json view = {{"id", id},
               {"code", textField(*item, "item_code")},
               {"name", textField(*item, "name_en")},
               {"odoo_product_id", link != item->end() && link->is_number_integer()
                                       ? std::to_string(link->get<int64_t>())
                                       : std::string()},
               {"csrf", ctx.csrf},
               {"toast_ids", ctx.toastIds}};
  return render("pages/master/item_odoo_link", view);
}

void saveItemOdooLinkAction(PageContext& ctx) {
  const auto input = erp::parseLinkInput(ctx.req.formField("odoo_product_id"));
  if (!input.valid)
    throw UserError("Odoo product ID must be a whole number above 0, or empty to unlink");
  erp::saveItemOdooLink(ctx.app.db(), ctx.param("id"), input.id);
  // Reached only when the save did not throw, so a failed save leaves the dialog open.
  closeDialogWith(ctx.res, "Odoo link saved", "", "item-odoo-link", {"items-changed"});
}

}  // namespace harvella::web
