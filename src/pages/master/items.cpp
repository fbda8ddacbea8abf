// Stock Items: the list with its filters, the add/edit dialog and its save.
#include "pages/master/items.h"

#include "pages/master/catalog_flow.h"

#include "api/db.h"
#include "api/errors.h"
#include "api/records.h"
#include "base/clock.h"
#include "base/errors.h"
#include "base/text.h"
#include "components/common/components.h"
#include "lib/items/item_form.h"
#include "lib/people/permissions.h"
#include "pages/form_binding.h"
#include "pages/master/items_view.h"
#include "server/app.h"
#include "server/templates.h"

namespace harvella::web {

using nlohmann::json;

namespace {

constexpr const char* kCodeTaken = "This code already exists.";

ItemFilters filtersFrom(const http::Request& q) {
  ItemFilters f;
  f.q = q.param("q");
  f.source = q.param("source");
  f.category = q.param("category");
  f.pack = q.param("pack");
  f.sku = q.param("sku");
  // An absent sort keeps the default of ItemFilters. An unknown one is kept here as typed, and
  // itemsQuery falls back to item_code for it.
  if (!q.param("sort").empty()) f.sort = q.param("sort");
  f.desc = q.param("dir") == "desc";
  f.page = pageNumber(q.param("page"));
  return f;
}

// What the dialog offers: categories with their subcategories, and the codes
// in use (checked in the browser before the save; the database decides).
struct FormOptions {
  std::vector<std::string> categories;
  // Each subcategory is stored with its category, so the same name under two categories appears
  // twice, once for each.
  json subcategories = json::array();
  json codes = json::array();
};

// Runs one query for the categories and one more per category for its subcategories, all inside
// the same read-only call. Codes are read only on request, because only a new item can still
// choose its code.
FormOptions formOptions(api::Db& db, bool withCodes) {
  return db.readOnly("items.options", [&](api::Records& r) {
    FormOptions o;
    o.categories = r.distinctText("items", "category", {.limit = 0});
    for (const auto& category : o.categories)
      for (const auto& sub :
           r.distinctText("items", "subcategory", {.where = {{"category", category}}, .limit = 0}))
        o.subcategories.push_back({{"value", sub}, {"category", category}});
    if (withCodes)
      for (const auto& code : r.distinctText("items", "item_code", {.limit = 0}))
        o.codes.push_back(code);
    return o;
  });
}

// Draws the dialog for three cases: a new item, a stored item and a rejected post. An empty
// editingId means a new item and decides the post address, the titles and whether the codes in use
// are loaded.
std::string renderForm(PageContext& ctx, const ItemFormInput& f, const std::string& editingId,
                       const std::map<std::string, std::string>& errors) {
  const bool editing = !editingId.empty();
  const FormOptions o = formOptions(ctx.app.db(), !editing);
  json sourceOptions = json::array();
  for (const auto& s : ITEM_SOURCE_TYPES)
    sourceOptions.push_back({{"value", s}, {"selected", s == f.source_type}});
  // A unit outside the presets selects "Custom..." and no preset, so a stored unit that is not in
  // the list is not silently shown as another one. The custom entry carries an empty value; the
  // unit itself travels in the form.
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
      {"toast_ids", ctx.toastIds},
      {"action", editing ? "/master/items/" + editingId : std::string("/master/items")},
      {"title", editing ? "Edit · " + name : std::string("Add new item")},
      {"subtitle", editing ? f.item_code + " · base unit " + f.unit
                           : std::string("Add a new product to the master catalog. It will be "
                                         "available across orders, transfers, sales, and stock.")},
      {"submit_label", editing ? "Save changes" : "Create item"},
      {"progress_prefix", editing ? "Updating " : "Creating "},
      {"form", f},
      {"errors", errors},
      {"codes_json", o.codes.dump()},
      {"source_options", sourceOptions},
      {"unit_options", unitOptions},
      {"custom_unit", customUnit},
      {"categories", o.categories},
      {"subcategories", o.subcategories},
  };
  return render("pages/master/item_form", view);
}

// The posted form; an edit keeps the stored code, whatever was posted.
ItemFormInput postedForm(PageContext& ctx, json* stored) {
  ItemFormInput f = bindForm<ItemFormInput>(ctx.req);
  const std::string id = ctx.param("id");
  if (!id.empty()) {
    auto row = ctx.app.db().table("items").get(id);
    if (!row) throw NotFoundError("Save failed: This item no longer exists.");
    f.item_code = row->value("item_code", "");  // never changed after creation
    if (stored) *stored = *row;
  }
  return f;
}

}  // namespace

