// The transfer page (/transfers/:id) and its stage actions. Every action
// posts the status the page showed and calls the transfer action, which
// decides on the stored transfer (workflow/transfer_actions.h).
#pragma once

#include <vector>

#include "pages/page.h"

namespace harvella::web {

PageView transferDetailPage(PageContext& ctx);
// GET /transfers/:id/pdf: the transfer's branded document.
std::string transferDocumentDownload(PageContext& ctx);

// The transfer's stage actions, by their paths under /transfers/:id.
std::vector<ActionDef> transferSteps();

}  // namespace harvella::web
