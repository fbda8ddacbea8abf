// The Odoo console (/admin/odoo-sync): the connection settings, the
// connection test, the stock item matcher with its catalogue export, and the
// daily sales panel.
#pragma once
#include "pages/page.h"

namespace harvella::web {

PageView odooConsolePage(PageContext& ctx);
void saveErpSettingsAction(PageContext& ctx);
std::string erpSettingsAgain(PageContext& ctx, const std::map<std::string, std::string>& errors);
void testConnectionAction(PageContext& ctx);
void matchItemsAction(PageContext& ctx);
void exportItemsAction(PageContext& ctx);

}  // namespace harvella::web
