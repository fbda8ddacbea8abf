/*
 * Reads our item and SKU rows, plans their links to ERP products and stores those links, in bulk
 * or one at a time. The two bulk matchers hand their table, field names and a small write callback
 * to matchRows, which reads, plans and, when asked, writes inside one transaction. The single
 * saves lock their row and check that it exists before updating it. The mapping page and the SKU
 * matcher share kActive, so both work on the same set of SKUs.
 */
#include "services/erp_links.h"

#include "api/db.h"
#include "api/records.h"
#include "base/errors.h"
#include "base/fields.h"
#include "base/text.h"
#include "services/catalog_reads.h"

namespace harvella::erp {

using nlohmann::json;

namespace {

namespace item = field::items;
namespace sku = field::sales_sku;

// A link counts only when it is stored as a JSON integer above zero; a missing field, null, 0 or
// text such as "42" reads as unlinked.
std::optional<int64_t> linkOf(const json& row, const char* f) {
  auto it = row.find(f);
  if (it == row.end() || !it->is_number_integer()) return std::nullopt;
  const int64_t v = it->get<int64_t>();
  return v > 0 ? std::optional<int64_t>(v) : std::nullopt;
}

const json kActive = {{"$not", {{sku::active, false}}}};

// One body serves preview and write, so both plan by the same rules. With `write` false the rows
// are read without locks, writeLink is not called and `updated` stays 0.
template <class Write>
AppliedPlan matchRows(api::Db& db, const char* label, const char* table, const json& where,
                      const char* codeField, const char* nameField, const char* linkField,
                      const std::vector<ErpProduct>& products, MatchBy by, bool overwrite,
                      bool write, Write&& writeLink) {
  auto run = [&](api::Records& r) {
    api::ListQuery q;
    q.where = where;
    q.sort = codeField;
    q.limit = 0;
    // The locks hold until the transaction ends, so a row's link cannot change between the plan
    // and its update.
    const auto rows = write ? r.selectForUpdate(table, q) : r.select(table, q);
    std::vector<OurRow> ours;
    ours.reserve(rows.size());
    for (const auto& row : rows)
      ours.push_back({textField(row, "id"), trimmedField(row, codeField), textField(row, nameField),
                      linkOf(row, linkField)});
    // The plan is made from the rows just read, not taken from an earlier preview, so links
    // changed since that preview are seen.
    AppliedPlan out{planMatches(ours, products, by, overwrite), 0};
    if (write)
      for (const auto& m : out.plan.matched) {
        writeLink(r, m);
        ++out.updated;
      }
    return out;
  };
  return write ? db.transact(label, run) : db.readOnly(label, run);
}

}  // namespace

AppliedPlan matchItems(api::Db& db, const std::vector<ErpProduct>& products, MatchBy by,
                       bool overwrite, bool write) {
  return matchRows(db, "items.odoo_match", "items", json::object(), item::item_code, item::name_en,
                   item::odoo_product_id, products, by, overwrite, write,
                   [](api::Records& r, const MatchedRow& m) {
                     r.update("items", m.row.id, {{item::odoo_product_id, m.product.id}});
                   });
}

AppliedPlan matchSalesSkus(api::Db& db, const std::vector<ErpProduct>& products, bool overwrite,
                           bool write) {
  return matchRows(db, "sales_sku.odoo_match", "sales_sku", kActive, sku::sales_sku_code,
                   sku::name_en, sku::odoo_product_id, products, MatchBy::Code, overwrite, write,
                   [](api::Records& r, const MatchedRow& m) {
                     // Id and reference go in one update, so the stored code belongs to the
                     // product just linked.
                     r.update("sales_sku", m.row.id,
                              {{sku::odoo_product_id, m.product.id},
                               {sku::odoo_default_code, trim(m.product.defaultCode)}});
                   });
}

json saveItemOdooLink(api::Db& db, const std::string& itemId, std::optional<int64_t> productId) {
  return db.transact("items.update(" + itemId + ")", [&](api::Records& r) {
    if (!r.getForUpdate("items", itemId)) throw NotFoundError("This item no longer exists.");
    // No product id is sent as an explicit null, because a patch without the field would not clear
    // the old link.
    return r.update("items", itemId,
                    {{item::odoo_product_id, productId ? json(*productId) : json(nullptr)}});
  });
}

json saveSkuOdooMapping(api::Db& db, const std::string& skuId, std::optional<int64_t> productId,
                        const std::string& defaultCode) {
  return db.transact("sales_sku.update(" + skuId + ")", [&](api::Records& r) {
    auto stored = r.getForUpdate("sales_sku", skuId);
    if (!stored) throw NotFoundError("This SKU no longer exists.");
    const std::string code = trim(defaultCode);
    // A blank code falls back to the SKU's own, taken from the locked row: "  " on a SKU coded
    // LAT-1 stores LAT-1, with or without a product id.
    return r.update("sales_sku", skuId,
                    {{sku::odoo_product_id, productId ? json(*productId) : json(nullptr)},
                     {sku::odoo_default_code,
                      code.empty() ? trimmedField(*stored, sku::sales_sku_code) : code}});
  });
}

SkuMappingPage readSkuMapping(api::Db& db, const SkuMappingQuery& f) {
  // The conditions are combined with AND. A `mapped` value other than the two tested adds no
  // condition, so both kinds are listed.
  json parts = json::array({kActive});
  if (f.mapped == "mapped") parts.push_back({{sku::odoo_product_id, {{"$ne", nullptr}}}});
  if (f.mapped == "unmapped") parts.push_back({{sku::odoo_product_id, nullptr}});
  if (!f.type.empty()) parts.push_back(catalog::effectiveTypeWhere(f.type));
  api::ListQuery q;
  q.where = {{"$and", parts}};
  q.search = {{sku::name_en, sku::sales_sku_code, sku::odoo_product_id}, trim(f.q)};
  q.sort = sku::name_en;
  q.sortIgnoringCase = true;
  q.limit = kMappingPageSize;
  // Pages count from 1: page 3 starts at offset 100, and zero or a negative page is read as page
  // 1.
  q.offset = (std::max<int64_t>(f.page, 1) - 1) * kMappingPageSize;
  return db.readOnly("sales-skus", [&](api::Records& r) {
    SkuMappingPage out;
    out.page = r.page("sales_sku", q);
    // Both figures leave out the search, mapped and type filters, so they stay the same while the
    // list is narrowed.
    out.active = r.count("sales_sku", kActive);
    out.mappedCount = r.count(
        "sales_sku",
        json{{"$and", json::array({kActive, {{sku::odoo_product_id, {{"$ne", nullptr}}}}})}});
    return out;
  });
}

std::optional<json> readSku(api::Db& db, const std::string& id) {
  return db.readOnly("sales_sku.get", [&](api::Records& r) { return r.get("sales_sku", id); });
}

std::vector<json> itemsForExport(api::Db& db) {
  return db.readOnly("items.export", [&](api::Records& r) {
    api::ListQuery q;
    q.sort = item::item_code;
    q.limit = 0;
    return r.select("items", q);
  });
}

}  // namespace harvella::erp
