// The visibility rule and the per-person read marks in SQL. A reader's rows
// are the union of a few index ranges ("arms"): their direct rows, and their
// role's rows (per assigned branch and without a branch, for branch-scoped
// people). Each arm is read newest first up to the limit the page needs, so
// the work follows what the reader sees, not the size of the table.
//
// The indexes these statements use are made by the schema (api/schema.cpp);
// the expressions here must stay the same as theirs.
#include "services/notify_inbox.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "api/clock_stamp.h"
#include "api/dialect.h"
#include "api/records.h"
#include "base/clock.h"
#include "base/fields.h"
#include "base/text.h"
#include "lib/people/permissions.h"

namespace harvella {

using api::Engine;
using api::Params;
using nlohmann::json;

namespace {

// A document field as text, as the indexes of the schema write it.
std::string col(Engine e, const char* f) {
  return e == Engine::Sqlite ? "json_extract(doc,'$." + std::string(f) + "')"
                             : "(doc->>'" + std::string(f) + "')";
}

std::string directUnread(Engine e) {
  return e == Engine::Sqlite ? col(e, field::notifications::read) + " = 0"
                             : col(e, field::notifications::read) + " = 'false'";
}

std::string setReadTrue(Engine e) {
  return e == Engine::Sqlite ? "json_set(doc,'$.read',json('true'))"
                             : "jsonb_set(doc,'{read}','true'::jsonb)";
}

constexpr const char* kMarked =
    "EXISTS (SELECT 1 FROM notification_reads m WHERE m.notification_id = notifications.id AND "
    "m.reader_email = ?)";

// One index range of the reader's rows: its condition and bound values.
struct Arm {
  std::string where;
  Params params;
  bool roleRows = false;
  // For a count: the order of the index that holds exactly the arm's rows.
  std::string countOrder{};
};

// The ranges that together hold exactly the reader's rows.
std::vector<Arm> readerArms(Engine e, const InboxReader& reader) {
  std::vector<Arm> arms;
  if (reader.email.empty()) return arms;
  arms.push_back({col(e, field::notifications::recipient_email) + " = ?", {reader.email}, false});
  if (reader.role.empty()) return arms;
  const std::string role = col(e, field::notifications::recipient_role) + " = ? AND " +
                           col(e, field::notifications::recipient_email) + " = ''";
  if (!reader.branchScoped) {
    arms.push_back({role, {reader.role}, true});
    return arms;
  }
  const std::string branch = col(e, field::notifications::branch_id);
  arms.push_back({role + " AND " + branch + " IS NULL", {reader.role}, true});
  arms.push_back({role + " AND " + branch + " = ''", {reader.role}, true});
  for (const auto& b : reader.branches)
    arms.push_back({role + " AND " + branch + " = ?", {reader.role, b}, true});
  return arms;
}

std::string readCursor(api::Records& r, const std::string& email) {
  auto rows =
      r.tx().query("SELECT read_before FROM notification_cursors WHERE reader_email = ?", {email});
  return rows.empty() ? std::string() : api::text(rows[0], 0);
}

// The reader's cut-off, read inside the statement that needs it (one round
// trip less): role rows created before it count as read. One "?" (the e-mail).
constexpr const char* kCursor =
    "COALESCE((SELECT read_before FROM notification_cursors WHERE reader_email = ?), '')";

// Narrows an arm to one tab: a category, or the rows the reader has not read.
void narrow(Engine e, Arm& arm, InboxTab tab, const InboxReader& reader) {
  if (const std::string category = inboxTabCategory(tab); !category.empty()) {
    arm.where += " AND " + col(e, field::notifications::category) + " = ?";
    arm.params.push_back(category);
  }
  if (tab != InboxTab::Unread) return;
  if (!arm.roleRows) {
    arm.where += " AND " + directUnread(e);
    // Counted in the order of ix_notifications_direct_read, which holds the
    // unread rows together. Without it PostgreSQL may walk the person's
    // whole history by e-mail and skip the read rows one by one: its
    // statistics do not know that one person's rows are mostly read.
    arm.countOrder = col(e, field::notifications::read) + ", " +
                     col(e, field::notifications::priority) + ", created_at";
    return;
  }
  arm.where += " AND created_at >= " + std::string(kCursor) + " AND NOT " + kMarked;
  arm.params.push_back(reader.email);
  arm.params.push_back(reader.email);
}

void append(Params& to, const Params& from) { to.insert(to.end(), from.begin(), from.end()); }

// "YYYY-MM-DDTHH:MM:SS.uuuuuuZ", as the row stamps are written.
std::string stampOf(TimePoint t) {
  const auto us =
      std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
  return api::stampOfMicros(us);
}

}  // namespace

std::vector<json> inboxRows(api::Records& r, const InboxReader& reader, InboxTab tab, int64_t limit,
                            int64_t offset) {
  const Engine e = r.tx().engine();
  std::vector<Arm> arms = readerArms(e, reader);
  if (arms.empty() || limit <= 0) return {};
  const int64_t each = limit + std::max<int64_t>(offset, 0);
  std::string sql;
  Params params;
  for (size_t i = 0; i < arms.size(); ++i) {
    Arm& arm = arms[i];
    narrow(e, arm, tab, reader);
    // Whether the reader has read a role row; direct rows carry their own.
    std::string seen = "0";
    Params seenParams;
    if (arm.roleRows) {
      seen = "CASE WHEN created_at < " + std::string(kCursor) + " OR " + kMarked +
             " THEN 1 ELSE 0 END";
      seenParams = {reader.email, reader.email};
    }
    if (i > 0) sql += " UNION ALL ";
    sql += "SELECT * FROM (SELECT id, created_at, updated_at, " + api::dialect::docSelect(e) +
           " AS body, " + seen + " AS seen FROM notifications WHERE " + arm.where +
           " ORDER BY created_at DESC LIMIT ?) a" + std::to_string(i);
    append(params, seenParams);
    append(params, arm.params);
    params.push_back(each);
  }
  sql = "SELECT id, created_at, updated_at, body, seen FROM (" + sql +
        ") v ORDER BY created_at DESC LIMIT ? OFFSET ?";
  params.push_back(limit);
  params.push_back(std::max<int64_t>(offset, 0));
  std::vector<json> out;
  for (const auto& row : r.tx().query(sql, params)) {
    json doc = json::parse(api::text(row, 3));
    doc[field::notifications::id] = api::text(row, 0);
    doc[field::notifications::created_at] = api::text(row, 1);
    doc[field::notifications::updated_at] = api::text(row, 2);
    if (textField(doc, field::notifications::recipient_email).empty())
      doc[field::notifications::read] = api::text(row, 4) == "1";
    else
      doc[field::notifications::read] =
          doc.value(field::notifications::read, json(false)) == json(true);
    out.push_back(api::withAliases(std::move(doc)));
  }
  return out;
}

std::vector<int64_t> inboxCounts(api::Records& r, const InboxReader& reader,
                                 const std::vector<InboxCountQuery>& queries) {
  const Engine e = r.tx().engine();
  std::vector<int64_t> out(queries.size(), 0);
  if (readerArms(e, reader).empty() || queries.empty()) return out;
  std::string select;
  Params params;
  int sub = 0;
  for (const auto& q : queries) {
    std::string sum;
    for (Arm& arm : readerArms(e, reader)) {
      narrow(e, arm, q.tab, reader);
      if (!q.priority.empty()) {
        arm.where += " AND " + col(e, field::notifications::priority) + " = ?";
        arm.params.push_back(q.priority);
      }
      if (!sum.empty()) sum += " + ";
      sum += "(SELECT COUNT(*) FROM (SELECT 1 AS one FROM notifications WHERE " + arm.where +
             (arm.countOrder.empty() ? "" : " ORDER BY " + arm.countOrder) +
             (q.cap > 0 ? " LIMIT ?" : "") + ") c" + std::to_string(sub++) + ")";
      append(params, arm.params);
      if (q.cap > 0) params.push_back(q.cap);
    }
    select += (select.empty() ? "" : ", ") + sum;
  }
  auto rows = r.tx().query("SELECT " + select, params);
  for (size_t i = 0; i < queries.size() && !rows.empty(); ++i) {
    const int64_t n = api::integer(rows[0], i);
    out[i] = queries[i].cap > 0 ? std::min(n, queries[i].cap) : n;
  }
  return out;
}

BellState bellState(api::Records& r, const InboxReader& reader, int64_t cap) {
  const auto n = inboxCounts(r, reader, {{InboxTab::Unread, cap}, {InboxTab::Unread, 1, "urgent"}});
  return {n[0], n[1] > 0};
}

bool markRead(api::Records& r, const InboxReader& reader, const std::string& id) {
  const Engine e = r.tx().engine();
  std::vector<Arm> arms = readerArms(e, reader);
  if (arms.empty() || id.empty()) return false;
  const std::string now = api::stampNow();
  int64_t changed = r.tx().execute("UPDATE notifications SET doc = " + setReadTrue(e) +
                                       ", updated_at = ? WHERE id = ? AND " + arms[0].where +
                                       " AND " + directUnread(e),
                                   {now, id, reader.email});
  if (changed > 0 || arms.size() == 1) return changed > 0;
  std::string roleWhere;
  Params params = {reader.email, now, id};
  for (size_t i = 1; i < arms.size(); ++i) {
    roleWhere += (i > 1 ? " OR (" : "(") + arms[i].where + ")";
    append(params, arms[i].params);
  }
  params.push_back(readCursor(r, reader.email));
  changed = r.tx().execute(
      "INSERT INTO notification_reads (notification_id, reader_email, notification_created_at, "
      "read_at) SELECT id, CAST(? AS TEXT), created_at, CAST(? AS TEXT) FROM notifications "
      "WHERE id = ? AND (" +
          roleWhere + ") AND created_at >= ? ON CONFLICT DO NOTHING",
      params);
  return changed > 0;
}

int64_t markAllRead(api::Records& r, const InboxReader& reader) {
  const Engine e = r.tx().engine();
  std::vector<Arm> arms = readerArms(e, reader);
  if (arms.empty()) return 0;
  const int64_t unread = unreadCount(r, reader);
  if (unread == 0) return 0;
  const std::string now = api::stampNow();
  r.tx().execute("UPDATE notifications SET doc = " + setReadTrue(e) + ", updated_at = ? WHERE " +
                     arms[0].where + " AND " + directUnread(e),
                 {now, reader.email});
  if (arms.size() == 1) return unread;

  // Role rows: the cut-off moves up to a little before now (never back);
  // the unread rows after it get a mark each, and the marks below it are no
  // longer needed.
  const std::string old = readCursor(r, reader.email);
  const std::string lagged = stampOf(harvella::now() - std::chrono::minutes(kCursorLagMinutes));
  const std::string cursor = std::max(old, lagged);
  for (size_t i = 1; i < arms.size(); ++i) {
    Params params = {reader.email, now};
    append(params, arms[i].params);
    params.push_back(cursor);
    params.push_back(reader.email);
    r.tx().execute(
        "INSERT INTO notification_reads (notification_id, reader_email, "
        "notification_created_at, read_at) SELECT id, CAST(? AS TEXT), created_at, CAST(? AS TEXT) "
        "FROM notifications "
        "WHERE " +
            arms[i].where + " AND created_at >= ? AND NOT " + kMarked + " ON CONFLICT DO NOTHING",
        params);
  }
  if (cursor != old) {
    r.tx().execute(
        "INSERT INTO notification_cursors (reader_email, read_before) VALUES (?, ?) "
        "ON CONFLICT (reader_email) DO UPDATE SET read_before = excluded.read_before",
        {reader.email, cursor});
    r.tx().execute(
        "DELETE FROM notification_reads WHERE reader_email = ? AND notification_created_at < ?",
        {reader.email, cursor});
  }
  return unread;
}

}  // namespace harvella
