/*
 * Serves the price book page and the one dialog that adds and edits prices. Both the stored row
 * and the posted form are turned into the same PostedPrice, so opening, redrawing and refusing a
 * save all end in renderDialog. An empty id means a new price and any other id an existing one;
 * for an existing price the SKU is taken from the stored row when it can be found. Saving and
 * deleting run in a transaction and then announce "prices-changed".
 */
#include "pages/master/pricing.h"

#include "api/db.h"
#include "api/records.h"
#include "base/errors.h"
#include "base/number_format.h"
#include "base/text.h"
#include "components/catalog/channel_price_dialog.h"
#include "components/common/components.h"
#include "lib/catalog/branch_menu.h"
#include "lib/people/permissions.h"
#include "pages/master/catalog_access.h"
#include "pages/master/catalog_flow.h"
#include "pages/master/pricing_view.h"
#include "server/app.h"
#include "server/assets.h"
#include "server/templates.h"
#include "services/pricing_page_reads.h"
#include "services/pricing_store.h"

namespace harvella::web {

using nlohmann::json;

namespace {

constexpr const char* kDialog = "components/catalog/channel_price_dialog";

// Only the ids are trimmed here. The price and the dates stay as typed, so a refused form can show
// the user the same text again.
catalog::PostedPrice postedPrice(const http::Request& req) {
  catalog::PostedPrice p;
  p.skuId = trim(req.param("sku"));
  p.channel = req.param("channel");
  p.branchId = trim(req.param("branch"));
  p.deliveryPartner = req.param("delivery_partner");
  p.price = req.param("price");
  p.currency = req.param("currency");
  p.validFrom = req.param("valid_from");
  p.validTo = req.param("valid_to");
  // An unticked checkbox posts nothing, so `active_shown` tells "unticked" from "not on the form".
  // With the marker and no `active` the price is inactive; without the marker it is active.
  p.active = !req.hasParam("active_shown") || req.param("active") == "true";
  return p;
}

catalog::PostedPrice storedPrice(const json& row) {
  catalog::PostedPrice p;
  p.skuId = textField(row, "sales_sku_id");
  p.channel = textField(row, "channel_type");
  p.branchId = textField(row, "branch_id");
  p.deliveryPartner = textField(row, "delivery_partner");
  const json v = row.value("price", json(nullptr));
  // The form holds text, so a stored 12.5 becomes "12.50", and a missing or non-numeric price
  // becomes an empty field.
  p.price = v.is_number() ? formatFixed(v.get<double>(), 2) : std::string();
  p.currency = textField(row, "currency");
  p.validFrom = textField(row, "valid_from");
  p.validTo = textField(row, "valid_to");
  // Only an explicit false makes the price inactive; a missing or null value counts as active.
  p.active = row.value("active", json(true)) != json(false);
  return p;
}

// The SKU and the active branches the dialog offers, read by id.
struct DialogReads {
  json sku = nullptr;
  std::vector<json> branches;
};

// Reads the SKU and the branches inside one read-only call. An empty or unknown id leaves `sku`
// null, and the caller decides whether that is an error.
DialogReads readForDialog(PageContext& ctx, const std::string& skuId) {
  return ctx.app.db().readOnly("channel_prices.dialog", [&](api::Records& r) {
    DialogReads d;
    if (!skuId.empty())
      if (auto s = r.get("sales_sku", skuId)) d.sku = std::move(*s);
    api::ListQuery q;
    q.where = json{{"$not", {{"active", false}}}};
    q.sort = "name";
    q.sortIgnoringCase = true;
    // The dialog offers at most 500 branches, the first ones by name.
    q.limit = 500;
    for (auto& b : r.select("branches", q)) d.branches.push_back(std::move(b));
    return d;
  });
}

std::string renderDialog(PageContext& ctx, catalog::PostedPrice form, const std::string& editingId,
                         const std::map<std::string, std::string>& errors) {
  // The SKU is looked up before `form` is moved into the dialog input below; the other order would
  // read an emptied id.
  DialogReads d = readForDialog(ctx, form.skuId);
  // A refused save draws the form again even when the SKU it named is gone.
  if (!d.sku.is_object() && errors.empty()) throw NotFoundError("This SKU no longer exists.");
  // Past the check above, a null SKU can only belong to a refused save. The empty object lets the
  // view look up fields without meeting a null.
  if (!d.sku.is_object()) d.sku = json::object();
  ChannelPriceDialogInput in{
      .action = editingId.empty() ? "/master/pricing/price" : "/master/pricing/price/" + editingId,
      .editingId = editingId,
      .sku = std::move(d.sku),
      .form = std::move(form),
      .branches = std::move(d.branches),
      .errors = errors,
      .csrf = ctx.csrf,
      .toastIds = ctx.toastIds};
  return render(kDialog, channelPriceDialogView(in));
}

// For callers that cannot go on without the row. priceDialogAgain does its own lookup because it
// must not throw here.
json storedPriceRow(PageContext& ctx, const std::string& id) {
  auto row = ctx.app.db().table("channel_prices").get(id);
  if (!row) throw NotFoundError("This price no longer exists.");
  return *row;
}

}  // namespace

PageView pricingPage(PageContext& ctx) {
  // Viewers who are not administrators still get the page; the flag is handed to the view, which
  // marks each row as editable or not.
  const bool canEdit = isAdmin(ctx.user());
  const auto& q = ctx.req;
  // A missing status means "all", while a status that is present but empty is passed on as it
  // came.
  catalog::PricingPageQuery f{.q = q.param("q"),
                              .channel = q.param("channel"),
                              .category = q.param("category"),
                              .type = q.param("type"),
                              .status = q.hasParam("status") ? q.param("status") : "all",
                              .page = pageNumber(q.param("page")),
                              .focus = trim(q.param("focus"))};
  auto page = ctx.app.db().readOnly("channel_prices.page", [&](api::Records& r) {
    return catalog::readPricingPage(r, std::move(f));
  });
  json view = pricingListView(page, canEdit);
  // `f` was moved into the read, so from here on the filters come from the query that the page
  // result carries. The selected options therefore match the filters the rows were read with.
  const auto& a = page.query;
  json channels = json::array();
  for (const auto& [value, label] : std::vector<std::pair<std::string, std::string>>{
           {"", "All channels"}, {"Branch", "Branch (POS)"}, {"Delivery", "Delivery (Apps)"}})
    channels.push_back({{"value", value}, {"label", label}, {"selected", value == a.channel}});
  json categories =
      json::array({{{"value", ""}, {"label", "All categories"}, {"selected", a.category.empty()}}});
  // The category options come from the read itself, so a selected category that is not among them
  // leaves no entry marked as selected.
  for (const auto& c : page.categories)
    categories.push_back({{"value", c}, {"label", c}, {"selected", c == a.category}});
  json types = json::array();
  for (const auto& [value, label] :
       std::vector<std::pair<std::string, std::string>>{{"", "All SKU types"},
                                                        {"simple_direct", "Simple"},
                                                        {"recipe_based", "Recipe-based"},
                                                        {"combo_bundle", "Combo"},
                                                        {"modifier_paid", "Paid modifier"},
                                                        {"modifier_free", "Free modifier"},
                                                        {"equipment_retail", "Equipment / retail"}})
    types.push_back({{"value", value}, {"label", label}, {"selected", value == a.type}});
  view["q"] = a.q;
  view["channels_options"] = std::move(channels);
  view["category_options"] = std::move(categories);
  view["type_options"] = std::move(types);
  view["script"] = ctx.assets.url("public", "pricing.js");
  addTo(view, pageHeader("Pricing & Availability",
                         "Price book · " + std::to_string(page.kpis.activePrices) +
                             " active prices across " + std::to_string(page.kpis.all) + " SKUs",
                         "bi-currency-exchange"));
  addTo(view, catalogFlowGuide("6"));
  return {"Pricing & Availability", "pages/master/pricing", std::move(view)};
}

std::string priceDialogFragment(PageContext& ctx) {
  requireCatalogEditor(ctx);
  const std::string id = ctx.param("id");
  // With an id in the route everything comes from the stored row, and the query parameters are
  // ignored.
  if (!id.empty()) return renderDialog(ctx, storedPrice(storedPriceRow(ctx, id)), id, {});
  catalog::PostedPrice p;
  p.skuId = trim(ctx.req.param("sku"));
  // An unknown or missing channel falls back to "Branch", so the dialog opens on a channel it
  // knows.
  p.channel = catalog::isChannel(ctx.req.param("channel")) ? ctx.req.param("channel") : "Branch";
  p.branchId = trim(ctx.req.param("branch"));
  return renderDialog(ctx, std::move(p), "", {});
}

std::string priceDialogLiveFragment(PageContext& ctx) {
  requireCatalogEditor(ctx);
  const std::string id = trim(ctx.req.param("editing"));
  catalog::PostedPrice p = postedPrice(ctx.req);
  // While a price is being edited the posted SKU is replaced by the stored one, and the other
  // fields stay as the user left them. If the row has gone, this throws instead of redrawing.
  if (!id.empty()) p.skuId = textField(storedPriceRow(ctx, id), "sales_sku_id");
  return renderDialog(ctx, std::move(p), id, {});
}

std::string priceDialogAgain(PageContext& ctx, const std::map<std::string, std::string>& errors) {
  const std::string id = ctx.param("id");
  catalog::PostedPrice p = postedPrice(ctx.req);
  // If the row has been deleted meanwhile, the posted SKU is kept and the form is still drawn, so
  // the user sees the errors together with what was typed.
  if (!id.empty())
    if (auto row = ctx.app.db().table("channel_prices").get(id))
      p.skuId = textField(*row, "sales_sku_id");
  return renderDialog(ctx, std::move(p), id, errors);
}

void savePriceAction(PageContext& ctx) {
  const std::string id = ctx.param("id");
  catalog::PostedPrice p = postedPrice(ctx.req);
  // The SKU lookup and the write share one transaction, so the stored row cannot be looked up in
  // one and changed in another. An exception leaves the function before the dialog is closed or a
  // toast is set.
  const catalog::PriceWrite w = ctx.app.db().transact(
      id.empty() ? "channel_prices.create" : "channel_prices.update(" + id + ")",
      [&](api::Records& r) {
        if (!id.empty()) {  // the SKU of a price never changes
          auto stored = r.get("channel_prices", id);
          if (!stored) throw NotFoundError("This price no longer exists.");
          p.skuId = textField(*stored, "sales_sku_id");
        }
        return catalog::savePrice(r, p, id);
      });
  // The toast wording follows what the write reports, while the toast's id follows whether the
  // route carried an id.
  closeDialogWith(ctx.res, w.created ? "Price created" : "Price updated", "",
                  id.empty() ? "price-save" : "price-update", {"prices-changed"});
}

void deletePriceAction(PageContext& ctx) {
  const std::string id = ctx.param("id");
  ctx.app.db().transact("channel_prices.delete(" + id + ")",
                        [&](api::Records& r) { return catalog::deletePrice(r, id); });
  // No dialog is closed here, only a toast and the event; this line is reached only when the
  // transaction has not thrown.
  triggerToast(ctx.res, "success", "Price deleted", "", "price-delete", {"prices-changed"});
}

}  // namespace harvella::web
