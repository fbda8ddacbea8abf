// The list of recorded sales a person may see: one page, newest first, the
// lines counted rather than read.
//
// A person of several branches reads each branch's newest rows through the
// (branch, created) index and the pages are merged, so no engine sorts a
// branch set's whole history to find its newest fifty.
#pragma once

#include <nlohmann/json.hpp>

#include "api/records.h"

namespace harvella {

inline constexpr int64_t kSalesListPageSize = 50;

// Page `page` (1-based) of the sales in the user's branch scope, each row with
// `lines_count` instead of `lines`. The count stops at the page's offset
// plus 1,000 per branch read (totalIsAtLeast then).
api::Page readSalesPage(api::Records& r, const nlohmann::json& user, int64_t page);

}  // namespace harvella
