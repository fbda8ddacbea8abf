/*
 * Picks the dashboard that fits the user's role and builds it inside one read-only database call;
 * the helpers here supply the rows and blocks that dashboards are made of. homePage gathers the
 * user, the branch scope, the time and the visible branches in a Context and passes it to a single
 * dashboard function. Actors has a fixed order of use: collect addresses with want or wantAll,
 * call read, then pass it to the row builders, which look people up through users().
 */
#include "pages/home/home.h"

#include <algorithm>

#include "api/db.h"
#include "base/text.h"
#include "components/common/components.h"
#include "components/dashboard/dashboard_views.h"
#include "lib/nav/nav.h"
#include "lib/people/permissions.h"
#include "pages/home/home_data.h"
#include "pages/setup/seed_master_data.h"
#include "server/app.h"
#include "server/assets.h"

namespace harvella::web {

using nlohmann::json;

namespace home {

// Lower-casing and trimming make differently typed forms of one address a single lookup. Empty
// fields are ignored, so callers need not check them.
void Actors::want(const std::string& email) {
  const std::string e = lowerTrimmed(email);
  if (!e.empty()) emails_.insert(e);
}

// Name every field a row builder may fall back to. orderRows, for example, shows
// submitted_by_email or else created_by, so both are needed.
void Actors::wantAll(const std::vector<json>& records,
                     std::initializer_list<const char*> emailFields) {
  for (const auto& r : records)
    for (const char* f : emailFields) want(textField(r, f));
}

// Call this after the last want: addresses added later are not looked up. With nothing collected
// it returns without a query.
void Actors::read(api::Records& r) {
  if (emails_.empty()) return;
  const std::vector<std::string> list(emails_.begin(), emails_.end());
  users_ =
      usersByEmail(json(r.select("users", {.where = {{"email", {{"$in", list}}}}, .limit = 0})));
}

json block(const char* kind, json body) {
  // Null stays null, so a block without content is passed on as nothing. An empty list is not null
  // and still gives a block: block("x", []) becomes {"x": {"items": []}}.
  if (body.is_null()) return nullptr;
  // A list is wrapped so that its section names the block once.
  if (body.is_array()) body = json{{"items", std::move(body)}};
  return {{kind, std::move(body)}};
}

namespace {

// The order of the keys is the order of preference. An empty text counts as missing, and the
// result is empty when no key has a value.
std::string firstOf(const json& r, std::initializer_list<const char*> keys) {
  for (const char* k : keys)
    if (auto v = textField(r, k); !v.empty()) return v;
  return "";
}

// Each choice falls back to an earlier moment in the record's life, ending at created_at. A waste
// report not yet picked up shows its submission time under PickedUp.
std::string dateFor(const json& r, DateOf d) {
  switch (d) {
    case DateOf::Submitted:
      return firstOf(r, {"submitted_at", "created_at"});
    case DateOf::Issued:
      return firstOf(r, {"issued_at", "created_at"});
    case DateOf::Received:
      return firstOf(r, {"received_at", "created_at"});
    case DateOf::PickedUp:
      return firstOf(r, {"driver_pickup_at", "submitted_at", "created_at"});
    case DateOf::Created:
      break;
  }
  return textField(r, "created_at");
}

std::string branchOf(const json& r, const Context& c) {
  return dash::branchLabel(textField(r, "branch_id"), textField(r, "branch_name"),
                           textField(r, "branch_code"), c.branches);
}

// Takes rows from the front without sorting, so the list must arrive in display order. A limit of
// 12 on 5 records gives 5 rows.
template <class F>
json rowsOf(const std::vector<json>& list, size_t limit, F&& f) {
  json out = json::array();
  for (size_t i = 0; i < list.size() && i < limit; ++i) out.push_back(f(list[i]));
  return out;
}

}  // namespace

// The person shown is the one who submitted the order, or its creator while submitted_by_email is
// empty.
json orderRows(const std::vector<json>& orders, const Context& c, const Actors& a, DateOf date,
               size_t limit) {
  return rowsOf(orders, limit, [&](const json& o) {
    return dash::actorRow({.reference = textField(o, "reference_number"),
                           .prefix = "Created by",
                           .email = firstOf(o, {"submitted_by_email", "created_by"}),
                           .actingBranchId = textField(o, "branch_id"),
                           .branchLabel = branchOf(o, c),
                           .date = dateFor(o, date),
                           .status = textField(o, "status"),
                           .href = "/orders/" + textField(o, "id")},
                          a.users(), c.branches);
  });
}

// The prefix and the address switch together on the same test, so "Received by" is never printed
// beside the submitter. Unlike orderRows, there is no fallback to created_by.
json receiptRows(const std::vector<json>& orders, const Context& c, const Actors& a, size_t limit) {
  return rowsOf(orders, limit, [&](const json& o) {
    const std::string receiver = textField(o, "received_by_email");
    return dash::actorRow(
        {.reference = textField(o, "reference_number"),
         .prefix = receiver.empty() ? "Created by" : "Received by",
         .email = receiver.empty() ? textField(o, "submitted_by_email") : receiver,
         .actingBranchId = textField(o, "branch_id"),
         .branchLabel = branchOf(o, c),
         .date = dateFor(o, DateOf::Received),
         .status = textField(o, "status"),
         .href = "/orders/" + textField(o, "id")},
        a.users(), c.branches);
  });
}

// The sending branch counts as the acting one, while the label shows the whole route as "from →
// to".
json transferRows(const std::vector<json>& transfers, const Context& c, const Actors& a,
                  DateOf date, size_t limit) {
  return rowsOf(transfers, limit, [&](const json& t) {
    const std::string from = dash::branchLabel(textField(t, "from_branch_id"),
                                               textField(t, "from_branch_name"), "", c.branches);
    const std::string to = dash::branchLabel(textField(t, "to_branch_id"),
                                             textField(t, "to_branch_name"), "", c.branches);
    return dash::actorRow({.reference = textField(t, "reference_number"),
                           .prefix = "Created by",
                           .email = firstOf(t, {"issued_by_email", "created_by"}),
                           .actingBranchId = textField(t, "from_branch_id"),
                           .branchLabel = from + " → " + to,
                           .date = dateFor(t, date),
                           .status = textField(t, "status"),
                           .href = "/transfers/" + textField(t, "id")},
                          a.users(), c.branches);
  });
}

json wasteRows(const std::vector<json>& waste, const Context& c, const Actors& a, size_t limit) {
  return rowsOf(waste, limit, [&](const json& w) {
    return dash::actorRow({.reference = textField(w, "reference_number"),
                           .prefix = "Submitted by",
                           .email = textField(w, "submitted_by_email"),
                           .actingBranchId = textField(w, "branch_id"),
                           .branchLabel = branchOf(w, c),
                           .date = dateFor(w, DateOf::Submitted),
                           .status = textField(w, "status"),
                           .href = "/waste/" + textField(w, "id")},
                          a.users(), c.branches);
  });
}

// Once a driver is assigned the row names the driver, before that the submitter. The limit is
// fixed at 12 here rather than passed in.
json qualityRows(const std::vector<json>& waste, const Context& c, const Actors& a) {
  return rowsOf(waste, 12, [&](const json& w) {
    const std::string driver = textField(w, "assigned_driver_email");
    return dash::actorRow({.reference = textField(w, "reference_number"),
                           .prefix = driver.empty() ? "From" : "Driver",
                           .email = driver.empty() ? textField(w, "submitted_by_email") : driver,
                           .actingBranchId = textField(w, "branch_id"),
                           .branchLabel = branchOf(w, c),
                           .date = dateFor(w, DateOf::PickedUp),
                           .status = textField(w, "status"),
                           .href = "/waste/" + textField(w, "id")},
                          a.users(), c.branches);
  });
}

// Each row links to the list, as a request has no page of its own.
json exceptionRows(const std::vector<json>& requests, const Context& c, const Actors& a,
                   size_t limit) {
  return rowsOf(requests, limit, [&](const json& e) {
    return dash::actorRow({.reference = textField(e, "reference_number"),
                           .prefix = "Requested by",
                           .email = textField(e, "requested_by_email"),
                           .actingBranchId = textField(e, "branch_id"),
                           .branchLabel = branchOf(e, c),
                           .date = textField(e, "created_at"),
                           .status = textField(e, "status"),
                           .href = "/exceptions"},
                          a.users(), c.branches);
  });
}

// An unknown family leaves the list path empty instead of failing here. Only "orders" has a second
// path, /store-orders, for users who may not open the first. The string_view makes the comparison
// look at the text; two plain char pointers would be compared by address.
json pipelineSectionFor(api::Records& r, const Context& c, const char* family,
                        const std::string& title, const std::vector<std::string>& stageIds) {
  const auto* f = pipelines::family(family);
  std::string list = f ? std::string(f->listPath) : "";
  if (f && !canOpenPath(c.user, list) && std::string_view(family) == "orders")
    list = "/store-orders";
  return dash::pipelineSection(dashboard::readPipeline(r, family, c.scope, c.now), title, stageIds,
                               {}, list);
}

json pipelinesBlock(api::Records& r, const Context& c, json title,
                    std::initializer_list<const char*> families) {
  json sections = json::array();
  for (const char* f : families) sections.push_back(pipelineSectionFor(r, c, f));
  return block("pipelines", {{"title", std::move(title)}, {"sections", std::move(sections)}});
}

json lowStockBlock(api::Records& r, const Context& c) {
  const auto low = dashboard::readLowStock(r, c.scope);
  return block("low_stock", dash::lowStock(low.count, low.branches, low.rows));
}

// The choice must be the same on every load, so branches are sorted by name without regard to
// case, then by id when names are equal: "alpha" comes before "Beta". Null when no branch is
// visible.
json primaryBranch(const Context& c) {
  // Pointers into c.branches spare copying every record for the sort; only the chosen one is
  // copied on return.
  std::vector<const json*> list;
  for (const auto& [id, b] : c.branches) list.push_back(&b);
  if (list.empty()) return nullptr;
  std::sort(list.begin(), list.end(), [](const json* a, const json* b) {
    const auto x = asciiLower(textField(*a, "name")), y = asciiLower(textField(*b, "name"));
    return x != y ? x < y : textField(*a, "id") < textField(*b, "id");
  });
  return *list.front();
}

// Without a visible branch the card is built from a null branch.
json storeWindowBlock(const Context& c) { return dash::storeWindowCard(primaryBranch(c), c.now); }

namespace {

enum class Kind {
  Operations,
  OperationsManager,
  Driver,
  AreaManager,
  Store,
  Kitchen,
  Branch,
  Quality
};

// Only the driver test looks at administrator rights: an administrator with the driver role falls
// through to Operations, while one with another listed role gets that role's dashboard. A missing
// or unknown role also ends at Operations.
Kind dashboardFor(const json& user) {
  const std::string role = getAppRole(user).value_or("");
  if (role == "driver" && !isAdmin(user)) return Kind::Driver;
  if (role == "operations_manager") return Kind::OperationsManager;
  if (role == "area_manager") return Kind::AreaManager;
  if (role == "store_manager") return Kind::Store;
  if (role == "ck_manager") return Kind::Kitchen;
  if (role == "branch_manager" || role == "branch_staff") return Kind::Branch;
  if (role == "quality") return Kind::Quality;
  return Kind::Operations;
}

// Three cases: no value from allowedBranchIds means no restriction, a filled list limits the query
// to those ids, and an empty list means no branches at all. The last returns early and must not be
// mistaken for the first.
BranchesById visibleBranches(api::Records& r, const json& user) {
  api::ListQuery q{.limit = 0};
  if (auto ids = allowedBranchIds(user)) {
    if (ids->empty()) return {};
    q.where = {{"id", {{"$in", *ids}}}};
  }
  return branchesById(json(r.select("branches", q)));
}

}  // namespace

}  // namespace home

PageView homePage(PageContext& ctx) {
  const json& user = ctx.user();
  // An administrator of a system without branches starts with the setup.
  if (isAdmin(user) && !seedStatus(ctx.app.db()).hasBranches) {
    // Returning an empty page right after the redirect keeps the dashboard queries from running.
    ctx.res.redirect("/setup");
    return {};
  }
  const auto kind = home::dashboardFor(user);
  // Taken once, so every block of the dashboard is worked out for the same moment.
  const TimePoint t = now();
  // htmx names the element it will replace in this header, so a refresh of the store window card
  // can be told from a full page load.
  const bool windowOnly = ctx.req.header("HX-Target") == "store-window";
  auto built = ctx.app.db().readOnly("dashboard", [&](api::Records& r) {
    home::Context c{.user = user,
                    .scope = {.branches = allowedBranchIds(user)},
                    .now = t,
                    .branches = home::visibleBranches(r, user)};
    // The shortcut serves only the branch dashboard and skips its other queries. Other roles get
    // their full dashboard even when this header is set.
    if (windowOnly && kind == home::Kind::Branch)
      return home::Dashboard{"pages/home/dashboard", {{"sw", home::storeWindowBlock(c)}}};
    // There is no default case, so a compiler can warn when a new Kind is not handled. Operations
    // leaves the switch for the return below it.
    switch (kind) {
      case home::Kind::Driver:
        return home::driverDashboard(r, c);
      case home::Kind::OperationsManager:
        return home::operationsManagerDashboard(r, c);
      case home::Kind::AreaManager:
        return home::areaManagerDashboard(r, c);
      case home::Kind::Store:
        return home::storeManagerDashboard(r, c, false);
      case home::Kind::Kitchen:
        return home::storeManagerDashboard(r, c, true);
      case home::Kind::Branch:
        return home::branchDashboard(r, c);
      case home::Kind::Quality:
        return home::qualityDashboard(r, c);
      case home::Kind::Operations:
        break;
    }
    return home::operationsDashboard(r, c);
  });
  // Set after the read, so every dashboard gets the stylesheet, the single-card answer included.
  built.view["css"] = ctx.assets.url("public", "dashboard.css");
  return {"Dashboard", built.templ, std::move(built.view)};
}

}  // namespace harvella::web
