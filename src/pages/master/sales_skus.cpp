/*
 * Serves the Sales SKU directory, the delete-or-archive dialog and the steps on one SKU. The
 * directory's state lives in its address: stateFrom reads the request into a DirectoryState, and
 * queryOf writes one back as a query string. The tiles, chips and view switches are links made by
 * copying the current state, changing a few fields and calling link, so a new filter has to be
 * added to both functions or it is lost on the next click. The steps write inside transact and
 * afterwards report with a toast and a skus-changed event.
 */
#include "pages/master/sales_skus.h"

#include <algorithm>

#include "api/db.h"
#include "base/errors.h"
#include "base/fields.h"
#include "base/text.h"
#include "components/catalog/catalog_views.h"
#include "components/catalog/sku_directory_views.h"
#include "components/common/components.h"
#include "lib/catalog/sku_family.h"
#include "lib/catalog/sku_rules.h"
#include "lib/people/permissions.h"
#include "pages/form_binding.h"
#include "pages/master/catalog_flow.h"
#include "server/app.h"
#include "server/assets.h"
#include "server/templates.h"
#include "server/web_session.h"
#include "services/catalog_reads.h"
#include "services/catalog_store.h"
#include "services/modifier_store.h"
#include "services/pricing_reads.h"
#include "services/sku_directory_reads.h"

