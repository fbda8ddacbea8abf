// The New Waste Report page and its submission.
#include "api/db.h"
#include "api/files.h"
#include "api/records.h"
#include "components/common/components.h"
#include "components/waste/waste_stock_picker.h"
#include "lib/errors.h"
#include "lib/pack_units.h"
#include "lib/permissions.h"
#include "lib/text.h"
#include "lib/waste_flow.h"
#include "pages/form_binding.h"
#include "pages/waste/waste_pages.h"
#include "server/app.h"
#include "server/assets.h"
#include "server/web_session.h"
#include "workflow/waste_actions.h"

namespace harvella::web {

using nlohmann::json;

namespace {

constexpr const char* kTemplate = "pages/waste/waste_new";

// The active branches the user may report for, by name.
std::vector<json> reportableBranches(api::Records& r, const json& user) {
  json where = json::object();
  if (auto ids = allowedBranchIds(user)) {
    json in = json::array();
    for (const auto& id : *ids) in.push_back(id);
    where = {{"id", {{"$in", in}}}};
  }
  std::vector<json> out;
  for (auto& b :
       r.select("branches", {.where = where, .sort = "name", .limit = 0, .sortIgnoringCase = true}))
    if (fieldOf(b, "active") != json(false) && waste::canSubmitWasteFor(user, textField(b, "id")))
      out.push_back(std::move(b));
  return out;
}

struct NewWasteData {
  std::vector<json> branches;
  json branch;  // the chosen one, null without any
  json stock = json::array();
};

NewWasteData readNewWaste(PageContext& ctx) {
  return ctx.app.db().readOnly("waste.new", [&](api::Records& r) {
    NewWasteData d;
    d.branches = reportableBranches(r, ctx.user());
    if (d.branches.empty()) return d;
    std::string wanted = ctx.req.param("branch_id");
    if (wanted.empty()) wanted = ctx.req.param("branch");
    d.branch = d.branches.front();
    for (const auto& b : d.branches)
      if (textField(b, "id") == wanted) d.branch = b;
    const std::string branchId = textField(d.branch, "id");
    auto rows = r.select("branch_stock",
                         {.where = {{"branch_id", branchId}, {"current_stock", {{"$gt", 0}}}},
                          .sort = "-last_movement_date",
                          .limit = 2000});
    json ids = json::array();
    for (const auto& row : rows) ids.push_back(textField(row, "item_id"));
    std::unordered_map<std::string, json> items;
    if (!ids.empty())
      for (auto& item : r.select("items", {.where = {{"id", {{"$in", ids}}}}, .limit = 0})) {
        std::string id = textField(item, "id");
        items.emplace(std::move(id), std::move(item));
      }
    d.stock = wasteStockOptions(rows, items);
    return d;
  });
}

}  // namespace

PageView wasteNewPage(PageContext& ctx) {
  const json& user = ctx.user();
  json view =
      pageHeader("New Waste Report", "Report waste from selected branch stock", "bi-trash3");
  view["csrf"] = ctx.csrf;
  view["back"] = {{"href", "/waste"}, {"label", "Back"}};
  if (isDriver(user) || (isQuality(user) && !isAdmin(user))) {
    view["denied"] = emptyState("Access denied", "Waste reports are filed by the branch teams.",
                                "bi-shield-lock");
    return {"New Waste Report", kTemplate, view};
  }
  const NewWasteData d = readNewWaste(ctx);
  if (d.branch.is_null()) {
    view["denied"] = emptyState("No branch", "You are not assigned to any branch.", "bi-shop");
    return {"New Waste Report", kTemplate, view};
  }
  const std::string branchId = textField(d.branch, "id");
  json options = json::array();
  for (const auto& b : d.branches)
    options.push_back({{"id", textField(b, "id")},
                       {"name", textField(b, "name")},
                       {"selected", textField(b, "id") == branchId}});
  const bool own = waste::isAreaManagerSubmittingForOwnBranch(user, branchId);
  view.update(
      {{"form", true},
       {"branch_id", branchId},
       {"branch_select", d.branches.size() > 1},
       {"branch_options", options},
       {"own_branch", own},
       {"review_note",
        own ? "Submitting as Area Manager — this report will skip approval and go directly to "
              "driver assignment."
            : "Once submitted, your Area Manager will review the report. After approval, your "
              "branch can assign a driver to deliver it to Quality. Stock will only be deducted "
              "after Quality approves."},
       {"no_stock", d.stock.empty()},
       {"stock_json", d.stock.dump()},
       {"reasons",
        json(std::vector<std::string>(waste::WASTE_REASONS.begin(), waste::WASTE_REASONS.end()))},
       {"submit_label", own ? "Submit & assign driver" : "Submit for review"},
       {"script", ctx.assets.url("public", "waste_new.js")}});
  view.update(photoUpload("photo_url", "", "Evidence photo", true));
  if (d.stock.empty())
    view.update(emptyState("No available stock",
                           "No available stock in this branch to report as waste.", "bi-box-seam"));
  return {"New Waste Report", kTemplate, view};
}

void submitWasteAction(PageContext& ctx) {
  const auto ids = paramValues(ctx.req, "item_id");
  const auto qtys = paramValues(ctx.req, "quantity");
  const auto reasons = paramValues(ctx.req, "reason");
  const auto descriptions = paramValues(ctx.req, "description");
  const auto photos = paramValues(ctx.req, "photo_url");
  if (qtys.size() != ids.size() || reasons.size() != ids.size() ||
      descriptions.size() != ids.size() || photos.size() != ids.size())
    throw UserError("The waste form is incomplete. Reload the page and try again.");
  workflow::WasteSubmission in{.branchId = ctx.req.param("branch_id"), .lines = {}};
  for (size_t i = 0; i < ids.size(); ++i)
    in.lines.push_back({.itemId = ids[i],
                        .quantity = qtys[i],
                        .reason = reasons[i],
                        .description = descriptions[i],
                        .photoUrl = photos[i]});
  api::FileStore& files = ctx.app.files();
  const auto done = workflow::submitWaste(
      {.db = ctx.app.db(),
       .user = ctx.user(),
       .isOwnUpload = [&files](const std::string& url) { return files.isOwnUpload(url); }},
      in);
  const std::string to = "/waste/" + textField(done.waste, "id");
  addFlash(ctx.res, "success", done.toast, textField(done.waste, "reference_number"));
  goAfterPost(ctx, to);
}

}  // namespace harvella::web
