#include "services/pricing_page_reads.h"

#include <algorithm>
#include <array>

#include "api/dialect.h"
#include "api/doc_parse.h"
#include "api/filter.h"
#include "api/records.h"
#include "base/text.h"

namespace harvella::catalog {

using nlohmann::json;

namespace {

constexpr std::array<std::string_view, 8> kStatuses = {
    "all",       "none",    "partial", "full", "missing_branch", "missing_delivery",
    "overrides", "inactive"};

// The SQL of the page over the SKUs `s` joined to their coverage `c`.
struct PricingSql {
  api::Engine e;
  std::string text(const char* f) const { return api::dialect::textOrEmpty(e, "s", f); }
  std::string active() const { return api::dialect::boolIsNot(e, "s", "active", false); }
  static std::string n(const char* column) { return "coalesce(c." + std::string(column) + ", 0)"; }
  static std::string coverage() {
    return "(CASE WHEN " + n("branch_defaults") + " > 0 THEN 1 ELSE 0 END + CASE WHEN " +
           n("delivery_defaults") + " > 0 THEN 1 ELSE 0 END)";
  }
  static std::string group() {
    return "(CASE WHEN " + n("price_rows") + " = 0 THEN 0 WHEN " + coverage() +
           " = 1 THEN 1 ELSE 2 END)";
  }
  std::string code() const { return api::dialect::lowerText(e, text("sales_sku_code")); }
  static std::string from() {
    return " FROM sales_sku s LEFT JOIN sku_price_coverage c ON c.sales_sku_id = s.id";
  }
};

std::string statusCondition(const PricingSql& q, const std::string& status) {
  const std::string rows = PricingSql::n("price_rows");
  if (status == "none") return rows + " = 0";
  if (status == "partial") return PricingSql::coverage() + " = 1";
  if (status == "full") return PricingSql::coverage() + " = 2";
  if (status == "missing_branch")
    return PricingSql::n("branch_defaults") + " = 0 AND " + rows + " > 0";
  if (status == "missing_delivery")
    return PricingSql::n("delivery_defaults") + " = 0 AND " + rows + " > 0";
  if (status == "overrides")
    return "(" + PricingSql::n("branch_overrides") + " + " + PricingSql::n("delivery_overrides") +
           ") > 0";
  (void)q;
  return "1=1";
}

// The filters of the page in their order, as one condition with its
// parameters appended to `params`.
std::string filterWhere(const PricingSql& q, const PricingPageQuery& f, json& params) {
  std::vector<std::string> parts;
  const std::string needle = lowerTrimmed(f.q);
  if (!needle.empty()) {
    auto like = [&](const std::string& expr, const std::string& value) {
      params.push_back(api::containsPattern(value));
      return api::dialect::like(q.e, expr, true);
    };
    parts.push_back("(" + like(q.code(), needle) + " OR " +
                    like(api::dialect::lowerText(q.e, q.text("name_en")), needle) + " OR " +
                    like(api::dialect::lowerText(q.e, q.text("category")), needle) + " OR " +
                    like(q.text("name_ar"), f.q) + ")");
  }
  if (!f.category.empty()) {
    parts.push_back(q.text("category") + " = ?");
    params.push_back(f.category);
  }
  if (!f.type.empty()) {
    parts.push_back("coalesce(nullif(" + q.text("sku_type") + ", ''), 'simple_direct') = ?");
    params.push_back(f.type);
  }
  if (f.channel == "Branch" || f.channel == "Delivery") {
    const bool branch = f.channel == "Branch";
    const bool exempt = f.status == "none" || f.status == "partial" ||
                        f.status == (branch ? "missing_branch" : "missing_delivery");
    if (!exempt)
      parts.push_back("(" + PricingSql::n(branch ? "branch_defaults" : "delivery_defaults") +
                      " + " + PricingSql::n(branch ? "branch_overrides" : "delivery_overrides") +
                      ") > 0");
  }
  parts.push_back(statusCondition(q, f.status));
  parts.push_back(f.status == "inactive" ? "NOT (" + q.active() + ")" : q.active());
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : " AND ") + p;
  return out;
}

int64_t number(const api::Row& row, size_t i) { return row.at(i) ? std::stoll(*row[i]) : 0; }

}  // namespace

bool isPricingStatus(const std::string& status) {
  return std::find(kStatuses.begin(), kStatuses.end(), status) != kStatuses.end();
}

