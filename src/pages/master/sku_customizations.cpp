/*
 * Renders a SKU's attached and attachable modifier groups, and carries out the attach, detach,
 * required and move steps on them. Each step runs one transaction through the catalog store
 * functions and then calls answered, which reads everything again and sends back the whole piece,
 * so the HTML shows the stored rows and not the posted values. The search text cz_q travels with
 * the requests and keeps the list of available groups filtered. A separate fragment gathers
 * pricing and modifier facts for the readiness banner. The tab works out its own banner from the
 * attached groups it has just read.
 */
#include "pages/master/sku_customizations.h"

#include <set>

#include "api/db.h"
#include "api/records.h"
#include "base/errors.h"
#include "base/fields.h"
#include "base/text.h"
#include "components/catalog/catalog_views.h"
#include "components/catalog/sku_readiness_banner.h"
#include "lib/catalog/modifier_rules.h"
#include "lib/catalog/sku_readiness.h"
#include "lib/people/permissions.h"
#include "pages/master/catalog_access.h"
#include "server/app.h"
#include "server/templates.h"
#include "services/modifier_store.h"
#include "services/pricing_reads.h"

namespace harvella::web {

using nlohmann::json;
namespace grp = field::modifier_groups;
namespace asg = field::modifier_assignments;

namespace {

constexpr const char* kPiece = "sku-customizations";
constexpr int64_t kAvailableShown = 100;

// Reads everything in one read-only call, then builds the view from the copy, so no template work
// happens while the records are open. A missing SKU throws NotFoundError before the other reads
// run.
std::string renderTab(PageContext& ctx, const std::string& skuId, const std::string& q) {
  struct Reads {
    json sku;
    std::vector<catalog::AttachedGroup> attached;
    api::Page available;
    std::map<std::string, catalog::GroupOptionCounts> counts;
  };
  Reads d = ctx.app.db().readOnly("modifier_assignments.sku(" + skuId + ")", [&](api::Records& r) {
    Reads out;
    auto s = r.get("sales_sku", skuId);
    if (!s) throw NotFoundError("This SKU no longer exists.");
    out.sku = std::move(*s);
    out.attached = catalog::readSkuAttachments(r, skuId);
    // The two lists differ on purpose. taken holds the group id of each assignment, inactive ones
    // included, so none of those groups is offered again. ids holds only groups that still exist,
    // since their options are to be counted.
    std::vector<std::string> taken, ids;
    for (const auto& a : out.attached) {
      taken.push_back(textField(a.assignment, asg::modifier_group_id));
      if (a.group.is_object()) ids.push_back(textField(a.group, field::id));
    }
    json where = {{"$not", {{grp::active, false}}}};
    if (!taken.empty()) where[field::id] = {{"$nin", taken}};
    api::ListQuery lq{.where = where, .sort = "display_order", .limit = kAvailableShown};
    if (!trim(q).empty())
      lq.search = {.fields = {grp::name_en, grp::name_ar, grp::group_code, grp::category},
                   .text = trim(q)};
    // The page holds at most kAvailableShown rows, while available_count below shows the page's
    // total. With 130 matches the list would have 100 rows and the count would say 130.
    out.available = r.page("modifier_groups", lq);
    for (const auto& g : out.available.rows) ids.push_back(textField(g, field::id));
    out.counts = catalog::readGroupOptionCounts(r, ids);
    return out;
  });
  long long groups = 0, unlinked = 0;
  json rows = json::array();
  const size_t n = d.attached.size();
  for (size_t i = 0; i < n; ++i) {
    const auto& a = d.attached[i];
    const bool exists = a.group.is_object();
    const std::string gid = textField(a.assignment, asg::modifier_group_id);
    // operator[] adds an empty entry for a group without counts, such as a removed one, so the
    // lookup cannot fail. This is why d is not const.
    const auto& c = d.counts[gid];
    // A missing active flag counts as active. Assignments that are inactive or whose group is gone
    // still get a row but stay out of both totals: with three assignments, one of them to a
    // removed group, the tab says "3 attached" while groups is 2.
    if (exists && a.assignment.value(asg::active, json(true)) != json(false)) {
      ++groups;
      unlinked += c.unlinkedPaid;
    }
    // The row id is the assignment's, which detach, required and move take as cz_assignment. The
    // available rows further down carry the group's own id, which attach takes as cz_group.
    rows.push_back(
        {{"id", textField(a.assignment, field::id)},
         {"name", exists ? textField(a.group, grp::name_en) : std::string("(group removed)")},
         {"code", exists ? textField(a.group, grp::group_code)
                         : textField(a.assignment, asg::modifier_group_code)},
         {"pick", catalog::selectionLabel(textField(a.group, grp::selection_type))},
         {"options", countedNoun(c.options, "option")},
         {"paid", c.paid > 0 ? json(std::to_string(c.paid) + " paid") : json(nullptr)},
         {"unlinked",
          c.unlinkedPaid > 0 ? json(std::to_string(c.unlinkedPaid) + " unlinked") : json(nullptr)},
         {"required", a.assignment.value(asg::required, json(false)) == json(true)},
         {"first", i == 0},
         {"last", i + 1 == n}});
  }
  json available = json::array();
  for (const auto& g : d.available.rows) {
    const auto& c = d.counts[textField(g, field::id)];
    available.push_back(
        {{"id", textField(g, field::id)},
         {"name", textField(g, grp::name_en)},
         {"code", textField(g, grp::group_code)},
         {"pick", catalog::selectionLabel(textField(g, grp::selection_type))},
         {"options", countedNoun(c.options, "option")},
         {"paid", c.paid > 0 ? json(std::to_string(c.paid) + " paid") : json(nullptr)},
         {"category", textField(g, grp::category)}});
  }
  const bool active = d.sku.value(field::sales_sku::active, json(true)) != json(false);
  const auto readiness = catalog::computeSkuReadiness(active, groups, unlinked);
  std::string title, text, tone;
  // Inactive leaves text empty, which becomes null in the view. Only the first issue is shown for
  // needs_setup, and a state not named here falls through to the green banner.
  if (readiness.state == "inactive") {
    title = "Inactive SKU";
    tone = "grey";
  } else if (readiness.state == "no_customizations") {
    title = "Basic SKU — no customizations";
    text =
        "This SKU sells as-is — no Milk / Size / Syrup choices. Attach a group below to enable "
        "POS customization.";
    tone = "grey";
  } else if (readiness.state == "needs_setup") {
    title = "Needs setup";
    text = readiness.issues.empty() ? "" : readiness.issues.front();
    tone = "amber";
  } else {
    title = "Ready for POS customization";
    text = countedNoun(groups, "customization group") +
           " attached. POS will show all of them in order.";
    tone = "green";
  }
  json view = {
      {"sku_id", skuId},
      {"csrf", ctx.csrf},
      {"banner_title", title},
      {"banner_text", text.empty() ? json(nullptr) : json(text)},
      {"banner_tone", tone},
      {"rows", rows},
      {"attached_count", std::to_string(n) + " attached"},
      {"no_attached", n == 0},
      {"available", available},
      {"available_count", d.available.total},
      {"no_available", available.empty()},
      {"no_available_text", trim(q).empty() ? "All active modifier groups are already attached."
                                            : "No groups match your search."},
      {"q", q}};
  return render("pages/master/sku_customizations", view);
}

// Call this after the transaction has returned, because renderTab reads in a call of its own and
// must find the change stored. The two events go out with each answer, since a changed attachment
// can alter the SKU's readiness as well as its row in the list.
void answered(PageContext& ctx, const std::string& toast, const std::string& toastId) {
  const std::string id = ctx.param("id");
  answerWithPiece(ctx, kPiece, renderTab(ctx, id, ctx.req.param("cz_q")), toast, toastId,
                  "/master/sales-skus", {"sku-readiness-changed", "skus-changed"});
}

}  // namespace

std::string skuCustomizationsFragment(PageContext& ctx) {
  requireCatalogEditor(ctx);
  return renderTab(ctx, ctx.param("id"), ctx.req.param("cz_q"));
}

void attachGroupAction(PageContext& ctx) {
  const std::string id = ctx.param("id");
  const std::string group = ctx.req.param("cz_group");
  // The group is read back inside the same transaction only to name it in the toast. If it is not
  // found, an empty object stands in for it.
  const json a =
      ctx.app.db().transact("modifier_assignments.attach(" + id + ")", [&](api::Records& r) {
        catalog::attachModifierGroup(r, id, group);
        auto g = r.get("modifier_groups", group);
        return g ? *g : json::object();
      });
  answered(ctx, "Attached \"" + textField(a, grp::name_en) + "\"", "sku-attach");
}

void detachGroupAction(PageContext& ctx) {
  const std::string id = ctx.param("id");
  ctx.app.db().transact("modifier_assignments.detach(" + id + ")", [&](api::Records& r) {
    return catalog::detachModifierGroup(r, id, ctx.req.param("cz_assignment"));
  });
  answered(ctx, "Detached", "sku-detach");
}

void setRequiredAction(PageContext& ctx) {
  const std::string id = ctx.param("id");
  // Only the exact text "true" makes the group required; anything else makes it optional.
  const bool wanted = ctx.req.param("cz_required") == "true";
  ctx.app.db().transact("modifier_assignments.required(" + id + ")", [&](api::Records& r) {
    return catalog::setAssignmentRequired(r, id, ctx.req.param("cz_assignment"), wanted);
  });
  answered(ctx, wanted ? "Required" : "Optional", "sku-required");
}

void moveGroupAction(PageContext& ctx) {
  const std::string id = ctx.param("id");
  // -1 moves the assignment one way and 1 the other. Any direction other than "up" is taken as
  // down.
  const int dir = ctx.req.param("cz_direction") == "up" ? -1 : 1;
  ctx.app.db().transact("modifier_assignments.move(" + id + ")", [&](api::Records& r) {
    catalog::moveAssignment(r, id, ctx.req.param("cz_assignment"), dir);
    return 0;
  });
  answered(ctx, "Order saved", "sku-move");
}

std::string skuReadinessFragment(PageContext& ctx) {
  requireCatalogEditor(ctx);
  const std::string id = ctx.param("id");
  catalog::SkuFacts facts =
      ctx.app.db().readOnly("sales_sku.readiness(" + id + ")", [&](api::Records& r) {
        auto s = r.get("sales_sku", id);
        if (!s) throw NotFoundError("This SKU no longer exists.");
        catalog::SkuFacts f = catalog::skuFactsOf(*s);
        // at() throws if the summaries have no entry for this SKU, so readPricingSummaries has to
        // return one for each id it is given.
        f.pricing = catalog::readPricingSummaries(r, {id}).at(id);
        const std::vector<std::string> ids = {id};
        const auto m = catalog::readSkuModifierCounts(r, &ids);
        // A SKU with no entry in the modifier counts keeps the defaults of SkuFacts for these
        // three fields.
        if (auto it = m.find(id); it != m.end()) {
          f.modifierGroups = it->second.groups;
          f.paidOptions = it->second.paid;
          f.unlinkedPaid = it->second.unlinkedPaid;
        }
        return f;
      });
  json view = {{"sku_id", id}};
  view["readiness"] = skuReadinessBannerView(catalog::skuReadinessBanner(facts));
  return render("pages/master/sku_readiness", view);
}

}  // namespace harvella::web
