/*
 * Turns one request into the matrix page: the query parameters become a MatrixQuery, a single
 * read-only call fetches the matching page of SKU rows, and the result is reshaped into the JSON
 * that the template draws. Column headings and row cells are built in separate loops, which must
 * agree on the order of branches and on which channels are shown. The chip and view links are made
 * from copies of the same query, so a click changes one choice and keeps the other filters.
 */
#include "pages/master/cross_branch_matrix.h"

#include "api/db.h"
#include "api/records.h"
#include "base/number_format.h"
#include "base/text.h"
#include "components/catalog/view_text.h"
#include "components/common/components.h"
#include "lib/catalog/branch_menu.h"
#include "pages/master/catalog_flow.h"
#include "server/app.h"
#include "server/web_session.h"
#include "services/branch_menu_reads.h"

namespace harvella::web {

using nlohmann::json;

namespace {

constexpr const char* kPath = "/master/cross-branch-matrix";

// Writes only the choices that differ from the defaults, so category Tea with view pos gives
// category=Tea&view=pos. The page number is left out: a link built from this carries no page, and
// the pager receives the filters alone.
std::string queryOf(const catalog::MatrixQuery& f) {
  std::string out;
  auto add = [&](const char* k, const std::string& v) {
    if (!v.empty()) out += (out.empty() ? "" : "&") + std::string(k) + "=" + urlEncode(v);
  };
  add("q", f.q);
  add("category", f.category);
  add("type", f.branchType);
  if (f.highlight != "all") add("highlight", f.highlight);
  if (f.view != "both") add("view", f.view);
  return out;
}

std::string href(const catalog::MatrixQuery& f) {
  const std::string q = queryOf(f);
  return std::string(kPath) + (q.empty() ? "" : "?" + q);
}

json cellView(const catalog::MatrixCellData& c, const char* channel, bool on) {
  const std::string label(catalog::channelLabel(channel));
  if (!on) return {{"text", "Off"}, {"tip", label + " disabled at this branch"}, {"off", true}};
  if (!c.price.price) return {{"text", "—"}, {"tip", "No " + label + " price"}, {"none", true}};
  const std::string p = formatFixed(*c.price.price, 2);
  if (!c.available)
    return {{"text", p}, {"tip", "Hidden on " + label + " · price " + p}, {"hidden", true}};
  const bool override_ = c.price.source == "override";
  return {{"text", p},
          {"tip", label + " · " + (override_ ? "Branch override" : "Channel default") + " · " + p +
                      " SAR"},
          {"override", override_}};
}

}  // namespace

PageView crossBranchMatrixPage(PageContext& ctx) {
  catalog::MatrixQuery f;
  f.q = ctx.req.param("q");
  f.category = ctx.req.param("category");
  f.branchType = ctx.req.param("type");
  const std::string h = ctx.req.param("highlight");
  // Only these three words are accepted from the address; anything else leaves the default of the
  // query in place. The view below is treated the same way.
  if (h == "inconsistent" || h == "missing" || h == "overrides") f.highlight = h;
  const std::string v = ctx.req.param("view");
  if (v == "pos" || v == "delivery") f.view = v;
  f.page = pageNumber(ctx.req.param("page"));
  // At most one of the two is false, since view holds a single value, so each branch has one or
  // two sub-columns and never none.
  const bool showPos = f.view != "delivery", showDelivery = f.view != "pos";

  const catalog::Matrix m = ctx.app.db().readOnly("matrix.read", [&](api::Records& r) {
    return catalog::pageMatrix(r, *ctx.app.branchTools().matrix(r, f.branchType), f);
  });

  json columns = json::array();
  for (const auto& b : m.branches) {
    const bool posOn = catalog::isBranchPosEnabled(b), delOn = catalog::isBranchDeliveryEnabled(b);
    json sub = json::array();
    if (showPos) sub.push_back({{"label", posOn ? "POS" : "POS · off"}});
    if (showDelivery) sub.push_back({{"label", delOn ? "Del" : "Del · off"}});
    // The span is 2 when both channels show and 1 otherwise. A braced list is evaluated from left
    // to right, so the size is read before sub is moved away.
    columns.push_back(
        {{"name", textField(b, "name")}, {"span", sub.size()}, {"sub", std::move(sub)}});
  }
  json rows = json::array();
  for (const auto& row : m.rows) {
    json cells = json::array();
    // Cells go into one flat list in heading order, POS before delivery within each branch: three
    // branches with both channels give six cells. Checking both sizes keeps the index inside a row
    // that has fewer cells than there are branches.
    for (size_t i = 0; i < m.branches.size() && i < row.cells.size(); ++i) {
      const auto& b = m.branches[i];
      if (showPos)
        cells.push_back(cellView(row.cells[i].first, "Branch", catalog::isBranchPosEnabled(b)));
      if (showDelivery)
        cells.push_back(
            cellView(row.cells[i].second, "Delivery", catalog::isBranchDeliveryEnabled(b)));
    }
    rows.push_back({{"code", row.code},
                    {"name_en", row.name_en},
                    {"category", optionalText(row.category)},
                    {"inconsistent", row.inconsistent},
                    {"missing", row.missing},
                    {"cells", std::move(cells)}});
  }
  // An empty choice selects the "all" entry. A chosen value that is not among the values leaves
  // every entry unselected.
  auto options = [](const std::vector<std::string>& values, const std::string& chosen,
                    const char* all) {
    json out = json::array({{{"value", ""}, {"label", all}, {"selected", chosen.empty()}}});
    for (const auto& x : values)
      out.push_back({{"value", x}, {"label", x}, {"selected", x == chosen}});
    return out;
  };
  json chips = json::array();
  for (const auto& [value, label] :
       std::vector<std::pair<std::string, std::string>>{{"all", "All"},
                                                        {"inconsistent", "Inconsistent prices"},
                                                        {"missing", "Missing prices"},
                                                        {"overrides", "Has overrides"}}) {
    // Starts from the current filters and replaces the highlight alone. With view pos, the
    // "Missing prices" chip leads to ?highlight=missing&view=pos.
    catalog::MatrixQuery q = f;
    q.highlight = value;
    q.page = 1;
    chips.push_back({{"label", label}, {"href", href(q)}, {"active", f.highlight == value}});
  }
  json views = json::array();
  for (const auto& [value, label] : std::vector<std::pair<std::string, std::string>>{
           {"both", "POS + Delivery"}, {"pos", "POS only"}, {"delivery", "Delivery only"}}) {
    catalog::MatrixQuery q = f;
    q.view = value;
    views.push_back({{"label", label}, {"href", href(q)}, {"active", f.view == value}});
  }
  // Clearing keeps the view, because it decides which channels are drawn and not which SKUs match.
  // For the same reason the view does not count towards filtered below.
  catalog::MatrixQuery cleared;
  cleared.view = f.view;
  const bool filtered =
      !f.q.empty() || !f.category.empty() || !f.branchType.empty() || f.highlight != "all";
  const std::string query = queryOf(f);
  // Default view and highlight are sent as empty text, matching how queryOf leaves them out of
  // links. no_branches and no_rows can't both be true, so the template has one reason for an empty
  // table.
  json view = {{"q", f.q},
               {"view", f.view == "both" ? "" : f.view},
               {"highlight", f.highlight == "all" ? "" : f.highlight},
               {"categories", options(m.categories, f.category, "All categories")},
               {"types", options(m.branchTypes, f.branchType, "All branch types")},
               {"chips", std::move(chips)},
               {"chips_label", "Highlight"},
               {"views", std::move(views)},
               {"summary", std::to_string(m.total) + " SKUs · " +
                               std::to_string(m.branches.size()) + " branches"},
               {"filtered", filtered},
               {"clear_href", href(cleared)},
               {"columns", std::move(columns)},
               {"rows", std::move(rows)},
               {"no_branches", m.branches.empty()},
               {"no_rows", !m.branches.empty() && m.rows.empty()}};
  addTo(view, pager(kPath, query, f.page, catalog::kMatrixPageSize, m.total, "#matrix"));
  addTo(view, pageHeader("Cross-Branch Matrix", "Every active SKU against every operating branch",
                         "bi-table"));
  addTo(view, catalogFlowGuide("matrix"));
  return {"Cross-Branch Matrix", "pages/master/cross_branch_matrix", std::move(view)};
}

}  // namespace harvella::web
