#include "services/pricing_health.h"

#include <nlohmann/json.hpp>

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

struct Sql : CatalogSql {
  // A price row the scan counts: `active` exactly true (a row without the
  // flag is not), with a SKU and a channel.
  std::string counted(const std::string& p) const {
    return boolIs(e, p, "active", true) + " AND " + text(p, "sales_sku_id") + " IS NOT NULL";
  }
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
  // The SKU ids of the counted price rows that `where` keeps (over `p`):
  // one uncorrelated set the planner reads once.
  std::string pricedSkus(const std::string& where) const {
    return "(SELECT " + text("p", "sales_sku_id") + " FROM channel_prices p WHERE " + counted("p") +
           " AND " + where + ")";
  }
  std::string skuColumns(const std::string& s) const {
    return s + ".id, " + s + ".created_at, " + orEmpty(s, "sales_sku_code") + ", " +
           orEmpty(s, "name_en") + ", " + orEmpty(s, "category");
  }
};

std::string cell(const api::Row& row, size_t i) { return row.at(i) ? *row[i] : std::string(); }
double numberAt(const api::Row& row, size_t i) { return row.at(i) ? std::stod(*row[i]) : 0; }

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
  const std::string activeSku = boolIsNot(q.e, "s", "active", false) + " AND " + q.scanned("s");

  long long operatingCount = 0;
  for (const auto& row : tx.query("SELECT COUNT(*) FROM branches b WHERE " + operating))
    operatingCount = row.at(0) ? std::stoll(*row[0]) : 0;

  // An archived SKU with any price in force: that issue alone.
  for (const auto& row :
       tx.query("SELECT " + q.skuColumns("s") + " FROM sales_sku s WHERE " +
                boolIs(q.e, "s", "active", false) + " AND " + q.scanned("s") + " AND s.id IN " +
                q.pricedSkus(q.text("p", "channel_type") + " IN ('Branch', 'Delivery')")))
    out.push_back(issueOf(row, "inactive_sku_with_price", inactiveWithPriceMessage()));

  // No POS price anywhere while some branch operates.
  if (operatingCount > 0)
    for (const auto& row :
         tx.query("SELECT " + q.skuColumns("s") + " FROM sales_sku s WHERE " + activeSku +
                  " AND s.id NOT IN " + q.pricedSkus(q.channel("p", "Branch"))))
      out.push_back(issueOf(row, "missing_default", missingDefaultMessage()));

  // Delivery branches where a SKU priced for delivery somewhere has no
  // price, unless it is hidden there.
  {
    // Set-wise: the SKUs priced for delivery with no Delivery default, the
    // delivery branches, and the pairs an override or a hide row covers.
    const std::string m = " AS MATERIALIZED (";
    const std::string sql =
        "WITH ds" + m + "SELECT " + q.skuColumns("s") + " FROM sales_sku s WHERE " + activeSku +
        " AND s.id IN " + q.pricedSkus(q.channel("p", "Delivery")) + " AND s.id NOT IN " +
        q.pricedSkus(q.channel("p", "Delivery") + " AND " + q.isDefault("p")) + "), dbr" + m +
        "SELECT b.id AS id, " + q.orEmpty("b", "name") + " AS name FROM branches b WHERE " +
        candidateBranchWhere(r, "b", "Delivery") + "), ov" + m + "SELECT " +
        q.text("p", "sales_sku_id") + " AS sku, " + q.text("p", "branch_id") +
        " AS branch FROM channel_prices p WHERE " + q.counted("p") + " AND " +
        q.channel("p", "Delivery") + " AND " + q.isOverride("p") + "), hd" + m + "SELECT " +
        q.text("a", "sales_sku_id") + " AS sku, " + q.text("a", "branch_id") +
        " AS branch FROM channel_availability a WHERE " + q.channel("a", "Delivery") + " AND " +
        boolIs(q.e, "a", "is_available", false) +
        ") SELECT ds.*, dbr.id, dbr.name FROM ds JOIN dbr ON 1 = 1 "
        "LEFT JOIN ov ON ov.sku = ds.id AND ov.branch = dbr.id LEFT JOIN hd ON hd.sku = ds.id AND "
        "hd.branch = dbr.id WHERE ov.sku IS NULL AND hd.sku IS NULL";
    for (const auto& row : tx.query(sql)) {
      PricingIssue i =
          issueOf(row, "delivery_active_no_price", deliveryNoPriceMessage(cell(row, 3)));
      i.branch_id = cell(row, 5);
      i.branch_name = cell(row, 6);
      out.push_back(std::move(i));
    }
  }

  // POS overrides per SKU: differing prices, and a default every operating
  // branch overrides.
  {
    const std::string posOverride =
        q.counted("p") + " AND " + q.channel("p", "Branch") + " AND " + q.isOverride("p");
    const std::string sql =
        "SELECT " + q.skuColumns("s") + ", COUNT(*), MIN(" + q.number("p", "price") + "), MAX(" +
        q.number("p", "price") + "), COUNT(DISTINCT b.id), CASE WHEN s.id IN " +
        q.pricedSkus(q.channel("p", "Branch") + " AND " + q.isDefault("p")) +
        " THEN 1 ELSE 0 END FROM sales_sku s JOIN channel_prices p ON " + q.ofSku("p", "s") +
        " AND " + posOverride + " LEFT JOIN branches b ON b.id = " + q.text("p", "branch_id") +
        " AND " + operating + " WHERE " + activeSku + " GROUP BY s.id";
    struct Inconsistent {
      api::Row row;
      size_t overrides;
    };
    std::map<std::string, Inconsistent> inconsistent;
    for (const auto& row : tx.query(sql)) {
      const long long overrides = std::stoll(cell(row, 5));
      const bool differ = row.at(6) && row.at(7) && numberAt(row, 6) != numberAt(row, 7);
      if (overrides >= 2 && differ)
        inconsistent.emplace(cell(row, 0), Inconsistent{row, static_cast<size_t>(overrides)});
      const std::string hasDefault = cell(row, 9);
      if ((hasDefault == "1" || hasDefault == "t" || hasDefault == "true") &&
          overrides == operatingCount && overrides > 0 &&
          std::stoll(cell(row, 8)) == operatingCount)
        out.push_back(issueOf(row, "default_overridden_everywhere", deadDefaultMessage()));
    }
    if (!inconsistent.empty()) {
      std::map<std::string, std::vector<double>> prices;
      for (const auto& row :
           tx.query("SELECT DISTINCT " + q.text("p", "sales_sku_id") + ", " +
                    q.number("p", "price") + " FROM channel_prices p WHERE " + posOverride +
                    " AND " + q.number("p", "price") + " IS NOT NULL"))
        if (inconsistent.count(cell(row, 0))) prices[cell(row, 0)].push_back(numberAt(row, 1));
      for (auto& [id, i] : inconsistent)
        out.push_back(issueOf(i.row, "inconsistent_branch_price",
                              inconsistentPriceMessage(i.overrides, prices[id])));
    }
  }

  // Overrides at operating branches whose channel is off.
  {
    const std::string sql =
        "SELECT " + q.skuColumns("s") + ", b.id, " + q.orEmpty("b", "name") + ", " +
        q.text("p", "channel_type") + ", " + q.number("p", "price") +
        " FROM channel_prices p JOIN sales_sku s ON " + q.ofSku("p", "s") +
        " JOIN branches b ON b.id = " + q.text("p", "branch_id") + " WHERE " + activeSku + " AND " +
        q.counted("p") + " AND " + operating + " AND ((" + q.channel("p", "Branch") + " AND " +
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
  sortIssues(out);
  return out;
}

std::shared_ptr<const PricingHealthResult> PricingHealthCache::get(api::Db& db) {
  std::lock_guard<std::mutex> lock(mutex_);  // one scan at a time; the others wait for it
  return db.readOnly("pricing_health.scan", [&](api::Records& r) {
    const int64_t version = catalogVersion(r);
    if (kept_ && kept_->version == version) return kept_;
    auto fresh = std::make_shared<PricingHealthResult>();
    fresh->version = version;
    fresh->health = summarise(scanPricingHealth(r));
    ++scans_;
    kept_ = fresh;
    return std::shared_ptr<const PricingHealthResult>(fresh);
  });
}

int64_t PricingHealthCache::scans() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return scans_;
}

}  // namespace harvella::catalog
