// The sales SKU dialog. The seven checks of the footer are the same function
// the save runs (catalog::skuFormBlocker): the browser asks for the footer
// again as the form changes, and the save decides on the stored rows.
#include "pages/master/sku_form.h"

#include "api/db.h"
#include "base/errors.h"
#include "base/fields.h"
#include "base/number_format.h"
#include "base/text.h"
#include "components/catalog/catalog_views.h"
#include "lib/catalog/sku_rules.h"
#include "lib/people/permissions.h"
#include "server/app.h"
#include "server/assets.h"
#include "server/templates.h"
#include "services/catalog_reads.h"
#include "services/catalog_store.h"

namespace harvella::web {

using nlohmann::json;
namespace sku = field::sales_sku;

namespace {

constexpr const char* kScreen = "/master/sales-skus";

// Throws instead of returning a result, so a caller only has to place it before its first read.
void requireCatalogEditor(const PageContext& ctx) {
  if (!isAdmin(ctx.user())) throw ForbiddenError("Only administrators can edit the sales catalog.");
}

// Builds the form from the request without checking it. The numeric fields stay as text, so a
// half-typed quantity can be shown again exactly as it was entered.
catalog::SkuForm postedSkuForm(const http::Request& req) {
  catalog::SkuForm f;
  f.sales_sku_code = catalog::normaliseSkuCode(req.param("sales_sku_code"));
  f.name_en = req.param("name_en");
  f.name_ar = req.param("name_ar");
  f.category = req.param("category");
  f.sales_unit = req.param("sales_unit");
  f.odoo_product_id = req.param("odoo_product_id");
  f.barcode = req.param("barcode");
  // Only the exact text "true" switches these flags on, so an absent or different value means off.
  f.active = req.param("active") == "true";
  f.recipe_based = req.param("recipe_based") == "true";
  // A recipe-based SKU drops its linked item even when the browser still posts one, the same rule
  // storedSkuForm applies to a stored row.
  f.linked_item_id = f.recipe_based ? std::string() : trim(req.param("linked_item_id"));
  f.deduction_qty = req.param("deduction_qty");
  return f;
}

// Turns a stored row into the same text form the browser posts, so renderSkuForm and the blocker
// check handle both sources alike.
catalog::SkuForm storedSkuForm(const json& s) {
  catalog::SkuForm f;
  f.sales_sku_code = textField(s, sku::sales_sku_code);
  f.name_en = textField(s, sku::name_en);
  f.name_ar = textField(s, sku::name_ar);
  f.category = textField(s, sku::category);
  f.sales_unit = textField(s, sku::sales_unit);
  f.odoo_product_id = catalogNumberText(s.value(sku::odoo_product_id, json(nullptr)));
  f.barcode = textField(s, sku::barcode);
  // A row without the flag counts as active; only an explicit false makes it inactive.
  f.active = s.value(sku::active, json(true)) != json(false);
  f.recipe_based = catalog::effectiveSkuType(s) == "recipe_based";
  f.linked_item_id = f.recipe_based ? std::string() : textField(s, sku::linked_item_id);
  const json q = s.value(sku::deduction_qty_in_base_unit, json(nullptr));
  // A quantity that is missing, not a number, zero or negative opens as "1". A stored 0.25 is kept
  // and formatted as text.
  f.deduction_qty = q.is_number() && q.get<double>() > 0 ? catalogNumberText(q) : std::string("1");
  return f;
}

// What the dialog shows of the stored rows: the linked item, whether the code
// is taken, how many items the picker searches.
struct FormReads {
  json item = nullptr;
  bool codeTaken = false;
  int64_t itemCount = 0;
};

// Takes editingId so that the code check can tell the SKU being edited from another one that has
// the same code. For a new SKU it is empty.
FormReads readForForm(PageContext& ctx, const catalog::SkuForm& f, const std::string& editingId) {
  return ctx.app.db().readOnly("sales_sku.form", [&](api::Records& r) {
    FormReads d;
    if (!f.linked_item_id.empty())
      if (auto it = r.get("items", f.linked_item_id)) d.item = std::move(*it);
    d.codeTaken = catalog::skuCodeTaken(r, f.sales_sku_code, editingId);
    d.itemCount = r.count("items", json{{"$not", {{"active", false}}}});
    return d;
  });
}

// Takes the form by value because it corrects it before showing it. An empty editingId means a new
// SKU. relink is true only when the live fragment was asked for with relink=1, so other renderings
// leave the typed quantity alone.
std::string renderSkuForm(PageContext& ctx, catalog::SkuForm f, const std::string& editingId,
                          const std::map<std::string, std::string>& errors, bool relink) {
  const bool editing = !editingId.empty();
  FormReads d = readForForm(ctx, f, editingId);
  // A linked item that is gone no longer shows as linked.
  if (!d.item.is_object()) f.linked_item_id.clear();
  // The deduction default: a direct SKU that links an item deducts 1 unless
  // a quantity above 0 was typed.
  if (relink && !f.recipe_based && d.item.is_object() && !isPositiveQuantity(f.deduction_qty))
    f.deduction_qty = "1";
  // Has to come after the two corrections above, so that the footer judges the same linked item
  // and quantity that the dialog shows. An empty or zero quantity that relinking turned into "1"
  // is therefore judged as "1".
  const auto blocker = catalog::skuFormBlocker(f, d.codeTaken, d.item);
  // If the form's unit is not in SALES_UNITS, no entry is marked as selected.
  json units = json::array();
  for (const auto& u : catalog::SALES_UNITS)
    units.push_back({{"value", u}, {"selected", u == f.sales_unit}});
  json item = d.item.is_object() ? catalogItemView(d.item) : json(nullptr);
  // A shortcut for deducting a whole pack, offered only for packed items. With pack unit "carton"
  // and 24 pieces the label is "Full carton (24)" and the value "24". Both fields must be strings
  // in the item view, or get throws.
  json quick = nullptr;
  if (item.is_object() && item["packed"] == true)
    quick = {{"full_label", "Full " + item["pack_unit"].get<std::string>() + " (" +
                                item["pieces_per_pack"].get<std::string>() + ")"},
             {"full_value", item["pieces_per_pack"]}};
  const bool valid = isPositiveQuantity(f.deduction_qty);
  // Creating posts to the list address and editing to the SKU's own address below it. The quantity
  // hint needs both a valid quantity and a linked item; otherwise it is null.
  json view = {
      {"csrf", ctx.csrf},
      {"toast_ids", ctx.toastIds},
      {"editing", editing},
      {"editing_id", editingId},
      {"action", editing ? std::string(kScreen) + "/" + editingId : std::string(kScreen)},
      {"title", editing ? "Edit · " + f.name_en : std::string("Add Sales SKU")},
      {"progress_prefix", editing ? "Updating " : "Creating "},
      {"submit_label", editing ? "Save changes" : "Create SKU"},
      {"close_label", editing ? "Close" : "Cancel"},
      {"form",
       {{"sales_sku_code", f.sales_sku_code},
        {"name_en", f.name_en},
        {"name_ar", f.name_ar},
        {"category", f.category},
        {"odoo_product_id", f.odoo_product_id},
        {"barcode", f.barcode},
        {"active", f.active},
        {"recipe_based", f.recipe_based},
        {"linked_item_id", f.linked_item_id},
        {"deduction_qty", f.deduction_qty}}},
      {"units", units},
      {"errors", errors},
      {"code_taken", d.codeTaken},
      {"item", item},
      {"quick", quick},
      {"qty_valid", valid},
      {"qty_hint", valid && item.is_object()
                       ? json("Deducted from " + item["code"].get<std::string>() +
                              " when 1 of this SKU is sold.")
                       : json(nullptr)},
      {"conversion", catalog::conversionLine(f, d.item)},
      {"item_count", d.itemCount},
      {"blocker", blocker ? json(*blocker) : json(nullptr)},
  };
  return render("pages/master/sku_form", view);
}

}  // namespace

// Opens the dialog from stored data: a blank form when the path has no id, otherwise the SKU's
// row. A row that is gone raises a page load error for the sales-skus screen instead of an empty
// form.
std::string skuFormFragment(PageContext& ctx) {
  requireCatalogEditor(ctx);
  const std::string id = ctx.param("id");
  if (id.empty()) return renderSkuForm(ctx, catalog::SkuForm{}, "", {}, false);
  auto found = ctx.app.db().table("sales_sku").get(id);
  if (!found) throw PageLoadError("sales-skus", "This SKU no longer exists.");
  return renderSkuForm(ctx, storedSkuForm(*found), id, {}, false);
}

// Renders the dialog again from what is typed so far, without saving. The id comes from the posted
// editing_id here, not from the path as in the other form functions.
std::string skuFormLiveFragment(PageContext& ctx) {
  requireCatalogEditor(ctx);
  const std::string id = trim(ctx.req.param("editing_id"));
  catalog::SkuForm f = postedSkuForm(ctx.req);
  if (!id.empty()) {
    auto found = ctx.app.db().table("sales_sku").get(id);
    if (!found) throw PageLoadError("sales-skus", "This SKU no longer exists.");
    // While editing, the code shown is always the stored one, whatever the browser posted.
    f.sales_sku_code = textField(*found, sku::sales_sku_code);
  }
  return renderSkuForm(ctx, std::move(f), id, {}, ctx.req.param("relink") == "1");
}

// Shows the form again with its field messages, keeping what the user typed. If the SKU is gone in
// the meantime the posted code stays, so the input is not lost to an error.
std::string skuFormAgain(PageContext& ctx, const std::map<std::string, std::string>& errors) {
  catalog::SkuForm f = postedSkuForm(ctx.req);
  const std::string id = ctx.param("id");
  if (!id.empty())
    if (auto found = ctx.app.db().table("sales_sku").get(id))
      f.sales_sku_code = textField(*found, sku::sales_sku_code);
  return renderSkuForm(ctx, std::move(f), id, errors, false);
}

// Saves in one transaction named after the kind of change; an empty id creates and any other
// updates. The dialog closes only when the transaction returned without throwing, and the toast
// takes its name from the saved row.
void saveSkuAction(PageContext& ctx) {
  const std::string id = ctx.param("id");
  const catalog::SkuForm f = postedSkuForm(ctx.req);
  json saved;
  try {
    saved = ctx.app.db().transact(id.empty() ? "sales_sku.create" : "sales_sku.update(" + id + ")",
                                  [&](api::Records& r) { return catalog::saveSku(r, f, id); });
  } catch (const ConflictError&) {
    throw;
  } catch (const NotFoundError&) {
    throw;
  } catch (const UserError& e) {
    // A refusal reads as the failed save it is; the form keeps its field messages.
    throw UserError(std::string("Save failed: ") + e.what(), e.fields(), e.status());
  }
  closeDialogWith(ctx.res, (id.empty() ? "Created " : "Updated ") + textField(saved, sku::name_en),
                  "", "sku-save", {"skus-changed"});
}

// ---- the picker ----

std::string stockItemPickerFragment(PageContext& ctx) {
  requireCatalogEditor(ctx);
  const auto& q = ctx.req;
  // chip_set tells a first opening from a later request. Without it the chip starts as
  // "suggested"; with it the posted chip is used even when empty, so the user can have no chip
  // chosen.
  catalog::PickerQuery pq{
      .q = q.param("pq"),
      .source = q.param("source"),
      .chip = q.hasParam("chip_set") ? q.param("chip") : std::string("suggested"),
      .skuName = q.param("name_en"),
      .skuCategory = q.param("category"),
      .exceptSkuId = trim(q.param("editing_id"))};
  const std::string selected = q.param("selected");
  struct Reads {
    catalog::PickerCandidates c;
    json selected = nullptr;
    std::vector<std::string> linking;
  };
  // The SKUs that link the item are read only when the selected item still exists. If it is gone,
  // selected stays null and the picker shows no preview.
  Reads d = ctx.app.db().readOnly("sales_sku.picker", [&](api::Records& r) {
    Reads out;
    out.c = catalog::readPickerCandidates(r, pq);
    if (!selected.empty())
      if (auto it = r.get("items", selected)) {
        out.selected = std::move(*it);
        out.linking = catalog::itemLinkingSkus(r, selected, pq.exceptSkuId);
      }
    return out;
  });
  // Builds the cards for both lists, so an item that appears in each is marked as selected in
  // each. A row without a links count is shown with 0.
  auto cards = [&](std::vector<json>& rows, bool suggested) {
    json out = json::array();
    for (const auto& row : rows) {
      json v = catalogItemView(row, row.value("links", int64_t{0}));
      v["selected"] = v["id"] == selected;
      v["suggested"] = suggested;
      out.push_back(std::move(v));
    }
    return out;
  };
  // A partial form made only for the sanity check. It carries just the name, category and unit, so
  // the other fields hold their defaults and pickerSanityCheck should not depend on them.
  catalog::SkuForm form;
  form.name_en = pq.skuName;
  form.category = pq.skuCategory;
  form.sales_unit = q.param("sales_unit");
  json preview = nullptr;
  if (d.selected.is_object()) {
    json checks = json::array();
    // The number of linking SKUs is passed in because the check gets only the item and the form.
    // It is the size of the list shown in the preview, so the two agree.
    for (const auto& m :
         catalog::pickerSanityCheck(d.selected, form, static_cast<long long>(d.linking.size())))
      checks.push_back({{"caution", m.level == "caution"}, {"text", m.text}});
    preview = catalogItemView(d.selected);
    preview["has_linking"] = !d.linking.empty();
    preview["linking"] = d.linking;
    preview["has_checks"] = !checks.empty();
    preview["checks"] = checks;
  }
  // The empty value stands for All, so that choice is checked when no source is set.
  json sources = json::array();
  for (const auto& [value, label] : std::vector<std::pair<std::string, std::string>>{
           {"", "All"}, {"Store", "Store"}, {"Central Kitchen", "Central Kitchen"}})
    sources.push_back({{"value", value}, {"label", label}, {"checked", value == pq.source}});
  // "Same category" is disabled while the SKU's category is blank, as there is nothing to compare
  // with. An empty chip matches none of the values, so all four stay unchecked.
  json chips = json::array();
  for (const auto& [value, label] :
       std::vector<std::pair<std::string, std::string>>{{"suggested", "Suggested"},
                                                        {"same_category", "Same category"},
                                                        {"pack", "Pack-based"},
                                                        {"unlinked", "Unlinked only"}})
    chips.push_back({{"value", value},
                     {"label", label},
                     {"checked", value == pq.chip},
                     {"disabled", value == "same_category" && trim(pq.skuCategory).empty()}});
  // Counts the main list only, not the recommended cards. With a total of 240 and 50 items read,
  // the note says "Showing the first 50"; when the total is no larger than the list, the note is
  // null.
  const int64_t shown = static_cast<int64_t>(d.c.items.size());
  json view = {
      {"q", pq.q},
      {"name_en", pq.skuName},
      {"category", pq.skuCategory},
      {"sales_unit", form.sales_unit},
      {"editing_id", pq.exceptSkuId},
      {"subtitle", trim(pq.skuName).empty()
                       ? json(nullptr)
                       : json("For Sales SKU " + trim(pq.skuName) +
                              (trim(pq.skuCategory).empty() ? "" : " · " + trim(pq.skuCategory)))},
      {"sources", sources},
      {"chips", chips},
      {"recommended", cards(d.c.recommended, true)},
      {"has_recommended", !d.c.recommended.empty()},
      {"recommended_title", "Recommended for " + trim(pq.skuName)},
      {"items", cards(d.c.items, false)},
      {"count_text", countedNoun(d.c.total, "item") + " · double-click to link instantly"},
      {"more", d.c.total > shown ? json("Showing the first " + std::to_string(shown) +
                                        "; refine the search to see the others.")
                                 : json(nullptr)},
      {"preview", preview},
      {"selected", selected},
  };
  return render("pages/master/stock_item_picker", view);
}

}  // namespace harvella::web
