// Branches: the list, the add/edit dialog and its save.
#include "pages/master/branches.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <set>

#include "api/db.h"
#include "api/errors.h"
#include "api/records.h"
#include "base/errors.h"
#include "base/text.h"
#include "components/common/components.h"
#include "lib/audit/audit.h"
#include "lib/branches/branch_form.h"
#include "lib/people/area_managers.h"
#include "lib/people/permissions.h"
#include "pages/form_binding.h"
#include "pages/master/people_view.h"
#include "server/app.h"
#include "server/templates.h"
#include "services/audit_log.h"
#include "services/catalog_version.h"

namespace harvella::web {

using nlohmann::json;

namespace {

constexpr const char* kToastId = "branch-save";
constexpr const char* kChanged = "branches-changed";

// The users who may be ticked as area managers of a branch.
std::vector<json> areaManagerUsers(PageContext& ctx) {
  return ctx.app.db().table("users").filter({{"app_role", std::string(role::kAreaManager)}},
                                            "-created_at", 0);
}

// Feeds the limit, the offset and the pager alike. If they differed, pages would repeat or skip
// rows.
constexpr int64_t kBranchesPageSize = 50;

// The order days are named to bindForm and then filled by hand, because they arrive as several
// values under one name and have to become day numbers.
BranchFormInput formFrom(const http::Request& q) {
  BranchFormInput f = bindForm<BranchFormInput>(q, {"allowed_store_order_days"});
  f.allowed_store_order_days = parseStoreOrderDays(paramValues(q, "allowed_store_order_days"));
  return f;
}

// The shared fields as the dialog showed them, when the post says so.
std::optional<BranchFormInput> shownFrom(const http::Request& q) {
  // Without the marker there is no baseline, and branchWritePayload gets nullopt just as it does
  // for a new branch.
  if (q.param("shown") != "1") return std::nullopt;
  // Three fields are filled and the others keep their defaults, so this must not be treated as a
  // complete form.
  BranchFormInput s;
  s.pos_enabled = q.param("shown_pos_enabled") == "true";
  s.supports_delivery = q.param("shown_supports_delivery") == "true";
  s.area_manager_emails = paramValues(q, "shown_area_manager_emails");
  return s;
}

// Walks the payload, so a stored column that the save does not write is never reported. A key
// missing from the row counts as null: with code "A1" and name "Old" stored, a payload of code
// "A1", name "New" and notes null gives just "name".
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
  // Pages count from 1: page 1 starts at offset 0, and page 3 at offset 100 with the 101st branch.
  const int64_t page = pageNumber(ctx.req.param("page"));
  auto branches = ctx.app.db().readOnly("branches.page", [&](api::Records& r) {
    return r.page("branches", {.sort = "-created_at",
                               .limit = kBranchesPageSize,
                               .offset = (page - 1) * kBranchesPageSize});
  });
  json view = branchesListView(branches.rows);
  // Uses the total over all pages, not the number of rows on this one. It has to be set before the
  // header is built, which reads it back from the view.
  view["subtitle"] = std::to_string(branches.total) + " branches configured";
  view["pager"] = pager("/master/branches", "", page, kBranchesPageSize, branches.total,
                        "#branches-list")["pager"];
  // One button definition is drawn in the page body as first_branch and again in the header, so
  // both open the same dialog.
  const ActionButton add{.label = "Add Branch",
                         .icon = "bi-plus-lg",
                         .primary = true,
                         .dialog = "/master/branches/new"};
  view["first_branch"] = actionButton(add);
  view.update(pageHeader("Branches", view["subtitle"], "bi-shop", {add}));
  return {"Branches", "pages/master/branches", view};
}

namespace {

// Draws the dialog for a first opening and for the redraw after a refused save; f holds the
// defaults, the stored row or the posted values. An empty id means a new branch and decides the
// title, the progress text and the address posted to.
std::string renderBranchForm(PageContext& ctx, const BranchFormInput& f, const std::string& id,
                             const std::map<std::string, std::string>& errors) {
  const bool editing = !id.empty();

  // Both sides are lowercased before comparing, so an email stored with other capitals still ticks
  // its user.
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
      // Collects the managers drawn as ticked, in the user record's own spelling. An email in f
      // without a matching user is left out, so this can be shorter than f.area_manager_emails.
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
    // Both lists are reset together, since the loop may have added entries before the throw and
    // the count of ticks must agree with the boxes drawn.
    managers = json::array();
    shownManagers = json::array();
  }

