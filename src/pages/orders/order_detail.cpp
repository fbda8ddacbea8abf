// The order page and its stage actions.
#include "pages/orders/order_detail.h"

#include <set>

#include "api/db.h"
#include "api/files.h"
#include "api/records.h"
#include "base/errors.h"
#include "base/saudi_time.h"
#include "base/text.h"
#include "components/common/components.h"
#include "components/documents/document_menu.h"
#include "components/drivers/missions.h"
#include "components/orders/item_picker.h"
#include "components/orders/order_banners.h"
#include "components/orders/order_history.h"
#include "components/orders/order_items_table.h"
#include "lib/orders/order_flow.h"
#include "lib/orders/order_lines.h"
#include "lib/people/display_names.h"
#include "lib/people/permissions.h"
#include "lib/people/record_access.h"
#include "pages/documents/documents.h"
#include "pages/form_binding.h"
#include "pages/orders/order_receipt.h"
#include "pages/orders/order_review.h"
#include "pages/orders/order_stage.h"
#include "pages/record_screen.h"
#include "server/app.h"
#include "server/assets.h"
#include "server/templates.h"
#include "server/web_session.h"
#include "workflow/order_actions.h"

namespace harvella::web {

using nlohmann::json;

namespace {

constexpr const char* kTemplate = "pages/orders/order_detail";

// Everything the page shows, read in one transaction: the order, its branch,
// the master items it names, its revisions, the people it names and their
// branches, and (for those who assign drivers) the active drivers.
std::set<std::string> namedPeople(const json& order) {
  // An actor field whose person the page should name belongs in this list, since kOrderScreen
  // finds an order's people through it.
  return peopleNamedIn(order, {"submitted_by_email", "area_manager_reviewed_by_email",
                               "reviewed_by_email", "assigned_driver_email", "received_by_email",
                               "dispatched_by_email", "variance_acknowledged_by_email"});
}

// An order has one branch, but the screen description asks for a set.
std::set<std::string> orderBranch(const json& order) { return {textField(order, "branch_id")}; }

// Shared by the page, the document download, the add-item dialog and the stage steps, so a change
// to canView or the messages reaches all of them.
const RecordScreen kOrderScreen{.table = "orders",
                                .base = "/orders/",
                                .notFound = "Order not found",
                                .noAccess = kNoOrderAccess,
                                .canView = canViewOrder,
                                .people = namedPeople,
                                .branches = orderBranch,
                                .stepToastId = "order-step"};

std::string orderPath(const std::string& id) { return kOrderScreen.path(id); }

// Holds its own copies, because the view is built after the transaction has ended. `branch` stays
// null when the order's branch is not found, and `drivers` stays empty for those who may not
// assign.
struct OrderPageData {
  RecordRead read;
  json branch{};
  MasterItems masters{};
  std::vector<json> drivers{};
};

OrderPageData readOrderPage(PageContext& ctx) {
  const std::string id = ctx.param("id");
  return ctx.app.db().readOnly("orders.detail(" + id + ")", [&](api::Records& r) {
    // Comes first because the branch, the master items and the driver check all depend on the
    // order it reads.
    OrderPageData d{.read = readRecord(r, kOrderScreen, ctx.user(), id)};
    const json& order = d.read.record;
    if (auto b = r.get("branches", textField(order, "branch_id"))) d.branch = *b;
    d.masters = workflow::loadOrderItems(r, order);
    // Skips the driver list for users who cannot use it; the list stops at 200 active drivers.
    if (canAssignDriver(ctx.user(), order))
      d.drivers = r.select("drivers", {.where = {{"active", true}}, .limit = 200});
    return d;
  });
}

json factCards(const json& order) {
  // Keeps a card from being blank when the order has no value for it.
  auto orDash = [](const std::string& s) { return s.empty() ? std::string("—") : s; };
  // A branch named Central with code BR01 reads "Central · BR01"; without a code it is just the
  // name.
  std::string branch = textField(order, "branch_name");
  if (!textField(order, "branch_code").empty()) branch += " · " + textField(order, "branch_code");
  // The dates are tested for being empty before formatting, so a missing one shows the dash and
  // never reaches the formatter.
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
  // The page's database reads happen here; what follows builds the view from this data, each block
  // adding its own keys.
  const OrderPageData d = readOrderPage(ctx);
  const json& order = d.read.record;
  const std::string id = textField(order, "id");
  const std::string path = orderPath(id);
  const bool v2 = isV2(order);
  // Decides which list the Back link leads to: store orders or central kitchen orders.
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
               {"picker_js", ctx.assets.url("public", "picker.js")},
               {"picker_css", ctx.assets.url("public", "picker.css")}};
  view.update(statusBadge(textField(order, "status")));
  addTo(view, documentMenuView(pdf::DocumentType::Order, order, path));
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
  // Shown to those who can see the order but cannot confirm it themselves, so they know whom the
  // order is waiting for.
  if (v2 && isAwaitingBranchReceipt(order) && !canBranchConfirmReceipt(ctx.user(), order))
    view["awaiting_hint"] = {
        {"title", "Awaiting branch confirmation"},
        {"text",
         "The branch team needs to confirm receipt of this order. Only Branch Staff or "
         "Branch Manager assigned to " +
             textField(order, "branch_name") + " can complete this step."}};
  addTo(view, orderItemsTableView(order, d.masters));
  // Only for orders outside the v2 flow; v2 orders are confirmed through the stage block and the
  // `receive` step.
  if (!v2 && canLegacyConfirmReceipt(ctx.user(), order)) view.update(legacyReceiptView(path));
  addTo(view, orderActorCardsView(order, d.read.users, d.read.branches));
  addTo(view, orderTimelineView(order, d.read.revisions, d.read.users, d.read.branches));
  addTo(view, orderNotesView(order));
  return {title, kTemplate, view};
}

std::string orderDocumentDownload(PageContext& ctx) {
  // Goes through the same screen description as the page, so the same canView rule is handed to
  // the download.
  return recordDocumentDownload(ctx, kOrderScreen, pdf::DocumentType::Order);
}

// --- the add-item dialog of the review panels ------------------------------------------

namespace {

// Which panel the dialog adds to: a review's or the receipt's.
enum class AddingTo { AreaManagerReview, StoreManagerReview, Receipt };

// A missing or unknown stage means the area manager's panel. That grants nothing by itself, as
// orderToAddTo still checks the user's right to that panel's step.
AddingTo addingTo(const http::Request& req) {
  const std::string stage = req.param("stage");
  if (stage == "sm") return AddingTo::StoreManagerReview;
  if (stage == "receipt") return AddingTo::Receipt;
  return AddingTo::AreaManagerReview;
}

// The reverse of addingTo: dialogUrl writes this key into the address and addingTo reads it back
// on the next request. A new panel needs a case in both, or its dialog turns into the area
// manager's.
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
  // Access to the order is settled first, then the right to the step, so someone without access
  // does not learn the order's status from the conflict message.
  json order = admittedRecord(r, kOrderScreen, ctx.user(), ctx.param("id"));
  bool may = false;
  if (to == AddingTo::AreaManagerReview) {
    // Only the area manager's check needs the branch, so it is read just for that panel; a missing
    // branch is passed on as null.
    json branch;
    if (auto b = r.get("branches", textField(order, "branch_id"))) branch = *b;
    may = canAreaManagerReview(ctx.user(), order, branch);
  } else if (to == AddingTo::StoreManagerReview) {
    may = canStoreManagerReview(ctx.user(), order);
  } else {
    may = canBranchConfirmReceipt(ctx.user(), order);
  }
  // The order may have moved on since the panel was drawn, so the refusal is a conflict that names
  // its present status.
  if (!may) throw ConflictError(orderMovedOnMessage(textField(order, "status")));
  return order;
}

// The same name goes to addItemFilter for the list and to eligibleForAddItem on submit, which
// keeps both on one source.
std::string sourceOf(const json& order) {
  return fulfillmentRole(order) == "store" ? "Store" : "Central Kitchen";
}

// The ids the dialog must not offer: the order's, and those the panel added
// (sent as the panel's `item_id` fields when it opens the dialog, then kept
// in the dialog's own addresses as `exclude`).
std::set<std::string> excludedIds(const http::Request& req, const json& order, bool opening) {
  std::set<std::string> ids = workflow::lineItemIds(order);
  for (const auto& id : paramValues(req, "exclude")) ids.insert(id);
  // On submit `item_id` is the item being added. Counting it as excluded there would make
  // orderAddItemAction refuse every item, so it is read just when the panel opens the dialog.
  if (opening)
    for (const auto& id : paramValues(req, "item_id")) ids.insert(id);
  return ids;
}

// Gets the whole excluded set, the order's own items included. For ids a and b at the store
// manager's stage it gives path + "/add-item?stage=sm&exclude=a&exclude=b"; the set has already
// dropped repeats.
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
  // With an item chosen the dialog shows that item, so no list is searched and catalogEmpty keeps
  // the value it came with.
  if (!chosen) {
    json where = addItemFilter(source);
    // The exclusion is added only when there is something to exclude.
    if (!excluded.empty()) where["id"] = {{"$nin", excluded}};
    api::ListQuery q{.where = where,
                     .sort = "name_en",
                     .limit = static_cast<int64_t>(ADD_ITEM_LIMIT),
                     .sortIgnoringCase = true};
    if (!trim(query).empty())
      q.search = {.fields = {"name_en", "name_ar", "item_code", "category"}, .text = trim(query)};
    candidates = r.select("items", q);
    // Tells "nothing left to add" from "nothing matches the search". An empty list without a
    // search settles it; with a search, a second read without the text looks for one item. If one
    // turns up, the catalog is not empty. The second read is skipped when there are candidates.
    o.catalogEmpty =
        candidates.empty() &&
        (trim(query).empty() || r.select("items", {.where = where, .limit = 1}).empty());
  }
  // From here on the panel's added items travel in this address, so later searches and the submit
  // still exclude them without the panel sending them again.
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
    // An id that matches no item leaves `chosen` empty, and the dialog shows the list instead.
    // Whether the item may be added is decided in orderAddItemAction.
    if (const std::string item = ctx.req.param("item"); !item.empty())
      if (auto row = r.get("items", item)) chosen = *row;
    return dialogView(ctx, r, order, to, excluded, ctx.req.param("q"), chosen, {});
  });
  return render("components/orders/add_item_dialog", view);
}

