/*
 * Turns a page query into SQL over sku_price_book and fills the result step by step. filterWhere
 * builds one condition that the focus lookup, the count and the page select share, each with its
 * own fresh parameter array, so the rows counted are the rows listed. readPricingPage first
 * normalizes the query, then settles the page number from the focused SKU and the count, and only
 * then selects rows. Documents and prices are fetched afterwards for those rows alone and attached
 * by SKU id. Parameters are positional, so they must be pushed in the order of their placeholders.
 */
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

// A value missing here is turned into "all" by readPricingPage before statusCondition sees it, so
// a new status needs an entry here as well as a condition there.
constexpr std::array<std::string_view, 8> kStatuses = {
    "all",       "none",    "partial", "full", "missing_branch", "missing_delivery",
    "overrides", "inactive"};

// The SQL of the page over the price book `c` (the SKU's fields and its
// price counts, one row per SKU, kept by the database).
struct PricingSql {
  api::Engine e;
  static std::string text(const char* column) { return "c." + std::string(column); }
  static std::string active() { return "c.active = 1"; }
  static std::string n(const char* column) { return "c." + std::string(column); }
  // Yields 0, 1 or 2, one point for each channel with a default. A SKU with three branch defaults
  // and no delivery default scores 1, not 3.
  static std::string coverage() {
    return "(CASE WHEN c.branch_defaults > 0 THEN 1 ELSE 0 END + CASE WHEN c.delivery_defaults "
           "> 0 THEN 1 ELSE 0 END)";
  }
  // No price row first, then one default, then the rest (a column the book keeps).
  static std::string group() { return "c.price_group"; }
  static std::string code() { return "c.code_sort"; }
  static std::string from() { return " FROM sku_price_book c"; }
  static std::string present() { return "c.sku_present = 1"; }
};

// The condition of a status chip ("all" has none).
std::string_view statusCondition(const std::string& status) {
  if (status == "none") return "c.price_rows = 0";
  // True when exactly one channel has a default; with both or neither, the two comparisons are
  // equal and the SKU drops out.
  if (status == "partial") return "(c.branch_defaults > 0) <> (c.delivery_defaults > 0)";
  if (status == "full") return "c.branch_defaults > 0 AND c.delivery_defaults > 0";
  // The price_rows test keeps SKUs without any price out of this chip; those belong to "none".
  if (status == "missing_branch") return "c.branch_defaults = 0 AND c.price_rows > 0";
  if (status == "missing_delivery") return "c.delivery_defaults = 0 AND c.price_rows > 0";
  if (status == "overrides") return "c.branch_overrides + c.delivery_overrides > 0";
  // Reached for "all" and for "inactive", whose real test is the active flag that filterWhere
  // adds.
  return "1=1";
}

// The filters of the page in their order, as one condition with its
// parameters appended to `params`.
std::string filterWhere(const PricingSql& q, const PricingPageQuery& f, json& params) {
  std::vector<std::string> parts;
  const std::string needle = lowerTrimmed(f.q);
  if (!needle.empty()) {
    // The parameters in the order of their placeholders.
    params.push_back(api::containsPattern(needle));
    params.push_back(api::containsPattern(f.q));
    parts.push_back("(" + api::dialect::like(q.e, q.text("search_text"), true) + " OR " +
                    api::dialect::like(q.e, q.text("name_ar"), true) + ")");
  }
  if (!f.category.empty()) {
    parts.push_back(q.text("category") + " = ?");
    params.push_back(f.category);
  }
  if (!f.type.empty()) {
    parts.push_back(q.text("sku_type") + " = ?");
    params.push_back(f.type);
  }
  // A channel keeps the SKUs with a default or an override on it. The exempt statuses look for
  // absent prices, so this test would work against them: "none" demands zero price rows and could
  // never match a SKU that has a branch price.
  if (f.channel == "Branch" || f.channel == "Delivery") {
    const bool branch = f.channel == "Branch";
    const bool exempt = f.status == "none" || f.status == "partial" ||
                        f.status == (branch ? "missing_branch" : "missing_delivery");
    if (!exempt)
      parts.push_back("(" + PricingSql::n(branch ? "branch_defaults" : "delivery_defaults") +
                      " + " + PricingSql::n(branch ? "branch_overrides" : "delivery_overrides") +
                      ") > 0");
  }
  parts.emplace_back(statusCondition(f.status));
  // Every status but "inactive" is limited to active SKUs, "all" included, so archived SKUs appear
  // under their own chip only.
  parts.push_back(f.status == "inactive" ? "NOT (" + q.active() + ")" : q.active());
  std::string out = PricingSql::present();
  for (const auto& p : parts) out += " AND " + p;
  return out;
}

// A SQL NULL reads as 0, which matters because SUM over no rows returns NULL; text that is not a
// number makes stoll throw.
int64_t number(const api::Row& row, size_t i) { return row.at(i) ? std::stoll(*row[i]) : 0; }

}  // namespace

bool isPricingStatus(const std::string& status) {
  return std::find(kStatuses.begin(), kStatuses.end(), status) != kStatuses.end();
}