namespace harvella::web {

using nlohmann::json;
namespace sku = field::sales_sku;

namespace {

constexpr const char* kPath = "/master/sales-skus";

// What the directory shows: the filters of its query, the view and the
// highlighted tile.
struct DirectoryState {
  catalog::DirectoryQuery q;
  std::string view = "cards";
  // The key of the highlighted tile. Empty means that none is highlighted, which differs from the
  // default "all".
  std::string preset = "all";
};

// Supplies the chip labels and is also the list of `state` values stateFrom accepts; the accepted
// keys go on to queryDirectory unchanged. The static is built once, on the first call.
const std::vector<std::pair<std::string, std::string>>& stateChips() {
  static const std::vector<std::pair<std::string, std::string>> chips = {
      {"ready", "Ready to sell"},          {"needs_attn", "Needs attention"},
      {"missing_price", "Missing prices"}, {"no_stock_rule", "No stock rule"},
      {"has_modifiers", "Has modifiers"},  {"no_modifiers", "No modifiers"},
      {"delivery_on", "Delivery enabled"}, {"pos_only", "POS only"},
      {"odoo_unmapped", "Odoo unmapped"},  {"inactive", "Inactive"}};
  return chips;
}

// Likewise both the sort menu and the check on `sort`. queryOf and the filtered flag in
// salesSkusPage treat "name_asc" as the default, so changing the default means changing those too.
const std::vector<std::pair<std::string, std::string>>& sorts() {
  static const std::vector<std::pair<std::string, std::string>> list = {
      {"name_asc", "Name A → Z"},
      {"name_desc", "Name Z → A"},
      {"code", "SKU code"},
      {"category", "Category"},
      {"needs_first", "Needs attention first"},
      {"ready_first", "Ready first"},
      {"recent", "Recently updated"}};
  return list;
}

bool known(const std::vector<std::pair<std::string, std::string>>& list, const std::string& v) {
  for (const auto& [k, l] : list)
    if (k == v) return true;
  return false;
}

// Unknown filter values fall back to defaults instead of raising an error, so an outdated or
// hand-typed link still opens the page.
DirectoryState stateFrom(const http::Request& req) {
  DirectoryState st;
  st.q.q = req.param("q");
  const std::string family = req.param("family");
  st.q.family = catalog::family(family) ? family : "all";
  const std::string type = req.param("type");
  for (const char* t : {"direct", "recipe", "combo", "modifier", "retail"})
    if (type == t) st.q.type = type;
  // Repeated `state` parameters add up in order, without duplicates or unknown keys:
  // state=ready&state=ready&state=foo leaves just ready.
  for (const auto& v : paramValues(req, "state"))
    if (known(stateChips(), v) &&
        std::find(st.q.states.begin(), st.q.states.end(), v) == st.q.states.end())
      st.q.states.push_back(v);
  const std::string sort = req.param("sort");
  if (known(sorts(), sort)) st.q.sort = sort;
  st.view = req.param("view") == "compact" ? "compact" : "cards";
  st.preset = req.param("preset");
  // A missing preset and an empty one mean different things. The bare address highlights "all";
  // `preset=` highlights no tile, which is what the family, type and state links send. An address
  // with states but no preset highlights none either.
  if (st.preset.empty() && st.q.states.empty() && !req.hasParam("preset")) st.preset = "all";
  st.q.page = pageNumber(req.param("page"));
  return st;
}

// The reverse of stateFrom. Values equal to the default are left out, so the plain directory has
// an empty query, and sorting by code in the compact view gives sort=code&view=compact. The page
// number is not written: filter links restart at the first page, and the pager gets the page
// separately.
std::string queryOf(const DirectoryState& st) {
  std::string out;
  auto add = [&](const char* k, const std::string& v) {
    if (!v.empty()) out += (out.empty() ? "" : "&") + std::string(k) + "=" + urlEncode(v);
  };
  add("q", st.q.q);
  if (st.q.family != "all") add("family", st.q.family);
  if (st.q.type != "any") add("type", st.q.type);
  for (const auto& s : st.q.states) add("state", s);
  if (st.q.sort != "name_asc") add("sort", st.q.sort);
  if (st.view != "cards") add("view", st.view);
  // Written by hand because add skips empty values, and an empty preset has to reach the address
  // for stateFrom to tell it from a missing one.
  if (st.preset != "all")
    out += std::string(out.empty() ? "" : "&") + "preset=" + urlEncode(st.preset);
  return out;
}

json link(const DirectoryState& st) {
  const std::string q = queryOf(st);
  return std::string(kPath) + (q.empty() ? "" : "?" + q);
}

// The outcome of a step on one SKU: the toast, the lists refresh, the dialog
// (when one asked) closes.
void answered(PageContext& ctx, const std::string& toast, const std::string& toastId) {
  closeDialogWith(ctx.res, toast, "", toastId, {"skus-changed"});
}

}  // namespace

// Reads the index first to learn which SKUs are on this page, then loads full rows, linked items
// and price summaries for those ids alone.
PageView salesSkusPage(PageContext& ctx) {
  const bool canEdit = isAdmin(ctx.user());
  DirectoryState st = stateFrom(ctx.req);
  struct Reads {
    catalog::DirectoryResult result;
    std::map<std::string, json> skus, items;
    std::map<std::string, catalog::SkuPricingSummary> pricing;
  };
  Reads d = ctx.app.db().readOnly("sales_sku.directory", [&](api::Records& r) {
    Reads out;
    out.result = catalog::queryDirectory(catalog::readDirectoryIndex(r), st.q);
    std::vector<std::string> ids, itemIds;
    for (const auto* e : out.result.page) ids.push_back(e->id);
    // Nothing to show, so the lookups by id are skipped; the counts in result still go back for
    // the tiles.
    if (ids.empty()) return out;
    for (auto& s : r.select("sales_sku", {.where = {{field::id, {{"$in", ids}}}}, .limit = 0})) {
      if (!textField(s, sku::linked_item_id).empty())
        itemIds.push_back(textField(s, sku::linked_item_id));
      // The key is taken before s is moved into the map, which empties it.
      std::string key = textField(s, field::id);
      out.skus.emplace(std::move(key), std::move(s));
    }
    if (!itemIds.empty())
      for (auto& it : r.select("items", {.where = {{field::id, {{"$in", itemIds}}}}, .limit = 0})) {
        std::string key = textField(it, field::id);
        out.items.emplace(std::move(key), std::move(it));
      }
    out.pricing = catalog::readPricingSummaries(r, ids);
    return out;
  });
  const auto& c = d.result.counts;
  json entries = json::array();
  for (const auto* e : d.result.page) {
    auto s = d.skus.find(e->id);
    // The loop follows result.page to keep the chosen sort, since the map is ordered by id. An id
    // the index lists but the select did not return is skipped, while the counts still come from
    // the index.
    if (s == d.skus.end()) continue;
    catalog::SkuFacts f = catalog::skuFactsOf(s->second);
    // A SKU without a summary gets a default one, as operator[] inserts it.
    f.pricing = d.pricing[e->id];
    // The modifier counts are the index's: modifier writes raise the
    // catalog's version, so they are as fresh as the status they decide.
    f.modifierGroups = e->modifierGroups;
    f.paidOptions = e->paidOptions;
    f.unlinkedPaid = e->unlinkedPaid;
    auto it = d.items.find(textField(s->second, sku::linked_item_id));
    entries.push_back(skuDirectoryView(s->second, it == d.items.end() ? json(nullptr) : it->second,
                                       f, e->family, canEdit));
  }
  // The tiles: each sets the state chips to its own.
  auto tile = [&](const std::string& key, const std::string& label, int64_t n,
                  const std::string& state) {
    DirectoryState next = st;
    // A tile replaces the chosen states with its own, or clears them for "all", but keeps the
    // search, family, type, sort and view.
    next.q.states = state.empty() ? std::vector<std::string>{} : std::vector<std::string>{state};
    next.q.page = 1;
    next.preset = key;
    return json{
        {"label", label}, {"count", n}, {"href", link(next)}, {"current", st.preset == key}};
  };
  // The first argument is the preset, the last the state it applies. They are the same except for
  // "all", which has no state, and "archived", which applies "inactive".
  json tiles = json::array(
      {tile("all", "Total", c.total, ""), tile("ready", "Ready to sell", c.ready, "ready"),
       tile("needs_attn", "Needs attention", c.needsAttention, "needs_attn"),
       tile("missing_price", "Missing prices", c.missingPrice, "missing_price"),
       tile("no_stock_rule", "No stock rule", c.noStockRule, "no_stock_rule"),
       tile("odoo_unmapped", "Odoo unmapped", c.odooUnmapped, "odoo_unmapped"),
       tile("archived", "Archived", c.archived, "inactive")});
  auto count = [](const std::map<std::string, int64_t>& m, const std::string& k) {
    auto it = m.find(k);
    return it == m.end() ? int64_t{0} : it->second;
  };
  json families = json::array();
  for (const auto& f : catalog::FAMILIES) {
    const int64_t n = count(c.families, std::string(f.key));
    // Families without SKUs get no chip, but "all" stays so that a choice can be undone. The type
    // chips below do the same with "any".
    if (n == 0 && f.key != "all") continue;
    DirectoryState next = st;
    next.q.family = std::string(f.key);
    next.q.page = 1;
    // The choice no longer stands for a tile, so none stays highlighted.
    next.preset.clear();
    families.push_back({{"label", std::string(f.label) + " · " + std::to_string(n)},
                        {"href", link(next)},
                        {"on", st.q.family == f.key}});
  }
  json types = json::array();
  for (const auto& [key, label] :
       std::vector<std::pair<std::string, std::string>>{{"any", "Any type"},
                                                        {"direct", "Direct"},
                                                        {"recipe", "Recipe"},
                                                        {"combo", "Combo"},
                                                        {"modifier", "Modifier"},
                                                        {"retail", "Retail"}}) {
    const int64_t n = count(c.types, key);
    if (n == 0 && key != "any") continue;
    DirectoryState next = st;
    next.q.type = key;
    next.q.page = 1;
    next.preset.clear();
    types.push_back({{"label", label + " · " + std::to_string(n)},
                     {"href", link(next)},
                     {"on", st.q.type == key}});
  }
  json states = json::array();
  for (const auto& [key, label] : stateChips()) {
    DirectoryState next = st;
    auto at = std::find(next.q.states.begin(), next.q.states.end(), key);
    // Noted before the erase makes the iterator invalid. The link toggles its own state: with
    // ready and pos_only chosen, the ready chip links to pos_only alone and the delivery_on chip
    // to all three.
    const bool on = at != next.q.states.end();
    if (on)
      next.q.states.erase(at);
    else
      next.q.states.push_back(key);
    next.q.page = 1;
    next.preset.clear();
    states.push_back({{"label", label}, {"href", link(next)}, {"on", on}});
  }
  json sortOptions = json::array();
  for (const auto& [key, label] : sorts())
    sortOptions.push_back({{"value", key}, {"label", label}, {"selected", key == st.q.sort}});
  // A search of blanks does not count as a filter, but a sort other than the default does. The
  // view and the highlighted tile play no part.
  const bool filtered = !trim(st.q.q).empty() || st.q.family != "all" || st.q.type != "any" ||
                        !st.q.states.empty() || st.q.sort != "name_asc";
  // Clearing resets the filters and the sort but keeps the view the user chose.
  DirectoryState cleared;
  cleared.view = st.view;
  DirectoryState cards = st, compact = st;
  cards.view = "cards";
  compact.view = "compact";
  const std::string query = queryOf(st);
  // Filters passed as name and value pairs for hidden fields; the search, sort and view are not
  // among them. The preset is included even when empty, since leaving it out could light the "all"
  // tile again.
  json hidden = json::array();
  if (st.q.family != "all") hidden.push_back({{"name", "family"}, {"value", st.q.family}});
  if (st.q.type != "any") hidden.push_back({{"name", "type"}, {"value", st.q.type}});
  for (const auto& s : st.q.states) hidden.push_back({{"name", "state"}, {"value", s}});
  hidden.push_back({{"name", "preset"}, {"value", st.preset}});
  // The order matters: has_entries is computed before entries is moved from, as a braced list is
  // evaluated left to right. With 7 of 120 SKUs matching, count_line reads "Showing 7 of 120";
  // without filters it reads "120 SKUs". no_skus is for an empty catalog, no_match for filters
  // that leave nothing.
  json view = {{"q", st.q.q},
               {"tiles", tiles},
               {"families", families},
               {"types", types},
               {"states", states},
               {"sorts", sortOptions},
               {"hidden", hidden},
               {"view", st.view},
               {"compact", st.view == "compact"},
               {"cards_href", link(cards)},
               {"compact_href", link(compact)},
               {"filtered", filtered},
               {"clear_href", link(cleared)},
               {"count_line", filtered ? "Showing " + std::to_string(d.result.shown) + " of " +
                                             std::to_string(c.total)
                                       : std::to_string(c.total) + " SKUs"},
               {"has_entries", !entries.empty()},
               {"entries", std::move(entries)},
               {"no_skus", c.total == 0},
               {"no_match", c.total > 0 && d.result.shown == 0},
               {"query", query},
               {"can_edit", canEdit},
               {"script", ctx.assets.url("public", "sku_form.js")},
               {"setup_script", ctx.assets.url("public", "pricing.js")}};
  addTo(view,
        pager(kPath, query, st.q.page, catalog::kDirectoryPageSize, d.result.shown, "#skus-list"));
  std::vector<ActionButton> actions;
  if (canEdit)
    actions.push_back({.label = "Add Sales SKU",
                       .icon = "bi-plus-lg",
                       .primary = true,
                       .dialog = "/master/sales-skus/new"});
  auto typeCount = [&](const char* t) { return std::to_string(count(c.effectiveTypes, t)); };
  // The header counts by effectiveTypes, whose keys differ from those of the type chips. Paid and
  // free modifiers are added up: 3 and 2 show as "5 modifiers".
  const int64_t modifiers =
      count(c.effectiveTypes, "modifier_paid") + count(c.effectiveTypes, "modifier_free");
  addTo(view, pageHeader("Sales SKUs",
                         std::to_string(c.total) + " SKUs · " + typeCount("simple_direct") +
                             " direct · " + typeCount("recipe_based") + " recipe · " +
                             typeCount("combo_bundle") + " combos · " + std::to_string(modifiers) +
                             " modifiers",
                         "bi-tags", actions));
  addTo(view, catalogFlowGuide("2"));
  return {"Sales SKUs", "pages/master/sales_skus", std::move(view)};
}

void duplicateSkuAction(PageContext& ctx) {
  const std::string id = ctx.param("id");
  const json copy = ctx.app.db().transact("sales_sku.duplicate(" + id + ")", [&](api::Records& r) {
    return catalog::duplicateSku(r, id);
  });
  triggerToast(ctx.res, "success", "Duplicated as " + textField(copy, sku::sales_sku_code), "",
               "sku-duplicate", {"skus-changed"});
}

std::string skuDeleteFragment(PageContext& ctx) {
  if (!isAdmin(ctx.user())) throw ForbiddenError("Only administrators can edit the sales catalog.");
  const std::string id = ctx.param("id");
  struct Reads {
    std::optional<json> sku;
    std::optional<catalog::SkuDependencies> deps;
  };
  const Reads d = ctx.app.db().readOnly("sales_sku.dependencies(" + id + ")", [&](api::Records& r) {
    Reads out;
    out.sku = r.get("sales_sku", id);
    // Read only for a SKU that exists. The NotFoundError below then ensures that deps is set where
    // it is dereferenced.
    if (out.sku) out.deps = catalog::skuDependencies(r, id);
    return out;
  });
  if (!d.sku) throw NotFoundError("This SKU no longer exists.");
  const catalog::DeletionSafety safety = catalog::evaluateDeletionSafety(*d.deps);
  auto items = [](const std::vector<catalog::DeletionItem>& list) {
    json out = json::array();
    for (const auto& i : list)
      out.push_back({{"key", i.key}, {"label", i.label}, {"detail", i.detail}});
    return out;
  };
  // A missing or null `active` counts as active; an explicit false is needed for the SKU to be
  // archived.
  const bool archived = d.sku->value(sku::active, json(true)) == json(false);
  // Soft cleanups are listed in the dialog but do not lock it.
  const bool locked = !safety.hardBlockers.empty();
  json view = {{"csrf", ctx.csrf},
               {"toast_ids", ctx.toastIds},
               {"id", id},
               {"code", textField(*d.sku, sku::sales_sku_code)},
               {"name_en", textField(*d.sku, sku::name_en)},
               {"name_ar", textField(*d.sku, sku::name_ar)},
               {"archived", archived},
               {"active", !archived},
               {"locked", locked},
               {"safe", !locked},
               {"title", archived ? "Manage archived SKU" : "Delete or archive SKU"},
               {"blockers", items(safety.hardBlockers)},
               {"cleanups", items(safety.softCleanups)},
               {"has_cleanups", !safety.softCleanups.empty()}};
  return render("pages/master/sku_delete", view);
}

// The typed confirm_code goes to deleteSku along with the id. The toast takes its name from the
// returned row, since the stored one is gone by then.
void deleteSkuAction(PageContext& ctx) {
  const std::string id = ctx.param("id");
  const json gone = ctx.app.db().transact("sales_sku.delete(" + id + ")", [&](api::Records& r) {
    return catalog::deleteSku(r, id, ctx.req.param("confirm_code"));
  });
  answered(ctx, "Deleted " + textField(gone, sku::name_en), "sku-delete");
}

// Archiving sets the SKU inactive, and restoreSkuAction reverses it through the same setSkuActive
// call with true.
void archiveSkuAction(PageContext& ctx) {
  const std::string id = ctx.param("id");
  const json s = ctx.app.db().transact("sales_sku.archive(" + id + ")", [&](api::Records& r) {
    return catalog::setSkuActive(r, id, false);
  });
  answered(ctx, "Archived " + textField(s, sku::name_en), "sku-archive");
}

void restoreSkuAction(PageContext& ctx) {
  const std::string id = ctx.param("id");
  const json s = ctx.app.db().transact("sales_sku.restore(" + id + ")", [&](api::Records& r) {
    return catalog::setSkuActive(r, id, true);
  });
  answered(ctx, "Restored " + textField(s, sku::name_en), "sku-restore");
}

}  // namespace harvella::web