// Writes nothing to the database: it returns a new row for the open panel, and the item reaches
// the order when the panel itself is posted. Permission, exclusions and eligibility are checked
// again here, because the order or the item may have changed since the dialog opened.
void orderAddItemAction(PageContext& ctx) {
  const AddingTo to = addingTo(ctx.req);
  // Both are set inside the transaction and read after it, when the response is put together.
  std::string markup;
  bool added = false;
  ctx.app.db().readOnly("orders.add_item", [&](api::Records& r) {
    const json order = orderToAddTo(r, ctx, to);
    const std::set<std::string> excluded = excludedIds(ctx.req, order, false);
    const std::string itemId = ctx.req.param("item_id");
    auto item = r.get("items", itemId);
    // Thrown outside the try below, so it leaves the action instead of redrawing the dialog.
    if (!item || excluded.count(itemId)) throw UserError("This item can't be added to this order.");
    try {
      const AddedItem a = readAddedItem(*item, ctx.req.param("qty"), ctx.req.param("note"));
      if (!eligibleForAddItem(*item, sourceOf(order)))
        throw UserError("This item can't be added to this order.");
      // The receipt panel and the review panels have different row layouts; the two reviews share
      // one template and differ in the role passed to it.
      markup = to == AddingTo::Receipt ? render("components/orders/receipt_row",
                                                addedReceiptRowView(*item, a.baseQty, a.note))
                                       : render("components/orders/review_row",
                                                addedReviewRowView(*item, a.baseQty, a.note,
                                                                   to == AddingTo::AreaManagerReview
                                                                       ? ReviewRole::AreaManager
                                                                       : ReviewRole::StoreManager));
      added = true;
    } catch (const UserError& e) {
      // An error tied to a field can be corrected in the dialog, so it is redrawn with the typed
      // quantity and note. One without fields, such as the eligibility refusal above, is passed
      // on.
      if (e.fields().empty()) throw;
      AddItemDialogOptions o;
      o.qty = ctx.req.param("qty");
      o.note = ctx.req.param("note");
      o.errors = e.fields();
      // The item is passed as chosen, so the dialog stays on it instead of going back to the list.
      markup = render("components/orders/add_item_dialog",
                      dialogView(ctx, r, order, to, excluded, "", *item, o));
    }
    // The result is not used; what matters leaves through `markup` and `added`.
    return 0;
  });
  if (added) {
    // The new row goes to the end of the panel's lines; the dialog closes.
    ctx.res.setHeader("HX-Retarget", to == AddingTo::Receipt ? "#receipt-lines" : "#review-lines");
    ctx.res.setHeader("HX-Reswap", "beforeend");
    // Picks the row out of the table wrapped around it below, so just the row is inserted.
    ctx.res.setHeader("HX-Reselect", "tr");
    ctx.res.setHeader("HX-Trigger", R"({"hv-modal-close": true, "review-line-added": true})");
    // An HTML parser drops a table row that stands outside a table, so the row travels inside one.
    ctx.res.body = "<table><tbody>" + markup + "</tbody></table>";
  } else {
    // The body is then the dialog with its field errors, and none of the headers that close it or
    // move the swap are set.
    ctx.res.status = 422;
    ctx.res.body = markup;
  }
  ctx.res.setHeader("Content-Type", "text/html; charset=utf-8");
}

