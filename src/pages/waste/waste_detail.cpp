// The waste report page and its stage actions.
#include <set>

#include "api/db.h"
#include "api/files.h"
#include "api/records.h"
#include "components/common/components.h"
#include "components/drivers/missions.h"
#include "components/history/record_people.h"
#include "components/waste/waste_report_view.h"
#include "lib/display_names.h"
#include "lib/errors.h"
#include "lib/pack_units.h"
#include "lib/permissions.h"
#include "lib/record_access.h"
#include "lib/saudi_time.h"
#include "lib/text.h"
#include "lib/waste_flow.h"
#include "pages/waste/waste_pages.h"
#include "server/app.h"
#include "server/assets.h"
#include "server/web_session.h"
#include "workflow/waste_actions.h"

namespace harvella::web {

using nlohmann::json;

namespace {

constexpr const char* kTemplate = "pages/waste/waste_detail";

std::string wastePath(const std::string& id) { return "/waste/" + id; }

struct WastePageData {
  json waste;
  std::vector<json> drivers;
  std::unordered_map<std::string, json> revisions;
  UsersByEmail users;
  BranchesById branches;
};

std::set<std::string> namedPeople(const json& w) {
  return peopleNamedIn(w, {"submitted_by_email", "area_manager_reviewed_by_email",
                           "assigned_driver_email", "assigned_by_email", "approved_by_email",
                           "ready_for_pickup_by_email", "quality_received_by_email"});
}

// Everything the page shows, in one read; refused before anything of the
// report is drawn to anyone who may not see it.
WastePageData readWastePage(PageContext& ctx) {
  const std::string id = ctx.param("id");
  return ctx.app.db().readOnly("waste.detail(" + id + ")", [&](api::Records& r) {
    WastePageData d;
    auto w = r.get("waste", id);
    if (!w) throw NotFoundError("Not found");
    if (!canViewWaste(ctx.user(), *w)) throw ForbiddenError(std::string(kNoWasteAccess));
    d.waste = *w;
    if (waste::canAssignDriver(ctx.user(), d.waste))
      d.drivers =
          r.select("drivers", {.where = {{"active", true}}, .sort = "-created_at", .limit = 200});
    d.revisions = loadRevisions(r, id);
    std::set<std::string> branchIds = {textField(d.waste, "branch_id")};
    const std::set<std::string> emails = namedPeople(d.waste);
    auto people = loadRecordPeople(r, emails, std::move(branchIds));
    d.users = std::move(people.users);
    d.branches = std::move(people.branches);
    return d;
  });
}

// The one panel that is the viewer's at the report's status, if any.
json stagePanels(PageContext& ctx, const WastePageData& d, const std::string& path) {
  const json& user = ctx.user();
  const json& w = d.waste;
  json stage = {{"csrf", ctx.csrf}, {"expected_status", textField(w, "status")}};
  bool any = false;
  if (waste::canReviewAsAreaManager(user, w)) {
    stage["am_review"] = {{"approve", path + "/am-approve"}, {"reject", path + "/am-reject"}};
    any = true;
  }
  if (waste::canAssignDriver(user, w)) {
    const json options = driverOptions(d.drivers, textField(w, "branch_id"));
    stage["assign"] = {
        {"action", path + "/assign-driver"}, {"options", options}, {"none", options.empty()}};
    any = true;
  }
  if (waste::canConfirmPickup(user, w)) {
    stage["pickup"] = {{"action", path + "/pickup"}};
    json photo = photoUpload("photo_url", "", "Pickup photo", true);
    stage["pickup"].update(photo);
    any = true;
  }
  if (waste::canQualityReceive(user, w)) {
    stage["quality"] = {{"approve", path + "/quality-approve"},
                        {"reject", path + "/quality-reject"}};
    any = true;
  }
  return any ? stage : json(nullptr);
}

}  // namespace

PageView wasteReportPage(PageContext& ctx) {
  const WastePageData d = readWastePage(ctx);
  const json& w = d.waste;
  const std::string id = textField(w, "id");
  const std::string path = wastePath(id);
  std::string title = textField(w, "reference_number");
  if (title.empty()) title = "Waste Report";
  const std::string date = textField(w, "waste_date");
  json view = {{"path", path},
               {"back", {{"href", isDriver(ctx.user()) ? "/driver" : "/waste"}, {"label", "Back"}}},
               {"title", title},
               {"subtitle", textField(w, "branch_name") + " · " +
                                (date.empty() ? std::string("—") : formatSaudiDate(date))},
               {"stage", stagePanels(ctx, d, path)},
               {"script", ctx.assets.url("public", "waste_detail.js")}};
  view.update(statusBadge(textField(w, "status")));
  addTo(view, wasteSummaryView(w, d.users, d.branches));
  // Drivers and administrators see where the load goes and what comes next.
  if (!trimmedField(w, "assigned_driver_email").empty() &&
      (isDriver(ctx.user()) || isAdmin(ctx.user())))
    view["route"] = routeHeaderView(driver::buildWasteMission(w, textField(ctx.user(), "email")));
  if (view["stage"].is_null()) addTo(view, wasteWaitingView(w));
  addTo(view, wasteItemsView(w));
  addTo(view, wastePickupProofView(w));
  addTo(view, wasteTimelineView(w, d.revisions, d.users, d.branches));
  addTo(view, wasteOutcomeView(w));
  return {title, kTemplate, view};
}

// --- the stage actions ----------------------------------------------------------------

namespace {

workflow::WasteActionContext actionContext(PageContext& ctx) {
  api::FileStore& files = ctx.app.files();
  return {.db = ctx.app.db(), .user = ctx.user(), .isOwnUpload = [&files](const std::string& url) {
            return files.isOwnUpload(url);
          }};
}

void stepDone(PageContext& ctx, const workflow::WasteActionResult& done) {
  const std::string to = wastePath(textField(done.waste, "id"));
  addFlash(ctx.res, "success", done.toast);
  goAfterPost(ctx, to);
}

std::string expected(PageContext& ctx) { return ctx.req.param("expected_status"); }

}  // namespace

void wasteAreaManagerApproveAction(PageContext& ctx) {
  stepDone(ctx, workflow::approveAsAreaManager(actionContext(ctx), ctx.param("id"), expected(ctx),
                                               ctx.req.param("note")));
}

void wasteAreaManagerRejectAction(PageContext& ctx) {
  stepDone(ctx, workflow::rejectAsAreaManager(actionContext(ctx), ctx.param("id"), expected(ctx),
                                              ctx.req.param("reason")));
}

void wasteAssignDriverAction(PageContext& ctx) {
  stepDone(ctx, workflow::assignDriver(actionContext(ctx), ctx.param("id"), expected(ctx),
                                       ctx.req.param("driver_email")));
}

void wastePickupAction(PageContext& ctx) {
  stepDone(ctx, workflow::confirmPickup(actionContext(ctx), ctx.param("id"), expected(ctx),
                                        ctx.req.param("photo_url"), ctx.req.param("notes")));
}

void wasteQualityApproveAction(PageContext& ctx) {
  stepDone(ctx, workflow::approveAsQuality(actionContext(ctx), ctx.param("id"), expected(ctx),
                                           ctx.req.param("notes")));
}

void wasteQualityRejectAction(PageContext& ctx) {
  stepDone(ctx, workflow::rejectAsQuality(actionContext(ctx), ctx.param("id"), expected(ctx),
                                          ctx.req.param("reason")));
}

}  // namespace harvella::web
