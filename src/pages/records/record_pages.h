// Pages of one record whose access depends on the record itself.
#pragma once
#include "pages/page.h"

namespace harvella::web {

PageView wasteDetailPage(PageContext& ctx);

}  // namespace harvella::web
