/*
 * Scans the catalog for pricing problems and keeps the sorted result until the catalog version
 * changes. One grouped query counts each SKU's active prices, and a pass over the SKUs settles the
 * simple issues from those counts while setting aside candidates for the kinds that need further
 * reads. skuRows carries the SKU columns to those later steps, and a last join finds overrides on
 * channels that are switched off. PricingHealthCache runs the scan under its mutex, so callers
 * share one result.
 */
#include "services/pricing_health.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <set>

#include "api/db.h"
#include "api/dialect.h"
#include "api/records.h"
#include "services/catalog_sql.h"
#include "services/catalog_version.h"
#include "services/pricing_reads.h"

namespace harvella::catalog {

namespace {

using api::dialect::boolIs;
using api::dialect::boolIsNot;

// SQL fragments over a table alias, so that the queries below agree on what counts as a price, a
// default and an override. Arguments are pasted into the text, so pass only fixed aliases and
// literals.
struct Sql : CatalogSql {
  // A price row the scan counts: `active` exactly true (a row without the
  // flag is not), with a SKU and a channel.
  std::string counted(const std::string& p) const {
    return boolIs(e, p, "active", true) + " AND " + text(p, "sales_sku_id") + " IS NOT NULL";
  }
  // A missing branch_id and a blank one both make a channel default.
  std::string isDefault(const std::string& p) const { return orEmpty(p, "branch_id") + " = ''"; }
  std::string isOverride(const std::string& p) const { return orEmpty(p, "branch_id") + " <> ''"; }
  std::string ofSku(const std::string& p, const std::string& s) const {
    return text(p, "sales_sku_id") + " = " + s + ".id";
  }
  std::string channel(const std::string& p, const char* c) const {
    return text(p, "channel_type") + " = '" + c + "'";
  }
  // A SKU the scan looks at: free modifiers and variant parents never.
  std::string scanned(const std::string& s) const {
    return orEmpty(s, "sku_type") +
           " IN ('', 'simple_direct', 'recipe_based', 'combo_bundle', 'modifier_paid', "
           "'equipment_retail', 'offer_item')";
  }
  // issueOf reads these five columns by position, so a query adds its own columns after them, from
  // index 5 on.
  std::string skuColumns(const std::string& s) const {
    return s + ".id, " + s + ".created_at, " + orEmpty(s, "sales_sku_code") + ", " +
           orEmpty(s, "name_en") + ", " + orEmpty(s, "category");
  }
};

std::string cell(const api::Row& row, size_t i) { return row.at(i) ? *row[i] : std::string(); }
// NULL reads as 0, so callers that must tell the two apart test the cell first. std::stod throws
// on text that is not a number.
double numberAt(const api::Row& row, size_t i) { return row.at(i) ? std::stod(*row[i]) : 0; }

// The row must begin with skuColumns, in that order. The branch fields are left for the caller to
// fill.
PricingIssue issueOf(const api::Row& row, std::string_view type, std::string message) {
  PricingIssue i = makeIssue(type, std::move(message));
  i.sku_id = cell(row, 0);
  i.sku_created_at = cell(row, 1);
  i.sku_code = cell(row, 2);
  i.sku_name = cell(row, 3);
  i.sku_category = cell(row, 4);
  return i;
}

}  // namespace

std::vector<PricingIssue> scanPricingHealth(api::Records& r) {
  const Sql q{{r.tx().engine()}};
  api::Tx& tx = r.tx();
  std::vector<PricingIssue> out;
  const std::string operating = candidateBranchWhere(r, "b", "");

  long long operatingCount = 0;
  for (const auto& row : tx.query("SELECT COUNT(*) FROM branches b WHERE " + operating))
    operatingCount = row.at(0) ? std::stoll(*row[0]) : 0;

  // Per SKU, from one pass over the counted prices.
  struct Counts {
    // The braces further down fill these by position, so their order must match the columns of the
    // query.
    long long posAny = 0, posDefault = 0, deliveryAny = 0, deliveryDefault = 0, posOverrides = 0;
    std::optional<double> posMin, posMax;
  };
  std::map<std::string, Counts> counts;
  {
    // ELSE 0 keeps the sum from being NULL for any group, so std::stoll finds digits in each
    // count.
    auto sum = [](const std::string& cond) {
      return "SUM(CASE WHEN " + cond + " THEN 1 ELSE 0 END)";
    };
    const std::string pos = q.channel("p", "Branch"), del = q.channel("p", "Delivery");
    const std::string posOverride = "(" + pos + " AND " + q.isOverride("p") + ")";
    for (const auto& row :
         tx.query("SELECT " + q.text("p", "sales_sku_id") + ", " + sum(pos) + ", " +
                  sum(pos + " AND " + q.isDefault("p")) + ", " + sum(del) + ", " +
                  sum(del + " AND " + q.isDefault("p")) + ", " + sum(posOverride) +
                  ", MIN(CASE WHEN " + posOverride + " THEN " + q.number("p", "price") +
                  " END), MAX(CASE WHEN " + posOverride + " THEN " + q.number("p", "price") +
                  " END) FROM channel_prices p WHERE " + q.counted("p") + " GROUP BY " +
                  q.text("p", "sales_sku_id"))) {
      Counts c{std::stoll(cell(row, 1)),
               std::stoll(cell(row, 2)),
               std::stoll(cell(row, 3)),
               std::stoll(cell(row, 4)),
               std::stoll(cell(row, 5)),
               std::nullopt,
               std::nullopt};
      // The MIN and MAX cases have no ELSE, so a SKU without priced POS overrides yields NULL and
      // leaves both ends empty.
      if (row.at(6)) c.posMin = numberAt(row, 6);
      if (row.at(7)) c.posMax = numberAt(row, 7);
      counts[cell(row, 0)] = c;
    }
  }

  // The scanned SKUs, each decided on its counts.
  std::vector<std::string> deliveryCandidates, deadCandidates;
  std::map<std::string, api::Row> skuRows;
  std::map<std::string, size_t> inconsistent;  // SKU → its POS overrides
  for (const auto& row :
       tx.query("SELECT " + q.skuColumns("s") + ", CASE WHEN " + boolIs(q.e, "s", "active", false) +
                " THEN 1 ELSE 0 END FROM sales_sku s WHERE " + q.scanned("s"))) {
    const std::string id = cell(row, 0);
    const auto it = counts.find(id);
    // A SKU without counted prices has no group in the query and is judged on zeros.
    const Counts c = it == counts.end() ? Counts{} : it->second;
    if (cell(row, 5) == "1") {  // archived: that issue alone
      if (c.posAny + c.deliveryAny > 0)
        out.push_back(issueOf(row, "inactive_sku_with_price", inactiveWithPriceMessage()));
      continue;
    }
    // Either sort of POS price prevents this issue, a single branch override included. Without an
    // operating branch nothing is reported.
    if (operatingCount > 0 && c.posAny == 0)
      out.push_back(issueOf(row, "missing_default", missingDefaultMessage()));
    if (c.deliveryAny > 0 && c.deliveryDefault == 0) deliveryCandidates.push_back(id);
    // Differing ends prove that the prices differ: overrides of 20, 20 and 25 qualify, 20 and 20
    // do not.
    if (c.posOverrides >= 2 && c.posMin && c.posMax && *c.posMin != *c.posMax)
      inconsistent[id] = static_cast<size_t>(c.posOverrides);
    // The last test is for the case of no operating branches, where 0 overrides would equal 0
    // branches.
    if (c.posDefault > 0 && c.posOverrides == operatingCount && c.posOverrides > 0)
      deadCandidates.push_back(id);
    // Archived SKUs never get here, and each candidate pushed above does, so the skuRows.at calls
    // below find their row.
    skuRows.emplace(id, row);
  }

  // Delivery branches where a SKU priced for delivery somewhere (without a
  // Delivery default) has no price, unless it is hidden there.
  if (!deliveryCandidates.empty()) {
    std::vector<std::pair<std::string, std::string>> branches;
    for (const auto& row :
         tx.query("SELECT b.id, " + q.orEmpty("b", "name") + " FROM branches b WHERE " +
                  candidateBranchWhere(r, "b", "Delivery")))
      branches.emplace_back(cell(row, 0), cell(row, 1));
    // Holds a pair for either of two reasons, a delivery price at the branch or availability
    // switched off there, since both settle the question.
    std::set<std::pair<std::string, std::string>> covered;  // (SKU, branch)
    if (!branches.empty()) {
      for (const auto& row :
           tx.query("SELECT " + q.text("p", "sales_sku_id") + ", " + q.text("p", "branch_id") +
                    " FROM channel_prices p WHERE " + q.counted("p") + " AND " +
                    q.channel("p", "Delivery") + " AND " + q.isOverride("p")))
        covered.emplace(cell(row, 0), cell(row, 1));
      for (const auto& row :
           tx.query("SELECT " + q.text("a", "sales_sku_id") + ", " + q.text("a", "branch_id") +
                    " FROM channel_availability a WHERE " + q.channel("a", "Delivery") + " AND " +
                    boolIs(q.e, "a", "is_available", false) + " AND " + q.isOverride("a")))
        covered.emplace(cell(row, 0), cell(row, 1));
    }
    // Each candidate is checked against each branch: 2 SKUs and 3 branches make 6 pairs, and with
    // 1 covered 5 issues follow.
    for (const auto& id : deliveryCandidates)
      for (const auto& [branchId, branchName] : branches) {
        if (covered.count({id, branchId})) continue;
        const api::Row& row = skuRows.at(id);
        PricingIssue i =
            issueOf(row, "delivery_active_no_price", deliveryNoPriceMessage(cell(row, 3)));
        i.branch_id = branchId;
        i.branch_name = branchName;
        out.push_back(std::move(i));
      }
  }

  // A default every operating branch overrides: its overrides must be at
  // every operating branch, not only as many.
  if (!deadCandidates.empty()) {
    // A set counts a branch once however many rows it has. With 3 operating branches, overrides at
    // A, A and B pass the count test above but give a size of 2 here, so no issue is raised.
    std::map<std::string, std::set<std::string>> at;
    for (const auto& row :
         tx.query("SELECT " + q.text("p", "sales_sku_id") +
                  ", b.id FROM channel_prices p JOIN branches "
                  "b ON b.id = " +
                  q.text("p", "branch_id") + " AND " + operating + " WHERE " + q.counted("p") +
                  " AND " + q.channel("p", "Branch") + " AND " + q.isOverride("p")))
      at[cell(row, 0)].insert(cell(row, 1));
    for (const auto& id : deadCandidates)
      if (static_cast<long long>(at[id].size()) == operatingCount)
        out.push_back(
            issueOf(skuRows.at(id), "default_overridden_everywhere", deadDefaultMessage()));
  }

  if (!inconsistent.empty()) {
    // Collects each distinct price once, while n counts the overrides: 20, 20 and 25 give n = 3
    // and two prices.
    std::map<std::string, std::vector<double>> prices;
    for (const auto& row : tx.query(
             "SELECT DISTINCT " + q.text("p", "sales_sku_id") + ", " + q.number("p", "price") +
             " FROM channel_prices p WHERE " + q.counted("p") + " AND " + q.channel("p", "Branch") +
             " AND " + q.isOverride("p") + " AND " + q.number("p", "price") + " IS NOT NULL"))
      if (inconsistent.count(cell(row, 0))) prices[cell(row, 0)].push_back(numberAt(row, 1));
    for (auto& [id, n] : inconsistent)
      out.push_back(issueOf(skuRows.at(id), "inconsistent_branch_price",
                            inconsistentPriceMessage(n, prices[id])));
  }

  // Overrides at operating branches whose channel is off.
  {
    // After the five SKU columns come branch id (5), branch name (6), channel (7) and price (8).
    // The two flags are tested differently: POS is off when pos_enabled is false, delivery when
    // supports_delivery is not true.
    const std::string sql =
        "SELECT " + q.skuColumns("s") + ", b.id, " + q.orEmpty("b", "name") + ", " +
        q.text("p", "channel_type") + ", " + q.number("p", "price") +
        " FROM channel_prices p JOIN sales_sku s ON " + q.ofSku("p", "s") +
        " JOIN branches b ON b.id = " + q.text("p", "branch_id") + " WHERE " +
        boolIsNot(q.e, "s", "active", false) + " AND " + q.scanned("s") + " AND " + q.counted("p") +
        " AND " + operating + " AND ((" + q.channel("p", "Branch") + " AND " +
        boolIs(q.e, "b", "pos_enabled", false) + ") OR (" + q.channel("p", "Delivery") + " AND " +
        boolIsNot(q.e, "b", "supports_delivery", true) + "))";
    for (const auto& row : tx.query(sql)) {
      PricingIssue i = issueOf(row, "price_set_but_channel_off",
                               channelOffMessage(cell(row, 7), numberAt(row, 8), cell(row, 6)));
      i.branch_id = cell(row, 5);
      i.branch_name = cell(row, 6);
      out.push_back(std::move(i));
    }
  }
  // Issues were added kind by kind, so they are put in order once all are in.
  sortIssues(out);
  return out;
}

std::shared_ptr<const PricingHealthResult> PricingHealthCache::get(api::Db& db) {
  std::lock_guard<std::mutex> lock(mutex_);  // one scan at a time; the others wait for it
  return db.readOnly("pricing_health.scan", [&](api::Records& r) {
    // Read before the scan, so a change landing in between could only leave the result with an
    // older version and cause another scan, never pass old findings off as current.
    const int64_t version = catalogVersion(r);
    if (kept_ && kept_->version == version) return kept_;
    auto fresh = std::make_shared<PricingHealthResult>();
    fresh->version = version;
    fresh->health = summarise(scanPricingHealth(r));
    // Reached only when the scan succeeded: if it throws, the earlier result and the count stay as
    // they were.
    ++scans_;
    kept_ = fresh;
    // Converted by name because the returns of a lambda must agree on one type, and fresh points
    // to a non-const result.
    return std::shared_ptr<const PricingHealthResult>(fresh);
  });
}

// Takes the same mutex as get, so it waits while a scan is running.
int64_t PricingHealthCache::scans() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return scans_;
}

}  // namespace harvella::catalog
