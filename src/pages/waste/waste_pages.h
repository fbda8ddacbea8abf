// The waste screens: the list (/waste), the new report (/waste/new) and one
// report with its stage actions (/waste/:id).
#pragma once
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "api/record_types.h"
#include "pages/page.h"

namespace harvella::web {

inline constexpr int64_t kWasteListPageSize = 50;

// One page of the reports the user may see, newest first: the branch scope
// and the status (one of the waste statuses; anything else: all) in the
// query before its limit.
api::ListQuery wasteListQuery(const nlohmann::json& user, const std::string& status, int64_t page);

PageView wasteListPage(PageContext& ctx);

PageView wasteNewPage(PageContext& ctx);
void submitWasteAction(PageContext& ctx);

PageView wasteReportPage(PageContext& ctx);
// GET /waste/:id/pdf: the report's branded document.
std::string wasteDocumentDownload(PageContext& ctx);
// The report's stage actions, by their paths under /waste/:id.
std::vector<ActionDef> wasteSteps();

}  // namespace harvella::web
