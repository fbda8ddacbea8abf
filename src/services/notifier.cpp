/*
 * Turns a notification request into stored rows and a push hand-off. The notifier built here binds
 * two steps to one database: a lookup of a branch's people, and a delivery that builds rows,
 * inserts them in one transaction, copies the stored ids and stamps back, then passes the rows on.
 * The queue is process-wide state behind a mutex, shared by every notifier.
 */
#include "api/records.h"
#include "services/notifier.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <mutex>
#include <nlohmann/json.hpp>

#include "api/db.h"
#include "base/fields.h"
#include "base/text.h"
#include "lib/people/permissions.h"

namespace harvella {

using nlohmann::json;

namespace {

// Keeps first-seen order: "Bob", "", "bob" gives just "bob". The search is linear, which suits
// short lists.
Emails uniqueLowerCase(const Emails& in) {
  Emails out;
  for (const auto& e : in) {
    const std::string v = lowerTrimmed(e);
    if (!v.empty() && std::find(out.begin(), out.end(), v) == out.end()) out.push_back(v);
  }
  return out;
}

}  // namespace

// --- the push hand-off ------------------------------------------------------------

namespace {

std::mutex& pushMutex() {
  static std::mutex mu;
  return mu;
}

// Hold pushMutex() for as long as the returned reference is used.
PushQueue& pushQueueSlot() {
  static PushQueue queue;
  return queue;
}

// Returns a copy, so the queue runs after the lock is released and may itself call setPushQueue
// without deadlock.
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
    // Pairs rows with results by position, so both must be in the same order; the shorter length
    // ends the loop.
    for (size_t i = 0; i < rows.size() && i < written.size(); ++i) {
      rows[i].id = textField(written[i], field::notifications::id);
      rows[i].created_at = textField(written[i], field::notifications::created_at);
    }
  } catch (const std::exception& e) {
    spdlog::warn("Notify failed: {}", e.what());
  }
  try {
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
  const std::vector<json> users = db.readOnly("users.list", [](api::Records& r) {
    return r.select(
        "users",
        {.where = {{field::users::app_role,
                    {{"$in",
                      {std::string(role::kBranchManager), std::string(role::kBranchStaff)}}}}},
         .limit = 0});
  });
  Emails out;
  for (const auto& u : users) {
    const std::string email = lowerTrimmed(textField(u, field::users::email));
    if (email.empty()) continue;
    // The query filters by role only; the branch is matched here, per user.
    for (const auto& b : getAssignedBranchIds(u))
      if (b == branchId) {
        out.push_back(email);
        // One match is enough; accounts sharing an e-mail are merged by uniqueLowerCase below.
        break;
      }
  }
  return uniqueLowerCase(out);
}

Notifier notifierFor(api::Db& db) {
  return Notifier(
      [&db](const std::string& branchId) { return harvella::branchUserEmails(db, branchId); },
      [&db](const NotifyParams& p) { writeAndQueue(db, p); });
}

}  // namespace harvella
