// Exception requests: the list with its review buttons (/exceptions) and the
// new-request page (/exceptions/new).
#pragma once
#include <map>
#include <string>

#include "pages/page.h"

namespace harvella::web {

PageView exceptionsPage(PageContext& ctx);
void approveExceptionAction(PageContext& ctx);
void rejectExceptionAction(PageContext& ctx);

PageView exceptionNewPage(PageContext& ctx);
std::string exceptionFormAgain(PageContext& ctx, const std::map<std::string, std::string>& errors);
void submitExceptionAction(PageContext& ctx);

}  // namespace harvella::web
