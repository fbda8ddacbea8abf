// A device's push subscription as the browser posts it, read and checked
// before anything is stored: the keys must be usable for encryption, the
// platform one of the known words. (The endpoint's address is checked by
// the caller, which resolves it.)
#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace harvella::push {

struct SubscriptionInput {
  std::string endpoint;
  std::string p256dh;  // URL-safe Base64 of a P-256 point
  std::string auth;    // URL-safe Base64 of 16 bytes
  std::string userAgent;
  std::string platform;  // "android", "ios", "other" or "desktop"
};

// The subscription in the payload, or the message saying what is wrong with
// it. A user agent is cut to 512 bytes; an unknown platform reads "other".
struct ReadSubscription {
  std::optional<SubscriptionInput> subscription;
  std::string problem;
};
ReadSubscription readSubscription(const nlohmann::json& payload);

}  // namespace harvella::push
