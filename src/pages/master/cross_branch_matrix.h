// The cross-branch matrix: active SKUs against the operating branches, read
// only, a page of SKU rows at a time with their marks computed in SQL.
#pragma once
#include "pages/page.h"

namespace harvella::web {

PageView crossBranchMatrixPage(PageContext& ctx);

}  // namespace harvella::web
