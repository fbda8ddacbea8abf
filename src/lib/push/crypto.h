// The few primitives web push needs, over OpenSSL: P-256 keys as raw bytes
// (a private key is the 32-byte scalar, a public key the 65-byte uncompressed
// point 0x04 || x || y), ECDH, ES256 signatures in the JWS form (r || s),
// HKDF-SHA256 and AES-128-GCM.
#pragma once
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace harvella::push {

class CryptoError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct P256KeyPair {
  std::string privateKey;  // 32 bytes
  std::string publicKey;   // 65 bytes
};

P256KeyPair generateP256KeyPair();
// The public key of a private scalar; throws CryptoError for an invalid one.
std::string p256PublicKeyOf(std::string_view privateKey);
// True for 65 bytes that are an uncompressed point on the curve.
bool isValidP256PublicKey(std::string_view publicKey);

// The 32-byte shared secret of our private key and a peer's public key.
std::string ecdhP256(std::string_view privateKey, std::string_view peerPublicKey);

// ES256: ECDSA over SHA-256, the signature as r || s (64 bytes).
std::string es256Sign(std::string_view privateKey, std::string_view message);
bool es256Verify(std::string_view publicKey, std::string_view message, std::string_view signature);

std::string hkdfSha256(std::string_view salt, std::string_view ikm, std::string_view info,
                       size_t length);

// Ciphertext followed by the 16-byte tag.
std::string aes128GcmSeal(std::string_view key, std::string_view nonce, std::string_view plaintext);
// nullopt when the tag does not verify.
std::optional<std::string> aes128GcmOpen(std::string_view key, std::string_view nonce,
                                         std::string_view sealed);

std::string randomBytes(size_t n);

}  // namespace harvella::push
