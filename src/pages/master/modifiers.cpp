/*
 * Serves the modifier group screen: a searchable page of cards, a dialog for one group and a
 * dialog for the options of a group. Both dialogs go through one renderer each, whether the values
 * come from the database or from a posted form, so a refused save or a live edit shows what the
 * user typed. Request data becomes plain form structs first, and the catalog store functions do
 * the writing inside a transaction. The fragments check the editor's rights themselves, while the
 * save actions rely on the check in the screen table.
 */
#include "pages/master/modifiers.h"

#include "api/db.h"
#include "api/records.h"
#include "base/errors.h"
#include "base/fields.h"
#include "base/text.h"
#include "components/catalog/catalog_views.h"
#include "components/common/components.h"
#include "lib/catalog/modifier_rules.h"
#include "lib/people/permissions.h"
#include "pages/form_binding.h"
#include "pages/master/catalog_access.h"
#include "pages/master/catalog_flow.h"
#include "server/app.h"
#include "server/templates.h"
#include "server/web_session.h"
#include "services/modifier_store.h"

namespace harvella::web {

using nlohmann::json;
namespace grp = field::modifier_groups;
namespace opt = field::modifier_options;

namespace {

constexpr const char* kPath = "/master/modifiers";
// Serves as query limit, offset step and pager size alike; the three must agree or pages would
// skip or repeat groups.
constexpr int64_t kGroupPageSize = 50;

std::string numberText(const json& v) { return catalogNumberText(v); }

// ---- the group dialog ----

catalog::GroupForm postedGroup(const http::Request& q) {
  // Numbers stay text here, so a mistyped minimum can be shown again just as it was entered.
  catalog::GroupForm f;
  f.group_code = q.param("group_code");
  f.name_en = q.param("name_en");
  f.name_ar = q.param("name_ar");
  // Anything but "multi", a missing field included, becomes "single", so no third value gets past
  // this point.
  f.selection_type = q.param("selection_type") == "multi" ? "multi" : "single";
  f.min = q.param("default_min_selections");
  f.max = q.param("default_max_selections");
  f.category = q.param("category");
  f.notes = q.param("notes");
  // Only the exact text "true" counts, so a form that leaves the field out posts an inactive
  // group.
  f.active = q.param("active") == "true";
  return f;
}

// Gives a stored row the same shape as a posted form, so that renderGroupForm needs no second
// path. A row without limits shows 0 as minimum and 1 as maximum.
catalog::GroupForm storedGroup(const json& g) {
  catalog::GroupForm f;
  f.group_code = textField(g, grp::group_code);
  f.name_en = textField(g, grp::name_en);
  f.name_ar = textField(g, grp::name_ar);
  f.selection_type = textField(g, grp::selection_type) == "multi" ? "multi" : "single";
  f.min = numberText(g.value(grp::default_min_selections, json(0)));
  f.max = numberText(g.value(grp::default_max_selections, json(1)));
  f.category = textField(g, grp::category);
  f.notes = textField(g, grp::notes);
  // Only an explicit false makes a group inactive; a missing or null value counts as active, as it
  // does on the cards.
  f.active = g.value(grp::active, json(true)) != json(false);
  return f;
}

// An empty id means a new group and posts to /master/modifiers; id 42 posts to
// /master/modifiers/42. The updatedAt text travels through the form and comes back as
// expected_updated_at on saving.
std::string renderGroupForm(PageContext& ctx, const catalog::GroupForm& f, const std::string& id,
                            const std::string& updatedAt,
                            const std::map<std::string, std::string>& errors) {
  const bool editing = !id.empty();
  json view = {{"csrf", ctx.csrf},
               {"toast_ids", ctx.toastIds},
               {"editing", editing},
               {"action", editing ? std::string(kPath) + "/" + id : std::string(kPath)},
               {"title", editing ? "Edit modifier group" : "New modifier group"},
               {"progress", editing ? "Updating modifier group…" : "Creating modifier group…"},
               {"expected_updated_at", updatedAt},
               {"form",
                {{"group_code", f.group_code},
                 {"name_en", f.name_en},
                 {"name_ar", f.name_ar},
                 {"multi", f.selection_type == "multi"},
                 {"min", f.min},
                 {"max", f.max},
                 {"category", f.category},
                 {"notes", f.notes},
                 {"active", f.active}}},
               {"errors", errors}};
  return render("pages/master/modifier_group_form", view);
}

// ---- the options dialog ----

struct PostedOption {
  std::string o_id{};
  std::string o_code{};
  std::string o_name_en{};
  std::string o_name_ar{};
  std::string o_type{};
  std::string o_link{};
  std::string o_remove{};
};
// The macro uses the member names as JSON keys, so renaming a member changes the field name that
// is read. Keys that are missing leave an empty string instead of throwing.
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(PostedOption, o_id, o_code, o_name_en, o_name_ar,
                                                o_type, o_link, o_remove)

std::vector<catalog::OptionLine> postedLines(const http::Request& req) {
  // The id is trimmed because an empty id marks a line not stored yet. An unknown type falls back
  // to "free_choice", and only "1" marks a line as removed.
  std::vector<catalog::OptionLine> out;
  for (const auto& p : bindRows<PostedOption>(req, "options"))
    out.push_back({.id = trim(p.o_id),
                   .option_code = p.o_code,
                   .name_en = p.o_name_en,
                   .name_ar = p.o_name_ar,
                   .option_type = catalog::isOptionType(p.o_type) ? p.o_type : "free_choice",
                   .linked_sales_sku_id = p.o_link,
                   .remove = p.o_remove == "1"});
  return out;
}

// With fromStore the lines are read from the database and added to the given ones, so callers pass
// an empty list then. Without it the posted lines are drawn and stored options are not read, which
// keeps unsaved edits.
std::string renderOptionsForm(PageContext& ctx, const std::string& groupId,
                              std::vector<catalog::OptionLine> lines, bool fromStore,
                              const std::map<std::string, std::string>& errors) {
  struct Reads {
    json group;
    std::vector<json> options;
    std::vector<json> paid;
  };
  // Group, options and paid SKUs are read in one call, and a group that is gone ends the dialog
  // with NotFoundError before anything is drawn.
  Reads d = ctx.app.db().readOnly("modifier_options.form(" + groupId + ")", [&](api::Records& r) {
    Reads out;
    auto g = r.get("modifier_groups", groupId);
    if (!g) throw NotFoundError("This modifier group no longer exists.");
    out.group = std::move(*g);
    if (fromStore)
      out.options = r.select(
          "modifier_options",
          {.where = {{opt::modifier_group_id, groupId}}, .sort = "display_order", .limit = 0});
    out.paid = catalog::readPaidModifierSkus(r);
    return out;
  });
  if (fromStore)
    for (const auto& o : d.options)
      lines.push_back({.id = textField(o, field::id),
                       .option_code = textField(o, opt::option_code),
                       .name_en = textField(o, opt::name_en),
                       .name_ar = textField(o, opt::name_ar),
                       .option_type = textField(o, opt::option_type).empty()
                                          ? "free_choice"
                                          : textField(o, opt::option_type),
                       .linked_sales_sku_id = textField(o, opt::linked_sales_sku_id)});
  json rows = json::array();
  int index = 0;
  // Removed lines get a row and an index too. The index must equal the line's position in the
  // list, because "remove:2" is later applied to that position.
  for (const auto& l : lines) {
    json types = json::array();
    for (const char* t : {"free_choice", "paid_addon", "informational"})
      types.push_back(
          {{"value", t}, {"label", catalog::optionTypeLabel(t)}, {"selected", l.option_type == t}});
    json links = json::array();
    for (const auto& s : d.paid)
      links.push_back({{"value", textField(s, field::id)},
                       {"label", textField(s, field::sales_sku::name_en) + " · " +
                                     textField(s, field::sales_sku::sales_sku_code)},
                       {"selected", textField(s, field::id) == l.linked_sales_sku_id}});
    rows.push_back({{"index", index++},
                    {"id", l.id},
                    {"code", l.option_code},
                    {"name_en", l.name_en},
                    {"name_ar", l.name_ar},
                    {"type", l.option_type},
                    {"types", types},
                    {"paid", l.option_type == "paid_addon"},
                    {"links", links},
                    {"has_links", !d.paid.empty()},
                    {"removed", l.remove}});
  }
  // Rows marked as removed do not count, so a group whose two options are both marked shows as
  // empty although rows still holds two entries.
  bool anyShown = false;
  for (const auto& l : lines) anyShown = anyShown || !l.remove;
  json view = {{"csrf", ctx.csrf},
               {"toast_ids", ctx.toastIds},
               {"group_id", groupId},
               {"title", "Options · " + textField(d.group, grp::group_code) + " — " +
                             textField(d.group, grp::name_en)},
               {"rows", rows},
               {"empty", !anyShown},
               {"errors", errors}};
  return render("pages/master/modifier_options_form", view);
}

}  // namespace

PageView modifiersPage(PageContext& ctx) {
  const std::string q = ctx.req.param("q");
  const int64_t page = pageNumber(ctx.req.param("page"));
  struct Reads {
    api::Page groups;
    std::map<std::string, catalog::GroupOptionCounts> options;
    std::map<std::string, catalog::GroupUsage> usage;
  };
  // The counts are read only for the groups on this page, in the same read as the groups
  // themselves. Page 3 starts at offset (3 - 1) * 50 = 100.
  Reads d = ctx.app.db().readOnly("modifier_groups.page", [&](api::Records& r) {
    Reads out;
    api::ListQuery lq{
        .sort = "display_order", .limit = kGroupPageSize, .offset = (page - 1) * kGroupPageSize};
    // A search of blanks only is treated as no search, both here and in the pager's query below.
    if (!trim(q).empty())
      lq.search = {.fields = {grp::name_en, grp::name_ar, grp::group_code, grp::category},
                   .text = trim(q)};
    out.groups = r.page("modifier_groups", lq);
    std::vector<std::string> ids;
    for (const auto& g : out.groups.rows) ids.push_back(textField(g, field::id));
    out.options = catalog::readGroupOptionCounts(r, ids);
    out.usage = catalog::readGroupUsage(r, ids);
    return out;
  });
  const bool canEdit = isAdmin(ctx.user());
  json cards = json::array();
  for (const auto& g : d.groups.rows) {
    const std::string id = textField(g, field::id);
    // Indexing the map adds a default entry for a group without counts, so such a group needs no
    // special case; this is why d is not const.
    const auto& oc = d.options[id];
    const auto& use = d.usage[id];
    json names = json::array();
    for (const auto& [n, paid] : oc.firstNames) names.push_back({{"name", n}, {"paid", paid}});
    json skuNames = json::array();
    for (const auto& n : use.firstNames) skuNames.push_back(n);
    // A missing, null, non-numeric or zero maximum adds nothing to the options text; a maximum of
    // 2 adds " · max 2".
    const json max = g.value(grp::default_max_selections, json(nullptr));
    // The "more" texts count what lies beyond 3 SKUs and 4 options: 5 SKUs give "+2 more", and
    // exactly 3 give null. These limits have to match how many names firstNames holds.
    cards.push_back(
        {{"id", id},
         {"code", textField(g, grp::group_code)},
         {"name_en", textField(g, grp::name_en)},
         {"name_ar", textField(g, grp::name_ar)},
         {"pick", catalog::selectionLabel(textField(g, grp::selection_type))},
         {"category", textField(g, grp::category)},
         {"inactive", g.value(grp::active, json(true)) == json(false)},
         {"paid", oc.paid > 0 ? json(std::to_string(oc.paid) + " paid") : json(nullptr)},
         {"options_text",
          countedNoun(oc.options, "option") +
              (max.is_number() && max.get<double>() > 0 ? " · max " + catalogNumberText(max) : "")},
         {"used", use.skus > 0 ? json(countedNoun(use.skus, "SKU")) : json(nullptr)},
         {"sku_names", skuNames},
         {"more_skus",
          use.skus > 3 ? json("+" + std::to_string(use.skus - 3) + " more") : json(nullptr)},
         {"option_names", names},
         {"more_options",
          oc.options > 4 ? json("+" + std::to_string(oc.options - 4) + " more") : json(nullptr)},
         {"can_edit", canEdit}});
  }
  const std::string query = trim(q).empty() ? "" : "q=" + urlEncode(q);
  json view = {{"q", q},
               {"cards", cards},
               {"empty", cards.empty()},
               {"can_edit", canEdit},
               {"query", query}};
  addTo(view, pager(kPath, query, page, kGroupPageSize, d.groups.total, "#modifiers-list"));
  std::vector<ActionButton> actions;
  // This only decides whether the button is shown; modifierGroupFragment checks the rights again
  // when the dialog is opened.
  if (canEdit)
    actions.push_back({.label = "New modifier group",
                       .icon = "bi-plus-lg",
                       .primary = true,
                       .dialog = "/master/modifiers/new"});
  addTo(view,
        pageHeader("Modifiers & Add-ons",
                   "Choice groups attached to Sales SKUs — Milk type, Size, Extra shot, Sauces",
                   "bi-sliders", actions));
  addTo(view, catalogFlowGuide("4"));
  return {"Modifiers & Add-ons", "pages/master/modifiers", std::move(view)};
}

std::string modifierGroupFragment(PageContext& ctx) {
  requireCatalogEditor(ctx);
  const std::string id = ctx.param("id");
  if (id.empty()) return renderGroupForm(ctx, {}, "", "", {});
  auto g = ctx.app.db().table("modifier_groups").get(id);
  if (!g) throw NotFoundError("This modifier group no longer exists.");
  return renderGroupForm(ctx, storedGroup(*g), id, textField(*g, field::updated_at), {});
}

// Draws the group dialog again after a refused save. The posted time stamp is kept instead of the
// stored one, so a change made by someone else meanwhile is not taken as seen.
std::string modifierGroupAgain(PageContext& ctx, const std::map<std::string, std::string>& errors) {
  const std::string id = ctx.param("id");
  catalog::GroupForm f = postedGroup(ctx.req);
  // When editing, the code shown is the stored one, whatever was posted; if the group is gone, the
  // posted code stays.
  if (!id.empty())
    if (auto g = ctx.app.db().table("modifier_groups").get(id))
      f.group_code = textField(*g, grp::group_code);
  return renderGroupForm(ctx, f, id, ctx.req.param("expected_updated_at"), errors);
}

void saveModifierGroupAction(PageContext& ctx) {
  const std::string id = ctx.param("id");
  const catalog::GroupForm f = postedGroup(ctx.req);
  ctx.app.db().transact(
      id.empty() ? "modifier_groups.create" : "modifier_groups.update(" + id + ")",
      [&](api::Records& r) {
        return catalog::saveModifierGroup(r, f, id, ctx.req.param("expected_updated_at"));
      });
  // Reached only if the transaction did not throw, so a failed save leaves the dialog open and
  // sends no event.
  closeDialogWith(ctx.res, id.empty() ? "Modifier group created" : "Modifier group updated", "",
                  "modifier-group-save", {"modifiers-changed"});
}

std::string modifierOptionsFragment(PageContext& ctx) {
  requireCatalogEditor(ctx);
  return renderOptionsForm(ctx, ctx.param("id"), {}, true, {});
}

// Applies one add or remove to the posted lines and draws the dialog again; nothing is written
// until the save.
std::string modifierOptionsLiveFragment(PageContext& ctx) {
  requireCatalogEditor(ctx);
  auto lines = postedLines(ctx.req);
  const std::string op = ctx.req.param("op");
  if (op == "add") lines.push_back({});
  if (op.rfind("remove:", 0) == 0) {
    // The number starts after the 7 characters of "remove:". A negative one turns into a huge
    // size_t and fails the bounds check below.
    const size_t i = static_cast<size_t>(std::atoi(op.c_str() + 7));
    if (i < lines.size()) {
      // A line that was never stored can simply vanish. A stored one must stay in the list with
      // its mark, so that the save learns which option to remove.
      if (lines[i].id.empty())
        lines.erase(lines.begin() + static_cast<long>(i));
      else
        lines[i].remove = true;
    }
  }
  return renderOptionsForm(ctx, ctx.param("id"), std::move(lines), false, {});
}

std::string modifierOptionsAgain(PageContext& ctx,
                                 const std::map<std::string, std::string>& errors) {
  return renderOptionsForm(ctx, ctx.param("id"), postedLines(ctx.req), false, errors);
}

void saveModifierOptionsAction(PageContext& ctx) {
  const std::string id = ctx.param("id");
  const auto lines = postedLines(ctx.req);
  catalog::OptionBatch batch;
  try {
    // The lines include those marked as removed, and all changes of the batch share one
    // transaction.
    batch = ctx.app.db().transact("modifier_options.save(" + id + ")", [&](api::Records& r) {
      return catalog::saveModifierOptions(r, id, lines);
    });
  } catch (const ConflictError&) {
    // Conflicts and missing groups pass through with their own type; these handlers stand first so
    // that the UserError handler cannot rewrap them.
    throw;
  } catch (const NotFoundError&) {
    throw;
  } catch (const UserError& e) {
    // Errors that already name fields go on unchanged. A bare message is filed under "form", so
    // that the error map for modifierOptionsAgain is not empty.
    if (!e.fields().empty()) throw;
    throw UserError(e.what(), {{"form", e.what()}});
  }
  closeDialogWith(ctx.res, "Saved " + std::to_string(batch.kept) + " options", "",
                  "modifier-options-save", {"modifiers-changed"});
}

}  // namespace harvella::web
