#include "services/catalog_version.h"

#include "api/records.h"

namespace harvella::catalog {

namespace {
// A counter of its own among the reference counters; the day is fixed.
constexpr const char* kPrefix = "CATALOG-VERSION";
constexpr const char* kDay = "-";
}  // namespace

int64_t bumpCatalogVersion(api::Records& r) { return r.nextCounter(kPrefix, kDay); }

int64_t catalogVersion(api::Records& r) {
  const auto rows =
      r.tx().query("SELECT value FROM ref_counters WHERE prefix = ? AND day = ?", {kPrefix, kDay});
  if (rows.empty() || !rows[0].at(0)) return 0;
  return std::stoll(*rows[0][0]);
}

}  // namespace harvella::catalog
