// The core of the fan-out: rows of one notification, the bulk write, the
// push hand-off and the directory lookups. The event functions are in
// notify_events.cpp.
#include "lib/notify.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <mutex>
#include <nlohmann/json.hpp>

#include "api/db.h"
#include "api/records.h"
#include "lib/permissions.h"
#include "lib/text.h"

namespace harvella {

using nlohmann::json;

// Turns one NotifyParams into a row per address and per role, stores the rows in one transaction
// and passes them to the push queue. A Notifier holds two callables, a team lookup and a sink:
// built from a database it reads the user directory and calls writeAndQueue, otherwise it uses
// what the caller supplies. The push queue is one process-wide slot behind a mutex, filled by
// setPushQueue; until that is called, rows are still stored but nothing is pushed.
const Roles STORE_TEAM = {"store_manager", "store_staff", "admin", "super_admin"};
const Roles CK_TEAM = {"ck_manager", "ck_staff", "admin", "super_admin"};
const Roles QUALITY_TEAM = {"quality", "admin", "super_admin"};
const Roles ADMIN_TEAM = {"admin", "super_admin"};
const Roles STORE_MANAGER_ROLES = {"store_manager", "admin", "super_admin"};
const Roles CK_MANAGER_ROLES = {"ck_manager", "admin", "super_admin"};
const Roles OPS_REVIEWERS = {"operations_manager", "admin", "super_admin"};

// The reference points to a namespace-scope constant, so a caller may keep it after orderType is
// gone.
const Roles& fulfillmentRoles(const std::string& orderType) {
  return orderType == "Store Order" ? STORE_TEAM : CK_TEAM;
}

const Roles& fulfillmentManagerRoles(const std::string& orderType) {
  return orderType == "Store Order" ? STORE_MANAGER_ROLES : CK_MANAGER_ROLES;
}

std::string orderOrigin(const json& order) {
  return textField(order, "order_type") == "Central Kitchen Order" ? "Central Kitchen"
                                                                   : "Central Warehouse";
}

namespace {

template <class T, class Key>
void appendUnique(std::vector<T>& out, std::vector<std::string>& seen, T value, Key key) {
  // The key is taken before value is moved into out. An empty key drops the value, and on a repeat
  // the first one stays in its place.
  const std::string k = key(value);
  if (k.empty() || std::find(seen.begin(), seen.end(), k) != seen.end()) return;
  seen.push_back(k);
  out.push_back(std::move(value));
}

// With lowerCase, "Ann " and "ann" become one "ann"; without it, "Ann" and "ann" both stay.
std::vector<std::string> uniqueNonEmpty(const std::vector<std::string>& in, bool lowerCase) {
  std::vector<std::string> out, seen;
  for (const auto& v : in) {
    std::string t = lowerCase ? lowerTrimmed(v) : trim(v);
    appendUnique(out, seen, t, [](const std::string& s) { return s; });
  }
  return out;
}

}  // namespace

std::vector<NotificationRow> buildRows(const NotifyParams& p) {
  Roles roles = p.roles;
  // Repeats are harmless, because uniqueNonEmpty removes them below: two addresses with
  // QUALITY_TEAM give 2 + 3 = 5 rows. With no audience given, the two administrator rows remain.
  roles.insert(roles.end(), ADMIN_TEAM.begin(), ADMIN_TEAM.end());
  NotificationRow proto;
  proto.title = p.title;
  proto.message = p.message;
  // An explicitly empty category or priority gets the same default as an untouched NotifyParams.
  proto.category = p.category.empty() ? "system" : p.category;
  proto.event_type = p.event_type;
  proto.priority = p.priority.empty() ? "normal" : p.priority;
  proto.link = p.link;
  proto.icon = p.icon;
  proto.branch_id = trim(p.branch_id);
  std::vector<NotificationRow> rows;
  for (const auto& email : uniqueNonEmpty(p.emails, true)) {
    NotificationRow r = proto;
    r.recipient_email = email;
    rows.push_back(std::move(r));
  }
  for (const auto& role : uniqueNonEmpty(roles, false)) {
    NotificationRow r = proto;
    r.recipient_role = role;
    rows.push_back(std::move(r));
  }
  return rows;
}

// Readers must expect missing keys: icon, branch_id and recipient_role are left out when unused,
// while recipient_email is also present on role rows, as an empty string.
json notificationPayload(const NotificationRow& row) {
  json doc = {{"title", row.title},
              {"message", row.message},
              {"category", row.category},
              {"event_type", row.event_type},
              {"priority", row.priority},
              {"link", row.link},
              {"read", false},
              {"recipient_email", row.recipient_email}};
  if (!row.icon.empty()) doc["icon"] = row.icon;
  if (!row.branch_id.empty()) doc["branch_id"] = row.branch_id;
  if (row.isRoleRow()) doc["recipient_role"] = row.recipient_role;
  return doc;
}

// "order_delivered" for branch "b7" gives "order_delivered-b7", and without a branch
// "order_delivered-x".
std::optional<std::string> pushTag(const std::string& eventType, const std::string& branchId) {
  if (eventType.empty()) return std::nullopt;
  return eventType + "-" + (branchId.empty() ? std::string("x") : branchId);
}

WebPushRequest webPushRequest(const std::vector<NotificationRow>& rows) {
  WebPushRequest req;
  for (const auto& r : rows)
    (r.isRoleRow() ? req.roles : req.emails)
        .push_back(r.isRoleRow() ? r.recipient_role : r.recipient_email);
  // front() on an empty vector is undefined, so this return has to come first.
  if (rows.empty()) return req;
  // Any row would do for the text, since buildRows copies the same message into them all.
  const NotificationRow& first = rows.front();
  req.title = first.title;
  req.body = first.message;
  req.url = first.link.empty() ? "/" : first.link;
  req.tag = pushTag(first.event_type, first.branch_id);
  req.priority = first.priority;
  req.category = first.category;
  return req;
}

// --- the push hand-off ------------------------------------------------------------

namespace {

// A function-local static is built on first use, so the lock also works during start-up of other
// globals.
std::mutex& pushMutex() {
  static std::mutex mu;
  return mu;
}

// Hold pushMutex while touching the returned reference.
PushQueue& pushQueueSlot() {
  static PushQueue queue;
  return queue;
}

// Returns a copy, so the queue runs outside the lock and may itself call setPushQueue without a
// deadlock.
PushQueue currentPushQueue() {
  std::lock_guard lk(pushMutex());
  return pushQueueSlot();
}

// Writes the rows in one bulk insert, then queues the push whether or not
// the write succeeded.
void writeAndQueue(api::Db& db, const NotifyParams& p) {
  std::vector<NotificationRow> rows = buildRows(p);
  try {
    std::vector<json> payloads;
    payloads.reserve(rows.size());
    for (const auto& r : rows) payloads.push_back(notificationPayload(r));
    auto written = db.transact("notifications.bulkCreate", [&](api::Records& r) {
      return r.insertMany("notifications", std::move(payloads));
    });
    // Pairs rows with results by index, which relies on insertMany answering in input order; the
    // double bound protects against a shorter result.
    for (size_t i = 0; i < rows.size() && i < written.size(); ++i) {
      rows[i].id = textField(written[i], "id");
      rows[i].created_at = textField(written[i], "created_at");
    }
  } catch (const std::exception& e) {
    spdlog::warn("Notify failed: {}", e.what());
  }
  try {
    // An empty std::function tests false and skips the push. After a failed write the rows arrive
    // here with empty id and created_at.
    if (PushQueue queue = currentPushQueue()) queue(rows);
  } catch (const std::exception& e) {
    spdlog::warn("Web push fan-out failed: {}", e.what());
  } catch (...) {
    spdlog::warn("Web push fan-out failed: unknown error");
  }
}

}  // namespace

void setPushQueue(PushQueue queue) {
  std::lock_guard lk(pushMutex());
  pushQueueSlot() = std::move(queue);
}

// --- the directory ------------------------------------------------------------------

Emails branchUserEmails(api::Db& db, const std::string& branchId) {
  if (trim(branchId).empty()) return {};
  // Loads the managers and staff of every branch; the match on the branch happens below, on the
  // ids getAssignedBranchIds gives for each user.
  const std::vector<json> users = db.readOnly("users.list", [](api::Records& r) {
    return r.select(
        "users",
        {.where = {{"app_role",
                    {{"$in",
                      {std::string(role::kBranchManager), std::string(role::kBranchStaff)}}}}},
         .limit = 0});
  });
  Emails out;
  for (const auto& u : users) {
    const std::string email = lowerTrimmed(textField(u, "email"));
    if (email.empty()) continue;
    for (const auto& b : getAssignedBranchIds(u))
      if (b == branchId) {
        out.push_back(email);
        // One match is enough; going on could add the same user again.
        break;
      }
  }
  return uniqueNonEmpty(out, true);
}

// Both lambdas hold db by reference, so the database must outlive this Notifier and its copies.
// The harvella:: prefix is needed because the plain name would find the member function.
Notifier::Notifier(api::Db& db)
    : teams_(
          [&db](const std::string& branchId) { return harvella::branchUserEmails(db, branchId); }),
      sink_([&db](const NotifyParams& p) { writeAndQueue(db, p); }) {}

// If either callable is empty, calling it throws std::bad_function_call, which the methods below
// catch and log.
Notifier::Notifier(TeamLookup teams, Sink sink)
    : teams_(std::move(teams)), sink_(std::move(sink)) {}

// The lookup is not called for a blank id, so a supplied TeamLookup need not handle one.
Emails Notifier::branchUserEmails(const std::string& branchId) const {
  if (trim(branchId).empty()) return {};
  try {
    return teams_(branchId);
  } catch (const std::exception& e) {
    spdlog::warn("Notify audience read failed: {}", e.what());
  } catch (...) {
    spdlog::warn("Notify audience read failed: unknown error");
  }
  return {};
}

// Since a throwing sink ends here, an event that sends two notifications still sends its second
// when the first fails.
void Notifier::notifyUsers(const NotifyParams& p) const {
  try {
    sink_(p);
  } catch (const std::exception& e) {
    spdlog::warn("Notify failed: {}", e.what());
  } catch (...) {
    spdlog::warn("Notify failed: unknown error");
  }
}

Emails branchAudience(const Notifier& n, const json& order) {
  Emails all = {textField(order, "submitted_by_email")};
  for (auto& e : n.branchUserEmails(textField(order, "branch_id"))) all.push_back(std::move(e));
  return uniqueNonEmpty(all, true);
}

// --- pieces of the messages ------------------------------------------------------------

std::string itemsSummary(const json& lines, const std::string& phrase) {
  // Anything but an array, null included, counts as zero lines.
  if (!lines.is_array()) return "0" + phrase;
  std::string names;
  const size_t shown = std::min<size_t>(lines.size(), 3);
  for (size_t i = 0; i < shown; ++i) {
    std::string name = textField(lines[i], "name_en");
    if (name.empty()) name = textField(lines[i], "item_code");
    if (i > 0) names += ", ";
    names += name;
  }
  std::string out = std::to_string(lines.size()) + phrase + names;
  // Five lines show three names and " +2 more".
  if (lines.size() > 3) out += " +" + std::to_string(lines.size() - 3) + " more";
  return out;
}

// "Ready  for Pickup" gives "order_ready_for_pickup". White space at the ends is not trimmed, so "
// Ready" gives "order__ready".
std::string orderStatusEventType(const std::string& status) {
  std::string out = "order_";
  bool inSpace = false;
  for (char c : status) {
    // The cast matters: isspace and tolower are undefined for negative char values, which UTF-8
    // bytes can be.
    if (std::isspace(static_cast<unsigned char>(c))) {
      if (!inSpace) out += '_';
      inSpace = true;
      continue;
    }
    inSpace = false;
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

// Text passes through unchanged, and null or any other non-number gives an empty string.
std::string quantityText(const json& quantity) {
  if (quantity.is_string()) return quantity.get<std::string>();
  if (!quantity.is_number()) return "";
  if (quantity.is_number_integer()) return std::to_string(quantity.get<int64_t>());
  const double v = quantity.get<double>();
  char buf[64];
  // to_chars picks the shortest text that reads back as the same double: 12.0 gives "12", 2.5
  // gives "2.5". It writes no terminator, so the string is cut at end.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  if (ec != std::errc()) return quantity.dump();
  return std::string(buf, end);
}

}  // namespace harvella