// --- the stage actions --------------------------------------------------------------------

namespace {

// Built from the request for each step. The upload check is tied to the user's id, so a step can
// ask whether a file is this user's own.
workflow::OrderActionContext actionContext(PageContext& ctx) {
  api::FileStore& files = ctx.app.files();
  return {.db = ctx.app.db(),
          .user = ctx.user(),
          .isOwnUpload = files.ownUploadCheck(ctx.user().value("id", ""))};
}

// These two tell the generic RecordSteps where an order step's result keeps the changed record and
// the toast text.
const json& stepRecord(const workflow::OrderActionResult& r) { return r.order; }
std::string stepToast(const workflow::OrderActionResult& r) { return r.step.toast; }

// The review panel as posted, over the order and the items it names.
ReviewInput postedReview(PageContext& ctx) {
  const auto rows = bindRows<PostedReviewRow>(ctx.req, "review");
  const std::string id = ctx.param("id");
  return ctx.app.db().readOnly("orders.review(" + id + ")", [&](api::Records& r) {
    // Access is checked here as well, because the posted review is read before steps.run starts.
    const json order = admittedRecord(r, kOrderScreen, ctx.user(), id);
    // Takes the item of each posted row. Items the reviewer added are not on the order yet, so
    // loadOrderItems has to be told about them; the set merges repeats.
    std::set<std::string> added;
    for (const auto& row : rows) added.insert(row.item_id);
    return readReview(rows, ctx.req.param("note"), order,
                      workflow::loadOrderItems(r, order, added));
  });
}

}  // namespace

