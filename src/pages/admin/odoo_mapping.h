// The Odoo mapping page (/master/odoo): every active sales SKU with its ERP
// product, filters and figures read in SQL, the inline edit of one row, and
// the auto-match dialog (idle, running, preview, applying, done, error).
#pragma once
#include "pages/page.h"

namespace harvella::web {

PageView odooMappingPage(PageContext& ctx);
void saveSkuMappingAction(PageContext& ctx);
std::string autoMatchDialog(PageContext& ctx);
std::string autoMatchIdle(PageContext& ctx);
void autoMatchAction(PageContext& ctx);

}  // namespace harvella::web
