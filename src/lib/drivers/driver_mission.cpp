/*
 * Turns stored order, transfer and waste rows into Mission values that driver screens can show
 * without knowing the kind of record. A builder maps the row's status to a step, common() fills
 * the shared fields and looks up the texts for that kind and step, and the builder then adds its
 * own labels, places and times. The sorting, grouping, timestamp and label functions work on
 * finished missions, mostly by step, so a status missing from the step functions affects all of
 * them. alertFor is separate: it reads the raw row and builds no mission.
 */
#include "lib/drivers/driver_mission.h"

#include <algorithm>
#include <initializer_list>

#include "base/saudi_time.h"
#include "base/text.h"
#include "lib/orders/order_flow.h"

namespace harvella::driver {
namespace {

using nlohmann::json;

// Takes the braced lists written at the call sites, which the template overload below cannot
// deduce a size from.
bool oneOf(std::string_view s, std::initializer_list<std::string_view> set) {
  return std::find(set.begin(), set.end(), s) != set.end();
}

template <size_t N>
bool oneOf(std::string_view s, const std::array<std::string_view, N>& set) {
  return std::find(set.begin(), set.end(), s) != set.end();
}

struct StepText {
  std::string_view kind, step, action, helper;
};

// Looked up by kind and step together. A pair without a row, such as "order" with "pickup_done",
// keeps the "Open mission" action and empty helper set in common(). The step strings must match
// those returned by the three step functions exactly.
constexpr StepText kStepTexts[] = {
    {"order", "coming", "View mission", "Assigned · origin team hasn't started yet — stay nearby"},
    {"order", "preparing", "View mission", "Origin team is loading — be ready soon"},
    {"order", "ready", "Confirm pickup", "Go to origin and confirm pickup with a photo"},
    {"order", "intransit", "Mark delivered", "Drive to destination and mark delivered"},
    {"order", "done", "View mission", "Completed"},
    {"transfer", "coming", "View mission",
     "Assigned · branch hasn't started preparing yet — stay nearby"},
    {"transfer", "preparing", "View mission",
     "Source branch is preparing the load — be ready soon"},
    {"transfer", "ready", "Confirm pickup", "Go to source branch and confirm pickup with a photo"},
    {"transfer", "intransit", "Open mission",
     "Drive to destination branch — they will confirm receipt"},
    {"transfer", "done", "View mission", "Completed"},
    {"waste", "coming", "View mission", "Get ready — branch is preparing the waste"},
    {"waste", "ready", "Confirm pickup", "Pick up from branch and confirm with a photo"},
    {"waste", "pickup_done", "Open mission", "Drive to Quality — they will confirm receipt"},
    {"waste", "done", "View mission", "Completed"},
};

// Matching is exact, and whatever is not listed, including an empty status, counts as "coming".
// "Delivered to Branch" is still "intransit": the order is done only once the branch has received
// it or it is closed.
std::string orderStep(std::string_view s) {
  if (s == "Preparing") return "preparing";
  if (s == "Ready for Pickup") return "ready";
  if (oneOf(s, {"Picked Up by Driver", "Out for Delivery", "Delivered to Branch"}))
    return "intransit";
  if (oneOf(s, {"Received by Branch", "Received", "Closed"})) return "done";
  return "coming";
}

// Transfers have their own wording: "Picked Up" is in transit here, while the order status "Picked
// Up by Driver" would fall through to "coming".
std::string transferStep(std::string_view s) {
  if (s == "Preparing") return "preparing";
  if (s == "Ready for Pickup") return "ready";
  if (oneOf(s, {"Picked Up", "In Transit"})) return "intransit";
  if (oneOf(s, {"Received by Destination Branch", "Received", "Closed"})) return "done";
  return "coming";
}

// Waste has no "preparing" or "intransit" step; after pickup it waits in "pickup_done" until
// Quality decides. A rejection ends the mission just as a receipt does.
std::string wasteStep(std::string_view s) {
  if (s == "Ready for Pickup") return "ready";
  if (oneOf(s, {"Picked Up by Driver", "Pending Quality Review", "Submitted to Quality"}))
    return "pickup_done";
  if (oneOf(s, {"Received by Quality", "Rejected by Quality", "Closed"})) return "done";
  return "coming";
}

// "coming" and "done" cover several statuses, so they show the stored status itself; a done order
// reads "Closed" or "Received", for example.
std::string stepLabelOf(const std::string& step, const std::string& status) {
  if (step == "ready") return "Ready for pickup";
  if (step == "preparing") return "Preparing the load";
  if (step == "intransit") return "In transit";
  if (step == "pickup_done") return "Awaiting receiver";
  return status;
}

// Compares without regard to case or outer spaces. The empty check keeps a record without a driver
// from matching a user whose email is empty.
bool sameEmail(const json& record, const std::string& userEmail) {
  const std::string assigned = lowerTrimmed(textField(record, "assigned_driver_email"));
  return !assigned.empty() && assigned == lowerTrimmed(userEmail);
}

// The fields every kind fills the same way.
Mission common(const json& r, std::string kind, std::string step, const std::string& userEmail) {
  Mission m;
  m.id = textField(r, "id");
  // kind and step are moved into the mission, so everything below must read m.kind and m.step, not
  // the parameters.
  m.kind = std::move(kind);
  m.reference = textField(r, "reference_number");
  m.status = textField(r, "status");
  m.step = std::move(step);
  m.stepLabel = stepLabelOf(m.step, m.status);
  m.nextAction = "Open mission";
  // Each kind and step pair occurs once in the table, so at most one row applies even though the
  // loop runs on.
  for (const auto& t : kStepTexts)
    if (t.kind == m.kind && t.step == m.step) {
      m.nextAction = t.action;
      m.helper = t.helper;
    }
  m.link = "/" +
           std::string(m.kind == "order"      ? "orders"
                       : m.kind == "transfer" ? "transfers"
                                              : "waste") +
           "/" + m.id;
  m.assignedAt = textField(r, "assigned_driver_at");
  // True for whichever driver is named, while isMine also needs the email to be this user's.
  m.assigned = !trimmedField(r, "assigned_driver_email").empty();
  m.isMine = sameEmail(r, userEmail);
  return m;
}

// The latest known moment, for the newest-first order.
std::optional<TimePoint> latestMoment(const Mission& m) {
  // Takes the first time that parses in this order, not the greatest of the three. An unreadable
  // pickedUpAt falls back to readyAt, then to assignedAt.
  for (const std::string* t : {&m.pickedUpAt, &m.readyAt, &m.assignedAt})
    if (!t->empty())
      if (auto p = parseBackendTimestamp(*t)) return p;
  return std::nullopt;
}

}  // namespace

Mission buildOrderMission(const json& order, const std::string& userEmail) {
  const std::string status = textField(order, "status");
  Mission m = common(order, "order", orderStep(status), userEmail);
  // Every other order type, an empty one included, is presented as a Central Kitchen order.
  const bool store = textField(order, "order_type") == order_type::kStore;
  m.typeLabel = textField(order, "order_type");
  m.typeShort = store ? "Store" : "CK";
  m.icon = store ? "bi-cart3" : "bi-egg-fried";
  m.accent = store ? "blue" : "amber";
  m.from = {store ? "Central Warehouse" : "Central Kitchen", ""};
  m.to = {textField(order, "branch_name"), textField(order, "branch_code")};
  // The row's last update stands in for the ready time only while the order has this status. In
  // other statuses the assignment time is used, which common() has already set.
  if (status == "Ready for Pickup") {
    m.readyAt = textField(order, "updated_date");
    if (m.readyAt.empty()) m.readyAt = textField(order, "updated_at");
  } else {
    m.readyAt = m.assignedAt;
  }
  m.pickedUpAt = textField(order, "driver_pickup_at");
  return m;
}

Mission buildTransferMission(const json& transfer, const std::string& userEmail) {
  Mission m = common(transfer, "transfer", transferStep(textField(transfer, "status")), userEmail);
  m.typeLabel = "Internal Transfer";
  m.typeShort = "Transfer";
  m.icon = "bi-arrow-left-right";
  m.accent = "violet";
  m.from = {textField(transfer, "from_branch_name"), ""};
  m.to = {textField(transfer, "to_branch_name"), ""};
  m.readyAt = textField(transfer, "ready_for_pickup_at");
  m.pickedUpAt = textField(transfer, "sender_pickup_at");
  return m;
}

Mission buildWasteMission(const json& waste, const std::string& userEmail) {
  Mission m = common(waste, "waste", wasteStep(textField(waste, "status")), userEmail);
  m.typeLabel = "Waste Pickup";
  m.typeShort = "Waste";
  m.icon = "bi-trash3";
  m.accent = "rose";
  m.from = {textField(waste, "branch_name"), ""};
  m.to = {"Quality Warehouse", ""};
  m.readyAt = textField(waste, "ready_for_pickup_at");
  m.pickedUpAt = textField(waste, "driver_pickup_at");
  return m;
}

std::vector<Mission> buildMissions(const std::vector<json>& orders, const std::vector<json>& waste,
                                   const std::vector<json>& transfers,
                                   const std::string& userEmail) {
  std::vector<Mission> out;
  out.reserve(orders.size() + waste.size() + transfers.size());
  for (const auto& o : orders) out.push_back(buildOrderMission(o, userEmail));
  for (const auto& w : waste) out.push_back(buildWasteMission(w, userEmail));
  for (const auto& t : transfers) out.push_back(buildTransferMission(t, userEmail));
  // Sorts pairs of moment and index, so each mission's timestamps are parsed once and not again at
  // every comparison.
  std::vector<std::pair<std::optional<TimePoint>, size_t>> keys;
  keys.reserve(out.size());
  for (size_t i = 0; i < out.size(); ++i) keys.emplace_back(latestMoment(out[i]), i);
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
    // Missions with a moment come before those without. Two without one compare as equal, and the
    // stable sort then keeps the input order: orders, waste, transfers.
    if (a.first.has_value() != b.first.has_value()) return a.first.has_value();
    return a.first && *a.first > *b.first;
  });
  std::vector<Mission> sorted;
  sorted.reserve(out.size());
  // Each index occurs exactly once in keys, so no mission is moved from twice.
  for (const auto& [_, i] : keys) sorted.push_back(std::move(out[i]));
  return sorted;
}

