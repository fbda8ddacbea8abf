/*
 * Fills the branches and items tables from built-in lists, adding just the entries that are not
 * stored yet. Existing rows are read first, the missing ones are built in memory, and both inserts
 * run in one transaction that also yields the counts. Branches are matched by code, items by
 * English name.
 */
#include "pages/setup/seed_master_data.h"

#include <set>

#include "api/records.h"
#include "base/text.h"
#include "lib/setup/seed_data.h"
#include "services/catalog_version.h"

namespace harvella::web {

using nlohmann::json;

namespace {}  // namespace

SeedStatus seedStatus(api::Db& db) {
  // A single fetched row is enough to tell that a table is in use, so the tables are not read in
  // full.
  SeedStatus s;
  s.hasBranches = !db.table("branches").list("-created_at", 1).empty();
  s.hasItems = !db.table("items").list("-created_at", 1).empty();
  return s;
}

SeedResult seedMasterData(api::Db& db) {
  SeedResult result;
  db.transact("setup.seed", [&](api::Records& r) {
    // Every existing row is considered (not only the newest few hundred), so
    // a second run never duplicates.
    std::set<std::string> codes;
    for (const auto& b : r.select("branches", {.limit = 0}))
      if (b.contains("code") && b["code"].is_string()) codes.insert(b["code"].get<std::string>());
    std::vector<json> branches;
    for (const auto& seed : SEED_BRANCHES)
      if (!codes.count(seed.code)) branches.push_back(seedBranchRecord(seed));
    // The version moves in the same transaction as the new branches, and stays put when there are
    // none to add.
    if (!branches.empty()) catalog::bumpCatalogVersion(r);
    r.insertMany("branches", branches);
    result.branchesCreated = static_cast<int>(branches.size());

    std::set<std::string> names;
    int existingStore = 0, existingKitchen = 0;
    for (const auto& it : r.select("items", {.limit = 0})) {
      if (it.contains("name_en") && it["name_en"].is_string())
        names.insert(asciiLower(it["name_en"].get<std::string>()));
      const std::string src = it.value("source_type", "");
      if (src == "Store") ++existingStore;
      if (src == "Central Kitchen") ++existingKitchen;
    }
    std::vector<json> items;
    // Items already stored use up no position: with 3 stored Store items and two missing ones, the
    // new records get 3 and 4, however many entries are skipped between them. The two sources are
    // numbered apart.
    auto add = [&](const std::vector<SeedItem>& list, const char* source, int existing) {
      int position = 0;
      for (const auto& seed : list) {
        if (names.count(asciiLower(seed.name_en))) continue;
        items.push_back(seedItemRecord(seed, source, existing + position));
        ++position;
      }
    };
    add(SEED_STORE_ITEMS, "Store", existingStore);
    add(SEED_CK_ITEMS, "Central Kitchen", existingKitchen);
    r.insertMany("items", items);
    result.itemsCreated = static_cast<int>(items.size());
  });
  return result;
}

}  // namespace harvella::web
