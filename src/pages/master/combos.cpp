/*
 * Lists the combos, builds or edits one in a dialog, and previews and runs the migration of legacy
 * combos. The builder keeps no draft on the server: a live request posts the whole form, which
 * becomes a ComboForm, takes at most one change and is rendered again. Stored and posted combos
 * end in that same form type, so one renderer serves opening, live changes and the redraw after a
 * refused save. The updated_at value read at opening travels through each rendering to the save.
 * Preview and migration call one function, with false in a read-only run and true in a
 * transaction.
 */
#include "pages/master/combos.h"

#include <set>

#include "api/db.h"
#include "api/records.h"
#include "base/errors.h"
#include "base/fields.h"
#include "base/text.h"
#include "components/catalog/catalog_views.h"
#include "components/common/components.h"
#include "lib/catalog/combo_rules.h"
#include "lib/catalog/sku_rules.h"
#include "lib/people/permissions.h"
#include "pages/form_binding.h"
#include "pages/master/catalog_access.h"
#include "pages/master/catalog_flow.h"
#include "server/app.h"
#include "server/templates.h"
#include "server/web_session.h"
#include "services/catalog_store.h"
#include "services/combo_store.h"

namespace harvella::web {

using nlohmann::json;
namespace sku = field::sales_sku;
namespace def = field::combo_definitions;

namespace {

constexpr const char* kPath = "/master/combos";
constexpr int64_t kCandidatesShown = 200;
// Each group with a search text runs its own query on every render, so the number of rows read
// grows with the number of groups.
constexpr int64_t kGroupCandidatesShown = 12;

// Everything stays text as posted. The macro below uses the member names as keys, so renaming a
// member changes the form field it is bound to. The c_ and g_ prefixes keep components and groups
// apart, since both are bound under "combo".
struct PostedComponent {
  std::string c_sku_id{};
  std::string c_quantity{};
  std::string c_notes{};
};
// With the default variant a missing key leaves the member an empty string instead of throwing.
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(PostedComponent, c_sku_id, c_quantity, c_notes)

struct PostedGroup {
  std::string g_group_id{};
  std::string g_name_en{};
  std::string g_name_ar{};
  std::string g_min{};
  std::string g_max{};
  std::string g_required{};
  std::string g_default{};
  std::string g_paid_upgrade{};
  std::string g_display_order{};
  // The whole list of allowed SKU ids in one comma-separated field, written by joinIds and read by
  // splitIds.
  std::string g_allowed{};
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(PostedGroup, g_group_id, g_name_en, g_name_ar,
                                                g_min, g_max, g_required, g_default, g_paid_upgrade,
                                                g_display_order, g_allowed)

std::vector<std::string> splitIds(const std::string& s) {
  std::vector<std::string> out;
  std::string cur;
  // The added comma closes the last id, so no separate step is needed after the loop. Blank pieces
  // are dropped: "a, b,,c" gives a, b and c, and an empty string gives an empty list.
  for (char c : s + ",") {
    if (c == ',') {
      if (!trim(cur).empty()) out.push_back(trim(cur));
      cur.clear();
    } else {
      cur += c;
    }
  }
  return out;
}

// The counterpart of splitIds. The round trip holds as long as no id contains a comma, which would
// come back as two ids.
std::string joinIds(const std::vector<std::string>& ids) {
  std::string out;
  for (const auto& id : ids) out += (out.empty() ? "" : ",") + id;
  return out;
}

// Converts without judging: quantities, limits and display orders stay text, so a redraw shows
// exactly what was typed even when it is not a number.
catalog::ComboForm postedCombo(const http::Request& q) {
  catalog::ComboForm f;
  // Normalised on the way in, so the check for a taken code, the redrawn form and the save all see
  // the same spelling.
  f.sales_sku_code = catalog::normaliseSkuCode(q.param("sales_sku_code"));
  f.name_en = q.param("name_en");
  f.name_ar = q.param("name_ar");
  f.category = q.param("category");
  f.revenue_tag = q.param("revenue_tag");
  f.image_url = q.param("image_url");
  f.description = q.param("description");
  f.active = q.param("active") == "true";
  for (const auto& c : bindRows<PostedComponent>(q, "combo"))
    f.components.push_back({trim(c.c_sku_id), c.c_quantity, c.c_notes});
  for (const auto& g : bindRows<PostedGroup>(q, "combo")) {
    catalog::ComboGroupForm x;
    x.group_id = g.g_group_id;
    x.name_en = g.g_name_en;
    x.name_ar = g.g_name_ar;
    x.min = g.g_min;
    x.max = g.g_max;
    // Required unless the field says exactly "false", while a paid upgrade needs exactly "true". A
    // group posted without either field is therefore required and not a paid upgrade.
    x.required = g.g_required != "false";
    x.allowed = splitIds(g.g_allowed);
    x.default_sku_id = trim(g.g_default);
    x.paid_upgrade = g.g_paid_upgrade == "true";
    x.display_order = g.g_display_order;
    f.groups.push_back(std::move(x));
  }
  return f;
}

// Fills the same form as postedCombo, from the SKU row s and its definition d. Numbers are turned
// into text because the form holds them as typed.
catalog::ComboForm storedCombo(const json& s, const json& d) {
  catalog::ComboForm f;
  f.sales_sku_code = textField(s, sku::sales_sku_code);
  f.name_en = textField(s, sku::name_en);
  f.name_ar = textField(s, sku::name_ar);
  f.category = textField(s, sku::category);
  f.revenue_tag = textField(s, sku::revenue_tag);
  f.image_url = textField(s, sku::image_url);
  f.description = textField(s, sku::description);
  // Only an explicit false switches it off; a missing or null value counts as active.
  f.active = s.value(sku::active, json(true)) != json(false);
  // A combo without a definition still opens, with its SKU fields filled and both lists empty.
  if (!d.is_object()) return f;
  for (const auto& c : d.value(def::fixed_components, json::array()))
    if (c.is_object())
      f.components.push_back({textField(c, "component_sales_sku_id"),
                              catalogNumberText(c.value("quantity", json(0))),
                              textField(c, "notes")});
  for (const auto& g : d.value(def::configurable_groups, json::array())) {
    if (!g.is_object()) continue;
    catalog::ComboGroupForm x;
    x.group_id = textField(g, "group_id");
    x.name_en = textField(g, "name_en");
    x.name_ar = textField(g, "name_ar");
    // A stored group lacking these keys opens as minimum 0 and maximum 1, unlike a newly added
    // group, which starts at 1 and 1.
    x.min = catalogNumberText(g.value("min_selections", json(0)));
    x.max = catalogNumberText(g.value("max_selections", json(1)));
    x.required = g.value("required", json(true)) != json(false);
    for (const auto& a : g.value("allowed_sales_sku_ids", json::array()))
      if (a.is_string()) x.allowed.push_back(a.get<std::string>());
    x.default_sku_id = textField(g, "default_sales_sku_id");
    x.paid_upgrade = g.value("paid_upgrade", json(false)) == json(true);
    x.display_order = catalogNumberText(g.value("display_order", json(nullptr)));
    f.groups.push_back(std::move(x));
  }
  return f;
}

// One change of the builder's lists.
void applyOp(catalog::ComboForm& f, const std::string& op) {
  // A negative number turns into a very large size_t, so the bounds checks below reject it along
  // with an index past the end.
  auto index = [](const std::string& s) { return static_cast<size_t>(std::atoi(s.c_str())); };
  // The substr offsets in these branches are the lengths of their prefixes, here 10 for
  // "add_fixed:". Changing an op's name means changing its offset too.
  if (op.rfind("add_fixed:", 0) == 0) {
    const std::string id = op.substr(10);
    // Adding a SKU that is already a fixed component changes nothing, so its quantity and notes
    // are kept.
    for (const auto& c : f.components)
      if (c.sku_id == id) return;
    f.components.push_back({id, "1", ""});
  } else if (op.rfind("remove_fixed:", 0) == 0) {
    const size_t i = index(op.substr(13));
    // An index out of range is ignored. Erasing moves the later entries down by one, so indexes
    // drawn earlier are stale until the list is rendered again.
    if (i < f.components.size()) f.components.erase(f.components.begin() + static_cast<long>(i));
  } else if (op == "add_group") {
    std::vector<std::string> ids;
    // The ids in use are passed along so that the new group's id and label can be chosen with them
    // in view.
    for (const auto& g : f.groups) ids.push_back(trim(g.group_id));
    auto [id, label] = catalog::newComboGroup(ids);
    catalog::ComboGroupForm g;
    g.group_id = id;
    g.name_en = label;
    g.min = "1";
    g.max = "1";
    // Drops the first six characters of the new id and takes the rest as the order, so an id such
    // as "group_4" would give "4". An id shorter than six characters would make substr throw.
    g.display_order = id.substr(6);
    f.groups.push_back(std::move(g));
  } else if (op.rfind("remove_group:", 0) == 0) {
    const size_t i = index(op.substr(13));
    if (i < f.groups.size()) f.groups.erase(f.groups.begin() + static_cast<long>(i));
  } else if (op.rfind("allow:", 0) == 0 || op.rfind("disallow:", 0) == 0) {
    // The first letter is enough to tell the two apart, as the condition above has admitted just
    // these prefixes.
    const bool allow = op[0] == 'a';
    const std::string rest = op.substr(allow ? 6 : 9);
    // Splits at the first colon after the prefix: "disallow:2:abc" leaves "2:abc", which is group
    // index 2 and SKU id "abc". Without that colon the op is ignored.
    const auto colon = rest.find(':');
    if (colon == std::string::npos) return;
    const size_t i = index(rest.substr(0, colon));
    const std::string id = rest.substr(colon + 1);
    if (i >= f.groups.size()) return;
    auto& a = f.groups[i].allowed;
    auto at = std::find(a.begin(), a.end(), id);
    if (allow && at == a.end()) a.push_back(id);
    if (!allow && at != a.end()) {
      a.erase(at);
      // The default is picked from the allowed options. Keeping a removed id here would leave the
      // default list with no selected entry, while the form still held the old choice.
      if (f.groups[i].default_sku_id == id) f.groups[i].default_sku_id.clear();
    }
  }
}

// Replaces the first underscore only, which turns "combo_bundle" into "combo bundle".
std::string typeText(const json& s) {
  std::string t = catalog::effectiveSkuType(s);
  if (auto u = t.find('_'); u != std::string::npos) t[u] = ' ';
  return t;
}

// Reads names, search results and the code check in one read-only run, then builds the view from
// them. Nothing is saved here, and f is taken by value, so callers can move their form in.
std::string renderBuilder(PageContext& ctx, catalog::ComboForm f, const std::string& id,
                          const std::string& updatedAt,
                          const std::map<std::string, std::string>& errors) {
  const bool editing = !id.empty();
  const std::string fq = ctx.req.param("fq");
  // One entry per group, blank ones included, because groups, queries and search results are
  // matched by index below.
  std::vector<std::string> groupQueries;
  for (size_t i = 0; i < f.groups.size(); ++i)
    groupQueries.push_back(ctx.req.param("gq_" + std::to_string(i)));
  struct Reads {
    bool codeTaken = false;
    std::map<std::string, json> named;
    std::vector<json> candidates;
    std::vector<std::vector<json>> groupCandidates;
  };
  Reads d = ctx.app.db().readOnly("combo.builder", [&](api::Records& r) {
    Reads out;
    // Checked for new combos only; the short circuit spares an edit the query.
    out.codeTaken = !editing && catalog::skuCodeTaken(r, f.sales_sku_code, id);
    // A set, so a SKU used both as a component and in several groups is fetched once, and a single
    // query supplies all the names.
    std::set<std::string> ids;
    for (const auto& c : f.components) ids.insert(c.sku_id);
    for (const auto& g : f.groups) ids.insert(g.allowed.begin(), g.allowed.end());
    if (!ids.empty())
      for (auto& s : r.select(
               "sales_sku",
               {.where = {{field::id, {{"$in", std::vector<std::string>(ids.begin(), ids.end())}}}},
               .limit = 0})) {
        // The key is copied out first because s itself is moved into the map on the next line.
        std::string key = textField(s, field::id);
        out.named.emplace(std::move(key), std::move(s));
      }
    // Runs even when fq is blank, unlike the group searches, which stay empty until something is
    // typed.
    out.candidates = catalog::comboCandidates(r, fq, id, kCandidatesShown);
    // A blank query still adds an empty list, since skipping it would shift the results of every
    // later group.
    for (const auto& q : groupQueries)
      out.groupCandidates.push_back(
          trim(q).empty() ? std::vector<json>{}
                          : catalog::comboCandidates(r, q, id, kGroupCandidatesShown));
    return out;
  });
  // A SKU that can no longer be read keeps its place under the name "(SKU removed)", so the user
  // can see it and take it out. That fallback has no "type" key.
  auto nameOf = [&](const std::string& sid) {
    auto it = d.named.find(sid);
    return it == d.named.end() ? json{{"name", "(SKU removed)"}, {"code", ""}}
                               : json{{"name", textField(it->second, sku::name_en)},
                                      {"code", textField(it->second, sku::sales_sku_code)},
                                      {"type", typeText(it->second)}};
  };
  std::set<std::string> fixedIds;
  json components = json::array();
  for (size_t i = 0; i < f.components.size(); ++i) {
    const auto& c = f.components[i];
    // Gathered before the candidates are built below, where it marks those already in the combo as
    // added.
    fixedIds.insert(c.sku_id);
    json v = nameOf(c.sku_id);
    // The position that a remove_fixed op expects back.
    v["index"] = i;
    v["sku_id"] = c.sku_id;
    v["quantity"] = c.quantity;
    v["notes"] = c.notes;
    components.push_back(std::move(v));
  }
  json candidates = json::array();
  for (const auto& s : d.candidates)
    candidates.push_back({{"id", textField(s, field::id)},
                          {"name", textField(s, sku::name_en)},
                          {"code", textField(s, sku::sales_sku_code)},
                          {"added", fixedIds.count(textField(s, field::id)) > 0}});
  json groups = json::array();
  for (size_t i = 0; i < f.groups.size(); ++i) {
    const auto& g = f.groups[i];
    // Starts with a "None" entry whose value is empty, selected when the group has no default. The
    // allowed SKUs follow in their own order, so a default can be chosen from them alone.
    json allowed = json::array(),
         defaults = json::array(
             {{{"value", ""}, {"label", "None"}, {"selected", g.default_sku_id.empty()}}});
    for (const auto& a : g.allowed) {
      json v = nameOf(a);
      v["id"] = a;
      allowed.push_back(v);
      defaults.push_back({{"value", a}, {"label", v["name"]}, {"selected", a == g.default_sku_id}});
    }
    json found = json::array();
    for (const auto& s : d.groupCandidates[i]) {
      const std::string sid = textField(s, field::id);
      // Options already allowed are left out of the results, whereas fixed candidates stay listed
      // and are marked. A search can thus find rows and still show none; "searched" tells that
      // apart from no search.
      if (std::find(g.allowed.begin(), g.allowed.end(), sid) != g.allowed.end()) continue;
      found.push_back({{"id", sid},
                       {"name", textField(s, sku::name_en)},
                       {"code", textField(s, sku::sales_sku_code)},
                       {"type", typeText(s)}});
    }
    // The flags go out as the words "true" and "false", and the allowed ids as one joined string,
    // because postedCombo reads them back in exactly that shape.
    groups.push_back(
        {{"index", i},
         {"group_id", g.group_id},
         {"name_en", g.name_en},
         {"name_ar", g.name_ar},
         {"min", g.min},
         {"max", g.max},
         {"required", g.required ? "true" : "false"},
         {"paid_upgrade", g.paid_upgrade ? "true" : "false"},
         {"display_order", g.display_order},
         {"allowed_ids", joinIds(g.allowed)},
         {"allowed", allowed},
         {"allowed_title", "Allowed options (" + std::to_string(g.allowed.size()) + ")"},
         {"defaults", defaults},
         {"q", groupQueries[i]},
         {"found", found},
         {"searched", !trim(groupQueries[i]).empty()}});
  }
  // Null in the view when nothing stands in the way. It is worked out from the form on every
  // render, so it follows each live change.
  const auto blocker = catalog::comboFormBlocker(f, d.codeTaken);
  // editing_id and expected_updated_at are part of the view because the live request takes both
  // from the posted fields. Losing editing_id would turn an edit into a new combo on the next
  // redraw.
  json view = {
      {"csrf", ctx.csrf},
      {"toast_ids", ctx.toastIds},
      {"editing", editing},
      {"editing_id", id},
      {"expected_updated_at", updatedAt},
      {"action", editing ? std::string(kPath) + "/" + id : std::string(kPath)},
      {"title", editing ? "Edit combo · " + f.name_en : std::string("Build a new combo")},
      {"progress", editing ? "Updating combo · " : "Creating combo · "},
      {"submit_label", editing ? "Save changes" : "Create combo"},
      {"form",
       {{"sales_sku_code", f.sales_sku_code},
        {"name_en", f.name_en},
        {"name_ar", f.name_ar},
        {"category", f.category},
        {"revenue_tag", f.revenue_tag},
        {"image_url", f.image_url},
        {"description", f.description},
        {"active", f.active}}},
      {"code_taken", d.codeTaken},
      {"fq", fq},
      {"candidates", candidates},
      {"no_candidates", candidates.empty()},
      {"components", components},
      {"no_components", components.empty()},
      {"components_title", std::to_string(components.size()) + " item(s) — always in this combo"},
      {"groups", groups},
      {"no_groups", groups.empty()},
      {"both_empty", f.components.empty() && f.groups.empty()},
      {"blocker", blocker ? json(*blocker) : json(nullptr)},
      {"errors", errors}};
  return render("pages/master/combo_builder", view);
}

}  // namespace

PageView combosPage(PageContext& ctx) {
  const std::string q = ctx.req.param("q");
  const int64_t page = pageNumber(ctx.req.param("page"));
  struct Reads {
    catalog::ComboPage combos;
    int64_t legacy = 0;
  };
  // The page of combos and the count of legacy ones come from the same read-only run.
  Reads d = ctx.app.db().readOnly("combos.page", [&](api::Records& r) {
    return Reads{catalog::readComboPage(r, q, page), catalog::legacyCombosToMigrate(r)};
  });
  const bool canEdit = isAdmin(ctx.user());
  json cards = json::array();
  for (const auto& c : d.combos.cards) {
    const json& s = c.sku;
    // A number or a non-empty string gives a label, such as "Odoo #42" for 42. Null, an empty
    // string or another type gives null.
    const json odoo = s.value(sku::odoo_product_id, json(nullptr));
    // Without a definition both counts are 0, so has_definition is what separates that case from a
    // definition with empty lists.
    const bool hasDef = c.definition.is_object();
    const auto fixed = hasDef ? c.definition.value(def::fixed_components, json::array()).size() : 0;
    const auto groups =
        hasDef ? c.definition.value(def::configurable_groups, json::array()).size() : 0;
    cards.push_back(
        {{"id", textField(s, field::id)},
         {"name_en", textField(s, sku::name_en)},
         {"name_ar", textField(s, sku::name_ar)},
         {"code", textField(s, sku::sales_sku_code)},
         {"category", textField(s, sku::category)},
         {"fixed", std::to_string(fixed) + " fixed"},
         {"groups", countedNoun(static_cast<int64_t>(groups), "choice group")},
         {"has_definition", hasDef},
         {"priced", c.priced},
         {"odoo", odoo.is_number() || (odoo.is_string() && !odoo.get<std::string>().empty())
                      ? json("Odoo #" + catalogNumberText(odoo))
                      : json(nullptr)},
         {"inactive", s.value(sku::active, json(true)) == json(false)},
         {"can_edit", canEdit}});
  }
  // Carried into the pager's links so that turning the page keeps the search. A search of blanks
  // adds no parameter, in line with "searching" being false.
  const std::string query = trim(q).empty() ? "" : "q=" + urlEncode(q);
  json view = {
      {"q", q},
      {"cards", cards},
      {"empty", cards.empty()},
      {"searching", !trim(q).empty()},
      {"can_edit", canEdit},
      {"query", query},
      {"legacy", d.legacy > 0 ? json(countedNoun(d.legacy, "legacy combo") + " not yet migrated")
                              : json(nullptr)}};
  addTo(view, pager(kPath, query, page, catalog::kComboPageSize, d.combos.total, "#combos-list"));
  std::vector<ActionButton> actions;
  // Other users get the header without the button; the dialog's own handlers check the role again.
  if (canEdit)
    actions.push_back({.label = "Build a combo",
                       .icon = "bi-plus-lg",
                       .primary = true,
                       .dialog = "/master/combos/new"});
  addTo(view,
        pageHeader("Combos & Bundles",
                   "Composite Sales SKUs with fixed components and/or configurable choice groups.",
                   "bi-box-seam", actions));
  addTo(view, catalogFlowGuide("3"));
  return {"Combos & Bundles", "pages/master/combos", std::move(view)};
}

std::string comboBuilderFragment(PageContext& ctx) {
  requireCatalogEditor(ctx);
  const std::string id = ctx.param("id");
  // A new combo starts from an empty form with no version to compare, and needs no lookup.
  if (id.empty()) {
    catalog::ComboForm f;
    return renderBuilder(ctx, f, "", "", {});
  }
  struct Reads {
    json sku, definition;
  };
  Reads d = ctx.app.db().readOnly("combo.load(" + id + ")", [&](api::Records& r) {
    auto s = r.get("sales_sku", id);
    // A SKU of another type gets the same refusal as a missing one, which keeps an ordinary SKU
    // from being opened as a combo.
    if (!s || catalog::effectiveSkuType(*s) != "combo_bundle")
      throw NotFoundError("This combo no longer exists.");
    return Reads{*s, catalog::comboDefinitionOf(r, id)};
  });
  // The row's updated_at marks the version the user starts from; the save receives it back.
  return renderBuilder(ctx, storedCombo(d.sku, d.definition), id,
                       textField(d.sku, field::updated_at), {});
}

// Applies one op to the posted form and draws it again without saving. An op that matches nothing,
// such as a blank one, leaves the form as it is, so a request that just changes a search text
// works too.
std::string comboBuilderLiveFragment(PageContext& ctx) {
  requireCatalogEditor(ctx);
  catalog::ComboForm f = postedCombo(ctx.req);
  applyOp(f, ctx.req.param("op"));
  return renderBuilder(ctx, std::move(f), trim(ctx.req.param("editing_id")),
                       ctx.req.param("expected_updated_at"), {});
}

// The version comes from the post and is not read afresh. A fresh value would present a newer row
// as the one the user had been editing.
std::string comboBuilderAgain(PageContext& ctx, const std::map<std::string, std::string>& errors) {
  return renderBuilder(ctx, postedCombo(ctx.req), ctx.param("id"),
                       ctx.req.param("expected_updated_at"), errors);
}

void saveComboAction(PageContext& ctx) {
  const std::string id = ctx.param("id");
  const catalog::ComboForm f = postedCombo(ctx.req);
  // An empty id means create, both in the transaction's name and for saveCombo, which also
  // receives the version the dialog was opened with.
  const auto saved = ctx.app.db().transact(
      id.empty() ? "combo.create" : "combo.update(" + id + ")", [&](api::Records& r) {
        return catalog::saveCombo(r, f, id, ctx.req.param("expected_updated_at"));
      });
  // The wording follows what the save reports and the name comes from the saved row. Two events
  // are raised because a combo is itself a sales SKU, so lists of either kind may be out of date.
  closeDialogWith(ctx.res,
                  (saved.created ? "Created combo · " : "Updated combo · ") +
                      textField(saved.sku, sku::name_en),
                  "", "combo-save", {"combos-changed", "skus-changed"});
}

std::string legacyMigrationFragment(PageContext& ctx) {
  requireCatalogEditor(ctx);
  // The false argument asks for the plan alone, which fits the read-only run. The action further
  // down passes true to the same function.
  const json result = ctx.app.db().readOnly("combos.migrate_preview", [&](api::Records& r) {
    return catalog::migrateLegacyCombos(r, false);
  });
  // Keys read with square brackets must be present, since a const json cannot add a missing one.
  // Those that may be absent are read through value with a fallback.
  const json& s = result["summary"];
  json rows = json::array();
  for (const auto& p : result["plan"]) {
    const std::string status = p.value("status", "");
    json comps = json::array();
    for (const auto& c : p["components"])
      comps.push_back(
          {{"text", c.value("item_name", "") + " × " + catalogNumberText(c["quantity"])},
           {"missing", c.value("missing_item", false)},
           {"create", c.value("will_create_sku", false)}});
    // A status outside the three known ones is shown as it stands, in the same red tone as a
    // blocked row.
    rows.push_back({{"status", status == "to_migrate"             ? "To migrate"
                               : status == "already_migrated"     ? "Already done"
                               : status == "blocked_missing_item" ? "Blocked"
                                                                  : status},
                    {"tone", status == "to_migrate"         ? "blue"
                             : status == "already_migrated" ? "emerald"
                                                            : "red"},
                    {"code", p.value("combo_code", "")},
                    {"name_en", p.value("combo_name_en", "")},
                    {"name_ar", p.value("combo_name_ar", "")},
                    {"components", comps},
                    {"target", p.value("target_sku_code", "")}});
  }
  // One number drives the summary line, the button's label and whether migrating is offered, so
  // they cannot disagree. With 5 legacy, 3 to migrate, 1 done and 1 blocked the line reads "5
  // legacy · 3 to migrate · 1 already done · 1 blocked".
  const int64_t n = s.value("to_migrate", int64_t{0});
  json view = {
      {"csrf", ctx.csrf},
      {"toast_ids", ctx.toastIds},
      {"line", std::to_string(s.value("legacy_count", int64_t{0})) + " legacy · " +
                   std::to_string(n) + " to migrate · " +
                   std::to_string(s.value("already_migrated", int64_t{0})) + " already done · " +
                   std::to_string(s.value("blocked", int64_t{0})) + " blocked"},
      {"legacy_count", s.value("legacy_count", int64_t{0})},
      {"to_migrate", n},
      {"new_component_skus", s.value("new_component_skus", int64_t{0})},
      {"blocked", s.value("blocked", int64_t{0})},
      {"rows", rows},
      {"can_migrate", n > 0},
      {"migrate_label", "Migrate " + countedNoun(n, "combo")}};
  return render("pages/master/combo_migration", view);
}

void migrateLegacyCombosAction(PageContext& ctx) {
  // Takes nothing from the preview: the plan is worked out again inside the transaction, so it
  // follows the data as it is now.
  const json result = ctx.app.db().transact(
      "combos.migrate", [&](api::Records& r) { return catalog::migrateLegacyCombos(r, true); });
  // Counts the combos created by this run, which can differ from the number previewed if the data
  // changed in between.
  const int64_t n = result["summary"].value("combo_skus_created", int64_t{0});
  closeDialogWith(ctx.res, "Migrated " + countedNoun(n, "combo") + ".", "", "combo-migrate",
                  {"combos-changed", "skus-changed"});
}

}  // namespace harvella::web
