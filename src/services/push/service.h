// Web push as one service of the server: the VAPID key, the functions
// browsers call (getVapidPublicKey without sign-in, savePushSubscription for
// the signed-in person) and sendWebPush, which only server code calls.
#pragma once
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "api/db.h"
#include "api/functions.h"
#include "lib/push/message.h"
#include "lib/push/settings.h"
#include "services/push/sender.h"
#include "services/push/store.h"

namespace harvella::push {

// A refused subscription: the message says why (answered with 400).
class SubscriptionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class PushService {
 public:
  PushService(api::Db& db, PushSettings settings, SenderOptions sender = {},
              PushTransport transport = curlPost, Resolver resolve = resolveHost);

  // The public key browsers subscribe with, URL-safe Base64.
  std::string publicKey();
  // Saves the posted subscription for the signed-in person; throws
  // SubscriptionError when it is refused.
  api::Json saveSubscription(const std::string& email, const std::string& accountId,
                             const api::Json& payload);
  // sendWebPush: queues the message for the people and the roles' members;
  // returns at once and never throws.
  void sendWebPush(PushRequest request) noexcept;

  // Makes sure the key exists, then runs the sender in the background.
  void start();
  void stop();

  PushStore& store() { return store_; }
  PushSender& sender() { return sender_; }

 private:
  const VapidKey& key();
  PushSettings settings_;
  Resolver resolve_;
  PushStore store_;
  std::mutex keyMu_;
  std::optional<VapidKey> key_;
  PushSender sender_;
};

// Registers getVapidPublicKey (no sign-in) and savePushSubscription.
// sendWebPush is not a function anyone can call: a request must never choose
// the text, audience or link of a push.
void registerPushFunctions(api::FunctionRegistry& registry, PushService& push);

}  // namespace harvella::push
