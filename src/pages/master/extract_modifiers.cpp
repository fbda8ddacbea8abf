/*
 * Shows and runs the extraction of modifier groups from the catalog. Preview and commit call the
 * same service function, with false inside a read-only call and true inside a transaction, and
 * both hand its result to renderResult. That result holds a plan and a summary of counts, which
 * become the same panel, with a closing message added after a commit.
 */
#include "pages/master/extract_modifiers.h"

#include "api/db.h"
#include "api/records.h"
#include "components/common/components.h"
#include "pages/master/catalog_access.h"
#include "server/app.h"
#include "server/templates.h"
#include "services/modifier_store.h"

namespace harvella::web {

using nlohmann::json;

namespace {

// The result is const, so the keys read with [] must be present: nlohmann's const operator[] does
// not add a missing one. The summary counts go through n instead, which gives 0 for an absent key.
std::string renderResult(PageContext& ctx, const json& result, bool committed) {
  const json& s = result["summary"];
  auto n = [&](const char* k) { return s.value(k, int64_t{0}); };
  // An option without an add-on link shows a dash as its link, while its status depends on
  // link_resolved alone: anything but true, null included, reads as Missing.
  json options = json::array();
  for (const auto& o : result["plan"]["options"])
    options.push_back(
        {{"group_code", o["group_code"]},
         {"name_en", o["name_en"]},
         {"type", o["option_type"] == "paid_addon" ? "Paid" : "Free"},
         {"linked", o["linked_to_addon"].is_string() ? o["linked_to_addon"] : json("—")},
         {"status", o["link_resolved"] == true ? "OK" : "Missing"},
         {"missing", o["link_resolved"] != true}});
  json groups = json::array();
  for (const auto& g : result["plan"]["groups"])
    groups.push_back({{"group_code", g["group_code"]},
                      {"name_en", g["name_en"]},
                      {"action", g["action"] == "create" ? "Create" : "Update"}});
  // The sample may be shorter than the full list of attachments, so its title gives both sizes,
  // such as "first 20 of 134". Totals for groups and options add new and updated ones, so 3 new
  // and 1 update make 4, while the attachments figure counts new ones only.
  const auto& sample = result["plan"]["assignments_sample"];
  json view = {
      {"csrf", ctx.csrf},
      {"toast_ids", ctx.toastIds},
      {"groups_total", n("groups_to_create") + n("groups_to_update")},
      {"groups_line", std::to_string(n("groups_to_create")) + " new · " +
                          std::to_string(n("groups_to_update")) + " update"},
      {"options_total", n("options_to_create") + n("options_to_update")},
      {"options_line", std::to_string(n("options_to_create")) + " new · " +
                           std::to_string(n("options_to_update")) + " update"},
      {"attachments", n("assignments_to_create")},
      {"attachments_line", std::to_string(n("assignments_existing")) + " already attached"},
      {"unresolved", n("options_unresolved_link")},
      {"has_unresolved", n("options_unresolved_link") > 0},
      {"groups", groups},
      {"options", options},
      {"sample", sample},
      {"sample_title", "Attachments preview (first " + std::to_string(sample.size()) + " of " +
                           std::to_string(n("assignments_to_create")) + ")"},
      {"committed", committed},
      {"complete", committed ? json("Created " + std::to_string(n("created_groups")) + " groups, " +
                                    std::to_string(n("created_options")) + " options, " +
                                    std::to_string(n("created_assignments")) +
                                    " assignments. Visit Modifiers page to review.")
                             : json(nullptr)}};
  return render("pages/master/extract_result", view);
}

}  // namespace

PageView extractModifiersPage(PageContext& ctx) {
  json view = {{"csrf", ctx.csrf}, {"admin", isAdmin(ctx.user())}};
  addTo(view,
        pageHeader("Extract Modifiers",
                   "Generate Milk / Size / Extra Shot / Syrup groups from the POS catalog and "
                   "auto-attach to drinks.",
                   "bi-funnel"));
  return {"Extract Modifiers", "pages/master/extract_modifiers", std::move(view)};
}

// The permission check comes before the catalog is read. Nothing from this preview is kept for the
// commit.
std::string extractPreviewFragment(PageContext& ctx) {
  requireCatalogEditor(ctx);
  const json result = ctx.app.db().readOnly("modifiers.extract_preview", [&](api::Records& r) {
    return catalog::extractModifiersFromCatalog(r, false);
  });
  triggerToast(ctx.res, "success", "Preview ready");
  return renderResult(ctx, result, false);
}

// Plans again from the catalog as it is now, so the outcome can differ from an earlier preview if
// the catalog changed in between. The panel is rendered after the transaction returns; if that
// throws, no success answer is sent.
void extractCommitAction(PageContext& ctx) {
  const json result = ctx.app.db().transact("modifiers.extract", [&](api::Records& r) {
    return catalog::extractModifiersFromCatalog(r, true);
  });
  answerWithPiece(ctx, "extract-result", renderResult(ctx, result, true),
                  "Modifiers extracted successfully", "extract-commit", "/admin/extract-modifiers",
                  {"modifiers-changed"});
}

}  // namespace harvella::web
