// The transfer exceptions list (/transfer-exceptions), its decisions, and the
// request page (/transfer-exceptions/new).
#pragma once

#include "pages/page.h"

namespace harvella::web {

PageView transferExceptionsPage(PageContext& ctx);
void transferExceptionApproveAction(PageContext& ctx);
void transferExceptionRejectAction(PageContext& ctx);

PageView transferExceptionNewPage(PageContext& ctx);
void transferExceptionCreateAction(PageContext& ctx);

}  // namespace harvella::web
