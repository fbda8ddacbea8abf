/*
 * Reads and writes the subscription rows and the VAPID secret. Saving keeps one row per endpoint
 * with the help of a unique index, and trims the person's devices in the same transaction. To find
 * an audience, roles are first turned into e-mails and those into devices; both sides use trimmed
 * lower-case e-mails, so they match. ensureSchema() must run before app_secrets is used or a save
 * relies on the index.
 */
#include "services/push/store.h"

#include <set>

#include "api/clock_stamp.h"
#include "api/errors.h"
#include "api/records.h"
#include "base/fields.h"
#include "base/text.h"
#include "lib/people/permissions.h"
#include "lib/push/base64url.h"

namespace harvella::push {

using api::Json;

namespace {
constexpr const char* kTable = "push_subscriptions";
constexpr const char* kVapidSecret = "vapid_private_key";
// The fields of the table's rows.
namespace sub = field::push_subscriptions;
}  // namespace

PushStore::PushStore(api::Db& db) : db_(db) {}

// Made here rather than in the shared migrations: both belong to push alone,
// and both statements are idempotent, so every start may run them.
void PushStore::ensureSchema() {
  // call_once marks the flag only when the lambda returns normally, so after a database error the
  // next caller tries again.
  std::call_once(schemaOnce_, [&] {
    db_.labelled("push.schema", db_.storage().timeouts().write, [&] {
      db_.storage().write([&](api::Tx& tx) {
        tx.execute(
            "CREATE TABLE IF NOT EXISTS app_secrets (name TEXT PRIMARY KEY, value TEXT NOT NULL, "
            "created_at TEXT NOT NULL)");
        // One row per endpoint, also when two saves race.
        tx.execute(tx.engine() == api::Engine::Sqlite
                       ? "CREATE UNIQUE INDEX IF NOT EXISTS ux_push_subscriptions_endpoint ON "
                         "push_subscriptions (json_extract(doc,'$.endpoint'))"
                       : "CREATE UNIQUE INDEX IF NOT EXISTS ux_push_subscriptions_endpoint ON "
                         "push_subscriptions ((doc->>'endpoint'))");
      });
    });
  });
}

Json PushStore::saveSubscription(const std::string& email, const std::string& accountId,
                                 const SubscriptionInput& s) {
  ensureSchema();
  // Stored in the form subscriptionsOf() searches for; any other spelling would leave the device
  // without messages.
  const std::string owner = lowerTrimmed(email);
  const Json doc = {{sub::endpoint, s.endpoint}, {sub::p256dh, s.p256dh},
                    {sub::auth, s.auth},         {sub::user_agent, s.userAgent},
                    {sub::platform, s.platform}, {sub::user_email, owner},
                    {sub::user_id, accountId}};
  // A lambda because the whole transaction may have to run twice, see below.
  auto save = [&] {
    return db_.transact("push_subscriptions.save", [&](api::Records& r) {
      api::ListQuery same;
      same.where = {{sub::endpoint, s.endpoint}};
      same.limit = 1;
      // Locks the endpoint's row if there is one. A row that does not exist yet cannot be locked,
      // so two first saves can both reach the insert; the unique index then lets only one through.
      auto existing = r.selectForUpdate(kTable, same);
      Json row = existing.empty() ? r.insert(kTable, doc)
                                  : r.update(kTable, existing.front().value(sub::id, ""), doc);
      // Runs after the write, so the saved device is among the rows. They come with the newest
      // updated_at first: of 11 devices, only the one at index 10, the oldest, is removed.
      api::ListQuery mine;
      mine.where = {{sub::user_email, owner}};
      mine.sort = "-updated_at";
      mine.limit = 0;
      const auto devices = r.select(kTable, mine);
      for (size_t i = kMaxSubscriptionsPerPerson; i < devices.size(); ++i)
        r.remove(kTable, devices[i].value(sub::id, ""));
      return row;
    });
  };
  // The second run starts a new transaction, whose select can find the row the other save
  // committed and update it. An error from that run is passed on.
  try {
    return save();
  } catch (const api::DbError& e) {
    // Another save of the same endpoint committed first: take its row over.
    if (e.code() != api::kUniqueViolation) throw;
    return save();
  }
}

// An endpoint with no row is not an error: the loop has nothing to do.
void PushStore::removeSubscription(const std::string& endpoint) {
  db_.transact("push_subscriptions.remove", [&](api::Records& r) {
    api::ListQuery q;
    q.where = {{sub::endpoint, endpoint}};
    q.limit = 0;
    for (const auto& row : r.select(kTable, q)) r.remove(kTable, row.value(sub::id, ""));
  });
}

std::vector<StoredSubscription> PushStore::subscriptionsOf(const std::vector<std::string>& emails) {
  // The set merges e-mails that differ only in case or surrounding blanks. When nothing usable is
  // left, the database is not asked at all.
  std::set<std::string> wanted;
  for (const auto& e : emails)
    if (auto l = lowerTrimmed(e); !l.empty()) wanted.insert(l);
  if (wanted.empty()) return {};
  ensureSchema();
  api::ListQuery q;
  q.where = {
      {sub::user_email, {{"$in", Json(std::vector<std::string>(wanted.begin(), wanted.end()))}}}};
  q.limit = 0;
  const auto rows =
      db_.readOnly("push_subscriptions.list", [&](api::Records& r) { return r.select(kTable, q); });
  std::vector<StoredSubscription> out;
  for (const auto& row : rows)
    out.push_back({textField(row, sub::id), textField(row, sub::endpoint),
                   textField(row, sub::p256dh), textField(row, sub::auth),
                   textField(row, sub::user_email)});
  return out;
}

std::vector<std::string> PushStore::roleMemberEmails(const std::vector<std::string>& roles,
                                                     const std::string& branchId) {
  // Role names are trimmed but keep their case, and blank ones are skipped. The returned e-mails
  // may repeat; subscriptionsOf() merges them.
  std::set<std::string> wanted;
  for (const auto& r : roles)
    if (!trimView(r).empty()) wanted.insert(trim(r));
  if (wanted.empty()) return {};
  // Candidates in SQL: the role field, plus the legacy admin flag; the exact
  // rule is getAppRole's. A person without a role yet hears nothing: until
  // an administrator assigns one they see no screen but the one saying so.
  Json any =
      Json::array({{{field::users::app_role,
                     {{"$in", Json(std::vector<std::string>(wanted.begin(), wanted.end()))}}}},
                   {{field::users::role, "admin"}}});
  // The query may fetch too many users but the loop narrows them: for roles {"manager"} it also
  // returns rows whose old role field is "admin", and these are kept only if getAppRole() yields
  // "manager".
  api::ListQuery q;
  q.where = {{"$or", any}};
  q.limit = 0;
  const auto users =
      db_.readOnly("users.push_audience", [&](api::Records& r) { return r.select("users", q); });
  std::vector<std::string> out;
  for (const auto& u : users) {
    const auto effective = getAppRole(u);
    if (!effective || !wanted.count(*effective)) continue;
    // An empty branchId means no branch limit, so everyone with a wanted role stays in.
    if (!branchId.empty() && !canSeeBranch(u, branchId)) continue;
    if (auto email = lowerTrimmed(textField(u, field::users::email)); !email.empty())
      out.push_back(email);
  }
  return out;
}

VapidKey PushStore::vapidKey(const std::string& configured) {
  // A configured key is used as it is and not stored. A malformed one throws rather than falling
  // back to the stored key, which would have a different public key from the one intended.
  if (!configured.empty()) {
    auto priv = base64UrlDecode(trimView(configured));
    if (!priv || priv->size() != 32)
      throw CryptoError("the configured VAPID private key is not 32 bytes of URL-safe Base64");
    return {*priv, p256PublicKeyOf(*priv)};
  }
  ensureSchema();
  std::string stored;
  db_.labelled("push.vapid_key", db_.storage().timeouts().write, [&] {
    // A fresh pair is generated on each call, but the insert keeps it only if the name is still
    // free.
    db_.storage().write([&](api::Tx& tx) {
      // Whichever server gets here first makes the key; the others read it.
      tx.execute(
          "INSERT INTO app_secrets (name, value, created_at) VALUES (?, ?, ?) ON CONFLICT (name) "
          "DO NOTHING",
          {kVapidSecret, base64UrlEncode(generateP256KeyPair().privateKey), api::stampNow()});
      // Reading back in the same transaction yields the key that won, whether it was just inserted
      // or was there before, so all callers sign alike.
      auto rows = tx.query("SELECT value FROM app_secrets WHERE name = ?", {kVapidSecret});
      if (!rows.empty()) stored = api::text(rows[0], 0);
    });
  });
  auto priv = base64UrlDecode(stored);
  // Also catches a missing row: `stored` is then empty and cannot decode to 32 bytes.
  if (!priv || priv->size() != 32) throw CryptoError("the stored VAPID key is damaged");
  return {*priv, p256PublicKeyOf(*priv)};
}

}  // namespace harvella::push