// Each group keeps the order of the input, so a list from buildMissions stays newest first within
// its group. An unknown step goes to "coming", so no mission is dropped.
MissionGroups groupMissionsByStep(const std::vector<Mission>& missions) {
  MissionGroups g;
  for (const auto& m : missions) {
    if (m.step == "preparing")
      g.preparing.push_back(m);
    else if (m.step == "ready")
      g.ready.push_back(m);
    else if (m.step == "intransit" || m.step == "pickup_done")
      g.intransit.push_back(m);
    else if (m.step == "done")
      g.done.push_back(m);
    else
      g.coming.push_back(m);
  }
  return g;
}

std::string relativeTime(std::string_view iso, TimePoint now) {
  if (iso.empty()) return "";
  const auto t = parseBackendTimestamp(iso);
  if (!t || *t > now) return "";
  // The divisions below round down: 3599 seconds give "59 min ago", 3600 give "1h ago" and 90000
  // give "1d ago".
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(now - *t).count();
  if (secs < 60) return "just now";
  if (secs < 3600) return std::to_string(secs / 60) + " min ago";
  if (secs < 86400) return std::to_string(secs / 3600) + "h ago";
  return std::to_string(secs / 86400) + "d ago";
}

// Branches on the same steps as missionTimeLabel; change both together, or a card's label will no
// longer describe its time.
std::string missionTimestamp(const Mission& m) {
  if (m.step == "ready") return m.readyAt.empty() ? m.assignedAt : m.readyAt;
  if (m.step == "intransit" || m.step == "pickup_done")
    return m.pickedUpAt.empty() ? m.readyAt : m.pickedUpAt;
  return m.assignedAt;
}

