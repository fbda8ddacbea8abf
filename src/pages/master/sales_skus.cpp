#include "pages/master/sales_skus.h"

#include "api/db.h"
#include "base/errors.h"
#include "base/fields.h"
#include "base/text.h"
#include "components/catalog/catalog_views.h"
#include "components/common/components.h"
#include "lib/catalog/sku_rules.h"
#include "lib/people/permissions.h"
#include "pages/master/catalog_flow.h"
#include "server/app.h"
#include "server/assets.h"
#include "server/templates.h"
#include "server/web_session.h"
#include "services/catalog_reads.h"
#include "services/catalog_store.h"

namespace harvella::web {

using nlohmann::json;
namespace sku = field::sales_sku;

namespace {

constexpr const char* kPath = "/master/sales-skus";

catalog::SkuListFilters filtersFrom(const http::Request& q) {
  catalog::SkuListFilters f;
  f.q = q.param("q");
  f.type = catalog::skuType(q.param("type")) ? q.param("type") : std::string();
  const std::string status = q.param("status");
  if (status == "archived" || status == "all") f.status = status;
  f.page = pageNumber(q.param("page"));
  return f;
}

std::string filtersQuery(const catalog::SkuListFilters& f) {
  std::string out;
  auto add = [&](const char* k, const std::string& v) {
    if (!v.empty()) out += (out.empty() ? "" : "&") + std::string(k) + "=" + urlEncode(v);
  };
  add("q", f.q);
  add("type", f.type);
  if (f.status != "active") add("status", f.status);
  return out;
}

// The outcome of a step on one SKU: the toast, the lists refresh, the dialog
// (when one asked) closes.
void answered(PageContext& ctx, const std::string& toast, const std::string& toastId) {
  closeDialogWith(ctx.res, toast, "", toastId, {"skus-changed"});
}

}  // namespace

PageView salesSkusPage(PageContext& ctx) {
  const bool canEdit = isAdmin(ctx.user());
  const catalog::SkuListFilters f = filtersFrom(ctx.req);
  auto page = ctx.app.db().readOnly("sales_sku.page", [&](api::Records& r) {
    return r.page("sales_sku", catalog::skuListQuery(f));
  });
  json rows = json::array();
  for (const auto& s : page.rows) {
    json v = skuRowView(s);
    v["can_edit"] = canEdit;
    rows.push_back(std::move(v));
  }
  json types = json::array({{{"value", ""}, {"label", "All types"}, {"selected", f.type.empty()}}});
  for (const auto& t : catalog::SKU_TYPES)
    types.push_back({{"value", t.value}, {"label", t.label}, {"selected", t.value == f.type}});
  json statuses = json::array();
  for (const auto& [value, label] : std::vector<std::pair<std::string, std::string>>{
           {"active", "Active"}, {"archived", "Archived"}, {"all", "All"}})
    statuses.push_back({{"value", value}, {"label", label}, {"selected", value == f.status}});
  const std::string query = filtersQuery(f);
  json view = {{"q", f.q},
               {"types", types},
               {"statuses", statuses},
               {"rows", std::move(rows)},
               {"empty", page.rows.empty()},
               {"query", query},
               {"can_edit", canEdit},
               {"script", ctx.assets.url("public", "sku_form.js")},
               {"setup_script", ctx.assets.url("public", "pricing.js")}};
  addTo(view, pager(kPath, query, f.page, catalog::kSkuPageSize, page.total, "#skus-list"));
  std::vector<ActionButton> actions;
  if (canEdit)
    actions.push_back({.label = "Add Sales SKU",
                       .icon = "bi-plus-lg",
                       .primary = true,
                       .dialog = "/master/sales-skus/new"});
  addTo(view, pageHeader("Sales SKUs",
                         "Customer-facing sellable units: what the cashier rings up and how each "
                         "sale reaches stock.",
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
  const bool archived = d.sku->value(sku::active, json(true)) == json(false);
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

void deleteSkuAction(PageContext& ctx) {
  const std::string id = ctx.param("id");
  const json gone = ctx.app.db().transact("sales_sku.delete(" + id + ")", [&](api::Records& r) {
    return catalog::deleteSku(r, id, ctx.req.param("confirm_code"));
  });
  answered(ctx, "Deleted " + textField(gone, sku::name_en), "sku-delete");
}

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