// The query is taken by value because it is corrected along the way and handed back in the result
// as it was finally applied.
PricingPage readPricingPage(api::Records& r, PricingPageQuery f) {
  const PricingSql q{r.tx().engine()};
  api::Tx& tx = r.tx();
  if (!isPricingStatus(f.status)) f.status = "all";
  if (f.channel != "Branch" && f.channel != "Delivery") f.channel.clear();
  // A floor of 1 also protects the divisions by pageSize below.
  f.pageSize = std::max<int64_t>(1, f.pageSize);
  f.page = std::max<int64_t>(1, f.page);
  PricingPage out;

  if (!f.focus.empty()) {  // the page that holds the focused SKU, every filter reset
    const auto at =
        tx.query("SELECT " + PricingSql::group() + ", " + q.code() + ", c.sales_sku_id, c.active" +
                     PricingSql::from() + " WHERE c.sales_sku_id = ? AND " + PricingSql::present(),
                 {f.focus});
    if (!at.empty() && at[0].at(2)) {
      // The flag arrives as text, and the spellings of false accepted here are "0", "false" and
      // "f"; a NULL counts as archived too.
      const bool archived =
          !at[0].at(3) || *at[0][3] == "0" || *at[0][3] == "false" || *at[0][3] == "f";
      // Search, channel, category and type return to their defaults. An archived SKU needs the
      // "inactive" status, since "all" would filter it out and no page would hold it.
      f = PricingPageQuery{
          .status = archived ? "inactive" : "all", .pageSize = f.pageSize, .focus = f.focus};
      json params = json::array();
      const std::string where = filterWhere(q, f, params);
      const std::string g = PricingSql::group();
      // The group and the code are each bound twice, once for "less than" and once for "equal",
      // followed by the id as the tie-breaker. They come after the filter's parameters, as their
      // placeholders do.
      params.push_back(number(at[0], 0));
      params.push_back(number(at[0], 0));
      params.push_back(at[0][1].value_or(""));
      params.push_back(at[0][1].value_or(""));
      params.push_back(f.focus);
      // Counts the SKUs sorted before the focused one by group, code, then id. This comparison
      // must mirror the ORDER BY of the page select, or the focused SKU lands on another page.
      const auto before = tx.query("SELECT COUNT(*)" + PricingSql::from() + " WHERE " + where +
                                       " AND (" + g + " < ? OR (" + g + " = ? AND (" + q.code() +
                                       " < ? OR (" + q.code() + " = ? AND c.sales_sku_id < ?))))",
                                   params);
      // Integer division finds the page: with 120 SKUs before it and 50 a page, 120 / 50 + 1 gives
      // page 3.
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
    // The filter is a summed case rather than a WHERE, so one query yields both the unfiltered
    // figures and the filtered count. It is the only part with placeholders, so its parameters can
    // be passed as they are.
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
  // The page count is rounded up and at least 1: 101 SKUs at 50 a page make 3 pages, and none
  // still make 1, which keeps the offset from going negative.
  f.page = std::min(f.page, pages);

  {  // one page of SKUs in the page's order
    json params = json::array();
    const std::string where = filterWhere(q, f, params);
    params.push_back(f.pageSize);
    params.push_back((f.page - 1) * f.pageSize);
    const auto rows = tx.query(
        "SELECT c.sales_sku_id, c.price_rows, c.branch_defaults, c.delivery_defaults, "
        "c.branch_overrides, c.delivery_overrides" +
            PricingSql::from() + " WHERE " + where + " ORDER BY " + PricingSql::group() + ", " +
            q.code() + ", c.sales_sku_id LIMIT ? OFFSET ?",
        params);
    for (const auto& row : rows) {
      if (!row.at(0)) continue;
      PricingSkuLine line;
      // A stand-by document holding just the id, which the next two steps use as their key; it
      // remains if no sales_sku row is found.
      line.sku = json{{"id", *row[0]}};
      line.priceRows = number(row, 1);
      line.branchDefaults = number(row, 2);
      line.deliveryDefaults = number(row, 3);
      line.branchOverrides = number(row, 4);
      line.deliveryOverrides = number(row, 5);
      out.rows.push_back(std::move(line));
    }
  }
  // An empty page skips this step, as an empty IN list is not valid SQL in every engine.
  if (!out.rows.empty()) {  // the page's SKUs, in the page's order
    json params = json::array();
    std::string in;
    // The pointers lead into out.rows, so no line may be added to or removed from it while this
    // map is in use.
    std::map<std::string, PricingSkuLine*> byId;
    for (auto& line : out.rows) {
      in += in.empty() ? "?" : ",?";
      params.push_back(line.sku["id"]);
      byId[line.sku["id"].get<std::string>()] = &line;
    }
    for (const auto& row : tx.query("SELECT id, " + api::dialect::docSelect(q.e) +
                                        " FROM sales_sku WHERE id IN (" + in + ")",
                                    params)) {
      if (!row.at(0) || !row.at(1)) continue;
      const auto it = byId.find(*row[0]);
      if (it == byId.end()) continue;
      it->second->sku = api::parseDocument(*row[1]);
      // The parsed document has replaced the whole object, so the id is put back; the price step
      // below reads it from here.
      it->second->sku["id"] = *row[0];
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
    // The order is by branch name, then id, so rows with an empty branch name come first and ties
    // stay stable. Each SKU's prices keep this order as they are appended.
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
  // The filters are left out on purpose of the result: choosing one category must not empty the
  // list of the others.
  for (const auto& row : tx.query("SELECT DISTINCT c.category" + PricingSql::from() + " WHERE " +
                                  PricingSql::present() + " AND c.category <> '' ORDER BY 1"))
    if (row.at(0)) out.categories.push_back(*row[0]);
  out.query = std::move(f);
  return out;
}

}  // namespace harvella::catalog