  json days = json::array();
  // The values 0 to 6 double as indexes into WEEKDAY_SHORT and as the numbers kept in the form.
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
      {"toast_ids", ctx.toastIds},
      {"action", editing ? "/master/branches/" + id : std::string("/master/branches")},
      {"errors", errors},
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

}  // namespace

std::string branchFormFragment(PageContext& ctx) {
  const std::string id = ctx.param("id");
  BranchFormInput f;
  if (!id.empty()) {
    auto found = ctx.app.db().table("branches").get(id);
    // Stops here because going on would open an edit dialog filled with default values for a
    // branch that is gone.
    if (!found) throw PageLoadError("branches", "This branch no longer exists.");
    f = branchFormFromRecord(*found);
  }
  return renderBranchForm(ctx, f, id, {});
}

// Rebuilds the form from the request and not from the stored row, so what the user typed survives
// the refusal.
std::string branchFormAgain(PageContext& ctx, const std::map<std::string, std::string>& errors) {
  return renderBranchForm(ctx, formFrom(ctx.req), ctx.param("id"), errors);
}

// Validates, writes in one transaction, then logs the audit entry and closes the dialog. A throw
// at any step skips the later ones, so the dialog closes only after the save and the audit call
// have returned.
void saveBranchAction(PageContext& ctx) {
  const std::string id = ctx.param("id");
  const bool creating = id.empty();
  BranchFormInput f = formFrom(ctx.req);
  if (auto refusal = validateBranchForm(f)) throw UserError(*refusal, 422);
  auto& db = ctx.app.db();
  // Hands back the row as it was, the row as saved and the payload written. The audit entry needs
  // all three.
  auto [before, row, payload] = db.transact(
      creating ? "branches.create" : "branches.update(" + id + ")", [&](api::Records& r) {
        catalog::bumpCatalogVersion(r);  // menus and pricing read the branches
        json stored = json::object();
        if (!creating) {
          // Read inside the same transaction as the update, so the audit compares against the row
          // this save replaces. For a new branch stored stays an empty object.
          auto found = r.getForUpdate("branches", id);
          if (!found) throw NotFoundError("Save failed: This branch no longer exists.");
          stored = *found;
        }
        // Only people who are area managers can be ticked.
        std::set<std::string> managerEmails;
        // The role is looked up at save time, because the posted emails may name someone who was
        // not, or is no longer, an area manager.
        for (const auto& u : r.select(
                 "users", {.where = {{"app_role", std::string(role::kAreaManager)}}, .limit = 0}))
          managerEmails.insert(asciiLower(textField(u, "email")));
        // Keeps the posted order, lowercases and drops repeats: "B", "b" and "C" become just "b"
        // when C is not an area manager. Running it again on its own result changes nothing, which
        // matters because f is captured by reference.
        std::vector<std::string> ticked;
        for (const auto& e : f.area_manager_emails)
          if (managerEmails.count(asciiLower(e)) &&
              std::find(ticked.begin(), ticked.end(), asciiLower(e)) == ticked.end())
            ticked.push_back(asciiLower(e));
        f.area_manager_emails = ticked;
        const json p = branchWritePayload(f, creating ? std::nullopt : shownFrom(ctx.req));
        json saved = creating ? r.insert("branches", p) : r.update("branches", id, p);
        return std::make_tuple(stored, saved, p);
      });

  // Built after the transaction has returned, so a save that throws leaves no audit entry.
  AuditEntry audit;
  audit.module = "Branches";
  audit.entity_name = "Branch";
  audit.entity_id = textField(row, "id");
  audit.branch_id = audit.entity_id;
  if (creating) {
    audit.action = "create";
    audit.new_value_summary = textField(row, "code") + " · " + textField(row, "name") + " · " +
                              textField(row, "branch_type");
  } else {
    audit.action = "update";
    // Compares the old row with the payload, giving a summary such as "Changed name, notes".
    const auto changed = changedFields(before, payload);
    audit.new_value_summary =
        changed.empty() ? std::string("No changes") : "Changed " + joined(changed, ", ");
  }
  audit.reference_number = textField(payload, "code");
  audit.branch_name = textField(payload, "name");
  audit.branch_code = textField(payload, "code");
  logAudit(db, ctx.user(), audit);
  closeDialogWith(ctx.res, creating ? "Branch added" : "Branch updated", "", kToastId, {kChanged});
}

}  // namespace harvella::web
