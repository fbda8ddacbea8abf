// Branches: the list, the add/edit dialog and its save.
#include "pages/master/branches.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <set>

#include "api/errors.h"
#include "components/common/components.h"
#include "lib/area_managers.h"
#include "lib/audit.h"
#include "lib/branch_form.h"
#include "lib/permissions.h"
#include "lib/text.h"
#include "pages/master/people_shared.h"
#include "pages/master/people_view.h"
#include "server/templates.h"

namespace harvella::web {

using nlohmann::json;

namespace {

constexpr int64_t kBranchesLimit = 500;
constexpr const char* kToastId = "branch-save";
constexpr const char* kChanged = "branches-changed";

// The users who may be ticked as area managers of a branch.
std::vector<json> areaManagerUsers(PageContext& ctx) {
  return ctx.app.db().table("users").filter({{"app_role", std::string(role::kAreaManager)}},
                                            "-created_at", 0);
}

BranchFormInput formFrom(const http::Request& q) {
  BranchFormInput f;
  f.code = q.param("code");
  f.branch_type = q.param("branch_type");
  f.name = q.param("name");
  f.allowed_store_order_days = parseStoreOrderDays(paramValues(q, "allowed_store_order_days"));
  f.area_manager_emails = paramValues(q, "area_manager_emails");
  f.pos_enabled = q.param("pos_enabled") == "true";
  f.supports_delivery = q.param("supports_delivery") == "true";
  f.can_order_central_kitchen_daily = q.param("can_order_central_kitchen_daily") == "true";
  f.active = q.param("active") == "true";
  f.notes = q.param("notes");
  f.odoo_pos_config_id = q.param("odoo_pos_config_id");
  f.odoo_warehouse_id = q.param("odoo_warehouse_id");
  return f;
}

// The shared fields as the dialog showed them, when the post says so.
std::optional<BranchFormInput> shownFrom(const http::Request& q) {
  if (q.param("shown") != "1") return std::nullopt;
  BranchFormInput s;
  s.pos_enabled = q.param("shown_pos_enabled") == "true";
  s.supports_delivery = q.param("shown_supports_delivery") == "true";
  s.area_manager_emails = paramValues(q, "shown_area_manager_emails");
  return s;
}

std::vector<std::string> changedFields(const json& before, const json& payload) {
  std::vector<std::string> out;
  for (auto it = payload.begin(); it != payload.end(); ++it)
    if (before.value(it.key(), json()) != it.value()) out.push_back(it.key());
  return out;
}

std::string joined(const std::vector<std::string>& v, const char* sep) {
  std::string out;
  for (const auto& s : v) out += (out.empty() ? "" : sep) + s;
  return out;
}

}  // namespace

PageView branchesPage(PageContext& ctx) {
  if (!isAdmin(ctx.user())) {
    json view = pageHeader("Branches", "", "bi-shop");
    view["denied"] = kAdminRequired;
    return {"Branches", "pages/master/branches", view};
  }
  auto branches = ctx.app.db().table("branches").list("-created_at", kBranchesLimit);
  json view = branchesListView(branches);
  const std::string actions =
      "<button type=\"button\" class=\"btn btn-primary\" hx-get=\"/master/branches/new\" "
      "hx-target=\"#hv-modal-slot\"><i class=\"bi bi-plus-lg\" aria-hidden=\"true\"></i> Add "
      "Branch</button>";
  view.update(pageHeader("Branches", view["subtitle"], "bi-shop", actions));
  return {"Branches", "pages/master/branches", view};
}

std::string branchFormFragment(PageContext& ctx) {
  if (refusedUnlessAdmin(ctx)) return "";
  const auto it = ctx.match.params.find("id");
  const bool editing = it != ctx.match.params.end();
  json stored = json::object();
  if (editing) {
    auto found = ctx.app.db().table("branches").get(it->second);
    if (!found) throw PageLoadError("branches", "This branch no longer exists.");
    stored = *found;
  }
  const BranchFormInput f = editing ? branchFormFromRecord(stored) : BranchFormInput{};

  std::set<std::string> ticked;
  for (const auto& e : f.area_manager_emails) ticked.insert(asciiLower(e));
  json managers = json::array();
  json shownManagers = json::array();
  try {
    for (const auto& u : areaManagerUsers(ctx)) {
      const std::string email = textField(u, "email");
      if (email.empty()) continue;
      const std::string fullName = textField(u, "full_name");
      const bool on = ticked.count(asciiLower(email)) > 0;
      if (on) shownManagers.push_back(email);
      managers.push_back({{"email", email},
                          {"label", fullName.empty() ? email : fullName},
                          {"show_email", !fullName.empty()},
                          {"checked", on},
                          {"index", managers.size()}});
    }
  } catch (const std::exception& e) {
    // The form still opens; the list reads as empty.
    spdlog::warn("branch form: area managers could not be loaded: {}", e.what());
    managers = json::array();
    shownManagers = json::array();
  }

  json days = json::array();
  for (int d = 0; d < 7; ++d) {
    const bool on = std::find(f.allowed_store_order_days.begin(), f.allowed_store_order_days.end(),
                              d) != f.allowed_store_order_days.end();
    days.push_back({{"value", d}, {"label", WEEKDAY_SHORT[d]}, {"checked", on}});
  }
  json types = json::array();
  for (const auto& t : BRANCH_TYPES)
    types.push_back({{"value", t}, {"selected", t == f.branch_type}});

  json view = {
      {"csrf", ctx.csrf},
      {"editing", editing},
      {"action", editing ? "/master/branches/" + it->second : std::string("/master/branches")},
      {"title", editing ? "Edit Branch" : "Add Branch"},
      {"progress", editing ? "Updating branch…" : "Creating branch…"},
      {"form",
       {{"code", f.code},
        {"name", f.name},
        {"notes", f.notes},
        {"pos_enabled", f.pos_enabled},
        {"supports_delivery", f.supports_delivery},
        {"can_order_central_kitchen_daily", f.can_order_central_kitchen_daily},
        {"active", f.active},
        {"odoo_pos_config_id", f.odoo_pos_config_id},
        {"odoo_warehouse_id", f.odoo_warehouse_id}}},
      {"types", types},
      {"days", days},
      {"managers", managers},
      {"has_managers", !managers.empty()},
      {"managers_checked", shownManagers.size()},
      {"shown_managers", shownManagers},
  };
  return render("pages/master/branch_form", view);
}

void saveBranchAction(PageContext& ctx) {
  if (refusedUnlessAdmin(ctx)) return;
  const auto it = ctx.match.params.find("id");
  const bool creating = it == ctx.match.params.end();
  auto fail = [&](const std::string& message) {
    triggerToast(ctx.res, "error", "Save failed: " + (message.empty() ? "Unknown error" : message),
                 "", kToastId, {kChanged});
  };
  BranchFormInput f = formFrom(ctx.req);
  if (auto refusal = validateBranchForm(f)) {
    triggerToast(ctx.res, "error", *refusal, "", kToastId, {kChanged});
    return;
  }
  auto& db = ctx.app.db();
  try {
    json before = json::object();
    if (!creating) {
      auto stored = db.table("branches").get(it->second);
      if (!stored) return fail("This branch no longer exists.");
      before = *stored;
    }
    // Only people who are area managers can be ticked.
    std::set<std::string> managerEmails;
    for (const auto& u : areaManagerUsers(ctx))
      managerEmails.insert(asciiLower(textField(u, "email")));
    std::vector<std::string> ticked;
    for (const auto& e : f.area_manager_emails)
      if (managerEmails.count(asciiLower(e)) &&
          std::find(ticked.begin(), ticked.end(), asciiLower(e)) == ticked.end())
        ticked.push_back(asciiLower(e));
    f.area_manager_emails = ticked;

    const json payload = branchWritePayload(f, creating ? std::nullopt : shownFrom(ctx.req));
    AuditEntry audit;
    audit.module = "Branches";
    audit.entity_name = "Branch";
    if (creating) {
      const json row = db.table("branches").create(payload);
      audit.action = "create";
      audit.entity_id = textField(row, "id");
      audit.new_value_summary = textField(row, "code") + " · " + textField(row, "name") + " · " +
                                textField(row, "branch_type");
      audit.branch_id = audit.entity_id;
    } else {
      const auto row = db.table("branches").update(it->second, payload);
      if (!row) return fail("This branch no longer exists.");
      audit.action = "update";
      audit.entity_id = it->second;
      audit.branch_id = it->second;
      const auto changed = changedFields(before, payload);
      audit.new_value_summary =
          changed.empty() ? std::string("No changes") : "Changed " + joined(changed, ", ");
    }
    audit.reference_number = textField(payload, "code");
    audit.branch_name = textField(payload, "name");
    audit.branch_code = textField(payload, "code");
    logAudit(db, ctx.user(), audit);
    triggerToast(ctx.res, "success", creating ? "Branch added" : "Branch updated", "", kToastId,
                 {kChanged});
  } catch (const api::DbError& e) {
    fail(e.what());
  }
}

}  // namespace harvella::web
