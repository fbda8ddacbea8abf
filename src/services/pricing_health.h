// The pricing health scan over the whole catalog — every SKU, operating
// branch, price and availability row — in a few SQL queries, and a cache of
// its result keyed by the catalog version, so an unchanged catalog is
// scanned once.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "lib/catalog/pricing_health.h"

namespace harvella::api {
class Db;
class Records;
}  // namespace harvella::api

namespace harvella::catalog {

// Every issue of the catalog as it stands, listed in the scan's order.
std::vector<PricingIssue> scanPricingHealth(api::Records& r);

struct PricingHealthResult {
  int64_t version = 0;  // the catalog version it was computed at
  PricingHealth health;
};

class PricingHealthCache {
 public:
  // The scan at the catalog version now committed: the kept one while the
  // version has not moved, else a new scan, kept for the next caller.
  std::shared_ptr<const PricingHealthResult> get(api::Db& db);
  // How many scans ran (a cached answer runs none).
  int64_t scans() const;

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const PricingHealthResult> kept_;
  int64_t scans_ = 0;
};

}  // namespace harvella::catalog
