// Voluntary application server identification for web push: the server signs
// a short-lived ES256 JWT for the push service's origin, and sends it with
// its public key in the Authorization header ("vapid t=<token>, k=<key>").
#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "lib/push/crypto.h"

namespace harvella::push {

// The server's key pair; the public key is what browsers subscribe with
// (their applicationServerKey).
using VapidKey = P256KeyPair;

// How long a token is good for (push services refuse more than a day).
inline constexpr int64_t kVapidTokenSeconds = 12 * 3600;

// The signed JWT: claims "aud" (the push service origin), "exp" (seconds
// since the epoch) and "sub" (a contact, mailto: or https:).
std::string vapidToken(const VapidKey& key, std::string_view audience, int64_t expiresAt,
                       std::string_view subject);
// The Authorization header value.
std::string vapidAuthorization(const VapidKey& key, std::string_view audience, int64_t expiresAt,
                               std::string_view subject);

// The claims of a token whose header says ES256 and whose signature verifies
// with the public key; nullopt otherwise. (What a push service checks; the
// tests' push service uses it too.)
std::optional<nlohmann::json> verifyVapidToken(std::string_view token, std::string_view publicKey);

}  // namespace harvella::push
