// The stock adjustment screens: the list (/adjustments) and the form that
// applies one (/adjustments/new). Administrators only.
#pragma once
#include <nlohmann/json.hpp>

#include "api/records.h"
#include "pages/page.h"

namespace harvella::web {

inline constexpr int64_t kAdjustmentsPageSize = 50;

// One page of every branch's adjustments, newest first.
api::ListQuery adjustmentsListQuery(int64_t page);
// A row of the list: reference, branch, item, the type with its tone,
// quantity, reason and who applied it.
nlohmann::json adjustmentRow(const nlohmann::json& adjustment);

PageView adjustmentsListPage(PageContext& ctx);
PageView adjustmentNewPage(PageContext& ctx);
void applyAdjustmentAction(PageContext& ctx);

}  // namespace harvella::web
