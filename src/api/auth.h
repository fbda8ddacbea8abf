// Accounts, password sign-in, sessions, one-time sign-in links and the
// signed-in profile. Passwords are Argon2id hashes; session and link tokens
// are random, handed out once and stored only as hashes.
#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/db.h"
#include "api/hash_gate.h"
#include "api/session_lifetime.h"
#include "api/sign_in_throttle.h"
#include "api/signing.h"

namespace harvella::api {

class Mailer;

class AuthError : public std::runtime_error {
 public:
  AuthError(std::string message, int status, std::string reason = {},
            std::chrono::seconds retryAfter = {})
      : std::runtime_error(std::move(message)),
        status_(status),
        reason_(std::move(reason)),
        retryAfter_(retryAfter) {}
  int status() const { return status_; }
  const std::string& reason() const { return reason_; }
  // For 429: how long to wait before the next attempt.
  std::chrono::seconds retryAfter() const { return retryAfter_; }

 private:
  int status_;
  std::string reason_;
  std::chrono::seconds retryAfter_;
};

struct AuthSettings {
  SessionLifetime session;  // idle timeout and absolute lifetime
  std::chrono::hours inviteLifetime{24 * 7};
  std::chrono::minutes refreshEvery{60};  // sliding expiry is pushed at most this often
  // A session opened by a one-time link may choose the password without the
  // current one this long after it was opened.
  std::chrono::minutes linkPasswordWindow{60};
  // Failed sign-ins delay further attempts per account address, per client
  // address and, for a device the account has signed in on, per device instead.
  ThrottleRule accountThrottle{5, std::chrono::seconds(1), std::chrono::minutes(15),
                               std::chrono::hours(24)};
  ThrottleRule clientThrottle{20, std::chrono::seconds(1), std::chrono::minutes(15),
                              std::chrono::hours(24)};
  ThrottleRule deviceThrottle{5, std::chrono::seconds(1), std::chrono::minutes(15),
                              std::chrono::hours(24)};
  std::chrono::hours deviceLifetime{24 * 365};  // a device pass is renewed at each sign-in
  // Bounds each step of getting the user, the profile read of `me`, sign-in and sign-up.
  std::chrono::milliseconds stepTimeout{15000};
  bool fastHashing = false;  // weakest Argon2id parameters (tests only)
  // Password hashes run at once (64 MiB each at the normal parameters) and how
  // long a sign-in waits for its turn before it is refused with 429.
  int hashSlots = 1;
  std::chrono::milliseconds hashWait{10000};
  std::string baseUrl = "http://localhost:8080";
};

struct Account {
  std::string id;
  std::string email;
  Json metadata = Json::object();
};

struct Session {
  std::string accessToken;  // shown once; stored hashed
  std::string expiresAt;
  Account account;
  std::string devicePass;  // after a password sign-in: the browser's new device pass
};

// What an invitation grants the person when their users row is made at the
// first sign-in: `app_role` and `assigned_branch_ids`.
struct InviteGrants {
  std::string appRole;
  std::vector<std::string> branchIds;
};

class Auth {
 public:
  Auth(Db& db, Mailer& mailer, AuthSettings settings = {});

  // "Invalid login credentials" (400) for a wrong address or password;
  // 429 with the wait when failed attempts delay this one. `devicePass` is
  // the browser's device pass, if it has one.
  Session signInWithPassword(const std::string& email, const std::string& password,
                             const std::string& client = {}, const std::string& devicePass = {});
  // Creates the account and its users row (full_name, display_name, email).
  Account signUp(const std::string& email, const std::string& password, const std::string& fullName,
                 const std::string& displayName);

  // The account of a live session (pushing its expiry forward), or nullopt
  // for an unknown, expired or revoked token.
  std::optional<Account> accountForToken(const std::string& token);
  // Revokes the session; unknown tokens are ignored.
  void signOut(const std::string& token);
  // A new expiry for a live session; AuthError 401 otherwise.
  Session refresh(const std::string& token);

  // The signed-in profile: the account's id and email overlaid by its users
  // row, with created_date / updated_date. 401 "Not authenticated", 403 "User
  // has no public.users row" (reason user_not_registered).
  Json me(const std::string& token);

  // Sends a one-time sign-in link (invitation); returns the normalised address.
  std::string inviteUser(const std::string& email, const std::optional<InviteGrants>& grants = {});
  // Uses a one-time link: creates the account and its users row (with what
  // the invitation grants) on first use, and a session. AuthError 401 when
  // used, expired or unknown.
  Session consumeLink(const std::string& token, const std::string& client = {});

  // Whether the session's holder must give the current password to change it:
  // not when the account has none yet, nor shortly after a one-time link
  // signed them in.
  bool passwordChangeNeedsCurrent(const std::string& token);
  // Changes the password of the session's account and ends its other
  // sessions. 400 for a wrong current password (throttled like sign-in),
  // 422 for a missing current password or a weak new one.
  void changePassword(const std::string& token, const std::string& current,
                      const std::string& next);

  // Whether any account exists: the first-run screen lives only while none does.
  bool hasAccounts();
  // The first administrator (role super_admin) and a session for them, in
  // one transaction that first claims the installation's first-run mark, so
  // of two posts at once one succeeds. AuthError 409 when an account exists
  // or the mark is taken, 400 for a bad address, 422 for a weak password.
  Session createFirstAdministrator(const std::string& email, const std::string& password,
                                   const std::string& name, const std::string& client = {});

  // For the command line: an account and its users row with the given role.
  Account createUser(const std::string& email, const std::string& password, const std::string& role,
                     const std::string& name);

  // Runs in the transaction that creates a users row from an invitation,
  // with the row as stored (derived records follow it there).
  void onUserCreated(std::function<void(Records&, const Json&)> fn) {
    userCreated_ = std::move(fn);
  }

  const SigningKey& signingKey() const { return key_; }
  const AuthSettings& settings() const { return settings_; }

  static std::string normaliseEmail(const std::string& email);

 private:
  struct Bucket {
    std::string key;
    const ThrottleRule* rule;
    bool clearOnSuccess;  // else a success only takes back its own booking
  };
  // Both take their turn in the hashing line (AuthError 429 when it is too long).
  std::string hashPassword(const std::string& password) const;
  bool verifyPassword(const std::string& hash, const std::string& password) const;
  Session openSession(Records& r, const Account& a, const std::string& client,
                      const std::string& openedBy);
  // Counts the attempt as a failure in every bucket, so that parallel
  // attempts cannot all slip through. Throws AuthError 429 (nothing counted)
  // when a bucket still asks to wait.
  void bookAttempt(const std::vector<Bucket>& buckets);
  // After a successful attempt: takes the booking back.
  void settleSuccess(Records& r, const std::vector<Bucket>& buckets);
  Account ensureAccount(Records& r, const std::string& email, const std::string& passwordHash,
                        const Json& metadata, const Json& grants = Json());

  Db& db_;
  Mailer& mailer_;
  AuthSettings settings_;
  SigningKey key_;
  std::unique_ptr<HashGate> hashGate_;
  std::function<void(Records&, const Json&)> userCreated_;
};

// Random URL-safe token of 32 bytes, and its stored form.
std::string randomToken();
std::string tokenHash(const std::string& token);

}  // namespace harvella::api
