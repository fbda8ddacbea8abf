/*
 * Ties the key, the subscription store and the background sender together and exposes the
 * browser-facing part as two registered functions. A posted subscription is parsed, its endpoint
 * checked and its row stored; a message goes straight to the sender's queue. The VAPID key is
 * loaded on first use and then shared by the public-key function and the sender's worker, under
 * keyMu_.
 */
#include "services/push/service.h"

#include <spdlog/spdlog.h>

#include "lib/push/base64url.h"
#include "lib/push/subscription.h"

namespace harvella::push {

using api::Json;

namespace {
// The loopback setting goes into the sender's policy so that sending accepts the same endpoints as
// saving. An empty subject in the settings keeps the one in `options`.
SenderOptions withPolicy(SenderOptions options, const PushSettings& s) {
  options.policy.allowLoopback = s.allowLoopbackEndpoints;
  if (!s.subject.empty()) options.subject = s.subject;
  return options;
}
}  // namespace

// The initialisers depend on the order of the members: settings_ is filled before withPolicy()
// reads it, and resolve_ takes a copy before `resolve` is moved on. sender_ is declared last and
// so destroyed first, which joins its worker while store_ and the key are still alive.
PushService::PushService(api::Db& db, PushSettings settings, SenderOptions sender,
                         PushTransport transport, Resolver resolve)
    : settings_(std::move(settings)),
      resolve_(resolve),
      store_(db),
      sender_(
          store_, [this] { return key(); }, withPolicy(std::move(sender), settings_),
          std::move(transport), std::move(resolve)) {}

const VapidKey& PushService::key() {
  std::lock_guard lk(keyMu_);
  // If loading throws, key_ stays empty and the next call tries again. Once set it is not
  // replaced, so the returned reference stays valid after the lock is released.
  if (!key_) key_ = store_.vapidKey(settings_.vapidPrivateKey);
  return *key_;
}

std::string PushService::publicKey() { return base64UrlEncode(key().publicKey); }

Json PushService::saveSubscription(const std::string& email, const std::string& accountId,
                                   const Json& payload) {
  if (email.empty())
    throw SubscriptionError("Only a signed-in person with an e-mail can subscribe.");
  ReadSubscription read = readSubscription(payload);
  if (!read.subscription) throw SubscriptionError(read.problem);
  EndpointPolicy policy;
  policy.allowLoopback = settings_.allowLoopbackEndpoints;
  // This comes after the checks that need no lookup. A name that does not resolve is refused here,
  // whereas the sender treats it as a passing failure.
  const CheckedEndpoint checked = checkEndpoint(read.subscription->endpoint, policy, resolve_);
  if (!checked.ok()) throw SubscriptionError(endpointProblemText(checked.problem));
  return store_.saveSubscription(email, accountId, *read.subscription);
}

void PushService::sendWebPush(PushRequest request) noexcept { sender_.enqueue(std::move(request)); }

void PushService::start() {
  try {
    (void)key();
  } catch (const std::exception& e) {
    // The server still runs; the key is tried again when it is needed.
    spdlog::error("web push: no VAPID key: {}", e.what());
  }
  if (settings_.allowLoopbackEndpoints)
    spdlog::warn("web push: test mode, loopback http push services are accepted");
  sender_.start();
}

void PushService::stop() { sender_.stop(); }

// The lambdas hold `push` by reference, so it must outlive the registry's use of them.
void registerPushFunctions(api::FunctionRegistry& registry, PushService& push) {
  registry.add(
      "getVapidPublicKey",
      [&push](const api::FunctionContext&, const Json&) {
        api::FunctionResult r;
        r.body = {{"publicKey", push.publicKey()}};
        return r;
      },
      false);
  // The owner comes from the signed-in context, not from the payload, so a browser cannot
  // subscribe a device for someone else. Only SubscriptionError becomes a 400; other exceptions go
  // on to the caller.
  registry.add("savePushSubscription",
               [&push](const api::FunctionContext& ctx, const Json& payload) {
                 api::FunctionResult r;
                 try {
                   push.saveSubscription(ctx.email, ctx.accountId, payload);
                   r.body = {{"ok", true}};
                 } catch (const SubscriptionError& e) {
                   r.status = 400;
                   r.body = {{"ok", false}, {"error", e.what()}};
                 }
                 return r;
               });
}

}  // namespace harvella::push
