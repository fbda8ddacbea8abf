/*
 * Builds the driver queue in two stages. driverQueuePage checks the role, reads orders, waste and
 * transfers in one read-only call and lets driver::buildMissions merge them into missions;
 * driverQueueView then turns those missions into tabs, type links and cards without touching the
 * database. Who may see which job is decided in the query conditions, so the view only sorts
 * missions that were already allowed through. The raw tab and type from the request are replaced
 * by known values in the view before any link or filter uses them.
 */
#include "pages/drivers/driver_queue.h"

#include "api/db.h"
#include "api/records.h"
#include "base/errors.h"
#include "base/text.h"
#include "components/common/components.h"
#include "components/drivers/missions.h"
#include "lib/orders/order_flow.h"
#include "lib/people/permissions.h"
#include "server/app.h"

namespace harvella::web {

using nlohmann::json;

namespace {

// Each kind reads at most this many of its newest records.
constexpr int64_t kPerKind = 200;

// The array length is a template parameter so that status lists of different sizes share one
// conversion to a $in list.
template <size_t N>
json inList(const std::array<std::string_view, N>& list) {
  json in = json::array();
  for (auto s : list) in.push_back(s);
  return in;
}

// Drivers read only their own jobs and the ones nobody carries yet;
// administrators every job in flight.
json whoCondition(bool admin, const std::string& email) {
  // Null means no restriction. The caller has to leave it out of the $and list, as the `with`
  // helper below does.
  if (admin) return nullptr;
  // A job nobody carries may hold either null or an empty string, so both are matched. The address
  // is compared as given and must already be lower-cased and trimmed.
  return {{"$or", json::array({{{"assigned_driver_email", email}},
                               {{"assigned_driver_email", nullptr}},
                               {{"assigned_driver_email", ""}}})}};
}

std::vector<json> readKind(api::Records& r, std::string_view table, json conditions) {
  api::ListQuery q;
  q.where = {{"$and", std::move(conditions)}};
  // The sort decides what the limit keeps: of 250 matching orders the 50 oldest are left out.
  q.sort = "-created_at";
  q.limit = kPerKind;
  return r.select(table, q);
}

// `key` is the plural word used in the link, `kind` the singular one compared with Mission::kind.
// An empty kind lets every mission pass.
struct TypeFilter {
  std::string_view key, label, kind;
};
constexpr TypeFilter kTypes[] = {{"all", "All", ""},
                                 {"orders", "Orders", "order"},
                                 {"transfers", "Transfers", "transfer"},
                                 {"waste", "Waste", "waste"}};

// A tab other than the two named accepts every mission, so the tab must be checked before it gets
// here.
bool inTab(const driver::Mission& m, std::string_view tab) {
  if (tab == "mine") return m.isMine;
  if (tab == "unassigned") return driver::isUnassignedJob(m);
  return true;
}

// Nothing is URL-encoded here, so both arguments must be known plain words.
std::string queueHref(std::string_view tab, std::string_view type) {
  return "/driver?tab=" + std::string(tab) + "&type=" + std::string(type);
}

}  // namespace

json driverQueueView(const std::vector<driver::Mission>& missions, bool admin, std::string tab,
                     std::string type, TimePoint now) {
  // A driver asking for "all", a missing tab and an unknown one end up on "mine"; "unassigned" is
  // open to both roles.
  if (tab != "unassigned" && !(tab == "all" && admin)) tab = "mine";
  bool knownType = false;
  for (const auto& t : kTypes) knownType = knownType || t.key == type;
  if (!knownType) type = "all";

  // The counts ignore the type filter, so a tab may announce 5 missions and show 2 cards while
  // "waste" is chosen.
  size_t mine = 0, unassigned = 0;
  for (const auto& m : missions) {
    mine += m.isMine ? 1 : 0;
    unassigned += driver::isUnassignedJob(m) ? 1 : 0;
  }
  json tabs = json::array();
  // Captures tab and type by reference, so it must come after both were normalised. Each tab link
  // keeps the current type.
  auto addTab = [&](std::string_view key, std::string label) {
    tabs.push_back({{"key", key},
                    {"label", std::move(label)},
                    {"href", queueHref(key, type)},
                    {"active", key == tab}});
  };
  addTab("mine", "Assigned to me (" + std::to_string(mine) + ")");
  addTab("unassigned", "Unassigned (" + std::to_string(unassigned) + ")");
  if (admin) addTab("all", "All in flight (" + std::to_string(missions.size()) + ")");

  json types = json::array();
  std::string_view kind;
  for (const auto& t : kTypes) {
    if (t.key == type) kind = t.kind;
    types.push_back({{"key", t.key},
                     {"label", t.label},
                     {"href", queueHref(tab, t.key)},
                     {"active", t.key == type}});
  }

  json cards = json::array();
  for (const auto& m : missions) {
    if (!inTab(m, tab) || (!kind.empty() && m.kind != kind)) continue;
    cards.push_back(missionCardView(m, driver::cardVariant(m), now));
  }
  // The order of entries matters: a braced list is evaluated left to right, and moving `cards`
  // empties it, so has_cards has to be worked out first.
  json view = {{"tabs", std::move(tabs)},
               {"types", std::move(types)},
               {"refresh", queueHref(tab, type)},
               {"has_cards", !cards.empty()},
               {"cards", std::move(cards)}};
  view.update(emptyState("Nothing in your queue",
                         "New missions appear here the moment they're assigned to you.",
                         "bi-truck"));
  return view;
}

PageView driverQueuePage(PageContext& ctx) {
  const json& user = ctx.user();
  const bool admin = isAdmin(user);
  if (!admin && !isDriver(user)) throw ForbiddenError("Driver access required.");
  const std::string email = lowerTrimmed(textField(user, "email"));

  struct Lists {
    std::vector<json> orders, waste, transfers;
  };
  const Lists lists = ctx.app.db().readOnly("driver_queue.list", [&](api::Records& r) {
    Lists l;
    const json who = whoCondition(admin, email);
    // The conditions must arrive as an array, even a single one, because the access rule is
    // appended with push_back. That is why the waste call has an extra pair of braces.
    auto with = [&](json conditions) {
      if (!who.is_null()) conditions.push_back(who);
      return conditions;
    };
    l.orders = readKind(r, "orders",
                        with({{{"flow_version", "v2"}},
                              {{"status", {{"$in", inList(driver::kQueueOrderStatuses)}}}}}));
    l.waste =
        readKind(r, "waste", with({{{"status", {{"$in", inList(driver::kQueueWasteStatuses)}}}}}));
    l.transfers = readKind(r, "transfers",
                           with({{{"delivery_method", "driver"}},
                                 {{"status", {{"$in", inList(driver::kQueueTransferStatuses)}}}}}));
    return l;
  });
  const auto missions = driver::buildMissions(lists.orders, lists.waste, lists.transfers, email);
  json view = driverQueueView(missions, admin, ctx.req.param("tab"), ctx.req.param("type"), now());
  view.update(
      pageHeader("Driver Queue", "Missions assigned to you · pickup → deliver", "bi-truck"));
  // Follows the driver role alone, so someone admitted only as an administrator gets false.
  view["enable_alerts"] = isDriver(user);
  return {"Driver Queue", "pages/drivers/driver_queue", std::move(view)};
}

}  // namespace harvella::web
