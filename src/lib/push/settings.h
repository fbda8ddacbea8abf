// The settings of web push (kept apart so that the server's settings can
// carry them without the rest of push).
#pragma once
#include <string>

namespace harvella::push {

struct PushSettings {
  // URL-safe Base64 of a 32-byte P-256 private key; empty = the stored key,
  // generated on first start (HARVELLA_VAPID_PRIVATE_KEY).
  std::string vapidPrivateKey;
  // The contact push services see (mailto: or https:); HARVELLA_VAPID_SUBJECT.
  std::string subject;
  // Tests only (HARVELLA_TEST_PUSH_LOOPBACK=1): accept http and loopback endpoints.
  bool allowLoopbackEndpoints = false;
};

}  // namespace harvella::push
