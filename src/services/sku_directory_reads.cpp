/*
 * Builds an in-memory index of the SKU directory and answers filtered, sorted and paged queries
 * from it. readDirectoryIndex compares a fingerprint of the tables with that of the cached index
 * and rebuilds on a difference; queryDirectory then works on the index alone, without the
 * database. The cache is shared by the whole process behind a mutex. Results point into the index
 * instead of copying entries, so they hold a shared pointer to it and stay valid after the cache
 * moves on.
 */
#include "services/sku_directory_reads.h"

#include <algorithm>
#include <mutex>

#include "api/dialect.h"
#include "api/records.h"
#include "base/fields.h"
#include "base/text.h"
#include "lib/catalog/sku_family.h"
#include "lib/catalog/sku_rules.h"
#include "services/catalog_version.h"
#include "services/modifier_store.h"
#include "services/pricing_reads.h"

namespace harvella::catalog {

using nlohmann::json;
namespace sku = field::sales_sku;

namespace {

// What the index was built from: the catalog's version and a fingerprint of
// the tables whose writes may not raise it.
std::string fingerprint(api::Records& r) {
  // Example: version 7, 120 SKUs last updated at T1 and 80 items at T2 give "7|120/T1|80/T2". The
  // count reveals a deleted row that the latest time may not; an empty table gives "0/", its MAX
  // being null.
  std::string out = std::to_string(catalogVersion(r));
  for (const char* t : {"sales_sku", "items"})
    for (const auto& row : r.tx().query(std::string("SELECT COUNT(*), MAX(updated_at) FROM ") + t))
      out += "|" + (row.at(0) ? *row[0] : "") + "/" + (row.at(1) ? *row[1] : "");
  return out;
}

std::shared_ptr<const DirectoryIndex> buildIndex(api::Records& r) {
  const auto e = r.tx().engine();
  auto text = [&](const char* alias, const char* f) {
    return api::dialect::textOrEmpty(e, alias, f);
  };
  // The loop below reads columns by position: 0 id, 1 created, 2 updated, 3 document, 4 to 7 the
  // item's code, names and category, 8 the item's id. Keep both in step. The left join keeps SKUs
  // that have no linked item.
  const std::string sql =
      "SELECT s.id, s.created_at, s.updated_at, " +
      std::string(e == api::Engine::Postgres ? "s.doc::text" : "s.doc") + ", " +
      text("i", field::items::item_code) + ", " + text("i", field::items::name_en) + ", " +
      text("i", field::items::name_ar) + ", " + text("i", field::items::category) +
      ", i.id FROM sales_sku s LEFT JOIN items i ON i.id = " + text("s", sku::linked_item_id) +
      " WHERE " + text("s", sku::sku_type) +
      " NOT IN ('modifier_paid', 'modifier_free') ORDER BY s.created_at DESC, s.id DESC";
  const auto rows = r.tx().query(sql);
  const auto pricing = readPricingCounts(r, nullptr);
  // Stands in for SKUs that are absent from the pricing map, so they still get a summary.
  const SkuPricingCounts empty = emptyPricingCounts(r);
  const auto modifiers = readSkuModifierCounts(r, nullptr);
  auto index = std::make_shared<DirectoryIndex>();
  index->entries.reserve(rows.size());
  for (const auto& row : rows) {
    if (!row.at(0) || !row.at(3)) continue;
    json s = json::parse(*row[3]);
    DirectoryEntry d;
    d.id = *row[0];
    d.updatedAt = row.at(2) ? *row[2] : (row.at(1) ? *row[1] : "");
    json item = nullptr;
    // Column 8 tells whether the join found an item. The text columns cannot, as they are empty
    // both for a missing item and for one with blank fields.
    if (row.at(8))
      item = {{field::items::item_code, row.at(4) ? *row[4] : ""},
              {field::items::name_en, row.at(5) ? *row[5] : ""},
              {field::items::name_ar, row.at(6) ? *row[6] : ""},
              {field::items::category, row.at(7) ? *row[7] : ""}};
    d.code = textField(s, sku::sales_sku_code);
    d.name_en = textField(s, sku::name_en);
    d.name_lower = asciiLower(d.name_en);
    d.category_lower = asciiLower(textField(s, sku::category));
    d.family = classifyFamily(s, item);
    // These facts are only partly filled: pricing and modifier counts must be added before
    // deriveSkuStatus reads them below.
    SkuFacts f = skuFactsOf(s);
    d.effectiveType = f.effectiveType;
    auto p = pricing.find(d.id);
    f.pricing = buildSkuPricingSummary(p == pricing.end() ? empty : p->second);
    if (auto m = modifiers.find(d.id); m != modifiers.end()) {
      f.modifierGroups = m->second.groups;
      f.paidOptions = m->second.paid;
      f.unlinkedPaid = m->second.unlinkedPaid;
    }
    d.status = deriveSkuStatus(f);
    d.modifierGroups = f.modifierGroups;
    d.paidOptions = f.paidOptions;
    d.unlinkedPaid = f.unlinkedPaid;
    d.deliveryOn = f.pricing.delivery.sellable > 0;
    const std::string itemCode = item.is_object() ? textField(item, field::items::item_code) : "";
    const std::string itemName = item.is_object() ? textField(item, field::items::name_en) : "";
    // Fields are joined by line breaks so that a one-line search cannot match across the end of
    // one field and the start of the next.
    d.searchLower =
        asciiLower(d.code + "\n" + d.name_en + "\n" + textField(s, sku::name_ar) + "\n" +
                   textField(s, sku::category) + "\n" + itemCode + "\n" + itemName);
    d.searchArabic = textField(s, sku::name_ar) + "\n" +
                     (item.is_object() ? textField(item, field::items::name_ar) : "");
    index->entries.push_back(std::move(d));
  }
  return index;
}

// An unknown state holds for every entry and so filters nothing, whereas an unknown type chip in
// typeChipHolds matches nothing.
bool stateHolds(const std::string& state, const DirectoryEntry& d) {
  if (state == "ready") return d.status.key == "ready";
  if (state == "needs_attn") return d.status.key != "ready";
  if (state == "missing_price") return d.status.missingPrice;
  if (state == "no_stock_rule") return d.status.noStockRule;
  if (state == "odoo_unmapped") return d.status.odooUnmapped;
  if (state == "inactive") return d.status.archived;
  if (state == "has_modifiers") return d.modifierGroups > 0;
  if (state == "no_modifiers") return d.modifierGroups == 0;
  if (state == "delivery_on") return d.deliveryOn;
  if (state == "pos_only") return !d.deliveryOn;
  return true;
}

}  // namespace

bool typeChipHolds(const std::string& chip, const std::string& t) {
  if (chip == "any") return true;
  if (chip == "direct") return t == "simple_direct";
  if (chip == "recipe") return t == "recipe_based";
  if (chip == "combo") return t == "combo_bundle";
  if (chip == "modifier") return t == "modifier_paid" || t == "modifier_free";
  if (chip == "retail") return t == "equipment_retail" || t == "offer_item";
  return false;
}

std::shared_ptr<const DirectoryIndex> readDirectoryIndex(api::Records& r) {
  // One index, for the fingerprint it was built from: a catalog (or
  // another database in the same process) with another fingerprint builds
  // its own.
  static std::mutex mutex;
  static std::string cachedFingerprint;
  static std::shared_ptr<const DirectoryIndex> cached;
  // Taken before the build on purpose: a write landing in between leaves the index under the older
  // fingerprint, so the next call rebuilds. Taken afterwards, it could label old data as current.
  const std::string fp = fingerprint(r);
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (cached && cachedFingerprint == fp) return cached;
  }
  // Built without holding the mutex, so other callers are not held up by the queries. Two threads
  // may build at once; each returns its own index and the later one stays cached.
  auto built = buildIndex(r);
  std::lock_guard<std::mutex> lock(mutex);
  cachedFingerprint = fp;
  cached = built;
  return built;
}

