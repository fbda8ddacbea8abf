// The waste report page and its stage actions.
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
#include "components/waste/waste_report_view.h"
#include "lib/items/pack_units.h"
#include "lib/people/display_names.h"
#include "lib/people/permissions.h"
#include "lib/people/record_access.h"
#include "lib/waste/waste_flow.h"
#include "pages/documents/documents.h"
#include "pages/record_screen.h"
#include "pages/waste/waste_pages.h"
#include "pages/workflow_context.h"
#include "server/app.h"
#include "server/assets.h"
#include "server/web_session.h"
#include "workflow/waste_actions.h"

namespace harvella::web {

using nlohmann::json;

namespace {

constexpr const char* kTemplate = "pages/waste/waste_detail";

// Lists the report's e-mail fields that name a person. A new step that records who did it needs
// its field added here for that person to be among those named.
std::set<std::string> namedPeople(const json& w) {
  return peopleNamedIn(w, {"submitted_by_email", "area_manager_reviewed_by_email",
                           "assigned_driver_email", "assigned_by_email", "approved_by_email",
                           "ready_for_pickup_by_email", "quality_received_by_email"});
}

// A report names a single branch; the set is only the form the screen definition expects.
std::set<std::string> reportBranch(const json& w) { return {textField(w, "branch_id")}; }

// The page, the document download and the stage actions all use this one definition, so the view
// rule and the messages cannot drift apart between them. Designated initializers must follow the
// order in which the struct declares its members.
const RecordScreen kWasteScreen{.table = "waste",
                                .base = "/waste/",
                                .notFound = "Not found",
                                .noAccess = kNoWasteAccess,
                                .canView = canViewWaste,
                                .people = namedPeople,
                                .branches = reportBranch,
                                .stepToastId = "waste-step"};

// The drivers list stays empty unless the viewer may assign one, so an empty list does not mean
// that there are no active drivers.
struct WastePageData {
  RecordRead read;
  std::vector<json> drivers;
};

// Everything the page shows, in one read; refused before anything of the
// report is drawn to anyone who may not see it.
WastePageData readWastePage(PageContext& ctx) {
  const std::string id = ctx.param("id");
  return ctx.app.db().readOnly("waste.detail(" + id + ")", [&](api::Records& r) {
    WastePageData d{.read = readRecord(r, kWasteScreen, ctx.user(), id), .drivers = {}};
    // This needs the record, so it follows readRecord. It is the same test that stagePanels uses
    // to show the assign panel, and the two must stay alike or the panel would open with no
    // drivers to offer. At most the 200 newest active drivers are read.
    if (waste::canAssignDriver(ctx.user(), d.read.record))
      d.drivers =
          r.select("drivers", {.where = {{"active", true}}, .sort = "-created_at", .limit = 200});
    return d;
  });
}

// The one panel that is the viewer's at the report's status, if any.
json stagePanels(PageContext& ctx, const WastePageData& d, const std::string& path) {
  const json& user = ctx.user();
  const json& w = d.read.record;
  // The token and the status the page was drawn from are shared by all the panels below.
  json stage = {{"csrf", ctx.csrf}, {"expected_status", textField(w, "status")}};
  // A separate flag is needed because stage already holds two entries and so is never empty.
  bool any = false;
  // The four tests are independent, not a chain, so a viewer who passes several gets several
  // panels. That only one applies at a given status rests on the waste:: rules, not on this
  // function.
  if (waste::canReviewAsAreaManager(user, w)) {
    stage["am_review"] = {{"approve", path + "/am-approve"}, {"reject", path + "/am-reject"}};
    any = true;
  }
  if (waste::canAssignDriver(user, w)) {
    // The report's branch is passed along with the drivers, and "none" tells the page when no
    // option came back.
    const json options = driverOptions(d.drivers, textField(w, "branch_id"));
    stage["assign"] = {
        {"action", path + "/assign-driver"}, {"options", options}, {"none", options.empty()}};
    any = true;
  }
  if (waste::canConfirmPickup(user, w)) {
    stage["pickup"] = {{"action", path + "/pickup"}};
    // The photo fields are merged into the panel beside its action, so the upload belongs to the
    // pickup form.
    json photo = photoUpload("photo_url", "", "Pickup photo", true);
    stage["pickup"].update(photo);
    any = true;
  }
  if (waste::canQualityReceive(user, w)) {
    stage["quality"] = {{"approve", path + "/quality-approve"},
                        {"reject", path + "/quality-reject"}};
    any = true;
  }
  // Null, rather than an object with only the shared entries, is what makes wasteReportPage show
  // the waiting text.
  return any ? stage : json(nullptr);
}

}  // namespace

// Reads everything first and then assembles the view section by section from that one result, so
// the sections cannot show different states of the report.
PageView wasteReportPage(PageContext& ctx) {
  const WastePageData d = readWastePage(ctx);
  const json& w = d.read.record;
  const std::string path = kWasteScreen.path(textField(w, "id"));
  std::string title = textField(w, "reference_number");
  // Also used as the page title, so a report without a reference number still has a heading.
  if (title.empty()) title = "Waste Report";
  const std::string date = textField(w, "waste_date");
  // Drivers go back to their own page, everyone else to the waste list. A missing waste date shows
  // as a dash.
  json view = {{"path", path},
               {"back", {{"href", isDriver(ctx.user()) ? "/driver" : "/waste"}, {"label", "Back"}}},
               {"title", title},
               {"subtitle", textField(w, "branch_name") + " · " +
                                (date.empty() ? std::string("—") : formatSaudiDate(date))},
               {"stage", stagePanels(ctx, d, path)},
               {"script", ctx.assets.url("public", "waste_detail.js")}};
  view.update(statusBadge(textField(w, "status")));
  addTo(view, documentMenuView(pdf::DocumentType::Waste, w, path));
  addTo(view, wasteSummaryView(w, d.read.users, d.read.branches));
  // Drivers and administrators see where the load goes and what comes next.
  if (!trimmedField(w, "assigned_driver_email").empty() &&
      (isDriver(ctx.user()) || isAdmin(ctx.user())))
    view["route"] = routeHeaderView(driver::buildWasteMission(w, textField(ctx.user(), "email")));
  // Must come after "stage" is set above: the waiting text is for viewers who have nothing to do
  // at this status.
  if (view["stage"].is_null()) addTo(view, wasteWaitingView(w));
  addTo(view, wasteItemsView(w));
  addTo(view, wastePickupProofView(w));
  addTo(view, wasteTimelineView(w, d.read.revisions, d.read.users, d.read.branches));
  addTo(view, wasteOutcomeView(w));
  return {title, kTemplate, view};
}

// Goes through kWasteScreen, so the document is looked up in the same table and under the same
// view rule as the page.
std::string wasteDocumentDownload(PageContext& ctx) {
  return recordDocumentDownload(ctx, kWasteScreen, pdf::DocumentType::Waste);
}

// --- the stage actions ----------------------------------------------------------------

namespace {

// Returns a reference into the result, so it is valid only while that result lives.
const json& stepRecord(const workflow::WasteActionResult& r) { return r.waste; }
std::string stepToast(const workflow::WasteActionResult& r) { return r.toast; }

}  // namespace

// Each step name is the last part of a form target built in stagePanels, such as path +
// "/am-approve", so a rename has to be made in both places.
std::vector<ActionDef> wasteSteps() {
  using namespace workflow;
  const RecordSteps<WasteActionContext, WasteActionResult> steps{
      kWasteScreen, workflowContext<WasteActionContext>, stepRecord, stepToast};
  // The lists name the posted fields each step takes, and the spelling differs between steps: the
  // area manager's approval uses "note", pickup and quality approval use "notes". The "photo_url"
  // of the pickup step is the field name given to photoUpload above.
  return {steps.step("am-approve", approveWasteAsAreaManager, {"note"}),
          steps.step("am-reject", rejectWasteAsAreaManager, {"reason"}),
          steps.step("assign-driver", assignWasteDriver, {"driver_email"}),
          steps.step("pickup", confirmWastePickup, {"photo_url", "notes"}),
          steps.step("quality-approve", approveWasteAsQuality, {"notes"}),
          steps.step("quality-reject", rejectWasteAsQuality, {"reason"})};
}

}  // namespace harvella::web
