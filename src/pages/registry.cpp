// The built screens, one entry each, by their id in the screen table of
// lib/nav/nav.h. Fragments and actions hang off their screen with paths relative
// to it. A screen of the table without an entry shows "Not available yet".
#include "components/common/components.h"
#include "lib/people/display_names.h"
#include "lib/people/permissions.h"
#include "pages/account/account.h"
#include "pages/audit/audit.h"
#include "pages/drivers/driver_queue.h"
#include "pages/exceptions/exceptions.h"
#include "pages/master/branches.h"
#include "pages/master/items.h"
#include "pages/master/users.h"
#include "pages/notifications/notifications.h"
#include "pages/orders/order_detail.h"
#include "pages/orders/order_lists.h"
#include "pages/orders/order_new.h"
#include "pages/page.h"
#include "pages/setup/seed_master_data.h"
#include "pages/stock/stock.h"
#include "pages/transfers/transfer_detail.h"
#include "pages/transfers/transfer_exception_pages.h"
#include "pages/transfers/transfer_list.h"
#include "pages/transfers/transfer_new.h"
#include "pages/waste/waste_pages.h"
#include "server/app.h"
#include "workflow/exception_requests.h"
#include "workflow/transfer_exceptions.h"

namespace harvella::web {

namespace {

PageView homePage(PageContext& ctx) {
  // An administrator of a system without branches starts with the setup.
  if (isAdmin(ctx.user()) && !seedStatus(ctx.app.db()).hasBranches) {
    ctx.res.redirect("/setup");
    return {};
  }
  nlohmann::json view = pageHeader("Welcome", "Harvella Inventory", "bi-house");
  view["name"] = getDisplayName(ctx.user());
  view["role_label"] = getRoleLabel(ctx.user());
  return {"Dashboard", "pages/home/home", view};
}

bool adminOnly(const nlohmann::json& user) { return isAdmin(user); }

// The save of a dialog form: a refusal re-renders the form, a storage failure
// reads "Save failed: …" on the dialog's progress toast, the list refreshes.
ActionDef dialogSave(std::string sub, ActionHandler handler, FormRenderer form, std::string toastId,
                     std::string changedEvent) {
  return {.sub = std::move(sub),
          .handler = std::move(handler),
          .form = std::move(form),
          .toastId = std::move(toastId),
          .failurePrefix = "Save failed: ",
          .events = {std::move(changedEvent)}};
}

// A step on a record's page (order, transfer, waste report): a refusal or a
// storage failure is a toast ("Failed: …"); the page stays as it was.
ActionDef recordStep(std::string toastId, std::string sub, ActionHandler handler) {
  return {.sub = std::move(sub),
          .handler = std::move(handler),
          .toastId = std::move(toastId),
          .failurePrefix = "Failed: "};
}
ActionDef orderStep(std::string sub, ActionHandler h) {
  return recordStep("order-step", std::move(sub), std::move(h));
}
ActionDef wasteStep(std::string sub, ActionHandler h) {
  return recordStep("waste-step", std::move(sub), std::move(h));
}
ActionDef transferStep(std::string sub, ActionHandler h) {
  return recordStep("transfer-step", std::move(sub), std::move(h));
}

}  // namespace

const std::vector<ScreenHandlers>& screenHandlers() {
  static const std::vector<ScreenHandlers> all = {
      {.id = "home", .page = homePage, .templates = {"pages/home/home"}},
      {.id = "master_items",
       .page = itemsPage,
       .templates = {"pages/master/items", "pages/master/item_form"},
       .fragments = {{"new", itemFormFragment}, {":id/edit", itemFormFragment}},
       .actions = {dialogSave("", saveItemAction, itemFormAgain, "item-save", "items-changed"),
                   dialogSave(":id", saveItemAction, itemFormAgain, "item-save", "items-changed")}},
      {.id = "master_branches",
       .page = branchesPage,
       .templates = {"pages/master/branches", "pages/master/branch_form"},
       .fragments = {{"new", branchFormFragment}, {":id/edit", branchFormFragment}},
       .actions = {dialogSave("", saveBranchAction, branchFormAgain, "branch-save",
                              "branches-changed"),
                   dialogSave(":id", saveBranchAction, branchFormAgain, "branch-save",
                              "branches-changed")}},
      {.id = "master_users",
       .page = usersPage,
       .templates = {"pages/master/users", "pages/master/user_edit", "pages/master/user_invite"},
       .fragments = {{"invite", userInviteFragment}, {":id/edit", userEditFragment}},
       .actions = {{.sub = "invite",
                    .handler = inviteUserAction,
                    .toastId = "user-invite",
                    .failurePrefix = "Invite failed: ",
                    .events = {"users-changed"}},
                   {.sub = "sync-area-managers",
                    .handler = syncAreaManagersAction,
                    .toastId = "sync-am"},
                   {.sub = "sync-drivers", .handler = syncDriversAction, .toastId = "sync-drivers"},
                   {.sub = ":id",
                    .handler = saveUserAction,
                    .form = userEditAgain,
                    .toastId = "user-save",
                    .events = {"users-changed"}}}},
      {.id = "driver_queue", .page = driverQueuePage, .templates = {"pages/drivers/driver_queue"}},
      {.id = "store_orders", .page = storeOrdersPage, .templates = {"pages/orders/order_list"}},
      {.id = "ck_orders", .page = ckOrdersPage, .templates = {"pages/orders/order_list"}},
      {.id = "fulfillment",
       .page = fulfillmentPage,
       .templates = {"pages/orders/fulfillment"},
       .actions = {{.sub = "bulk",
                    .handler = fulfillmentBulkAction,
                    .toastId = "fulfillment-bulk",
                    .failurePrefix = "Bulk action failed: ",
                    .events = {"fulfillment-changed"}}}},
      {.id = "receipts", .page = receiptsPage, .templates = {"pages/orders/receipts"}},
      {.id = "store_order_new",
       .page = storeOrderNewPage,
       .templates = {"pages/orders/order_new"},
       .actions = {{.sub = "",
                    .handler = submitStoreOrderAction,
                    .toastId = "order-submit",
                    .failurePrefix = "Failed to submit: "}}},
      {.id = "ck_order_new",
       .page = ckOrderNewPage,
       .templates = {"pages/orders/order_new"},
       .actions = {{.sub = "",
                    .handler = submitCkOrderAction,
                    .toastId = "order-submit",
                    .failurePrefix = "Failed to submit: "}}},
      {.id = "audit", .page = auditPage, .templates = {"pages/audit/audit"}},
      {.id = "transfers", .page = transfersPage, .templates = {"pages/transfers/transfer_list"}},
      {.id = "transfer_new",
       .page = transferNewPage,
       .templates = {"pages/transfers/transfer_new"},
       .actions = {{.sub = "",
                    .handler = transferCreateAction,
                    .toastId = "transfer-create",
                    .failurePrefix = "Failed to create transfer: "}}},
      {.id = "transfer_detail",
       .page = transferDetailPage,
       .templates = {"pages/transfers/transfer_detail"},
       .actions = {transferStep("approve", transferApproveAction),
                   transferStep("reject", transferRejectAction),
                   transferStep("deliver-am", transferDeliverAreaManagerAction),
                   transferStep("deliver-driver", transferDeliverDriverAction),
                   transferStep("preparing", transferPreparingAction),
                   transferStep("ready", transferReadyAction),
                   transferStep("pickup", transferPickupAction),
                   {.sub = "receive",
                    .handler = transferReceiveAction,
                    .toastId = "transfer-step",
                    .failurePrefix = "Failed to confirm: "}}},
      {.id = "transfer_exceptions",
       .page = transferExceptionsPage,
       .templates = {"pages/transfers/transfer_exceptions"},
       .actions = {{.sub = ":id/approve",
                    .handler = transferExceptionApproveAction,
                    .toastId = "transfer-exception-review",
                    .events = {"transfer-exceptions-changed"},
                    .allowed = canReviewTransferExceptions},
                   {.sub = ":id/reject",
                    .handler = transferExceptionRejectAction,
                    .toastId = "transfer-exception-review",
                    .events = {"transfer-exceptions-changed"},
                    .allowed = canReviewTransferExceptions}}},
      {.id = "transfer_exception_new",
       .page = transferExceptionNewPage,
       .templates = {"pages/transfers/transfer_exception_new"},
       .actions = {{.sub = "",
                    .handler = transferExceptionCreateAction,
                    .toastId = "transfer-exception-create",
                    .allowed = workflow::canRequestTransferException}}},
      {.id = "order_detail",
       .page = orderDetailPage,
       .templates = {"pages/orders/order_detail", "components/orders/add_item_dialog",
                     "components/orders/review_row", "components/orders/receipt_row"},
       .fragments = {{"add-item", orderAddItemFragment}},
       .actions = {orderStep("am-approve", orderAreaManagerApproveAction),
                   orderStep("am-reject", orderAreaManagerRejectAction),
                   orderStep("sm-approve", orderStoreManagerApproveAction),
                   orderStep("sm-reject", orderStoreManagerRejectAction),
                   {.sub = "add-item", .handler = orderAddItemAction},
                   orderStep("assign-driver", orderAssignDriverAction),
                   orderStep("preparing", orderPreparingAction),
                   orderStep("ready", orderReadyAction),
                   orderStep("pickup", orderPickupAction),
                   orderStep("out-for-delivery", orderOutForDeliveryAction),
                   orderStep("delivered", orderDeliveredAction),
                   orderStep("legacy-acknowledge", orderLegacyAcknowledgeAction),
                   orderStep("legacy-start-preparing", orderLegacyStartPreparingAction),
                   orderStep("legacy-ready-for-dispatch", orderLegacyReadyForDispatchAction),
                   orderStep("legacy-dispatch", orderLegacyDispatchAction),
                   orderStep("receive", orderReceiveAction),
                   orderStep("legacy-receive", orderLegacyReceiveAction)}},
      {.id = "waste", .page = wasteListPage, .templates = {"pages/waste/waste_list"}},
      {.id = "waste_new",
       .page = wasteNewPage,
       .templates = {"pages/waste/waste_new"},
       .actions = {{.sub = "",
                    .handler = submitWasteAction,
                    .toastId = "waste-submit",
                    .failurePrefix = "Failed to submit: "}}},
      {.id = "waste_detail",
       .page = wasteReportPage,
       .templates = {"pages/waste/waste_detail"},
       .actions = {wasteStep("am-approve", wasteAreaManagerApproveAction),
                   wasteStep("am-reject", wasteAreaManagerRejectAction),
                   wasteStep("assign-driver", wasteAssignDriverAction),
                   wasteStep("pickup", wastePickupAction),
                   wasteStep("quality-approve", wasteQualityApproveAction),
                   wasteStep("quality-reject", wasteQualityRejectAction)}},
      {.id = "notifications",
       .page = notificationsPage,
       .templates = {"pages/notifications/notifications", "components/notifications/bell_count",
                     "components/notifications/bell_panel"},
       .fragments = {{"bell", bellFragment}, {"panel", bellPanelFragment}},
       .actions = {{.sub = "read-all", .handler = markAllReadAction},
                   {.sub = ":id/read", .handler = openNotificationAction}}},
      {.id = "exceptions",
       .page = exceptionsPage,
       .templates = {"pages/exceptions/exceptions"},
       .actions = {{.sub = ":id/approve",
                    .handler = approveExceptionAction,
                    .toastId = "exception-review",
                    .events = {"exceptions-changed"},
                    .allowed = workflow::canReviewExceptionRequests},
                   {.sub = ":id/reject",
                    .handler = rejectExceptionAction,
                    .toastId = "exception-review",
                    .events = {"exceptions-changed"},
                    .allowed = workflow::canReviewExceptionRequests}}},
      {.id = "exception_new",
       .page = exceptionNewPage,
       .templates = {"pages/exceptions/exception_new", "pages/exceptions/exception_form"},
       .actions = {{.sub = "",
                    .handler = submitExceptionAction,
                    .form = exceptionFormAgain,
                    .toastId = "exception-submit"}}},
      {.id = "stock", .page = stockPage, .templates = {"pages/stock/stock"}},
      {.id = "login",
       .page = signInPage,
       .templates = {"pages/login/login"},
       .actions = {{.sub = "", .handler = signInAction}}},
      {.id = "logout", .actions = {{.sub = "", .handler = signOutAction}}},
      {.id = "auth_link",
       .page = linkPage,
       .templates = {"pages/system/link"},
       .actions = {{.sub = "", .handler = linkAction}}},
      {.id = "account_password",
       .page = passwordPage,
       .templates = {"pages/system/password"},
       .actions = {{.sub = "", .handler = passwordAction}}},
      {.id = "setup",
       .page = setupPage,
       .templates = {"pages/setup/setup"},
       .actions = {{.sub = "seed", .handler = seedAction, .allowed = adminOnly}}},
      {.id = "uploads", .actions = {{.sub = "", .handler = uploadAction}}},
  };
  return all;
}

void triggerToast(http::Response& res, const std::string& kind, const std::string& title,
                  const std::string& description, const std::string& id,
                  const std::vector<std::string>& events) {
  nlohmann::json trigger = {
      {"hv-toast", {{"kind", kind}, {"title", title}, {"description", description}, {"id", id}}}};
  for (const auto& e : events) trigger[e] = true;
  res.status = res.status >= 400 ? res.status : 200;
  // ASCII only: header values are not reliably UTF-8 on the way.
  res.setHeader("HX-Trigger", trigger.dump(-1, ' ', true));
}

void closeDialogWith(http::Response& res, const std::string& title, const std::string& description,
                     const std::string& toastId, std::vector<std::string> events) {
  events.push_back("hv-modal-close");
  res.setHeader("HX-Reswap", "none");
  triggerToast(res, "success", title, description, toastId, events);
}

void goAfterPost(PageContext& ctx, const std::string& to) {
  if (ctx.req.header("hx-request") == "true") {
    ctx.res.status = 200;
    ctx.res.setHeader("HX-Redirect", to);
  } else {
    ctx.res.redirect(to, 303);
  }
}

}  // namespace harvella::web
