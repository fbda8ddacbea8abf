// The transfer page (/transfers/:id) and its stage actions. Every action
// posts the status the page showed and calls the transfer action, which
// decides on the stored transfer (workflow/transfer_actions.h).
#pragma once

#include "pages/page.h"

namespace harvella::web {

PageView transferDetailPage(PageContext& ctx);

void transferApproveAction(PageContext& ctx);
void transferRejectAction(PageContext& ctx);
void transferDeliverAreaManagerAction(PageContext& ctx);
void transferDeliverDriverAction(PageContext& ctx);
void transferPreparingAction(PageContext& ctx);
void transferReadyAction(PageContext& ctx);
void transferPickupAction(PageContext& ctx);
void transferReceiveAction(PageContext& ctx);

}  // namespace harvella::web
