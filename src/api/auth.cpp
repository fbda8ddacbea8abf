#include "api/auth.h"

#include <sodium.h>
#include <spdlog/spdlog.h>

#include "api/clock_stamp.h"
#include "api/mail.h"
#include "lib/clock.h"

namespace harvella::api {
namespace {

constexpr const char* kInvalidLogin = "Invalid login credentials";
constexpr const char* kTooMany = "Too many sign-in attempts. Try again in a few minutes.";

void sodiumReady() {
  static const int rc = sodium_init();
  if (rc < 0) throw std::runtime_error("libsodium could not be initialised");
}

std::string isoAfter(std::chrono::seconds d) { return toIsoUtc(now() + d); }
std::string isoNow() { return toIsoUtc(now()); }

Account accountFromRow(const Row& r) {
  Account a{text(r, 0), text(r, 1), Json::parse(text(r, 2), nullptr, false)};
  if (!a.metadata.is_object()) a.metadata = Json::object();
  return a;
}

}  // namespace

std::string randomToken() {
  sodiumReady();
  unsigned char b[32];
  randombytes_buf(b, sizeof b);
  char out[sodium_base64_ENCODED_LEN(32, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
  sodium_bin2base64(out, sizeof out, b, sizeof b, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  return out;
}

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
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

Auth::Auth(Db& db, Mailer& mailer, AuthSettings settings)
    : db_(db), mailer_(mailer), settings_(std::move(settings)) {
  sodiumReady();
}

std::string Auth::hashPassword(const std::string& password) const {
  char out[crypto_pwhash_STRBYTES];
  const auto ops =
      settings_.fastHashing ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE;
  const auto mem =
      settings_.fastHashing ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE;
  if (crypto_pwhash_str_alg(out, password.data(), password.size(), ops, mem,
                            crypto_pwhash_ALG_ARGON2ID13) != 0)
    throw std::runtime_error("out of memory while hashing a password");
  return out;
}

std::optional<std::vector<int64_t>> Auth::bookAttempt(const std::string& email,
                                                      const std::string& client) {
  std::vector<std::pair<std::string, int>> buckets{
      {"email:" + email, settings_.maxFailuresPerAddress}};
  if (!client.empty()) buckets.emplace_back("client:" + client, settings_.maxFailuresPerClient);
  const std::string since = toIsoUtc(now() - settings_.attemptWindow);
  std::optional<std::vector<int64_t>> booked;
  db_.transact(
      "auth.signInWithPassword",
      [&](Records& r) {
        Tx& tx = r.tx();
        // SQLite write transactions already run one at a time; PostgreSQL ones are
        // serialised per bucket (always address before client: no lock cycles).
        if (tx.engine() == Engine::Postgres)
          for (const auto& b : buckets)
            tx.query("SELECT pg_advisory_xact_lock(hashtext(?))", {b.first});
        for (const auto& [bucket, max] : buckets) {
          auto rows = tx.query("SELECT COUNT(*) FROM auth_attempts WHERE bucket = ? AND at > ?",
                               {bucket, since});
          if (!rows.empty() && integer(rows[0], 0) >= max) return;
        }
        const std::string at = isoNow();
        std::vector<int64_t> ids;
        for (const auto& b : buckets) {
          auto rows = tx.query("INSERT INTO auth_attempts (bucket, at) VALUES (?, ?) RETURNING id",
                               {b.first, at});
          ids.push_back(integer(rows.at(0), 0));
        }
        // Old attempts no longer count; keep the table small.
        tx.execute("DELETE FROM auth_attempts WHERE at < ?",
                   {toIsoUtc(now() - settings_.attemptWindow * 4)});
        booked = std::move(ids);
      },
      settings_.stepTimeout);
  return booked;
}

Session Auth::openSession(Records& r, const Account& a, const std::string& client) {
  Session s{randomToken(), isoAfter(settings_.sessionIdle), a};
  const std::string at = isoNow();
  r.tx().execute(
      "INSERT INTO sessions (token_hash, account_id, created_at, expires_at, refreshed_at, client) "
      "VALUES (?, ?, ?, ?, ?, ?)",
      {tokenHash(s.accessToken), a.id, at, s.expiresAt, at, client});
  r.tx().execute("UPDATE accounts SET last_sign_in_at = ? WHERE id = ?", {at, a.id});
  return s;
}

Session Auth::signInWithPassword(const std::string& rawEmail, const std::string& password,
                                 const std::string& client) {
  const std::string email = normaliseEmail(rawEmail);
  // The attempt counts as a failure from the start, so parallel attempts cannot
  // all slip under the limit; a successful one takes its booking back.
  const auto booking = bookAttempt(email, client);
  if (!booking) throw AuthError(kTooMany, 429, "over_request_rate_limit");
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
  bool ok = false;
  if (account && !hash.empty()) {
    ok = crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
  } else {
    // Same work for an unknown address, so timing does not reveal accounts.
    (void)hashPassword(password);
  }
  if (!ok) throw AuthError(kInvalidLogin, 400, "invalid_credentials");
  Session s;
  db_.transact(
      "auth.signInWithPassword",
      [&](Records& r) {
        for (int64_t id : *booking) r.tx().execute("DELETE FROM auth_attempts WHERE id = ?", {id});
        s = openSession(r, *account, client);
      },
      settings_.stepTimeout);
  return s;
}

Account Auth::ensureAccount(Records& r, const std::string& email, const std::string& passwordHash,
                            const Json& metadata) {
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
    Json row = {
        {"email", email},
        {"full_name", metadata.value("full_name", "")},
        {"display_name", metadata.contains("display_name") && !metadata["display_name"].is_null() &&
                                 !metadata["display_name"].get<std::string>().empty()
                             ? metadata["display_name"]
                             : Json()}};
    r.insert("users", row, a.id);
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
  const std::string hash = hashPassword(password);
  Account a;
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

Account Auth::createUser(const std::string& rawEmail, const std::string& password,
                         const std::string& role, const std::string& name) {
  Account a = signUp(rawEmail, password, name, "");
  db_.transact("users.update(" + a.id + ")", [&](Records& r) {
    r.update("users", a.id, {{"app_role", role}});
  });
  return a;
}

std::optional<Account> Auth::accountForToken(const std::string& token) {
  if (token.empty()) return std::nullopt;
  const std::string h = tokenHash(token);
  const std::string at = isoNow();
  std::optional<Account> account;
  std::string refreshedAt;
  db_.readOnly(
      "auth.getUser",
      [&](Records& r) {
        auto rows = r.tx().query(
            "SELECT a.id, a.email, a.metadata, s.refreshed_at FROM sessions s JOIN accounts a ON "
            "a.id = s.account_id WHERE s.token_hash = ? AND s.revoked_at IS NULL AND s.expires_at "
            "> ?",
            {h, at});
        if (!rows.empty()) {
          account = accountFromRow(rows[0]);
          refreshedAt = text(rows[0], 3);
        }
      },
      settings_.stepTimeout);
  if (account && refreshedAt < toIsoUtc(now() - settings_.refreshEvery)) {
    // Sliding expiry, written at most once per `refreshEvery`.
    db_.transact(
        "auth.refresh",
        [&](Records& r) {
          r.tx().execute(
              "UPDATE sessions SET expires_at = ?, refreshed_at = ? WHERE token_hash = ? AND "
              "revoked_at IS NULL",
              {isoAfter(settings_.sessionIdle), at, h});
        },
        settings_.stepTimeout);
  }
  return account;
}

Session Auth::refresh(const std::string& token) {
  auto a = accountForToken(token);
  if (!a) throw AuthError("Not authenticated", 401);
  Session s{token, isoAfter(settings_.sessionIdle), *a};
  db_.transact("auth.refresh", [&](Records& r) {
    r.tx().execute("UPDATE sessions SET expires_at = ?, refreshed_at = ? WHERE token_hash = ?",
                   {s.expiresAt, isoNow(), tokenHash(token)});
  });
  return s;
}

void Auth::signOut(const std::string& token) {
  if (token.empty()) return;
  db_.transact("auth.signOut", [&](Records& r) {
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
  Json profile = {{"id", account->id}, {"email", account->email}};
  for (auto it = row->begin(); it != row->end(); ++it) profile[it.key()] = it.value();
  profile["created_date"] = row->value("created_at", Json());
  profile["updated_date"] = row->value("updated_at", Json());
  return profile;
}

std::string Auth::inviteUser(const std::string& rawEmail) {
  const std::string email = normaliseEmail(rawEmail);
  if (email.empty()) throw AuthError("Email is required", 400);
  if (email.find('@') == std::string::npos || email.find(' ') != std::string::npos)
    throw AuthError("Unable to validate email address: invalid format", 400);
  const std::string token = randomToken();
  db_.transact("auth.invite", [&](Records& r) {
    r.tx().execute(
        "INSERT INTO auth_links (token_hash, email, purpose, created_at, expires_at) VALUES (?, "
        "?, 'invite', ?, ?)",
        {tokenHash(token), email, isoNow(), isoAfter(settings_.inviteLifetime)});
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
    auto rows = r.tx().query("SELECT email FROM auth_links WHERE token_hash = ?", {h});
    // The guarded update makes the link work exactly once, even when two
    // requests race for it.
    if (rows.empty() ||
        r.tx().execute("UPDATE auth_links SET used_at = ? WHERE token_hash = ? AND used_at IS NULL "
                       "AND expires_at > ?",
                       {isoNow(), h, isoNow()}) != 1)
      throw AuthError("Email link is invalid or has expired", 401, "otp_expired");
    Account a = ensureAccount(r, text(rows[0], 0), "", Json::object());
    s = openSession(r, a, client);
  });
  return s;
}

void Auth::setPassword(const std::string& accountId, const std::string& password) {
  if (password.size() < 8)
    throw AuthError("Password should be at least 8 characters.", 422, "weak_password");
  const std::string hash = hashPassword(password);
  db_.transact("auth.updateUser", [&](Records& r) {
    if (r.tx().execute("UPDATE accounts SET password_hash = ?, updated_at = ? WHERE id = ?",
                       {hash, isoNow(), accountId}) != 1)
      throw AuthError("User not found", 404);
  });
}

}  // namespace harvella::api
