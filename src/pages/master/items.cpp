// Stock Items: the list with its filters, the add/edit dialog and its save.
#include "pages/master/items.h"

#include <set>

#include "api/errors.h"
#include "components/common/components.h"
#include "lib/clock.h"
#include "lib/item_form.h"
#include "lib/permissions.h"
#include "lib/text.h"
#include "pages/master/items_view.h"
#include "server/templates.h"

namespace harvella::web {

using nlohmann::json;

namespace {

constexpr int64_t kItemsLimit = 5000;
constexpr int64_t kSkusLimit = 5000;

ItemFilters filtersFrom(const http::Request& q) {
  ItemFilters f;
  f.q = q.param("q");
  f.source = q.param("source");
  f.category = q.param("category");
  f.pack = q.param("pack");
  f.sku = q.param("sku");
  if (!q.param("sort").empty()) f.sort = q.param("sort");
  f.desc = q.param("dir") == "desc";
  return f;
}

std::vector<json> allItems(PageContext& ctx) {
  return ctx.app.db().table("items").list("-created_at", kItemsLimit);
}

ItemFormInput formFrom(const http::Request& q) {
  ItemFormInput f;
  f.item_code = q.param("item_code");
  f.name_en = q.param("name_en");
  f.name_ar = q.param("name_ar");
  f.category = q.param("category");
  f.subcategory = q.param("subcategory");
  f.posting_group = q.param("posting_group");
  f.barcode = q.param("barcode");
  f.keywords = q.param("keywords");
  f.source_type = q.param("source_type");
  f.unit = q.param("unit");
  f.active = q.param("active") == "true";
  f.is_packed = q.param("is_packed") == "true";
  f.pack_unit = q.param("pack_unit");
  f.pack_unit_ar = q.param("pack_unit_ar");
  f.pieces_per_pack = q.param("pieces_per_pack");
  f.cost_per_base_unit = q.param("cost_per_base_unit");
  return f;
}

}  // namespace

PageView itemsPage(PageContext& ctx) {
  const bool canEdit = isAdmin(ctx.user());
  auto items = allItems(ctx);
  auto skus = ctx.app.db().table("sales_sku").list("-created_at", kSkusLimit);
  json view = itemsListView(items, skus, filtersFrom(ctx.req), canEdit);
  std::string actions;
  if (canEdit)
    actions =
        "<button type=\"button\" class=\"btn btn-primary\" hx-get=\"/master/items/new\" "
        "hx-target=\"#hv-modal-slot\"><i class=\"bi bi-plus-lg\" aria-hidden=\"true\"></i> Add "
        "stock item</button>";
  view.update(pageHeader("Stock Items", view["subtitle"], "bi-box", actions));
  return {"Stock Items", "pages/master/items", view};
}

std::string itemFormFragment(PageContext& ctx) {
  const auto it = ctx.match.params.find("id");
  const bool editing = it != ctx.match.params.end();
  auto items = allItems(ctx);
  json item = json::object();
  if (editing) {
    auto found = ctx.app.db().table("items").get(it->second);
    if (!found) throw PageLoadError("items", "This item no longer exists.");
    item = *found;
  }
  ItemFormInput f = itemFormFromRecord(item);
  std::set<std::string> categories;
  // Every (category, subcategory) pair; the dialog offers those of the chosen category.
  std::set<std::pair<std::string, std::string>> subcategories;
  json codes = json::array();
  for (const auto& i : items) {
    const std::string category = textField(i, "category");
    if (!category.empty()) categories.insert(category);
    const std::string subcategory = textField(i, "subcategory");
    if (!subcategory.empty()) subcategories.emplace(category, subcategory);
    if (i.contains("item_code") && i["item_code"].is_string()) codes.push_back(i["item_code"]);
  }
  json subcategoryOptions = json::array();
  for (const auto& [category, subcategory] : subcategories)
    subcategoryOptions.push_back({{"value", subcategory}, {"category", category}});
  json sourceOptions = json::array();
  for (const auto& s : ITEM_SOURCE_TYPES)
    sourceOptions.push_back({{"value", s}, {"selected", s == f.source_type}});
  const bool customUnit = std::find(ITEM_UNIT_PRESETS.begin(), ITEM_UNIT_PRESETS.end(), f.unit) ==
                          ITEM_UNIT_PRESETS.end();
  json unitOptions = json::array();
  for (const auto& u : ITEM_UNIT_PRESETS)
    unitOptions.push_back({{"value", u}, {"label", u}, {"selected", !customUnit && u == f.unit}});
  unitOptions.push_back({{"value", ""}, {"label", "Custom..."}, {"selected", customUnit}});
  const std::string name = f.name_en.empty() ? f.item_code : f.name_en;
  json view = {
      {"csrf", ctx.csrf},
      {"editing", editing},
      {"action", editing ? "/master/items/" + it->second : std::string("/master/items")},
      {"title", editing ? "Edit · " + name : std::string("Add new item")},
      {"subtitle", editing ? f.item_code + " · base unit " + f.unit
                           : std::string("Add a new product to the master catalog. It will be "
                                         "available across orders, transfers, sales, and stock.")},
      {"submit_label", editing ? "Save changes" : "Create item"},
      {"progress_prefix", editing ? "Updating " : "Creating "},
      {"form",
       {{"item_code", f.item_code},
        {"name_en", f.name_en},
        {"name_ar", f.name_ar},
        {"category", f.category},
        {"subcategory", f.subcategory},
        {"posting_group", f.posting_group},
        {"barcode", f.barcode},
        {"unit", f.unit},
        {"active", f.active},
        {"is_packed", f.is_packed},
        {"pack_unit", f.pack_unit},
        {"pack_unit_ar", f.pack_unit_ar},
        {"pieces_per_pack", f.pieces_per_pack},
        {"cost_per_base_unit", f.cost_per_base_unit}}},
      {"codes_json", editing ? json::array().dump() : codes.dump()},
      {"source_options", sourceOptions},
      {"unit_options", unitOptions},
      {"custom_unit", customUnit},
      {"categories", json(std::vector<std::string>(categories.begin(), categories.end()))},
      {"subcategories", subcategoryOptions},
  };
  return render("pages/master/item_form", view);
}

void saveItemAction(PageContext& ctx) {
  const auto it = ctx.match.params.find("id");
  const bool creating = it == ctx.match.params.end();
  ItemFormInput f = formFrom(ctx.req);
  const std::string name = trim(f.name_en).empty() ? trim(f.item_code) : trim(f.name_en);
  auto fail = [&](const std::string& message) {
    triggerToast(ctx.res, "error", "Save failed: " + (message.empty() ? "Unknown error" : message),
                 "", "item-save", {"items-changed"});
  };
  try {
    std::string editingId;
    if (!creating) {
      auto stored = ctx.app.db().table("items").get(it->second);
      if (!stored) return fail("This item no longer exists.");
      editingId = it->second;
      f.item_code = stored->value("item_code", "");  // never changed after creation
    }
    auto errors = validateItemForm(f, allItems(ctx), editingId);
    if (!errors.empty()) return fail(errors.begin()->second);
    json payload = itemWritePayload(f, creating, toIsoUtc(now()));
    if (creating) {
      ctx.app.db().table("items").create(payload);
      triggerToast(ctx.res, "success", "Created " + name, "", "item-save", {"items-changed"});
    } else {
      if (!ctx.app.db().table("items").update(editingId, payload))
        return fail("This item no longer exists.");
      triggerToast(ctx.res, "success", "Updated " + name, "", "item-save", {"items-changed"});
    }
  } catch (const api::DbError& e) {
    if (e.code() == api::kUniqueViolation) return fail("This code already exists.");
    fail(e.what());
  }
}

}  // namespace harvella::web