DirectoryResult queryDirectory(std::shared_ptr<const DirectoryIndex> index,
                               const DirectoryQuery& q) {
  DirectoryResult out;
  DirectoryCounts& c = out.counts;
  // Counts cover the whole index, whatever the query filters. Archived entries enter the total,
  // families and types but none of the readiness figures: with 10 entries, 2 archived and 5 ready,
  // needsAttention is 3.
  for (const auto& d : index->entries) {
    ++c.total;
    ++c.families[d.family];
    ++c.effectiveTypes[d.effectiveType];
    for (const char* chip : {"direct", "recipe", "combo", "modifier", "retail"})
      if (typeChipHolds(chip, d.effectiveType)) ++c.types[chip];
    if (d.status.archived) {
      ++c.archived;
      continue;
    }
    if (d.status.key == "ready")
      ++c.ready;
    else
      ++c.needsAttention;
    if (d.status.missingPrice) ++c.missingPrice;
    if (d.status.noStockRule) ++c.noStockRule;
    if (d.status.odooUnmapped) ++c.odooUnmapped;
  }
  c.families["all"] = c.total;
  c.types["any"] = c.total;

  const std::string needle = asciiLower(trim(q.q));
  const std::string asTyped = q.q;
  // Archived entries show only when the "inactive" state is asked for, and that state keeps
  // nothing else, so archived and live entries never share a list.
  const bool inactiveOn = std::find(q.states.begin(), q.states.end(), "inactive") != q.states.end();
  std::vector<const DirectoryEntry*> kept;
  for (const auto& d : index->entries) {
    if (q.family != "all" && d.family != q.family) continue;
    if (!typeChipHolds(q.type, d.effectiveType)) continue;
    bool ok = true;
    // States combine with "and": "ready" together with "needs_attn" keeps nothing.
    for (const auto& s : q.states) ok = ok && stateHolds(s, d);
    if (!ok) continue;
    if (d.status.archived && !inactiveOn) continue;
    // An entry passes on either text: the lower-cased one is searched with the trimmed needle, the
    // Arabic one with the query exactly as typed, spaces included.
    if (!needle.empty() && d.searchLower.find(needle) == std::string::npos &&
        (asTyped.empty() || d.searchArabic.find(asTyped) == std::string::npos))
      continue;
    kept.push_back(&d);
  }
  // Entries arrive newest first and the sort is stable, so ties stay newest first. Descending
  // swaps the operands instead of reversing the list, which keeps that true there too.
  auto by = [&](auto key, bool desc) {
    std::stable_sort(kept.begin(), kept.end(),
                     [&](const DirectoryEntry* a, const DirectoryEntry* b) {
                       return desc ? key(b) < key(a) : key(a) < key(b);
                     });
  };
  // For the two readiness sorts the key is a bool and false sorts first, so each key is the
  // opposite of what should lead. An unknown sort falls back to name ascending.
  if (q.sort == "name_desc")
    by([](const DirectoryEntry* d) { return d->name_lower; }, true);
  else if (q.sort == "code")
    by([](const DirectoryEntry* d) { return asciiLower(d->code); }, false);
  else if (q.sort == "category")
    by([](const DirectoryEntry* d) { return d->category_lower; }, false);
  else if (q.sort == "needs_first")
    by([](const DirectoryEntry* d) { return d->status.key == "ready"; }, false);
  else if (q.sort == "ready_first")
    by([](const DirectoryEntry* d) { return d->status.key != "ready"; }, false);
  else if (q.sort == "recent")
    by([](const DirectoryEntry* d) { return d->updatedAt; }, true);
  else
    by([](const DirectoryEntry* d) { return d->name_lower; }, false);
  out.shown = static_cast<int64_t>(kept.size());
  // A page below 1 counts as 1. With 100 entries kept, page 3 starts at 96 and holds 4; a page
  // past the end is empty while shown still says 100.
  const int64_t from = (std::max<int64_t>(q.page, 1) - 1) * kDirectoryPageSize;
  for (int64_t i = from; i < out.shown && i < from + kDirectoryPageSize; ++i)
    out.page.push_back(kept[static_cast<size_t>(i)]);
  // Moved last, as the loops above still read through index. Moving the pointer leaves the entries
  // where they are, so the page's pointers stay good.
  out.index = std::move(index);
  return out;
}

}  // namespace harvella::catalog