PageView itemsPage(PageContext& ctx) {
  const bool canEdit = isAdmin(ctx.user());
  const ItemFilters f = filtersFrom(ctx.req);
  const api::ListQuery query = itemsQuery(f);
  // The rows, the counts and the filter choices are read in one call. The catalog size and the
  // linked count ignore the filters, so the subtitle describes the whole catalog even when the
  // list is narrowed.
  auto data = ctx.app.db().readOnly("items.page", [&](api::Records& r) {
    ItemsPageData d;
    d.page = r.page("items", query);
    d.catalogSize = r.count("items", json::object());
    d.linkedCount = r.count("items", api::ListQuery{.linked = {{"sales_sku", "linked_item_id"}}});
    d.categories = r.distinctText("items", "category", {.limit = 0});
    json ids = json::array();
    for (const auto& row : d.page.rows) ids.push_back(row["id"]);
    // SKUs are fetched only for the items on this page, and an empty page skips the query.
    if (!ids.empty())
      d.skus = r.select("sales_sku", {.where = {{"linked_item_id", {{"$in", ids}}}}, .limit = 0});
    return d;
  });
  json view = itemsListView(std::move(data), f, canEdit, ctx.user());
  std::vector<ActionButton> actions;
  if (canEdit)
    actions.push_back({.label = "Add stock item",
                       .icon = "bi-plus-lg",
                       .primary = true,
                       .dialog = "/master/items/new"});
  // Needs the view from itemsListView first, as the header takes its subtitle from there.
  view.update(pageHeader("Stock Items", view["subtitle"], "bi-box", actions));
  view.update(catalogFlowGuide("1"));
  return {"Stock Items", "pages/master/items", view};
}

// Without an id the form is built from an empty record, which gives the blank dialog for a new
// item.
std::string itemFormFragment(PageContext& ctx) {
  const std::string id = ctx.param("id");
  json item = json::object();
  if (!id.empty()) {
    auto found = ctx.app.db().table("items").get(id);
    if (!found) throw PageLoadError("items", "This item no longer exists.");
    item = *found;
  }
  return renderForm(ctx, itemFormFromRecord(item), id, {});
}

// Redraws the dialog with what the user posted, not with the stored values, so a rejected save
// loses no typing. The code of an existing item is the exception and comes from the database.
std::string itemFormAgain(PageContext& ctx, const std::map<std::string, std::string>& errors) {
  return renderForm(ctx, postedForm(ctx, nullptr), ctx.param("id"), errors);
}

void saveItemAction(PageContext& ctx) {
  const std::string editingId = ctx.param("id");
  const bool creating = editingId.empty();
  const ItemFormInput f = postedForm(ctx, nullptr);
  // The name for the closing message: the English name, or the code when that name is blank.
  const std::string name = trim(f.name_en).empty() ? trim(f.item_code) : trim(f.name_en);
  // Field rules here; the one code per item (whatever its case) is the
  // database's unique index.
  auto errors = validateItemForm(f, {}, editingId);
  // The message quotes the first entry of errors, while the whole set goes along so that each
  // field can show its own.
  if (!errors.empty()) throw UserError("Save failed: " + errors.begin()->second, errors);
  json payload = itemWritePayload(f, creating, toIsoUtc(now()));
  try {
    // The existence check in postedForm ran before this transaction, so the item can still vanish
    // in between; the NotFoundError handler below covers that.
    ctx.app.db().transact(creating ? "items.create" : "items.update(" + editingId + ")",
                          [&](api::Records& r) {
                            if (creating) return r.insert("items", payload);
                            return r.update("items", editingId, payload);
                          });
  } catch (const api::DbError& e) {
    // Only a duplicate becomes a message on the code field; other database errors pass through
    // unchanged. This also catches two users creating the same code at once, which the check in
    // the browser can't see.
    if (e.code() != api::kUniqueViolation) throw;
    throw UserError(std::string("Save failed: ") + kCodeTaken, {{"item_code", kCodeTaken}});
  } catch (const NotFoundError&) {
    throw NotFoundError("Save failed: This item no longer exists.");
  }
  closeDialogWith(ctx.res, (creating ? "Created " : "Updated ") + name, "", "item-save",
                  {"items-changed"});
}

}  // namespace harvella::web
