/*
 * Composes the view of one SKU for the directory, used by both its card and its compact row. The
 * catalog rules supply the status, stock line, pills and marks from the SKU's facts; this code
 * joins them with the record's texts, maps rule tones to display classes and adds links that carry
 * the SKU's id. The actions menu is built by its own function and nested in the result, taking its
 * recipe and archived flags from the same facts and status as the card.
 */
#include "components/catalog/sku_directory_views.h"

#include "base/fields.h"
#include "base/number_format.h"
#include "base/text.h"
#include "components/catalog/catalog_views.h"
#include "components/catalog/sku_readiness_banner.h"
#include "lib/catalog/sku_family.h"

namespace harvella::web {

using nlohmann::json;
namespace sku = field::sales_sku;

namespace {

// Rules speak in tones such as "green" or "grey"; badgeTone turns them into the class suffix here,
// so callers pass the rule's pill unchanged.
json pill(const catalog::Pill& p, const std::string& label, const std::string& href) {
  return {{"label", label}, {"text", p.text}, {"tone", badgeTone(p.tone)}, {"href", href}};
}

}  // namespace

json skuActionsMenuView(const std::string& id, const std::string& code, bool recipe, bool archived,
                        bool canEdit) {
  json open = json::array({
      {{"label", "Pricing & Availability"}, {"href", "/master/pricing?focus=" + id}},
      {{"label", "Branch menu"}, {"href", "/master/branch-menu?sku=" + id}},
      {{"label", "Cross-branch matrix"}, {"href", "/master/cross-branch-matrix?sku=" + id}},
  });
  // Pushed between the fixed links and Modifiers because the menu shows entries in array order.
  if (recipe) open.push_back({{"label", "Recipe / BOM"}, {"href", "/master/recipes?sku=" + id}});
  open.push_back({{"label", "Modifiers"}, {"href", "/master/modifiers?sku=" + id}});
  // can_edit is only handed on to the template; the "open" links are the same with or without it.
  // An archived SKU changes just the last label.
  return {{"id", id},
          {"code", code},
          {"can_edit", canEdit},
          {"open", open},
          {"delete_label", archived ? "Restore / delete…" : "Archive or delete…"}};
}

json skuDirectoryView(const json& s, const json& item, const catalog::SkuFacts& f,
                      const std::string& family, bool canEdit) {
  const std::string id = textField(s, field::id);
  const std::string code = textField(s, sku::sales_sku_code);
  const auto status = catalog::deriveSkuStatus(f);
  // The linked item's own code wins over the one stored on the SKU. When the item isn't an object,
  // the stored code still shows, but the unit stays empty.
  const std::string itemCode = item.is_object() ? textField(item, field::items::item_code)
                                                : textField(s, sku::linked_item_code);
  const std::string unit = item.is_object() ? textField(item, field::items::unit) : "";
  const std::string qty = formatQuantity(f.deductionQty);
  const auto* fam = catalog::family(family);
  std::string meta = code;
  // The trimmed text is tested, so a category of blanks adds no stray separator. Code "A1" with
  // category "Coffee" and no family label gives "A1 · Coffee".
  if (!trimmedField(s, sku::category).empty()) meta += " · " + trimmedField(s, sku::category);
  if (fam && !fam->shortLabel.empty()) meta += " · " + std::string(fam->shortLabel);
  const auto stock = catalog::stockRuleLine(f, itemCode, qty, unit);
  // The default covers a missing key; a stored null also arrives as null.
  const json odoo = s.value(sku::odoo_product_id, json(nullptr));
  // The odooMapped fact decides, not the id itself. A mapped id 4021 reads "#4021", and this text
  // is used for both the pill and the compact mark.
  const std::string odooText = f.odooMapped ? "#" + catalogNumberText(odoo) : "";
  // In "mark" the combo test comes before the recipe test, so a combo that is also recipe-based
  // keeps the box icon. A stock tone other than red or amber falls back to the secondary text
  // colour. The grey pill of a mapped SKU becomes "muted" through badgeTone.
  return {
      {"id", id},
      {"code", code},
      {"name_en", textField(s, sku::name_en)},
      {"name_ar", textField(s, sku::name_ar)},
      {"meta", meta},
      {"mark", f.effectiveType == "combo_bundle" ? "bi-box-seam"
               : f.recipeBased                   ? "bi-journal-text"
                                                 : "bi-link-45deg"},
      {"archived", status.archived},
      {"badge", status.badge},
      {"badge_tone", badgeTone(status.tone)},
      {"status_key", status.key},
      {"stock_text", stock.text},
      {"stock_tone", stock.tone == "red"     ? "text-danger"
                     : stock.tone == "amber" ? "text-warning-emphasis"
                                             : "text-body-secondary"},
      {"stock_column", catalog::stockColumn(f, itemCode, qty, unit)},
      {"pills",
       json::array({pill(catalog::channelPill(f.pricing.branch, false), "POS",
                         "/master/pricing?focus=" + id),
                    pill(catalog::channelPill(f.pricing.delivery, true), "Delivery",
                         "/master/branch-menu?sku=" + id),
                    pill(catalog::modifiersPill(f), "Modifiers", "/master/modifiers?sku=" + id),
                    pill(f.odooMapped ? catalog::Pill{odooText, "grey"}
                                      : catalog::Pill{"Unmapped", "amber"},
                         "Odoo", "/master/odoo")})},
      {"pos_mark", catalog::channelMark(f.pricing.branch)},
      {"del_mark", catalog::channelMark(f.pricing.delivery)},
      {"modifier_mark", f.modifierGroups > 0 ? std::to_string(f.modifierGroups) : std::string("—")},
      {"odoo_mark", f.odooMapped ? odooText : std::string("unmapped")},
      {"menu", skuActionsMenuView(id, code, f.recipeBased, status.archived, canEdit)},
  };
}

}  // namespace harvella::web