PricingPage readPricingPage(api::Records& r, PricingPageQuery f) {
  const PricingSql q{r.tx().engine()};
  api::Tx& tx = r.tx();
  if (!isPricingStatus(f.status)) f.status = "all";
  if (f.channel != "Branch" && f.channel != "Delivery") f.channel.clear();
  f.pageSize = std::max<int64_t>(1, f.pageSize);
  f.page = std::max<int64_t>(1, f.page);
  PricingPage out;

  if (!f.focus.empty()) {  // the page that holds the focused SKU, every filter reset
    const auto at = tx.query("SELECT " + PricingSql::group() + ", " + q.code() + ", s.id, " +
                                 q.active() + PricingSql::from() + " WHERE s.id = ?",
                             {f.focus});
    if (!at.empty() && at[0].at(2)) {
      const bool archived =
          !at[0].at(3) || *at[0][3] == "0" || *at[0][3] == "false" || *at[0][3] == "f";
      f = PricingPageQuery{
          .status = archived ? "inactive" : "all", .pageSize = f.pageSize, .focus = f.focus};
      json params = json::array();
      const std::string where = filterWhere(q, f, params);
      const std::string g = PricingSql::group();
      params.push_back(number(at[0], 0));
      params.push_back(number(at[0], 0));
      params.push_back(at[0][1].value_or(""));
      params.push_back(at[0][1].value_or(""));
      params.push_back(f.focus);
      const auto before = tx.query("SELECT COUNT(*)" + PricingSql::from() + " WHERE " + where +
                                       " AND (" + g + " < ? OR (" + g + " = ? AND (" + q.code() +
                                       " < ? OR (" + q.code() + " = ? AND s.id < ?))))",
                                   params);
      f.page = number(before.at(0), 0) / f.pageSize + 1;
      out.focusId = f.focus;
    }
  }

  {  // the key figures over every SKU, and how many pass the filters
    const std::string a = q.active();
    const std::string rows = PricingSql::n("price_rows");
    const std::string cov = PricingSql::coverage();
    auto sum = [](const std::string& cond) {
      return "SUM(CASE WHEN " + cond + " THEN 1 ELSE 0 END)";
    };
    json params = json::array();
    const std::string where = filterWhere(q, f, params);
    const auto k = tx.query("SELECT COUNT(*), " + sum(a + " AND " + cov + " = 2") + ", " +
                                sum(a + " AND " + rows + " > 0 AND " + cov + " < 2") + ", " +
                                sum(a + " AND " + rows + " = 0") + ", " +
                                sum(a + " AND (" + PricingSql::n("branch_overrides") + " + " +
                                    PricingSql::n("delivery_overrides") + ") > 0") +
                                ", " + sum("NOT (" + a + ")") + ", SUM(" + rows + "), " +
                                sum(where) + PricingSql::from(),
                            params);
    const api::Row& row = k.at(0);
    out.kpis = {number(row, 0), number(row, 1), number(row, 2), number(row, 3),
                number(row, 4), number(row, 5), number(row, 6)};
    out.shown = number(row, 7);
  }
  // A page past the end shows the last one.
  const int64_t pages = std::max<int64_t>(1, (out.shown + f.pageSize - 1) / f.pageSize);
  f.page = std::min(f.page, pages);

  {  // one page of SKUs in the page's order
    json params = json::array();
    const std::string where = filterWhere(q, f, params);
    params.push_back(f.pageSize);
    params.push_back((f.page - 1) * f.pageSize);
    const auto rows = tx.query(
        "SELECT s.id, " + api::dialect::docSelect(q.e) + ", " + PricingSql::n("price_rows") + ", " +
            PricingSql::n("branch_defaults") + ", " + PricingSql::n("delivery_defaults") + ", " +
            PricingSql::n("branch_overrides") + ", " + PricingSql::n("delivery_overrides") +
            PricingSql::from() + " WHERE " + where + " ORDER BY " + PricingSql::group() + ", " +
            q.code() + ", s.id LIMIT ? OFFSET ?",
        params);
    for (const auto& row : rows) {
      if (!row.at(0) || !row.at(1)) continue;
      PricingSkuLine line;
      line.sku = api::parseDocument(*row[1]);
      line.sku["id"] = *row[0];
      line.priceRows = number(row, 2);
      line.branchDefaults = number(row, 3);
      line.deliveryDefaults = number(row, 4);
      line.branchOverrides = number(row, 5);
      line.deliveryOverrides = number(row, 6);
      out.rows.push_back(std::move(line));
    }
  }
  if (!out.rows.empty()) {  // their in-force prices
    json params = json::array();
    std::string in;
    for (const auto& line : out.rows) {
      in += in.empty() ? "?" : ",?";
      params.push_back(line.sku["id"]);
    }
    const std::string sku = api::dialect::fieldTextOf(q.e, "p", "sales_sku_id");
    const auto rows =
        tx.query("SELECT p.id, p.doc FROM channel_prices p WHERE " + sku + " IN (" + in + ") AND " +
                     api::dialect::boolIsNot(q.e, "p", "active", false) + " ORDER BY " +
                     api::dialect::textOrEmpty(q.e, "p", "branch_name") + ", p.id",
                 params);
    std::map<std::string, PricingSkuLine*> byId;
    for (auto& line : out.rows) byId[line.sku["id"].get<std::string>()] = &line;
    for (const auto& row : rows) {
      if (!row.at(0) || !row.at(1)) continue;
      json doc = api::parseDocument(*row[1]);
      doc["id"] = *row[0];
      const auto it = byId.find(doc.value("sales_sku_id", ""));
      if (it != byId.end()) it->second->prices.push_back(std::move(doc));
    }
  }
  for (const auto& row :
       tx.query("SELECT DISTINCT " + q.text("category") + " FROM sales_sku s WHERE " +
                q.text("category") + " <> '' ORDER BY 1"))
    if (row.at(0)) out.categories.push_back(*row[0]);
  out.query = std::move(f);
  return out;
}

}  // namespace harvella::catalog
