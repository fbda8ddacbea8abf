/*
 * Reads price and availability rows in grouped queries and merges the results into one map by SKU
 * id. readPricingCounts runs three queries, and whichever meets a SKU first creates its entry from
 * the counts of emptyPricingCounts, so the branch totals are filled in however the SKU is found.
 * readPricingSummaries turns those counts into summaries, while readResolvedPrices collects an
 * override and a default per SKU and lets resolvePrice choose. All of them share the small SQL
 * builders at the top, whose parameters must be appended in placeholder order.
 */
#include "services/pricing_reads.h"

#include <nlohmann/json.hpp>

#include "api/dialect.h"
#include "api/records.h"

namespace harvella::catalog {

using nlohmann::json;

namespace {

// Holds the engine so that each field expression is written in its dialect; the alias names the
// table the field is read from.
struct Sql {
  api::Engine e;
  std::string text(const std::string& alias, const char* f) const {
    return api::dialect::fieldTextOf(e, alias, f);
  }
  std::string orEmpty(const std::string& alias, const char* f) const {
    return api::dialect::textOrEmpty(e, alias, f);
  }
  std::string inForce(const std::string& alias) const {
    return api::dialect::boolIsNot(e, alias, "active", false);
  }
};

// "<sku field> IN (?, …)" with its parameters, or a condition that always
// holds when every SKU is wanted.
std::string skuFilter(const Sql& q, const std::string& alias,
                      const std::vector<std::string>* skuIds, json& params) {
  // Null and empty mean opposite things: null asks for every SKU, an empty list for none. The
  // empty case also avoids writing "IN ()".
  if (!skuIds) return "1=1";
  if (skuIds->empty()) return "1=0";
  std::string sql = q.text(alias, "sales_sku_id") + " IN (";
  for (size_t i = 0; i < skuIds->size(); ++i) {
    sql += i ? ",?" : "?";
    params.push_back((*skuIds)[i]);
  }
  return sql + ")";
}

// Everything but "Delivery" lands in the branch counts, so callers must rule out other channel
// values first, in SQL or by a check.
ChannelCounts& countsOf(SkuPricingCounts& c, const std::string& channel) {
  return channel == "Delivery" ? c.delivery : c.branch;
}

long long number(const api::Row& row, size_t i) { return row.at(i) ? std::stoll(*row[i]) : 0; }

// The candidate condition of the row's own channel, over branches `b`.
std::string candidateOfRowChannel(api::Records& r, const Sql& q, const std::string& rowAlias) {
  // Each row is tested against the rule of its own channel, so a row with some other channel
  // matches neither side and is dropped. The outer parentheses let the text be joined with AND.
  const std::string channel = q.text(rowAlias, "channel_type");
  return "((" + channel + " = 'Branch' AND " + candidateBranchWhere(r, "b", "Branch") + ") OR (" +
         channel + " = 'Delivery' AND " + candidateBranchWhere(r, "b", "Delivery") + "))";
}

}  // namespace

// The condition is plain text without placeholders, so it can be placed anywhere in a query
// without shifting the parameters.
std::string candidateBranchWhere(api::Records& r, const std::string& alias,
                                 const std::string& channel) {
  const Sql q{r.tx().engine()};
  std::string sql = api::dialect::boolIsNot(q.e, alias, "active", false) + " AND " +
                    q.orEmpty(alias, "branch_type") +
                    " NOT IN ('Central Kitchen', 'Store Warehouse')";
  // The two channels are tested differently: Branch rejects a pos_enabled of false, while Delivery
  // requires a supports_delivery of true.
  if (channel == "Branch")
    return sql + " AND " + api::dialect::boolIsNot(q.e, alias, "pos_enabled", false);
  if (channel == "Delivery")
    return sql + " AND " + api::dialect::boolIs(q.e, alias, "supports_delivery", true);
  return sql;  // operating, whatever the channels
}

SkuPricingCounts emptyPricingCounts(api::Records& r) {
  // One pass over the branches gives all three totals. Without any branch the sums are NULL, and
  // number turns them into 0.
  const std::string sql =
      "SELECT SUM(CASE WHEN " + candidateBranchWhere(r, "b", "") +
      " THEN 1 ELSE 0 END), SUM(CASE WHEN " + candidateBranchWhere(r, "b", "Branch") +
      " THEN 1 ELSE 0 END), SUM(CASE WHEN " + candidateBranchWhere(r, "b", "Delivery") +
      " THEN 1 ELSE 0 END) FROM branches b";
  const auto rows = r.tx().query(sql);
  SkuPricingCounts c;
  if (!rows.empty()) {
    c.operatingBranches = number(rows[0], 0);
    c.branch.candidates = number(rows[0], 1);
    c.delivery.candidates = number(rows[0], 2);
  }
  return c;
}

std::map<std::string, SkuPricingCounts> readPricingCounts(api::Records& r,
                                                          const std::vector<std::string>* skuIds) {
  const Sql q{r.tx().engine()};
  api::Tx& tx = r.tx();
  const SkuPricingCounts empty = emptyPricingCounts(r);
  std::map<std::string, SkuPricingCounts> out;
  // try_emplace copies the empty counts only on the first sight of an id; later calls return the
  // same entry, so the three queries add to one another.
  auto entry = [&](const std::string& id) -> SkuPricingCounts& {
    return out.try_emplace(id, empty).first->second;
  };

  {  // every in-force row, and the defaults' prices
    json params = json::array();
    const std::string sql = "SELECT " + q.text("p", "sales_sku_id") + ", " +
                            q.text("p", "channel_type") + ", " + q.orEmpty("p", "branch_id") +
                            ", " + q.text("p", "price") + ", " + q.orEmpty("p", "currency") +
                            " FROM channel_prices p WHERE " + q.inForce("p") + " AND " +
                            skuFilter(q, "p", skuIds, params);
    for (const auto& row : tx.query(sql, params)) {
      if (!row.at(0) || !row.at(1)) continue;
      SkuPricingCounts& c = entry(*row[0]);
      ++c.activePrices;
      // A branch id marks an override. It is counted here whatever the state of its branch, and it
      // must not reach the default's fields below.
      if (row.at(2) && !row[2]->empty()) {
        ++c.activeOverrides;
        continue;
      }
      // A default on an unknown channel stays in activePrices but goes no further, because
      // countsOf would file it under Branch.
      if (*row[1] != "Branch" && *row[1] != "Delivery") continue;
      ChannelCounts& ch = countsOf(c, *row[1]);
      ch.hasDefault = true;
      // A default row without a price still sets hasDefault, with the price itself left unset.
      ch.defaultPrice = row.at(3) ? std::optional<double>(std::stod(*row[3])) : std::nullopt;
      ch.currency = row.at(4) ? *row[4] : "";
    }
  }
  {  // overrides at candidate branches
    // The join drops defaults, which name no branch, and overrides at branches that are not
    // candidates. With three branch overrides, one of them at a Central Kitchen, activeOverrides
    // is 3 but overrides is 2.
    json params = json::array();
    const std::string sql =
        "SELECT " + q.text("p", "sales_sku_id") + ", " + q.text("p", "channel_type") +
        ", COUNT(*) FROM channel_prices p JOIN branches b ON b.id = " + q.text("p", "branch_id") +
        " WHERE " + q.inForce("p") + " AND " + skuFilter(q, "p", skuIds, params) + " AND " +
        candidateOfRowChannel(r, q, "p") + " GROUP BY 1, 2";
    for (const auto& row : tx.query(sql, params))
      if (row.at(0) && row.at(1)) countsOf(entry(*row[0]), *row[1]).overrides = number(row, 2);
  }
  {  // candidate branches hiding the SKU, and of those the ones with an override
    // The EXISTS matches a price on the same SKU, channel and branch as the hidden row. If four
    // candidate branches hide a SKU and one of them has its own in-force price, hidden is 4 and
    // hiddenWithOverride is 1.
    json params = json::array();
    const std::string sql =
        "SELECT " + q.text("a", "sales_sku_id") + ", " + q.text("a", "channel_type") +
        ", COUNT(*), SUM(CASE WHEN EXISTS (SELECT 1 FROM channel_prices p WHERE " +
        q.text("p", "sales_sku_id") + " = " + q.text("a", "sales_sku_id") + " AND " +
        q.text("p", "channel_type") + " = " + q.text("a", "channel_type") + " AND " +
        q.orEmpty("p", "branch_id") + " = " + q.orEmpty("a", "branch_id") + " AND " +
        q.inForce("p") +
        ") THEN 1 ELSE 0 END) FROM channel_availability a JOIN branches b ON b.id = " +
        q.text("a", "branch_id") + " WHERE " +
        api::dialect::boolIs(q.e, "a", "is_available", false) + " AND " +
        skuFilter(q, "a", skuIds, params) + " AND " + candidateOfRowChannel(r, q, "a") +
        " GROUP BY 1, 2";
    for (const auto& row : tx.query(sql, params)) {
      if (!row.at(0) || !row.at(1)) continue;
      ChannelCounts& ch = countsOf(entry(*row[0]), *row[1]);
      ch.hidden = number(row, 2);
      ch.hiddenWithOverride = number(row, 3);
    }
  }
  return out;
}

std::map<std::string, SkuPricingSummary> readPricingSummaries(
    api::Records& r, const std::vector<std::string>& skuIds) {
  const auto counts = readPricingCounts(r, &skuIds);
  // Equal sizes mean every id has its entry, so the branch query can be skipped and the blank
  // value is never used. A repeated id makes the sizes differ, which costs one extra query and
  // nothing else.
  const SkuPricingCounts empty =
      counts.size() == skuIds.size() ? SkuPricingCounts{} : emptyPricingCounts(r);
  std::map<std::string, SkuPricingSummary> out;
  for (const auto& id : skuIds) {
    const auto it = counts.find(id);
    out[id] = buildSkuPricingSummary(it == counts.end() ? empty : it->second);
  }
  return out;
}

std::map<std::string, ResolvedPrice> readResolvedPrices(api::Records& r, const std::string& channel,
                                                        const std::string& branchId,
                                                        const std::vector<std::string>* skuIds) {
  const Sql q{r.tx().engine()};
  // Channel and branch go first because their placeholders stand before those of skuFilter, which
  // appends the ids.
  json params = json::array({channel, branchId});
  // The list of '' and the branch fetches the channel default and the override together; with an
  // empty branchId it fetches defaults only.
  const std::string sql = "SELECT p.id, " + api::dialect::docSelect(q.e) +
                          " FROM channel_prices p WHERE " + q.inForce("p") + " AND " +
                          q.text("p", "channel_type") + " = ? AND " + q.orEmpty("p", "branch_id") +
                          " IN ('', ?) AND " + skuFilter(q, "p", skuIds, params);
  std::map<std::string, std::pair<json, json>> rows;  // SKU → (override, default)
  for (const auto& row : r.tx().query(sql, params)) {
    if (!row.at(0) || !row.at(1)) continue;
    json doc = json::parse(*row[1]);
    doc["id"] = *row[0];
    const std::string sku = doc.value("sales_sku_id", "");
    const bool isOverride = doc.contains("branch_id") && doc["branch_id"].is_string() &&
                            !doc["branch_id"].get<std::string>().empty();
    // Both halves start as JSON null, and a half without a row stays null when it is passed to
    // resolvePrice.
    auto& pair = rows[sku];
    (isOverride ? pair.first : pair.second) = std::move(doc);
  }
  std::map<std::string, ResolvedPrice> out;
  for (auto& [sku, pair] : rows) {
    ResolvedPrice p = resolvePrice(pair.first, pair.second);
    // A SKU whose rows resolve to no price is left out, so callers must treat a missing key as "no
    // price".
    if (p.price) out.emplace(sku, std::move(p));
  }
  return out;
}

}  // namespace harvella::catalog
