/*
 * Shows one transfer and registers the steps that move it on. A read-only transaction gathers the
 * record, its source branch, items and whatever the viewer's current stage needs; the page then
 * assembles its sections from that snapshot without further queries. kTransferScreen holds the
 * access rule, texts and lookups that the page read, the document download and the steps share, so
 * a change there reaches all three. The steps themselves hand the work to the workflow functions.
 */
#include "pages/transfers/transfer_detail.h"

#include <set>

#include "api/db.h"
#include "api/files.h"
#include "api/records.h"
#include "base/errors.h"
#include "base/text.h"
#include "components/common/components.h"
#include "components/documents/document_menu.h"
#include "components/stock/on_hand_stock.h"
#include "components/transfers/transfer_views.h"
#include "lib/items/pack_units.h"
#include "lib/nav/nav.h"
#include "lib/people/area_managers.h"
#include "lib/people/display_names.h"
#include "lib/people/permissions.h"
#include "lib/transfers/transfer_flow.h"
#include "pages/documents/documents.h"
#include "pages/form_binding.h"
#include "pages/record_screen.h"
#include "pages/transfers/transfer_stage.h"
#include "pages/workflow_context.h"
#include "server/app.h"
#include "server/assets.h"
#include "server/web_session.h"
#include "services/on_hand_stock.h"
#include "services/record_reads.h"
#include "workflow/transfer_actions.h"

namespace harvella {
// The reviewed lines as the review panel posts them.
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(ReviewedLine, item_id, quantity)
}  // namespace harvella

