// Where push state lives: the devices' subscriptions (table
// push_subscriptions, one row per endpoint, tied to a person by e-mail) and
// the server's VAPID key pair (table app_secrets, made on first use so that
// every server on one database signs with the same key).
#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "api/db.h"
#include "lib/push/subscription.h"
#include "lib/push/vapid.h"

namespace harvella::push {

struct StoredSubscription {
  std::string id;
  std::string endpoint;
  std::string p256dh;
  std::string auth;
  std::string userEmail;
};

// A person keeps at most this many devices; saving one more drops the one
// saved longest ago.
inline constexpr size_t kMaxSubscriptionsPerPerson = 10;

class PushStore {
 public:
  explicit PushStore(api::Db& db);

  // Saves a device for a person: the row of the same endpoint is taken over
  // (a browser handed to someone else now alerts its new user), else a new
  // row. Returns the stored row.
  api::Json saveSubscription(const std::string& email, const std::string& accountId,
                             const SubscriptionInput& s);
  void removeSubscription(const std::string& endpoint);
  // The devices of these people (e-mails compared without case).
  std::vector<StoredSubscription> subscriptionsOf(const std::vector<std::string>& emails);
  // The e-mails of the users whose role is one of `roles`; when a branch is
  // given, branch-scoped users only if it is one of their branches.
  std::vector<std::string> roleMemberEmails(const std::vector<std::string>& roles,
                                            const std::string& branchId);

  // The key pair: the one in `configured` (URL-safe Base64 of the 32-byte
  // private key) when given, else the stored one, generated and stored on
  // first use. Throws CryptoError for a configured key that is not one.
  VapidKey vapidKey(const std::string& configured);

 private:
  void ensureSchema();
  api::Db& db_;
  std::once_flag schemaOnce_;
};

}  // namespace harvella::push
