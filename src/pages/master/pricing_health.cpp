/*
 * Shows the issues found by the catalog scan, filtered by type and severity and cut into pages of
 * fifty. The scan result is fetched first and only read here. Cards count the whole scan, the rows
 * show what the two filters leave, and each card or chip link changes one filter while keeping the
 * other. When the scan found nothing, only the all-clear flag, the header and the guide are set.
 */
#include "pages/master/pricing_health.h"

#include "components/catalog/view_text.h"
#include "components/common/components.h"
#include "lib/catalog/pricing_health.h"
#include "pages/master/catalog_flow.h"
#include "server/app.h"
#include "server/web_session.h"
#include "services/pricing_health.h"

namespace harvella::web {

using nlohmann::json;

namespace {
constexpr const char* kPath = "/master/pricing-health";
constexpr int64_t kPageSize = 50;

// "all" is the default and is left out, so two defaults give an empty query. The severity "danger"
// alone gives "severity=danger". There is no leading question mark, because the pager takes the
// bare query too.
std::string queryOf(const std::string& type, const std::string& severity) {
  std::string out;
  if (type != "all") out += "type=" + urlEncode(type);
  if (severity != "all")
    out += std::string(out.empty() ? "" : "&") + "severity=" + urlEncode(severity);
  return out;
}
std::string hrefOf(const std::string& type, const std::string& severity) {
  const std::string q = queryOf(type, severity);
  return std::string(kPath) + (q.empty() ? "" : "?" + q);
}
}  // namespace

PageView pricingHealthPage(PageContext& ctx) {
  std::string type = ctx.req.param("type");
  // A type or severity that is not known becomes "all", so a mistyped link shows the full list
  // instead of an empty one.
  if (!catalog::issueType(type)) type = "all";
  std::string severity = ctx.req.param("severity");
  if (severity != "danger" && severity != "warning" && severity != "info") severity = "all";
  const int64_t page = pageNumber(ctx.req.param("page"));

  const auto result = ctx.app.pricingHealth().get(ctx.app.db());
  // `h` refers into what `result` points to, so `result` has to stay in scope until the view is
  // built.
  const catalog::PricingHealth& h = result->health;
  json view = json::object();
  view["all_clear"] = h.total == 0;
  if (h.total > 0) {
    json cards = json::array({{{"label", "Total issues"},
                               {"value", std::to_string(h.total)},
                               {"tone", "slate"},
                               {"href", hrefOf("all", severity)},
                               {"active", type == "all"}}});
    // The card that is already active links back to "all", so a second click removes the filter.
    for (const auto& t : catalog::ISSUE_TYPES) {
      const std::string key(t.type);
      const bool active = type == key;
      cards.push_back({{"label", std::string(t.card)},
                       {"value", std::to_string(h.summary.at(key))},
                       {"tone", t.severity == "danger"    ? "red"
                                : t.severity == "warning" ? "amber"
                                                          : "sky"},
                       {"href", hrefOf(active ? "all" : key, severity)},
                       {"active", active}});
    }
    json chips = json::array();
    for (const auto& [value, label] : std::vector<std::pair<std::string, std::string>>{
             {"all", "All"}, {"danger", "Critical"}, {"warning", "Warning"}, {"info", "Info"}})
      chips.push_back(
          {{"label", label}, {"href", hrefOf(type, value)}, {"active", severity == value}});
    // The filter returns positions in `h.issues`, not copies, so each one is looked up again
    // below.
    const auto shown = catalog::filterIssues(h.issues, type, severity);
    json rows = json::array();
    // Page 3 starts at index 100, and with 120 matches it shows the last 20. `page` has to be at
    // least 1, since a negative start would wrap to a huge unsigned number. A page past the end
    // simply gives no rows.
    const size_t from = static_cast<size_t>((page - 1) * kPageSize);
    for (size_t i = from; i < shown.size() && i < from + kPageSize; ++i) {
      const auto& issue = h.issues[shown[i]];
      // A type without a definition is shown by its raw name.
      const catalog::IssueType* t = catalog::issueType(issue.type);
      rows.push_back({{"label", t ? std::string(t->label) : issue.type},
                      {"severity", issue.severity},
                      {"tone", issue.severity == "danger"    ? "red"
                               : issue.severity == "warning" ? "amber"
                                                             : "sky"},
                      {"sku_code", issue.sku_code},
                      {"sku_category", optionalText(issue.sku_category)},
                      {"sku_name", issue.sku_name},
                      {"branch_name", optionalText(issue.branch_name)},
                      {"message", issue.message},
                      {"fix", issue.branch_id.empty()
                                  ? "/master/pricing"
                                  : "/master/branch-menu?branch=" + urlEncode(issue.branch_id)}});
    }
    view["cards"] = std::move(cards);
    view["chips"] = std::move(chips);
    view["chips_label"] = "Severity";
    view["count_text"] = std::to_string(shown.size()) + " issue" + (shown.size() == 1 ? "" : "s");
    view["rows"] = std::move(rows);
    // Tests all the matches, not this page's rows, so a page past the end is not reported as "none
    // match".
    view["none_match"] = shown.empty();
    addTo(view, pager(kPath, queryOf(type, severity), page, kPageSize,
                      static_cast<int64_t>(shown.size()), "#health-list"));
  }
  addTo(view,
        pageHeader("Pricing Health",
                   "Automated inconsistency detector — scans the catalog for misconfigurations",
                   "bi-heart-pulse"));
  addTo(view, catalogFlowGuide("health"));
  return {"Pricing Health", "pages/master/pricing_health", std::move(view)};
}

}  // namespace harvella::web