namespace harvella::web {

using nlohmann::json;

namespace {

// Who may open a transfer: those with the transfers page whom the transfer
// names (its branches' people, its carrier).
bool mayViewTransfer(const json& user, const json& t) {
  // Both conditions must hold: access to the transfers page alone does not open a transfer.
  return canOpenPage(user, page::kTransfers) && canViewTransfer(user, t);
}

// Emails are trimmed and lowercased before they enter the set, so one person written in two ways
// is looked up once. Entries without an email leave an empty string, which is removed at the end.
std::set<std::string> timelinePeople(const json& t) {
  std::set<std::string> emails;
  for (const auto& e : transferTimelineEntries(t))
    emails.insert(lowerTrimmed(textField(e, "by_email")));
  emails.erase("");
  return emails;
}

// Both ends of the transfer are collected, and the set merges them when the ids are equal.
std::set<std::string> transferBranches(const json& t) {
  return {textField(t, "from_branch_id"), textField(t, "to_branch_id")};
}

const RecordScreen kTransferScreen{.table = "transfers",
                                   .base = "/transfers/",
                                   .notFound = "Transfer not found",
                                   .noAccess = "You cannot open this transfer.",
                                   .canView = mayViewTransfer,
                                   .people = timelinePeople,
                                   .branches = transferBranches,
                                   .stepToastId = "transfer-step"};

// The result of the page's one read. The review stock is filled just for a viewer who can review,
// and the managers and drivers just in the delivery_method stage; otherwise they stay empty.
struct TransferPageData {
  RecordRead read;
  json source{};
  ItemsById masters{};
  json reviewStock = json::array();
  bool canReview = false;
  std::string stage{};
  std::vector<std::string> areaManagerEmails{};
  std::vector<json> drivers{};
};

TransferPageData readTransferPage(PageContext& ctx) {
  const std::string id = ctx.param("id");
  return ctx.app.db().readOnly("transfers.detail(" + id + ")", [&](api::Records& r) {
    // The record is read first because the later lookups take their ids from it. `t` refers into
    // `d`, so `read` must not be reassigned while it is in use.
    TransferPageData d{.read = readRecord(r, kTransferScreen, ctx.user(), id)};
    const json& t = d.read.record;
    const std::string fromId = textField(t, "from_branch_id");
    // A source branch that no longer exists leaves `source` null, and the page is still built.
    if (auto b = r.get("branches", fromId)) d.source = *b;
    std::set<std::string> itemIds;
    // The set asks for an item once even when several lines name it. Lines that are not an array
    // are passed over.
    const json& lines = fieldOf(t, "lines");
    if (lines.is_array())
      for (const auto& l : lines) itemIds.insert(textField(l, "item_id"));
    if (!itemIds.empty()) d.masters = itemsById(rowsWithIds(r, "items", itemIds));
    // Transfers that are not V2 get neither a review panel nor a stage. The source branch must be
    // loaded before this point, since both the review right and the stage depend on it.
    d.canReview = isV2Transfer(t) && canReviewTransfer(ctx.user(), t, d.source);
    if (d.canReview) {
      // The review picker offers what the sending branch has on hand, not the stock of the
      // destination.
      const OnHandStock s = loadOnHandStock(r, fromId);
      d.reviewStock = onHandPickerRows(s.rows, s.masters);
    }
    d.stage = isV2Transfer(t) ? deriveStage(t, ctx.user(), d.source) : "";
    // The delivery choices are needed in this stage alone, so other views skip these two queries.
    if (d.stage == "delivery_method") {
      // Area managers come from two places: the user accounts with that role, matched to the
      // branch, and then the emails held on the branch record itself.
      d.areaManagerEmails = areaManagerEmailsFromUsers(
          fromId, r.select("users", {.where = {{"app_role", "area_manager"}}, .limit = 0}));
      for (const auto& e : branchAreaManagerEmails(d.source)) d.areaManagerEmails.push_back(e);
      d.drivers =
          r.select("drivers", {.where = {{"active", true}}, .sort = "-created_at", .limit = 200});
    }
    return d;
  });
}

}  // namespace

PageView transferDetailPage(PageContext& ctx) {
  const TransferPageData d = readTransferPage(ctx);
  const json& t = d.read.record;
  // The menu, the review panel and the stage view get this same path, so their links and forms
  // point at one transfer.
  const std::string path = kTransferScreen.path(textField(t, "id"));
  std::string title = textField(t, "reference_number");
  if (title.empty()) title = "Transfer";
  // `expected_status` is the status as it was read for this page. The forms send it back, which
  // lets an action notice that the transfer has moved on since. `rejection` starts as null and is
  // filled further down.
  json view = {
      {"path", path},
      {"title", title},
      {"subtitle", textField(t, "from_branch_name") + " → " + textField(t, "to_branch_name")},
      {"carrier_chip", carrierChip(t).empty() ? json(nullptr) : json(carrierChip(t))},
      {"expected_status", textField(t, "status")},
      {"page_js", ctx.assets.url("public", "transfer_page.js")},
      {"picker_js", ctx.assets.url("public", "picker.js")},
      {"picker_css", ctx.assets.url("public", "picker.css")},
      {"rejection", nullptr}};
  view.update(statusBadge(textField(t, "status")));
  addTo(view, documentMenuView(pdf::DocumentType::Transfer, t, path));
  addTo(view, removedBannerView(t));
  addTo(view, transferItemsView(t, d.masters));
  // The key is set to null first, so the template finds it even when the viewer gets no review
  // panel.
  view["review"] = nullptr;
  if (d.canReview) addTo(view, transferReviewView(t, d.reviewStock, path));
  // The reason is shown just while the transfer stands rejected by the area manager, not whenever
  // an old reason is stored.
  if (textField(t, "status") == transfer_status::kRejectedByAreaManager)
    view["rejection"] = {{"reason", textField(t, "area_manager_rejection_reason")}};
  // The arguments are passed by field name; the managers and drivers are empty unless the stage is
  // delivery_method.
  addTo(view, transferStageView({.user = ctx.user(),
                                 .transfer = t,
                                 .stage = d.stage,
                                 .areaManagerEmails = d.areaManagerEmails,
                                 .drivers = d.drivers,
                                 .path = path}));
  addTo(view, transferActivityView(t, d.read.revisions, d.read.users, d.read.branches));
  addTo(view, transferPhotosView(t));
  return {title, "pages/transfers/transfer_detail", view};
}

std::string transferDocumentDownload(PageContext& ctx) {
  return recordDocumentDownload(ctx, kTransferScreen, pdf::DocumentType::Transfer);
}

// --- the stage actions ----------------------------------------------------------------

namespace {

// Returns a reference into the result, so the result must outlive the use of the record.
const json& stepRecord(const workflow::TransferActionResult& r) { return r.transfer; }
std::string stepToast(const workflow::TransferActionResult& r) { return r.step.toast; }

}  // namespace

std::vector<ActionDef> transferSteps() {
  using namespace workflow;
  // Binds the screen, the way a context is made and the two accessors above once, so the entries
  // below name just their path, workflow function and form fields.
  const RecordSteps<TransferActionContext, TransferActionResult> steps{
      kTransferScreen, workflowContext<TransferActionContext>, stepRecord, stepToast};
  // Approval is a custom step because it posts a table of lines, while the others pass single form
  // fields by name. The lambda keeps its own copy of `steps`: it is called after this function has
  // returned, when the local is gone.
  return {steps.custom("approve",
                       [steps](PageContext& ctx) {
                         // The lines come from the posted rows named "review", so the reviewer's
                         // quantities are what reaches approveTransfer, together with the note.
                         const TransferReview review{
                             .lines = bindRows<ReviewedLine>(ctx.req, "review"),
                             .note = ctx.req.param("note")};
                         steps.run(ctx, approveTransfer, review);
                       }),
          steps.step("reject", rejectTransfer, {"reason"}),
          steps.step("deliver-am", areaManagerWillDeliver, {"area_manager_email"}),
          steps.step("deliver-driver", driverWillDeliver, {"driver_email"}),
          steps.step("preparing", startPreparingTransfer),
          steps.step("ready", markTransferReady),
          steps.step("pickup", confirmTransferPickup, {"photo_url", "notes"}),
          steps.step("receive", confirmTransferReceipt, {"photo_url"}, "Failed to confirm: ")};
}

}  // namespace harvella::web