std::vector<ActionDef> orderSteps() {
  using namespace workflow;
  using Steps = RecordSteps<OrderActionContext, OrderActionResult>;
  // Ties the order screen to the workflow's types, so the entries below need to state just their
  // address, their workflow function and their input.
  const Steps steps{kOrderScreen, actionContext, stepRecord, stepToast};
  // The lambdas copy `steps` and `step`, since the handlers run long after this function has
  // returned and its locals are gone.
  auto legacy = [steps](std::string sub, LegacyStep step) {
    return steps.custom(std::move(sub),
                        [steps, step](PageContext& ctx) { steps.run(ctx, runLegacyStep, step); });
  };
  // `step` entries list the posted fields they use; `custom` entries prepare their input
  // themselves, such as review or receipt rows. The two approvals call postedReview as an
  // argument, so a failure there means the workflow step does not run.
  return {
      steps.custom(
          "am-approve",
          [steps](PageContext& ctx) { steps.run(ctx, approveAsAreaManager, postedReview(ctx)); }),
      steps.step("am-reject", rejectAsAreaManager, {"reason"}),
      steps.custom(
          "sm-approve",
          [steps](PageContext& ctx) { steps.run(ctx, approveAsStoreManager, postedReview(ctx)); }),
      steps.step("sm-reject", rejectAsStoreManager, {"reason"}),
      steps.step("assign-driver", assignDriver, {"driver_email"}),
      steps.step("preparing", markPreparing),
      steps.step("ready", markReadyForPickup),
      steps.step("pickup", confirmDriverPickup, {"photo_url"}),
      steps.step("out-for-delivery", markOutForDelivery),
      steps.step("delivered", markDeliveredToBranch),
      legacy("legacy-acknowledge", LegacyStep::Acknowledge),
      legacy("legacy-start-preparing", LegacyStep::StartPreparing),
      legacy("legacy-ready-for-dispatch", LegacyStep::MarkReadyForDispatch),
      legacy("legacy-dispatch", LegacyStep::Dispatch),
      steps.custom("receive",
                   [steps](PageContext& ctx) {
                     // The receipt's lines are bound from the form and handed over with photo and
                     // note as one input, before the workflow step starts.
                     const auto rows = bindRows<PostedReceiptRow>(ctx.req, "receipt");
                     steps.run(
                         ctx, confirmBranchReceipt,
                         readReceipt(rows, ctx.req.param("photo_url"), ctx.req.param("note")));
                   }),
      steps.custom("legacy-receive",
                   [steps](PageContext& ctx) {
                     // The legacy receipt has no lines to read: it takes just the photo and the
                     // note, both trimmed.
                     steps.run(ctx, confirmLegacyReceipt, trim(ctx.req.param("photo_url")),
                               trim(ctx.req.param("note")));
                   }),
  };
}

}  // namespace harvella::web
