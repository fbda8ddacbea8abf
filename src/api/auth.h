// Accounts, password sign-in, sessions, one-time sign-in links and the
// signed-in profile. Passwords are Argon2id hashes; session and link tokens
// are random, handed out once and stored only as hashes.
#pragma once
#include <chrono>
#include <optional>
#include <string>

#include "api/db.h"

namespace harvella::api {

class Mailer;

class AuthError : public std::runtime_error {
 public:
  AuthError(std::string message, int status, std::string reason = {})
      : std::runtime_error(std::move(message)), status_(status), reason_(std::move(reason)) {}
  int status() const { return status_; }
  const std::string& reason() const { return reason_; }

 private:
  int status_;
  std::string reason_;
};

struct AuthSettings {
  std::chrono::hours sessionIdle{24 * 14};  // a session unused this long expires
  std::chrono::hours inviteLifetime{24 * 7};
  std::chrono::minutes refreshEvery{60};  // sliding expiry is pushed at most this often
  int maxFailuresPerAddress = 5;          // within `attemptWindow`
  int maxFailuresPerClient = 30;
  std::chrono::minutes attemptWindow{15};
  // Bounds each step of getting the user, the profile read of `me`, sign-in and sign-up.
  std::chrono::milliseconds stepTimeout{15000};
  bool fastHashing = false;  // weakest Argon2id parameters (tests only)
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
};

class Auth {
 public:
  Auth(Db& db, Mailer& mailer, AuthSettings settings = {});

  // "Invalid login credentials" (400) for a wrong address or password;
  // 429 when the address or client made too many failed attempts.
  Session signInWithPassword(const std::string& email, const std::string& password,
                             const std::string& client = {});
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
  std::string inviteUser(const std::string& email);
  // Uses a one-time link: creates the account and its users row on first
  // use, and a session. AuthError 401 when used, expired or unknown.
  Session consumeLink(const std::string& token, const std::string& client = {});
  void setPassword(const std::string& accountId, const std::string& password);

  // For the command line: an account and its users row with the given role.
  Account createUser(const std::string& email, const std::string& password, const std::string& role,
                     const std::string& name);

  static std::string normaliseEmail(const std::string& email);

 private:
  std::string hashPassword(const std::string& password) const;
  Session openSession(Records& r, const Account& a, const std::string& client);
  // Books a sign-in attempt against the address and the client; nullopt when
  // either has used up its failures. Returns the booked attempt ids.
  std::optional<std::vector<int64_t>> bookAttempt(const std::string& email,
                                                  const std::string& client);
  Account ensureAccount(Records& r, const std::string& email, const std::string& passwordHash,
                        const Json& metadata);

  Db& db_;
  Mailer& mailer_;
  AuthSettings settings_;
};

// Random URL-safe token of 32 bytes, and its stored form.
std::string randomToken();
std::string tokenHash(const std::string& token);

}  // namespace harvella::api
