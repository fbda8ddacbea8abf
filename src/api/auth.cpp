/*
 * Password sign-in, one-time links, first-run setup and password changes all end in rows of
 * `accounts`, `users` and `sessions`, with `auth_throttle` counting failed attempts. Sign-in reads
 * the account, books the attempt as a failure, checks the password outside a database transaction,
 * and then takes the booking back and opens the session in one transaction. Whatever creates an
 * account goes through `ensureAccount`, and `accountForToken` decides whether a token is live for
 * `refresh`, `me` and `changePassword`. Tokens are looked up by hash, and the Argon2id work passes
 * through one shared gate.
 */
#include "api/auth.h"

#include <sodium.h>
#include <spdlog/spdlog.h>

#include <algorithm>

#include "api/clock_stamp.h"
#include "api/device_pass.h"
#include "api/mail.h"
#include "api/password_quality.h"
#include "api/records.h"
#include "base/clock.h"
#include "base/fields.h"

namespace harvella::api {
namespace {

// One text for an unknown address and for a wrong password, so the reply does not tell which it
// was.
constexpr const char* kInvalidLogin = "Invalid login credentials";
// These two values are stored in `sessions.opened_by` and compared again in
// `passwordChangeNeedsCurrent`; changing one would alter the meaning of sessions already stored.
constexpr const char* kOpenedByLink = "link";
constexpr const char* kOpenedByPassword = "password";

// The function-local static runs `sodium_init` once, even with several threads arriving together.
// A return of 1 means the library was already initialised, so just a negative result counts as
// failure.
void sodiumReady() {
  static const int rc = sodium_init();
  if (rc < 0) throw std::runtime_error("libsodium could not be initialised");
}

std::string isoNow() { return toIsoUtc(now()); }

// Expects id, email and metadata as the first three columns, in that order; callers put extra
// columns behind them.
Account accountFromRow(const Row& r) {
  // Parsing runs with exceptions off, so broken metadata yields a discarded value, which the next
  // line turns into an empty object. A bad metadata column therefore does not keep anyone from
  // signing in.
  Account a{text(r, 0), text(r, 1), Json::parse(text(r, 2), nullptr, false)};
  if (!a.metadata.is_object()) a.metadata = Json::object();
  return a;
}

}  // namespace

std::string randomToken() {
  sodiumReady();
  unsigned char b[32];
  randombytes_buf(b, sizeof b);
  // 32 bytes are 256 bits, which take 43 base64 characters at 6 bits each; the length macro also
  // counts the closing zero byte, making 44. The URL-safe alphabet lets `inviteUser` put the token
  // into a link without escaping.
  char out[sodium_base64_ENCODED_LEN(32, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
  sodium_bin2base64(out, sizeof out, b, sizeof b, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  return out;
}

// SHA-256 over the token's text, as 64 hex digits. It is unsalted on purpose of lookup: the same
// token must give the same value, because queries find the row by `token_hash`. That is enough for
// 32 random bytes but would not be for passwords, which go through `hashPassword`.
std::string tokenHash(const std::string& token) {
  sodiumReady();
  unsigned char h[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(h, reinterpret_cast<const unsigned char*>(token.data()), token.size());
  char hex[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, h, sizeof h);
  return hex;
}

std::string Auth::normaliseEmail(const std::string& email) {
  size_t b = email.find_first_not_of(" \t\r\n");
  size_t e = email.find_last_not_of(" \t\r\n");
  std::string out = b == std::string::npos ? "" : email.substr(b, e - b + 1);
  // `std::tolower` is undefined for negative values, which a plain char can hold for non-ASCII
  // bytes, hence the cast to unsigned char first.
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Members are initialised in the order the class declares them. `key_` and `hashGate_` read
// `settings_`, not the parameter, which has been moved from by then, so `settings_` must stay
// declared before both. The database and the mailer are held by reference and must outlive this
// object.
Auth::Auth(Db& db, Mailer& mailer, AuthSettings settings)
    : db_(db),
      mailer_(mailer),
      settings_(std::move(settings)),
      key_(SigningKey::loadOrCreate(db, settings_.stepTimeout)),
      hashGate_(std::make_unique<HashGate>(settings_.hashSlots, settings_.hashWait)) {
  sodiumReady();
}

namespace {
constexpr const char* kHashBusy = "Many people are signing in at once. Try again in a few seconds.";
}  // namespace

// The resulting string carries the algorithm, a fresh random salt and the cost parameters.
// Verification reads them from there, so hashes made under other settings still verify after
// `fastHashing` changes.
std::string Auth::hashPassword(const std::string& password) const {
  char out[crypto_pwhash_STRBYTES];
  const auto ops =
      settings_.fastHashing ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE;
  const auto mem =
      settings_.fastHashing ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE;
  int rc = 0;
  // The gate returns false when the work got no turn in time; `rc` is then still 0 and must not be
  // read as success, so the refusal is thrown first.
  if (!hashGate_->run([&] {
        rc = crypto_pwhash_str_alg(out, password.data(), password.size(), ops, mem,
                                   crypto_pwhash_ALG_ARGON2ID13);
      }))
    throw AuthError(kHashBusy, 429, "busy", std::chrono::seconds(2));
  if (rc != 0) throw std::runtime_error("out of memory while hashing a password");
  return out;
}

// Getting no turn throws rather than returning false, so a busy server is not mistaken for a wrong
// password.
bool Auth::verifyPassword(const std::string& hash, const std::string& password) const {
  bool ok = false;
  if (!hashGate_->run([&] {
        ok = crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
      }))
    throw AuthError(kHashBusy, 429, "busy", std::chrono::seconds(2));
  return ok;
}

// Works in two passes inside one transaction: first read the state of each bucket and find the
// longest wait, then write the new counts if no bucket asks to wait. The booking is committed
// before the caller checks the password, so attempts running in parallel see one another's
// bookings.
void Auth::bookAttempt(const std::vector<Bucket>& buckets) {
  std::chrono::seconds wait{0};
  db_.transact(
      "auth.signInWithPassword",
      [&](Records& r) {
        // A bucket without a row yet has nothing a row lock could hold, so PostgreSQL locks a hash
        // of the key instead. These locks last until the transaction ends and so cover both the
        // read and the write.
        Tx& tx = r.tx();
        // SQLite write transactions already run one at a time; PostgreSQL ones are
        // serialised per bucket (always in the same order: no lock cycles).
        if (tx.engine() == Engine::Postgres)
          for (const auto& b : buckets)
            tx.query("SELECT pg_advisory_xact_lock(hashtext(?))", {b.key});
        // Taken after the locks, so time spent waiting for them counts towards the delay. One
        // instant serves all buckets.
        const TimePoint at = now();
        std::vector<ThrottleState> states;
        for (const auto& b : buckets) {
          ThrottleState st;
          auto rows = tx.query(
              "SELECT failures, last_failure_at FROM auth_throttle WHERE bucket = ?", {b.key});
          // A bucket without a row keeps the default state, as one with no recorded failure.
          if (!rows.empty())
            st = {static_cast<int>(integer(rows[0], 0)), parseUtc(text(rows[0], 1))};
          // The strictest bucket decides: if one asks for 4 seconds and another for 16, the caller
          // waits 16.
          wait = std::max(wait, remainingWait(st, *b.rule, at));
          states.push_back(st);
        }
        // Leaves before anything is written, so attempts made during a delay do not lengthen it.
        if (wait.count() > 0) return;
        for (size_t i = 0; i < buckets.size(); ++i) {
          const ThrottleState next = withFailure(states[i], *buckets[i].rule, at);
          tx.execute(
              "INSERT INTO auth_throttle (bucket, failures, last_failure_at) VALUES (?, ?, ?) ON "
              "CONFLICT (bucket) DO UPDATE SET failures = excluded.failures, last_failure_at = "
              "excluded.last_failure_at",
              {buckets[i].key, next.failures, toIsoUtc(next.lastFailure)});
        }
        // Keys quiet long enough count nothing any more; keep the table small.
        auto forget =
            std::max({settings_.accountThrottle.forgetAfter, settings_.clientThrottle.forgetAfter,
                      settings_.deviceThrottle.forgetAfter});
        // Rows do not record which rule they belong to, so the longest of the three periods
        // applies; a shorter one could drop counts that another rule still needs. With the
        // defaults that is 24 hours.
        tx.execute("DELETE FROM auth_throttle WHERE last_failure_at < ?", {toIsoUtc(at - forget)});
      },
      settings_.stepTimeout);
  if (wait.count() > 0)
    throw AuthError(tooManyAttemptsMessage(wait), 429, "over_request_rate_limit", wait);
}

// The account and device buckets are wiped, but the client bucket gets back just the one booking.
// If an address stood at 7 and this attempt made it 8, success returns it to 7, so signing in to
// one's own account does not erase failures against others. The guard keeps the count from going
// below zero.
void Auth::settleSuccess(Records& r, const std::vector<Bucket>& buckets) {
  for (const auto& b : buckets) {
    if (b.clearOnSuccess)
      r.tx().execute("DELETE FROM auth_throttle WHERE bucket = ?", {b.key});
    else
      r.tx().execute(
          "UPDATE auth_throttle SET failures = failures - 1 WHERE bucket = ? AND failures > 0",
          {b.key});
  }
}

// Runs in the caller's transaction, so the session exists only if the caller's other changes do
// too. The returned `accessToken` is the sole copy of the token; the row holds its hash.
Session Auth::openSession(Records& r, const Account& a, const std::string& client,
                          const std::string& openedBy) {
  const TimePoint t = now();
  // Opening time and time of last use are the same instant for a new session, hence `t` twice.
  Session s{randomToken(), toIsoUtc(sessionExpiry(t, t, settings_.session)), a, {}};
  const std::string at = toIsoUtc(t);
  r.tx().execute(
      "INSERT INTO sessions (token_hash, account_id, created_at, expires_at, refreshed_at, client, "
      "opened_by) VALUES (?, ?, ?, ?, ?, ?, ?)",
      {tokenHash(s.accessToken), a.id, at, s.expiresAt, at, client, openedBy});
  r.tx().execute("UPDATE accounts SET last_sign_in_at = ? WHERE id = ?", {at, a.id});
  return s;
}

// The password is checked between two transactions, not inside one, so the slow hash does not hold
// up other database writers.
Session Auth::signInWithPassword(const std::string& rawEmail, const std::string& password,
                                 const std::string& client, const std::string& devicePass) {
  const std::string email = normaliseEmail(rawEmail);
  std::optional<Account> account;
  std::string hash;
  db_.readOnly(
      "auth.signInWithPassword",
      [&](Records& r) {
        auto rows = r.tx().query(
            "SELECT id, email, metadata, password_hash FROM accounts WHERE email = ?", {email});
        if (!rows.empty()) {
          account = accountFromRow(rows[0]);
          hash = text(rows[0], 3);
        }
      },
      settings_.stepTimeout);
  // A device this account signed in on before counts its failures on its own,
  // so that failures caused by others for the address or the shared network
  // do not keep the person out of their own device.
  const auto pass = decodeDevicePass(devicePass, key_, now(), settings_.deviceLifetime);
  std::vector<Bucket> buckets;
  // The pass must name this very account; one earned with another account falls through to the
  // shared buckets.
  if (account && pass && pass->knows(account->id)) {
    buckets.push_back({"device:" + pass->id, &settings_.deviceThrottle, true});
  } else {
    // The address bucket is used for unknown addresses as well, so throttling does not depend on
    // whether the account exists. Without a client address there is no client bucket.
    buckets.push_back({"email:" + email, &settings_.accountThrottle, true});
    if (!client.empty())
      buckets.push_back({"client:" + clientKey(client), &settings_.clientThrottle, false});
  }
  // Must come before the password check. While a bucket asks to wait, even the right password is
  // refused, so the reply tells a guesser nothing.
  bookAttempt(buckets);

  bool ok = false;
  // An account with an empty hash has no password to match and is handled like an unknown address.
  if (account && !hash.empty()) {
    ok = verifyPassword(hash, password);
  } else {
    // Same work for an unknown address, so timing does not reveal accounts.
    (void)hashPassword(password);
  }
  // Throwing here leaves the booking in place, which is how a failure gets counted. Past this line
  // `account` holds a value, because `ok` becomes true only in the branch that tested it.
  if (!ok) throw AuthError(kInvalidLogin, 400, "invalid_credentials");
  Session s;
  db_.transact(
      "auth.signInWithPassword",
      [&](Records& r) {
        settleSuccess(r, buckets);
        s = openSession(r, *account, client, kOpenedByPassword);
      },
      settings_.stepTimeout);
  s.devicePass = encodeDevicePass(devicePassAfterSignIn(pass, account->id, now()), key_);
  return s;
}

// Returns an existing account as it is, ignoring the password hash, metadata and grants passed in.
// Callers that must not meet an existing account check for it first in the same transaction. The
// address has to be normalised already, since it is compared exactly.
Account Auth::ensureAccount(Records& r, const std::string& email, const std::string& passwordHash,
                            const Json& metadata, const Json& grants) {
  auto rows = r.tx().query("SELECT id, email, metadata FROM accounts WHERE email = ?", {email});
  if (!rows.empty()) return accountFromRow(rows[0]);
  Account a{newId(), email, metadata};
  const std::string at = isoNow();
  r.tx().execute(
      "INSERT INTO accounts (id, email, password_hash, metadata, created_at, updated_at) VALUES "
      "(?, ?, ?, ?, ?, ?)",
      {a.id, email, passwordHash.empty() ? Json() : Json(passwordHash), metadata.dump(), at, at});
  // Every new account gets its users row.
  if (!r.get("users", a.id)) {
    // The users row takes the account's id, which is how `me` finds it. An empty or missing
    // display name is stored as null.
    Json row = {{field::users::email, email},
                {field::users::full_name, metadata.value("full_name", "")},
                {field::users::display_name,
                 metadata.contains("display_name") && !metadata["display_name"].is_null() &&
                         !metadata["display_name"].get<std::string>().empty()
                     ? metadata["display_name"]
                     : Json()}};
    // What the invitation chose; a row without a role waits for an administrator.
    if (grants.is_object()) {
      // Copies these two fields and no others, so further keys in the stored grants have no effect
      // on the row.
      for (const char* f : {field::users::app_role, field::users::assigned_branch_ids})
        if (grants.contains(f)) row[f] = grants[f];
    }
    const Json saved = r.insert("users", row, a.id);
    // Without an invitation's grants the hook stays silent, so `signUp` and
    // `createFirstAdministrator` do not trigger it.
    if (userCreated_ && grants.is_object()) userCreated_(r, saved);
  }
  return a;
}

Account Auth::signUp(const std::string& rawEmail, const std::string& password,
                     const std::string& fullName, const std::string& displayName) {
  const std::string email = normaliseEmail(rawEmail);
  if (email.empty() || email.find('@') == std::string::npos)
    throw AuthError("Unable to validate email address: invalid format", 400, "validation_failed");
  if (password.size() < 8)
    throw AuthError("Password should be at least 8 characters.", 422, "weak_password");
  // Hashed before the transaction opens, so the slow work does not keep a write transaction
  // waiting.
  const std::string hash = hashPassword(password);
  Account a;
  // The existence check belongs in the transaction with the insert: `ensureAccount` would quietly
  // return the existing account, and the caller would believe the new password had been set.
  db_.transact(
      "auth.signUp",
      [&](Records& r) {
        if (!r.tx().query("SELECT 1 FROM accounts WHERE email = ?", {email}).empty())
          throw AuthError("User already registered", 422, "user_already_exists");
        a = ensureAccount(r, email, hash, {{"full_name", fullName}, {"display_name", displayName}});
      },
      settings_.stepTimeout);
  return a;
}

// The answer can be out of date as soon as it is returned; `createFirstAdministrator` checks again
// inside its own transaction.
bool Auth::hasAccounts() {
  return db_.readOnly(
      "auth.hasAccounts",
      [&](Records& r) { return !r.tx().query("SELECT 1 FROM accounts LIMIT 1").empty(); },
      settings_.stepTimeout);
}

Session Auth::createFirstAdministrator(const std::string& rawEmail, const std::string& password,
                                       const std::string& name, const std::string& client) {
  const std::string email = normaliseEmail(rawEmail);
  if (email.empty() || email.find('@') == std::string::npos)
    throw AuthError("Unable to validate email address: invalid format", 400, "validation_failed");
  // `passwordWeakness` gives a message when it objects and nothing when the password will do.
  if (auto weak = passwordWeakness(password, "", email))
    throw AuthError(*weak, 422, "weak_password");
  const std::string hash = hashPassword(password);
  Session s;
  db_.transact(
      "auth.firstAdministrator",
      [&](Records& r) {
        // The mark is claimed before anything is read: a second post waits
        // on it (PostgreSQL) or on the write lock (SQLite) and then finds it
        // taken. It stays, so the screen never comes back.
        if (r.tx().execute("INSERT INTO server_keys (name, value, created_at) VALUES (?, ?, ?) "
                           "ON CONFLICT (name) DO NOTHING",
                           {"first_administrator", email, isoNow()}) != 1 ||
            !r.tx().query("SELECT 1 FROM accounts LIMIT 1").empty())
          throw AuthError("An administrator already exists. Sign in instead.", 409,
                          "already_set_up");
        // No account exists at this point, so this creates one. It passes no grants, which leaves
        // the users row without a role until the next line sets it.
        Account a = ensureAccount(r, email, hash, {{"full_name", name}, {"display_name", name}});
        r.update("users", a.id, {{field::users::app_role, "super_admin"}});
        s = openSession(r, a, client, kOpenedByPassword);
      },
      settings_.stepTimeout);
  return s;
}

// Uses two transactions: `signUp` commits the account first and the role follows, so for a moment
// the users row has no role. The address and password rules of `signUp` apply here too.
Account Auth::createUser(const std::string& rawEmail, const std::string& password,
                         const std::string& role, const std::string& name) {
  Account a = signUp(rawEmail, password, name, "");
  db_.transact("users.update(" + a.id + ")", [&](Records& r) {
    r.update("users", a.id, {{field::users::app_role, role}});
  });
  return a;
}

std::optional<Account> Auth::accountForToken(const std::string& token) {
  if (token.empty()) return std::nullopt;
  const std::string h = tokenHash(token);
  // One instant serves the query, the new expiry and the refresh test, so they cannot disagree at
  // a boundary.
  const TimePoint t = now();
  const std::string at = toIsoUtc(t);
  std::optional<Account> account;
  std::string openedAt, expiresAt, refreshedAt;
  db_.readOnly(
      "auth.getUser",
      [&](Records& r) {
        // The opening time bounds the session too: a lifetime shortened later
        // ends sessions whose stored expiry lies beyond it.
        auto rows = r.tx().query(
            "SELECT a.id, a.email, a.metadata, s.created_at, s.expires_at, s.refreshed_at FROM "
            "sessions s JOIN accounts a ON a.id = s.account_id WHERE s.token_hash = ? AND "
            "s.revoked_at IS NULL AND s.expires_at > ? AND s.created_at > ?",
            {h, at, toIsoUtc(t - settings_.session.absolute)});
        if (!rows.empty()) {
          account = accountFromRow(rows[0]);
          openedAt = text(rows[0], 3);
          expiresAt = text(rows[0], 4);
          refreshedAt = text(rows[0], 5);
        }
      },
      settings_.stepTimeout);
  if (!account) return account;
  const std::string slid = toIsoUtc(sessionExpiry(parseUtc(openedAt), t, settings_.session));
  // These are text comparisons, which work because `toIsoUtc` writes both sides in the same form.
  // With the default 60 minutes, a session refreshed at 10:00 is left alone at 10:40 (10:00 is not
  // before 09:40) and written at 11:05 (10:00 is before 10:05). The second test skips writes that
  // would not move the expiry later, as at the absolute end.
  if (refreshedAt < toIsoUtc(t - settings_.refreshEvery) && slid > expiresAt) {
    // Sliding expiry, written at most once per `refreshEvery`, never past
    // the absolute end.
    db_.transact(
        "auth.refresh",
        [&](Records& r) {
          // Checks `revoked_at` again, because a sign-out may have come between the read above and
          // this write.
          r.tx().execute(
              "UPDATE sessions SET expires_at = ?, refreshed_at = ? WHERE token_hash = ? AND "
              "revoked_at IS NULL",
              {slid, at, h});
        },
        settings_.stepTimeout);
  }
  return account;
}

// Keeps the same token and just moves its expiry. Unlike `accountForToken`, it writes on each
// call, whatever `refreshEvery` says, and returns the expiry it stored.
Session Auth::refresh(const std::string& token) {
  auto a = accountForToken(token);
  if (!a) throw AuthError("Not authenticated", 401);
  Session s{token, "", *a, {}};
  db_.transact("auth.refresh", [&](Records& r) {
    const TimePoint t = now();
    auto rows =
        r.tx().query("SELECT created_at FROM sessions WHERE token_hash = ?", {tokenHash(token)});
    if (rows.empty()) throw AuthError("Not authenticated", 401);
    s.expiresAt = toIsoUtc(sessionExpiry(parseUtc(text(rows[0], 0)), t, settings_.session));
    r.tx().execute("UPDATE sessions SET expires_at = ?, refreshed_at = ? WHERE token_hash = ?",
                   {s.expiresAt, toIsoUtc(t), tokenHash(token)});
  });
  return s;
}

void Auth::signOut(const std::string& token) {
  if (token.empty()) return;
  db_.transact("auth.signOut", [&](Records& r) {
    // The row is marked, not deleted, and signing out twice keeps the first time. A token that
    // matches nothing updates no rows and raises no error.
    r.tx().execute("UPDATE sessions SET revoked_at = ? WHERE token_hash = ? AND revoked_at IS NULL",
                   {isoNow(), tokenHash(token)});
  });
}

Json Auth::me(const std::string& token) {
  auto account = accountForToken(token);
  if (!account) throw AuthError("Not authenticated", 401);
  std::optional<Json> row;
  db_.readOnly(
      "auth.fetchProfile", [&](Records& r) { row = r.get("users", account->id); },
      settings_.stepTimeout);
  if (!row) throw AuthError("User has no public.users row", 403, "user_not_registered");
  Json profile = {{field::users::id, account->id}, {field::users::email, account->email}};
  // Runs after the account's own fields are set, so where both have a key, such as email, the
  // users row wins.
  for (auto it = row->begin(); it != row->end(); ++it) profile[it.key()] = it.value();
  profile[field::created_date] = row->value(field::users::created_at, Json());
  profile[field::updated_date] = row->value(field::users::updated_at, Json());
  return profile;
}

std::string Auth::inviteUser(const std::string& rawEmail,
                             const std::optional<InviteGrants>& grants) {
  const std::string email = normaliseEmail(rawEmail);
  if (email.empty()) throw AuthError("Email is required", 400);
  // Blanks at the ends were already trimmed, so a space found here is inside the address.
  if (email.find('@') == std::string::npos || email.find(' ') != std::string::npos)
    throw AuthError("Unable to validate email address: invalid format", 400);
  const std::string token = randomToken();
  // Stays null when no grants are given; `consumeLink` then passes null on and the new users row
  // gets no role.
  Json granted;
  if (grants)
    granted = {{field::users::app_role, grants->appRole},
               {field::users::assigned_branch_ids, grants->branchIds}};
  // The link's row and its mail are queued in one transaction through the same `r`, so a link is
  // not stored without its mail. The token itself appears only in the mail text.
  db_.transact("auth.invite", [&](Records& r) {
    r.tx().execute(
        "INSERT INTO auth_links (token_hash, email, purpose, created_at, expires_at, grants) "
        "VALUES (?, ?, 'invite', ?, ?, ?)",
        {tokenHash(token), email, isoNow(), toIsoUtc(now() + settings_.inviteLifetime),
         granted.is_null() ? Json() : Json(granted.dump())});
    std::string base = settings_.baseUrl;
    while (!base.empty() && base.back() == '/') base.pop_back();
    mailer_.enqueue(r, email, "You have been invited to Harvella Operations",
                    "You have been invited to Harvella Operations.\n\nOpen this link to sign in "
                    "(it works once):\n" +
                        base + "/auth/link?token=" + token + "\n");
  });
  spdlog::info("invitation queued for {}", email);  // never the token
  return email;
}

Session Auth::consumeLink(const std::string& token, const std::string& client) {
  Session s;
  db_.transact("auth.verify", [&](Records& r) {
    const std::string h = tokenHash(token);
    auto rows = r.tx().query("SELECT email, grants FROM auth_links WHERE token_hash = ?", {h});
    // The guarded update makes the link work exactly once, even when two
    // requests race for it.
    if (rows.empty() ||
        r.tx().execute("UPDATE auth_links SET used_at = ? WHERE token_hash = ? AND used_at IS NULL "
                       "AND expires_at > ?",
                       {isoNow(), h, isoNow()}) != 1)
      throw AuthError("Email link is invalid or has expired", 401, "otp_expired");
    // A null column gives null, and text that does not parse gives a discarded value. Neither is
    // an object, so `ensureAccount` grants nothing.
    const Json grants = rows[0][1] ? Json::parse(text(rows[0], 1), nullptr, false) : Json();
    // The empty hash makes a new account without a password. If the address already has an
    // account, the link signs in to it and the grants are ignored.
    Account a = ensureAccount(r, text(rows[0], 0), "", Json::object(), grants);
    s = openSession(r, a, client, kOpenedByLink);
  });
  return s;
}

bool Auth::passwordChangeNeedsCurrent(const std::string& token) {
  const std::string h = tokenHash(token);
  // Starts as true, so an unknown token is told that the current password is needed.
  bool needs = true;
  db_.readOnly(
      "auth.updateUser",
      [&](Records& r) {
        auto rows = r.tx().query(
            "SELECT a.password_hash, s.opened_by, s.created_at FROM sessions s JOIN accounts a ON "
            "a.id = s.account_id WHERE s.token_hash = ?",
            {h});
        if (rows.empty()) return;
        const bool hasPassword = rows[0][0] && !text(rows[0], 0).empty();
        // With the default 60 minutes, a link session opened at 10:00 counts as fresh at 10:30 but
        // no longer at 11:00, since the comparison is strict.
        const bool freshLink = rows[0][1] && text(rows[0], 1) == kOpenedByLink &&
                               text(rows[0], 2) > toIsoUtc(now() - settings_.linkPasswordWindow);
        needs = hasPassword && !freshLink;
      },
      settings_.stepTimeout);
  return needs;
}

void Auth::changePassword(const std::string& token, const std::string& current,
                          const std::string& next) {
  const auto account = accountForToken(token);
  if (!account) throw AuthError("Not authenticated", 401);
  const bool needsCurrent = passwordChangeNeedsCurrent(token);
  if (needsCurrent) {
    if (current.empty())
      throw AuthError("Enter your current password.", 422, "current_password_required");
    std::string hash;
    db_.readOnly(
        "auth.updateUser",
        [&](Records& r) {
          auto rows =
              r.tx().query("SELECT password_hash FROM accounts WHERE id = ?", {account->id});
          if (!rows.empty() && rows[0][0]) hash = text(rows[0], 0);
        },
        settings_.stepTimeout);
    // Guessing the current password is throttled like signing in.
    const std::vector<Bucket> buckets{
        {"email:" + account->email, &settings_.accountThrottle, true}};
    bookAttempt(buckets);
    if (hash.empty() || !verifyPassword(hash, current))
      throw AuthError("The current password is wrong.", 400, "invalid_credentials");
    // Settled before the new password is judged, so a weak choice does not count as a failed
    // guess.
    db_.transact("auth.updateUser", [&](Records& r) { settleSuccess(r, buckets); });
  }
  // The current password is passed on only when it was verified above; otherwise the caller's text
  // proves nothing and is left out.
  if (auto weak = passwordWeakness(next, needsCurrent ? current : "", account->email))
    throw AuthError(*weak, 422, "weak_password");
  const std::string hash = hashPassword(next);
  const std::string h = tokenHash(token);
  // The new hash, the end of the other sessions and the relabelling of this one commit together,
  // so no other session outlives the old password.
  db_.transact("auth.updateUser", [&](Records& r) {
    const std::string at = isoNow();
    if (r.tx().execute("UPDATE accounts SET password_hash = ?, updated_at = ? WHERE id = ?",
                       {hash, at, account->id}) != 1)
      throw AuthError("User not found", 404);
    // Whoever else holds a session of this account is signed out; this one
    // stays, and from now on needs the password it just chose.
    r.tx().execute(
        "UPDATE sessions SET revoked_at = ? WHERE account_id = ? AND token_hash <> ? AND "
        "revoked_at IS NULL",
        {at, account->id, h});
    r.tx().execute("UPDATE sessions SET opened_by = ? WHERE token_hash = ?",
                   {kOpenedByPassword, h});
  });
}

}  // namespace harvella::api
