// The order page (/orders/:id): the facts, the one stage panel the viewer may
// use now, the items, who did what, the timeline, notes and photos; and the
// stage actions it posts.
#pragma once
#include "pages/page.h"

namespace harvella::web {

PageView orderDetailPage(PageContext& ctx);
std::string orderAddItemFragment(PageContext& ctx);

void orderAreaManagerApproveAction(PageContext& ctx);
void orderAreaManagerRejectAction(PageContext& ctx);
void orderStoreManagerApproveAction(PageContext& ctx);
void orderStoreManagerRejectAction(PageContext& ctx);
void orderAddItemAction(PageContext& ctx);
void orderAssignDriverAction(PageContext& ctx);
void orderPreparingAction(PageContext& ctx);
void orderReadyAction(PageContext& ctx);
void orderPickupAction(PageContext& ctx);
void orderOutForDeliveryAction(PageContext& ctx);
void orderDeliveredAction(PageContext& ctx);
void orderLegacyAcknowledgeAction(PageContext& ctx);
void orderLegacyStartPreparingAction(PageContext& ctx);
void orderLegacyReadyForDispatchAction(PageContext& ctx);
void orderLegacyDispatchAction(PageContext& ctx);
void orderReceiveAction(PageContext& ctx);
void orderLegacyReceiveAction(PageContext& ctx);

}  // namespace harvella::web
