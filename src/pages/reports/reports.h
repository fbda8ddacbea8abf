// The Reports Center: the catalog of reports, the shared filter bar and the
// selected report computed in SQL.
#pragma once
#include "server/page_context.h"

namespace harvella::web {

PageView reportsPage(PageContext& ctx);

}  // namespace harvella::web
