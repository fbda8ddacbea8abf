#pragma once
#include "pages/page.h"

namespace harvella::web {

// The audit log: the newest 500 entries with a server-side search.
PageView auditPage(PageContext& ctx);

}  // namespace harvella::web
