// The fulfilment queue's bulk run: the selected orders one after another,
// each as its own step (workflow/step.h) decided on the stored order by
// lib/orders/order_bulk.h. The posted ids are only a wish: an order outside the
// user's queue, without a bulk step from its stored status, not the user's to
// move, or changed since the queue showed it (its shown status differs) is
// skipped and nothing of it is written. Each committed step is followed by
// its audit line. A storage failure stops the run (api::DbError); the orders
// updated before it stay updated.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "lib/orders/order_bulk.h"

namespace harvella::api {
class Db;
}

namespace harvella::workflow {

struct BulkTarget {
  std::string id;
  std::string shownStatus;  // the status the queue showed; empty: not compared
};

struct BulkOutcome {
  int updated = 0;
  int skipped = 0;
  std::vector<std::string> updatedIds;
};

// At most this many orders are taken from one request; the rest are skipped.
inline constexpr size_t kBulkMaxOrders = 300;

BulkOutcome runBulkAction(api::Db& db, const nlohmann::json& user, BulkAction action,
                          const std::vector<BulkTarget>& targets);

}  // namespace harvella::workflow
