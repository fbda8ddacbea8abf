// The "Link to Odoo" dialog of one stock item: its ERP product id, or none.
#pragma once
#include "pages/page.h"

namespace harvella::web {

std::string itemOdooLinkFragment(PageContext& ctx);
void saveItemOdooLinkAction(PageContext& ctx);

}  // namespace harvella::web
