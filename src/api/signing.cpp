/*
 * Keeps one HMAC key in the server_keys table and uses it to sign and check messages. Loading
 * offers a fresh random key, reads back whichever key the table holds, decodes it and passes it to
 * the constructor, which insists on the exact length. Signing is deterministic, so checking simply
 * signs again and compares the two texts. Keys and signatures share the same unpadded base64url
 * form.
 */
#include "api/signing.h"

#include <sodium.h>

#include <stdexcept>

#include "api/clock_stamp.h"
#include "api/db.h"
#include "api/records.h"

namespace harvella::api {
namespace {

constexpr const char* kKeyName = "signing";

std::string base64url(const unsigned char* data, size_t size) {
  std::string out(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
  sodium_bin2base64(out.data(), out.size(), data, size, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  // The encoded length counts a terminating NUL, which must not stay in the string: 32 bytes give
  // a 44-character buffer and 43 characters of text.
  out.resize(out.find('\0'));
  return out;
}

}  // namespace

SigningKey::SigningKey(std::string key) : key_(std::move(key)) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
  if (key_.size() != crypto_auth_hmacsha256_KEYBYTES)
    throw std::invalid_argument("a signing key has 32 bytes");
}

SigningKey SigningKey::loadOrCreate(Db& db, std::chrono::milliseconds limit) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
  unsigned char fresh[crypto_auth_hmacsha256_KEYBYTES];
  randombytes_buf(fresh, sizeof fresh);
  std::string stored;
  // Several servers may start at once: the first insert wins and all read it.
  db.transact(
      "auth.signingKey",
      [&](Records& r) {
        r.tx().execute(
            "INSERT INTO server_keys (name, value, created_at) VALUES (?, ?, ?) ON CONFLICT (name) "
            "DO NOTHING",
            {kKeyName, base64url(fresh, sizeof fresh), stampNow()});
        // Read back inside the same transaction, because the insert does nothing when a key
        // already exists; the fresh bytes must not be used directly, or processes would sign with
        // different keys.
        auto rows = r.tx().query("SELECT value FROM server_keys WHERE name = ?", {kKeyName});
        stored = text(rows.at(0), 0);
      },
      limit);
  sodium_memzero(fresh, sizeof fresh);
  std::string raw(crypto_auth_hmacsha256_KEYBYTES, '\0');
  size_t len = 0;
  // Text that is too long or has stray characters fails to decode, and a short or empty value is
  // caught by the length check.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(raw.data()), raw.size(), stored.data(),
                        stored.size(), nullptr, &len, nullptr,
                        sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0 ||
      len != raw.size())
    throw std::runtime_error("the stored signing key is damaged");
  return SigningKey(std::move(raw));
}

std::string SigningKey::sign(std::string_view purpose, std::string_view message) const {
  crypto_auth_hmacsha256_state st;
  crypto_auth_hmacsha256_init(&st, reinterpret_cast<const unsigned char*>(key_.data()),
                              key_.size());
  crypto_auth_hmacsha256_update(&st, reinterpret_cast<const unsigned char*>(purpose.data()),
                                purpose.size());
  // The separator fixes where the purpose ends, so "a" with "bc" and "ab" with "c" sign
  // differently. This relies on purposes containing no newline.
  const unsigned char sep = '\n';
  crypto_auth_hmacsha256_update(&st, &sep, 1);
  crypto_auth_hmacsha256_update(&st, reinterpret_cast<const unsigned char*>(message.data()),
                                message.size());
  unsigned char mac[crypto_auth_hmacsha256_BYTES];
  crypto_auth_hmacsha256_final(&st, mac);
  return base64url(mac, sizeof mac);
}

bool SigningKey::verify(std::string_view purpose, std::string_view message,
                        std::string_view mac) const {
  const std::string expected = sign(purpose, message);
  // The length is compared first because sodium_memcmp reads expected.size() bytes from both
  // sides; its running time does not depend on where they differ.
  return mac.size() == expected.size() &&
         sodium_memcmp(mac.data(), expected.data(), expected.size()) == 0;
}

}  // namespace harvella::api
