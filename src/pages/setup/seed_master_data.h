// First-run seeding: the chain's branches and the starting item catalogue,
// skipping what is already there.
#pragma once
#include "api/db.h"

namespace harvella::web {

struct SeedStatus {
  bool hasBranches = false;
  bool hasItems = false;
  bool ready() const { return hasBranches && hasItems; }
};

struct SeedResult {
  int branchesCreated = 0;
  int itemsCreated = 0;
};

SeedStatus seedStatus(api::Db& db);
// One transaction: either everything is seeded or nothing is.
SeedResult seedMasterData(api::Db& db);

}  // namespace harvella::web
