// The order page and its stage actions.
#include "pages/orders/order_detail.h"

#include <set>

#include "api/db.h"
#include "api/files.h"
#include "api/records.h"
#include "components/common/components.h"
#include "components/drivers/missions.h"
#include "components/history/record_people.h"
#include "components/orders/item_picker.h"
#include "components/orders/order_banners.h"
#include "components/orders/order_history.h"
#include "components/orders/order_items_table.h"
#include "lib/display_names.h"
#include "lib/errors.h"
#include "lib/order_flow.h"
#include "lib/permissions.h"
#include "lib/record_access.h"
#include "lib/saudi_time.h"
#include "lib/stock.h"
#include "lib/text.h"
#include "pages/form_binding.h"
#include "pages/orders/order_receipt.h"
#include "pages/orders/order_review.h"
#include "pages/orders/order_stage.h"
#include "server/app.h"
#include "server/assets.h"
#include "server/templates.h"
#include "server/web_session.h"
#include "workflow/order_actions.h"

namespace harvella::web {

using nlohmann::json;

namespace {

constexpr const char* kTemplate = "pages/orders/order_detail";

std::string orderPath(const std::string& id) { return "/orders/" + id; }

// The order, read for the page; refused before anything of it is drawn to
// anyone who may not see it.
json admittedOrder(api::Records& r, const json& user, const std::string& id) {
  auto order = r.get("orders", id);
  if (!order) throw NotFoundError("Order not found");
  if (!canViewOrder(user, *order)) throw ForbiddenError(std::string(kNoOrderAccess));
  return *order;
}

// Everything the page shows, read in one transaction: the order, its branch,
// the master items it names, its revisions, the people it names and their
// branches, and (for those who assign drivers) the active drivers.
struct OrderPageData {
  json order;
  json branch;
  MasterItems masters;
  std::vector<json> drivers;
  std::unordered_map<std::string, json> revisions;
  UsersByEmail users;
  BranchesById branches;
};

std::set<std::string> namedPeople(const json& order) {
  return peopleNamedIn(order, {"submitted_by_email", "area_manager_reviewed_by_email",
                               "reviewed_by_email", "assigned_driver_email", "received_by_email",
                               "dispatched_by_email", "variance_acknowledged_by_email"});
}

OrderPageData readOrderPage(PageContext& ctx) {
  const std::string id = ctx.param("id");
  return ctx.app.db().readOnly("orders.detail(" + id + ")", [&](api::Records& r) {
    OrderPageData d;
    d.order = admittedOrder(r, ctx.user(), id);
    std::set<std::string> branchIds = {textField(d.order, "branch_id")};
    if (auto b = r.get("branches", textField(d.order, "branch_id"))) d.branch = *b;
    d.masters = workflow::loadOrderItems(r, d.order);
    if (canAssignDriver(ctx.user(), d.order))
      d.drivers = r.select("drivers", {.where = {{"active", true}}, .limit = 200});
    d.revisions = loadRevisions(r, id);
    const std::set<std::string> emails = namedPeople(d.order);
    auto people = loadRecordPeople(r, emails, std::move(branchIds));
    d.users = std::move(people.users);
    d.branches = std::move(people.branches);
    return d;
  });
}

json factCards(const json& order) {
  auto orDash = [](const std::string& s) { return s.empty() ? std::string("—") : s; };
  std::string branch = textField(order, "branch_name");
  if (!textField(order, "branch_code").empty()) branch += " · " + textField(order, "branch_code");
  const std::string requested = textField(order, "requested_date");
  const std::string delivery = textField(order, "delivery_date");
  const std::string submitted = textField(order, "submitted_at");
  return json::array(
      {{{"label", "Branch"}, {"value", orDash(branch)}},
       {{"label", "Requested"}, {"value", requested.empty() ? "—" : formatSaudiDate(requested)}},
       {{"label", "Delivery"}, {"value", delivery.empty() ? "—" : formatSaudiDate(delivery)}},
       {{"label", "Submitted"}, {"value", submitted.empty() ? "—" : formatSaudi(submitted)}}});
}

}  // namespace

PageView orderDetailPage(PageContext& ctx) {
  const OrderPageData d = readOrderPage(ctx);
  const json& order = d.order;
  const std::string id = textField(order, "id");
  const std::string path = orderPath(id);
  const bool v2 = isV2(order);
  const bool store = fulfillmentRole(order) == "store";
  std::string title = textField(order, "reference_number");
  if (title.empty()) title = "Order";
  std::string subtitle = textField(order, "order_type") + " · " + textField(order, "branch_name");
  if (!v2) subtitle += " · Legacy flow";

  json view = {{"path", path},
               {"back", {{"href", store ? "/store-orders" : "/ck-orders"}, {"label", "Back"}}},
               {"title", title},
               {"subtitle", subtitle},
               {"facts", factCards(order)},
               {"legacy", legacyButtons(ctx.user(), order, path)},
               {"expected_status", textField(order, "status")},
               {"review_js", ctx.assets.url("public", "order_review.js")},
               {"picker_js", ctx.assets.url("public", "order_picker.js")},
               {"picker_css", ctx.assets.url("public", "order_picker.css")}};
  view.update(statusBadge(textField(order, "status")));
  addTo(view, stageBlockView({.user = ctx.user(),
                              .order = order,
                              .branch = d.branch,
                              .drivers = d.drivers,
                              .masters = d.masters,
                              .path = path}));
  // Drivers and administrators see where the load goes and what comes next.
  if (v2 && !trimmedField(order, "assigned_driver_email").empty() &&
      (isDriver(ctx.user()) || isAdmin(ctx.user())))
    view["route"] =
        routeHeaderView(driver::buildOrderMission(order, textField(ctx.user(), "email")));
  addTo(view, unavailableBannerView(order));
  addTo(view, varianceBannerView(order));
  if (v2 && isAwaitingBranchReceipt(order) && !canBranchConfirmReceipt(ctx.user(), order))
    view["awaiting_hint"] = {
        {"title", "Awaiting branch confirmation"},
        {"text",
         "The branch team needs to confirm receipt of this order. Only Branch Staff or "
         "Branch Manager assigned to " +
             textField(order, "branch_name") + " can complete this step."}};
  addTo(view, orderItemsTableView(order, d.masters));
  if (!v2 && canLegacyConfirmReceipt(ctx.user(), order)) view.update(legacyReceiptView(path));
  addTo(view, orderActorCardsView(order, d.users, d.branches));
  addTo(view, orderTimelineView(order, d.revisions, d.users, d.branches));
  addTo(view, orderNotesView(order));
  return {title, kTemplate, view};
}

// --- the add-item dialog of the review panels ------------------------------------------

namespace {

// Which panel the dialog adds to: a review's or the receipt's.
enum class AddingTo { AreaManagerReview, StoreManagerReview, Receipt };

AddingTo addingTo(const http::Request& req) {
  const std::string stage = req.param("stage");
  if (stage == "sm") return AddingTo::StoreManagerReview;
  if (stage == "receipt") return AddingTo::Receipt;
  return AddingTo::AreaManagerReview;
}

const char* stageKey(AddingTo to) {
  switch (to) {
    case AddingTo::StoreManagerReview:
      return "sm";
    case AddingTo::Receipt:
      return "receipt";
    default:
      return "am";
  }
}

// The order for the dialog, refused unless the user may take that panel's
// step now.
json orderToAddTo(api::Records& r, PageContext& ctx, AddingTo to) {
  json order = admittedOrder(r, ctx.user(), ctx.param("id"));
  bool may = false;
  if (to == AddingTo::AreaManagerReview) {
    json branch;
    if (auto b = r.get("branches", textField(order, "branch_id"))) branch = *b;
    may = canAreaManagerReview(ctx.user(), order, branch);
  } else if (to == AddingTo::StoreManagerReview) {
    may = canStoreManagerReview(ctx.user(), order);
  } else {
    may = canBranchConfirmReceipt(ctx.user(), order);
  }
  if (!may) throw ConflictError(orderMovedOnMessage(textField(order, "status")));
  return order;
}

std::string sourceOf(const json& order) {
  return fulfillmentRole(order) == "store" ? "Store" : "Central Kitchen";
}

// The ids the dialog must not offer: the order's, and those the panel added
// (sent as the panel's `item_id` fields when it opens the dialog, then kept
// in the dialog's own addresses as `exclude`).
std::set<std::string> excludedIds(const http::Request& req, const json& order, bool opening) {
  std::set<std::string> ids = workflow::lineItemIds(order);
  for (const auto& id : paramValues(req, "exclude")) ids.insert(id);
  if (opening)
    for (const auto& id : paramValues(req, "item_id")) ids.insert(id);
  return ids;
}

std::string dialogUrl(const std::string& path, AddingTo to, const std::set<std::string>& panelIds) {
  std::string url = path + "/add-item?stage=" + stageKey(to);
  for (const auto& id : panelIds) url += "&exclude=" + urlEncode(id);
  return url;
}

json dialogView(PageContext& ctx, api::Records& r, const json& order, AddingTo to,
                const std::set<std::string>& excluded, const std::string& query,
                const std::optional<json>& chosen, AddItemDialogOptions o) {
  const std::string source = sourceOf(order);
  std::vector<json> candidates;
  if (!chosen) {
    api::ListQuery q{.where = {{"source_type", source}, {"active", true}},
                     .sort = "name_en",
                     .limit = 60,
                     .sortIgnoringCase = true};
    if (!trim(query).empty())
      q.search = {.fields = {"name_en", "name_ar", "item_code", "category"}, .text = trim(query)};
    candidates = r.select("items", q);
  }
  o.url = dialogUrl(orderPath(textField(order, "id")), to, excluded);
  o.action = o.url;
  o.csrf = ctx.csrf;
  return {{"dialog", addItemDialogView(candidates, source, excluded, query, chosen, o)}};
}

}  // namespace

std::string orderAddItemFragment(PageContext& ctx) {
  const AddingTo to = addingTo(ctx.req);
  const json view = ctx.app.db().readOnly("orders.add_item", [&](api::Records& r) {
    const json order = orderToAddTo(r, ctx, to);
    const std::set<std::string> excluded = excludedIds(ctx.req, order, true);
    std::optional<json> chosen;
    if (const std::string item = ctx.req.param("item"); !item.empty())
      if (auto row = r.get("items", item)) chosen = *row;
    return dialogView(ctx, r, order, to, excluded, ctx.req.param("q"), chosen, {});
  });
  return render("components/orders/add_item_dialog", view);
}

void orderAddItemAction(PageContext& ctx) {
  const AddingTo to = addingTo(ctx.req);
  std::string markup;
  bool added = false;
  ctx.app.db().readOnly("orders.add_item", [&](api::Records& r) {
    const json order = orderToAddTo(r, ctx, to);
    const std::set<std::string> excluded = excludedIds(ctx.req, order, false);
    const std::string itemId = ctx.req.param("item_id");
    auto item = r.get("items", itemId);
    if (!item || excluded.count(itemId)) throw UserError("This item can't be added to this order.");
    try {
      const AddedItem a = readAddedItem(*item, ctx.req.param("qty"), ctx.req.param("note"));
      if (!(a.item.value("active", true) == true) ||
          textField(*item, "source_type") != sourceOf(order))
        throw UserError("This item can't be added to this order.");
      markup = to == AddingTo::Receipt ? render("components/orders/receipt_row",
                                                addedReceiptRowView(*item, a.baseQty, a.note))
                                       : render("components/orders/review_row",
                                                addedReviewRowView(*item, a.baseQty, a.note,
                                                                   to == AddingTo::AreaManagerReview
                                                                       ? ReviewRole::AreaManager
                                                                       : ReviewRole::StoreManager));
      added = true;
    } catch (const UserError& e) {
      if (e.fields().empty()) throw;
      AddItemDialogOptions o;
      o.qty = ctx.req.param("qty");
      o.note = ctx.req.param("note");
      o.errors = e.fields();
      markup = render("components/orders/add_item_dialog",
                      dialogView(ctx, r, order, to, excluded, "", *item, o));
    }
    return 0;
  });
  if (added) {
    // The new row goes to the end of the panel's lines; the dialog closes.
    ctx.res.setHeader("HX-Retarget", to == AddingTo::Receipt ? "#receipt-lines" : "#review-lines");
    ctx.res.setHeader("HX-Reswap", "beforeend");
    ctx.res.setHeader("HX-Reselect", "tr");
    ctx.res.setHeader("HX-Trigger", R"({"hv-modal-close": true, "review-line-added": true})");
    ctx.res.body = "<table><tbody>" + markup + "</tbody></table>";
  } else {
    ctx.res.status = 422;
    ctx.res.body = markup;
  }
  ctx.res.setHeader("Content-Type", "text/html; charset=utf-8");
}

// --- the stage actions --------------------------------------------------------------------

namespace {

// A receipt's movements into the branch's stock, in the step's transaction.
void postOrderStock(api::Records& r, const std::vector<OrderStockMovement>& movements) {
  std::vector<stock::StockMovement> out;
  out.reserve(movements.size());
  for (const auto& m : movements)
    out.push_back({.branch_id = m.branch_id,
                   .branch_name = m.branch_name,
                   .item_id = textField(m.item, "id"),
                   .movement_type = m.movement_type,
                   .quantity = m.quantity,
                   .direction = m.direction == "out" ? stock::Direction::Out : stock::Direction::In,
                   .reference_type = m.reference_type,
                   .reference_id = m.reference_id,
                   .reference_number = m.reference_number,
                   .user_email = m.user_email,
                   .notes = m.notes});
  stock::applyStockMovements(r, out);
}

workflow::OrderActionContext actionContext(PageContext& ctx) {
  api::FileStore& files = ctx.app.files();
  return {.db = ctx.app.db(),
          .user = ctx.user(),
          .isOwnUpload = [&files](const std::string& url) { return files.isOwnUpload(url); },
          .applyStockMovements = postOrderStock};
}

// A taken step: its toast on the page it leads back to.
void stepDone(PageContext& ctx, const workflow::OrderActionResult& done) {
  const std::string to = orderPath(textField(done.order, "id"));
  addFlash(ctx.res, "success", done.step.toast);
  goAfterPost(ctx, to);
}

using PlainStep = workflow::OrderActionResult (*)(const workflow::OrderActionContext&,
                                                  const std::string&, const std::string&);

void plainStep(PageContext& ctx, PlainStep step) {
  stepDone(ctx, step(actionContext(ctx), ctx.param("id"), ctx.req.param("expected_status")));
}

void legacyStep(PageContext& ctx, LegacyStep step) {
  stepDone(ctx, workflow::runLegacyStep(actionContext(ctx), ctx.param("id"),
                                        ctx.req.param("expected_status"), step));
}

// The review panel as posted, over the order and the items it names.
ReviewInput postedReview(PageContext& ctx) {
  const auto ids = paramValues(ctx.req, "item_id");
  const auto qtys = paramValues(ctx.req, "qty");
  const auto removed = paramValues(ctx.req, "removed");
  const auto added = paramValues(ctx.req, "added");
  const auto notes = paramValues(ctx.req, "add_note");
  if (qtys.size() != ids.size() || removed.size() != ids.size() || added.size() != ids.size() ||
      notes.size() != ids.size())
    throw UserError("The review form is incomplete. Reload the page and try again.");
  std::vector<PostedReviewRow> rows;
  for (size_t i = 0; i < ids.size(); ++i)
    rows.push_back({.itemId = ids[i],
                    .qty = qtys[i],
                    .removed = removed[i] == "1",
                    .added = added[i] == "1",
                    .note = notes[i]});
  const std::string id = ctx.param("id");
  return ctx.app.db().readOnly("orders.review(" + id + ")", [&](api::Records& r) {
    const json order = admittedOrder(r, ctx.user(), id);
    std::set<std::string> added;
    for (const auto& row : rows) added.insert(row.itemId);
    return readReview(rows, ctx.req.param("note"), order,
                      workflow::loadOrderItems(r, order, added));
  });
}

}  // namespace

void orderAreaManagerApproveAction(PageContext& ctx) {
  const ReviewInput in = postedReview(ctx);
  stepDone(ctx, workflow::approveAsAreaManager(actionContext(ctx), ctx.param("id"),
                                               ctx.req.param("expected_status"), in));
}
void orderAreaManagerRejectAction(PageContext& ctx) {
  stepDone(ctx, workflow::rejectAsAreaManager(actionContext(ctx), ctx.param("id"),
                                              ctx.req.param("expected_status"),
                                              ctx.req.param("reason")));
}
void orderStoreManagerApproveAction(PageContext& ctx) {
  const ReviewInput in = postedReview(ctx);
  stepDone(ctx, workflow::approveAsStoreManager(actionContext(ctx), ctx.param("id"),
                                                ctx.req.param("expected_status"), in));
}
void orderStoreManagerRejectAction(PageContext& ctx) {
  stepDone(ctx, workflow::rejectAsStoreManager(actionContext(ctx), ctx.param("id"),
                                               ctx.req.param("expected_status"),
                                               ctx.req.param("reason")));
}
void orderAssignDriverAction(PageContext& ctx) {
  stepDone(ctx,
           workflow::assignDriver(actionContext(ctx), ctx.param("id"),
                                  ctx.req.param("expected_status"), ctx.req.param("driver_email")));
}
void orderPreparingAction(PageContext& ctx) { plainStep(ctx, workflow::markPreparing); }
void orderReadyAction(PageContext& ctx) { plainStep(ctx, workflow::markReadyForPickup); }
void orderPickupAction(PageContext& ctx) {
  stepDone(ctx, workflow::confirmDriverPickup(actionContext(ctx), ctx.param("id"),
                                              ctx.req.param("expected_status"),
                                              ctx.req.param("photo_url")));
}
void orderOutForDeliveryAction(PageContext& ctx) { plainStep(ctx, workflow::markOutForDelivery); }
void orderDeliveredAction(PageContext& ctx) { plainStep(ctx, workflow::markDeliveredToBranch); }
void orderLegacyAcknowledgeAction(PageContext& ctx) { legacyStep(ctx, LegacyStep::Acknowledge); }
void orderLegacyStartPreparingAction(PageContext& ctx) {
  legacyStep(ctx, LegacyStep::StartPreparing);
}
void orderLegacyReadyForDispatchAction(PageContext& ctx) {
  legacyStep(ctx, LegacyStep::MarkReadyForDispatch);
}
void orderLegacyDispatchAction(PageContext& ctx) { legacyStep(ctx, LegacyStep::Dispatch); }

void orderReceiveAction(PageContext& ctx) {
  const auto ids = paramValues(ctx.req, "item_id");
  const auto received = paramValues(ctx.req, "received");
  const auto added = paramValues(ctx.req, "added");
  const auto notes = paramValues(ctx.req, "add_note");
  if (received.size() != ids.size() || added.size() != ids.size() || notes.size() != ids.size())
    throw UserError("The receipt form is incomplete. Reload the page and try again.");
  std::vector<PostedReceiptRow> rows;
  for (size_t i = 0; i < ids.size(); ++i)
    rows.push_back(
        {.itemId = ids[i], .received = received[i], .added = added[i] == "1", .note = notes[i]});
  const ReceiptInput in = readReceipt(rows, ctx.req.param("photo_url"), ctx.req.param("note"));
  stepDone(ctx, workflow::confirmBranchReceipt(actionContext(ctx), ctx.param("id"),
                                               ctx.req.param("expected_status"), in));
}

void orderLegacyReceiveAction(PageContext& ctx) {
  stepDone(ctx, workflow::confirmLegacyReceipt(
                    actionContext(ctx), ctx.param("id"), ctx.req.param("expected_status"),
                    trim(ctx.req.param("photo_url")), trim(ctx.req.param("note"))));
}

}  // namespace harvella::web