std::string_view missionTimeLabel(const Mission& m) {
  if (m.step == "intransit" || m.step == "pickup_done") return "Picked up";
  if (m.step == "ready") return "Ready";
  return "Assigned";
}

// "preparing" and "done" have no variant of their own and share "default".
std::string_view cardVariant(const Mission& m) {
  if (m.step == "ready") return "ready";
  if (m.step == "intransit" || m.step == "pickup_done") return "intransit";
  if (m.step == "coming") return "coming";
  return "default";
}

// A transfer counts in whatever status it has, so the caller must already have limited the list to
// queue statuses. Waste counts only in the two statuses named below.
bool isUnassignedJob(const Mission& m) {
  if (m.assigned) return false;
  if (m.kind == "order") return m.status == "Ready for Pickup";
  if (m.kind == "transfer") return true;
  return oneOf(m.status, {"Approved by Area Manager", "Pending Driver Assignment"});
}

std::optional<Alert> alertFor(std::string_view kind, const json& row,
                              const std::string& userEmail) {
  // The object check comes first because the helpers after it read fields from the row.
  if (!row.is_object() || !sameEmail(row, userEmail)) return std::nullopt;
  const std::string status = textField(row, "status");
  Alert a;
  if (kind == "order") {
    // Older orders never reach a driver's queue.
    if (!isV2(row) || !oneOf(status, {"Driver Assigned", "Ready for Pickup"})) return std::nullopt;
    a.title = "🚚 New delivery assigned";
    // Only the prefix; the id is appended once it is known not to be empty.
    a.link = "/orders/";
  } else if (kind == "waste") {
    if (!oneOf(status, {"Driver Assigned", "Ready for Pickup", "Pending Driver Assignment",
                        "Approved by Area Manager"}))
      return std::nullopt;
    a.title = "♻️ New waste pickup";
    a.link = "/waste/";
  } else {
    // Other kinds, transfers among them, raise no alert.
    return std::nullopt;
  }
  a.id = textField(row, "id");
  // Tag and link are both built from the id, so a row without one cannot raise an alert.
  if (a.id.empty()) return std::nullopt;
  a.kind = std::string(kind);
  a.body = textField(row, "reference_number") + " · " + textField(row, "branch_name");
  a.tag = "driver-" + a.id;
  a.link += a.id;
  return a;
}

}  // namespace harvella::driver
