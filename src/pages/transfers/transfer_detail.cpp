#include "pages/transfers/transfer_detail.h"

#include <set>

#include "api/db.h"
#include "api/files.h"
#include "api/records.h"
#include "components/common/components.h"
#include "components/history/record_people.h"
#include "components/stock/on_hand_stock.h"
#include "components/transfers/transfer_views.h"
#include "lib/area_managers.h"
#include "lib/display_names.h"
#include "lib/errors.h"
#include "lib/pack_units.h"
#include "lib/permissions.h"
#include "lib/text.h"
#include "lib/transfer_flow.h"
#include "pages/form_binding.h"
#include "pages/transfers/transfer_stage.h"
#include "server/app.h"
#include "server/assets.h"
#include "server/web_session.h"
#include "workflow/transfer_actions.h"

namespace harvella::web {

using nlohmann::json;

namespace {

std::string transferPath(const std::string& id) { return "/transfers/" + id; }

struct TransferPageData {
  json transfer;
  json source;
  ItemsById masters;
  std::unordered_map<std::string, json> revisions;
  UsersByEmail users;
  BranchesById branches;
  json reviewStock = json::array();
  bool canReview = false;
  std::string stage;
  std::vector<std::string> areaManagerEmails;
  std::vector<json> drivers;
};

TransferPageData readTransferPage(PageContext& ctx) {
  const std::string id = ctx.param("id");
  return ctx.app.db().readOnly("transfers.detail(" + id + ")", [&](api::Records& r) {
    TransferPageData d;
    auto t = r.get("transfers", id);
    if (!t) throw NotFoundError("Transfer not found");
    if (!canViewTransfer(ctx.user(), *t)) throw ForbiddenError("You cannot open this transfer.");
    d.transfer = *t;
    const std::string fromId = textField(d.transfer, "from_branch_id");
    if (auto b = r.get("branches", fromId)) d.source = *b;
    std::set<std::string> itemIds;
    const json& lines = fieldOf(d.transfer, "lines");
    if (lines.is_array())
      for (const auto& l : lines) itemIds.insert(textField(l, "item_id"));
    if (!itemIds.empty()) d.masters = itemsById(rowsWithIds(r, "items", itemIds));
    d.revisions = loadRevisions(r, id);
    d.canReview = isV2Transfer(d.transfer) && canReviewTransfer(ctx.user(), d.transfer, d.source);
    if (d.canReview) {
      const OnHandStock s = loadOnHandStock(r, fromId);
      d.reviewStock = onHandPickerRows(s.rows, s.masters);
    }
    d.stage = isV2Transfer(d.transfer) ? deriveStage(d.transfer, ctx.user(), d.source) : "";
    if (d.stage == "delivery_method") {
      d.areaManagerEmails = areaManagerEmailsFromUsers(
          fromId, r.select("users", {.where = {{"app_role", "area_manager"}}, .limit = 0}));
      for (const auto& e : branchAreaManagerEmails(d.source)) d.areaManagerEmails.push_back(e);
      d.drivers =
          r.select("drivers", {.where = {{"active", true}}, .sort = "-created_at", .limit = 200});
    }
    std::set<std::string> emails;
    const json timeline = transferTimelineEntries(d.transfer);
    for (const auto& e : timeline) emails.insert(lowerTrimmed(textField(e, "by_email")));
    emails.erase("");
    std::set<std::string> branchIds = {fromId, textField(d.transfer, "to_branch_id")};
    auto people = loadRecordPeople(r, emails, std::move(branchIds));
    d.users = std::move(people.users);
    d.branches = std::move(people.branches);
    return d;
  });
}

}  // namespace

PageView transferDetailPage(PageContext& ctx) {
  const TransferPageData d = readTransferPage(ctx);
  const json& t = d.transfer;
  const std::string path = transferPath(textField(t, "id"));
  std::string title = textField(t, "reference_number");
  if (title.empty()) title = "Transfer";
  json view = {
      {"path", path},
      {"title", title},
      {"subtitle", textField(t, "from_branch_name") + " → " + textField(t, "to_branch_name")},
      {"carrier_chip", carrierChip(t).empty() ? json(nullptr) : json(carrierChip(t))},
      {"expected_status", textField(t, "status")},
      {"page_js", ctx.assets.url("public", "transfer_page.js")},
      {"picker_js", ctx.assets.url("public", "transfer_picker.js")},
      {"rejection", nullptr}};
  view.update(statusBadge(textField(t, "status")));
  addTo(view, removedBannerView(t));
  addTo(view, transferItemsView(t, d.masters));
  view["review"] = nullptr;
  if (d.canReview) addTo(view, transferReviewView(t, d.reviewStock, path));
  if (textField(t, "status") == transfer_status::kRejectedByAreaManager)
    view["rejection"] = {{"reason", textField(t, "area_manager_rejection_reason")}};
  addTo(view, transferStageView({.user = ctx.user(),
                                 .transfer = t,
                                 .stage = d.stage,
                                 .areaManagerEmails = d.areaManagerEmails,
                                 .drivers = d.drivers,
                                 .path = path}));
  addTo(view, transferActivityView(t, d.revisions, d.users, d.branches));
  addTo(view, transferPhotosView(t));
  return {title, "pages/transfers/transfer_detail", view};
}

// --- the stage actions ----------------------------------------------------------------

namespace {

workflow::TransferActionContext actionContext(PageContext& ctx) {
  api::FileStore& files = ctx.app.files();
  return {.db = ctx.app.db(), .user = ctx.user(), .isOwnUpload = [&files](const std::string& url) {
            return files.isOwnUpload(url);
          }};
}

void stepDone(PageContext& ctx, const workflow::TransferActionResult& done) {
  const std::string to = transferPath(textField(done.transfer, "id"));
  addFlash(ctx.res, "success", done.step.toast);
  goAfterPost(ctx, to);
}

std::string expected(PageContext& ctx) { return ctx.req.param("expected_status"); }

}  // namespace

void transferApproveAction(PageContext& ctx) {
  const auto ids = paramValues(ctx.req, "item_id");
  const auto qtys = paramValues(ctx.req, "quantity");
  if (ids.size() != qtys.size())
    throw UserError("The review form is incomplete. Reload the page and try again.");
  TransferReview review{.lines = {}, .note = ctx.req.param("note")};
  for (size_t i = 0; i < ids.size(); ++i) {
    const auto q = toNumber(json(qtys[i]));
    review.lines.push_back({.item_id = ids[i], .quantity = q ? *q : 0});
  }
  stepDone(ctx,
           workflow::approveTransfer(actionContext(ctx), ctx.param("id"), expected(ctx), review));
}

void transferRejectAction(PageContext& ctx) {
  stepDone(ctx, workflow::rejectTransfer(actionContext(ctx), ctx.param("id"), expected(ctx),
                                         ctx.req.param("reason")));
}

void transferDeliverAreaManagerAction(PageContext& ctx) {
  stepDone(ctx, workflow::areaManagerWillDeliver(actionContext(ctx), ctx.param("id"), expected(ctx),
                                                 ctx.req.param("area_manager_email")));
}

void transferDeliverDriverAction(PageContext& ctx) {
  stepDone(ctx, workflow::driverWillDeliver(actionContext(ctx), ctx.param("id"), expected(ctx),
                                            ctx.req.param("driver_email")));
}

void transferPreparingAction(PageContext& ctx) {
  stepDone(ctx,
           workflow::startPreparingTransfer(actionContext(ctx), ctx.param("id"), expected(ctx)));
}

void transferReadyAction(PageContext& ctx) {
  stepDone(ctx, workflow::markTransferReady(actionContext(ctx), ctx.param("id"), expected(ctx)));
}

void transferPickupAction(PageContext& ctx) {
  stepDone(ctx,
           workflow::confirmTransferPickup(actionContext(ctx), ctx.param("id"), expected(ctx),
                                           ctx.req.param("photo_url"), ctx.req.param("notes")));
}

void transferReceiveAction(PageContext& ctx) {
  stepDone(ctx, workflow::confirmTransferReceipt(actionContext(ctx), ctx.param("id"), expected(ctx),
                                                 ctx.req.param("photo_url")));
}

}  // namespace harvella::web
