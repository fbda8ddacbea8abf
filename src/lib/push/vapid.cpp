/*
 * Builds and checks tokens made of a header, claims and a signature, each in URL-safe Base64 and
 * joined by dots. The signature covers the encoded text of the first two parts, not their JSON, so
 * signing and verifying must use exactly the same characters.
 */
#include "lib/push/vapid.h"

#include "lib/push/base64url.h"

namespace harvella::push {

using nlohmann::json;

std::string vapidToken(const VapidKey& key, std::string_view audience, int64_t expiresAt,
                       std::string_view subject) {
  const json header = {{"typ", "JWT"}, {"alg", "ES256"}};
  const json claims = {{"aud", audience}, {"exp", expiresAt}, {"sub", subject}};
  const std::string signingInput =
      base64UrlEncode(header.dump()) + "." + base64UrlEncode(claims.dump());
  return signingInput + "." + base64UrlEncode(es256Sign(key.privateKey, signingInput));
}

std::string vapidAuthorization(const VapidKey& key, std::string_view audience, int64_t expiresAt,
                               std::string_view subject) {
  return "vapid t=" + vapidToken(key, audience, expiresAt, subject) +
         ", k=" + base64UrlEncode(key.publicKey);
}

std::optional<json> verifyVapidToken(std::string_view token, std::string_view publicKey) {
  const size_t first = token.find('.');
  // A missing first dot carries npos into second, so one test covers both; searching from npos + 1
  // would wrap round to 0.
  const size_t second = first == std::string_view::npos ? first : token.find('.', first + 1);
  if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos)
    return std::nullopt;
  auto header = base64UrlDecode(token.substr(0, first));
  auto claims = base64UrlDecode(token.substr(first + 1, second - first - 1));
  auto signature = base64UrlDecode(token.substr(second + 1));
  if (!header || !claims || !signature) return std::nullopt;
  const json h = json::parse(*header, nullptr, false);
  if (!h.is_object() || h.value("alg", "") != "ES256") return std::nullopt;
  if (!es256Verify(publicKey, token.substr(0, second), *signature)) return std::nullopt;
  // The claims are parsed only once the signature has verified. They are returned as they stand,
  // and comparing "aud" and "exp" is left to the caller.
  json c = json::parse(*claims, nullptr, false);
  if (!c.is_object()) return std::nullopt;
  return c;
}

}  // namespace harvella::push
