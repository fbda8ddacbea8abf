// The catalog's version: a number raised in every transaction that writes
// SKUs, prices, availability rows or branches, so that what is computed from
// the whole catalog (the pricing health scan) can be kept until it changes.
#pragma once

#include <cstdint>

namespace harvella::api {
class Records;
}

namespace harvella::catalog {

// Raises the version inside the caller's transaction; returns the new one.
int64_t bumpCatalogVersion(api::Records& r);
// The version as committed (0 before the first catalog write).
int64_t catalogVersion(api::Records& r);

}  // namespace harvella::catalog
