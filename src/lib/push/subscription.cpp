/*
 * Checks a browser's subscription payload field by field and returns either the subscription or
 * the first problem found, never both.
 */
#include "lib/push/subscription.h"

#include "base/text.h"
#include "lib/push/base64url.h"
#include "lib/push/crypto.h"
#include "lib/push/message.h"

namespace harvella::push {

ReadSubscription readSubscription(const nlohmann::json& payload) {
  ReadSubscription out;
  if (!payload.is_object()) {
    out.problem = "The subscription is missing.";
    return out;
  }
  SubscriptionInput s;
  s.endpoint = textField(payload, "endpoint");
  s.p256dh = textField(payload, "p256dh");
  s.auth = textField(payload, "auth");
  if (s.endpoint.empty() || s.p256dh.empty() || s.auth.empty()) {
    out.problem = "endpoint, p256dh and auth are required.";
    return out;
  }
  // The key is decoded only to check it; the result keeps the Base64 text as sent. Checking the
  // curve point here turns away a key that encryption would later throw on.
  auto key = base64UrlDecode(s.p256dh);
  if (!key || !isValidP256PublicKey(*key)) {
    out.problem = "p256dh is not a P-256 public key.";
    return out;
  }
  auto secret = base64UrlDecode(s.auth);
  if (!secret || secret->size() != 16) {
    out.problem = "auth is not a 16-byte secret.";
    return out;
  }
  // An over-long user agent or unknown platform is adjusted rather than refused, as neither is
  // needed to encrypt a message.
  s.userAgent = cutUtf8(textField(payload, "user_agent"), 512);
  s.platform = textField(payload, "platform");
  if (s.platform != "android" && s.platform != "ios" && s.platform != "other" &&
      s.platform != "desktop")
    s.platform = "other";
  out.subscription = std::move(s);
  return out;
}

}  // namespace harvella::push
