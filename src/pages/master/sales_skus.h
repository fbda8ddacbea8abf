// Sales SKUs: the list with its filters, duplicate, and the delete-or-archive
// dialog with its actions. The add/edit dialog is sku_form.
#pragma once
#include "pages/page.h"

namespace harvella::web {

PageView salesSkusPage(PageContext& ctx);
void duplicateSkuAction(PageContext& ctx);
std::string skuDeleteFragment(PageContext& ctx);
void deleteSkuAction(PageContext& ctx);
void archiveSkuAction(PageContext& ctx);
void restoreSkuAction(PageContext& ctx);

}  // namespace harvella::web
