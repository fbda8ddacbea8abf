// Message encryption for web push: the "aes128gcm" content coding with the
// key derivation of web push (a fresh sender key pair and salt per message,
// the device's public key and authentication secret from its subscription).
// The body is one record: salt (16) || record size (4) || key id length (1)
// || sender public key (65) || AES-128-GCM ciphertext and tag.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "lib/push/crypto.h"

namespace harvella::push {

inline constexpr size_t kEceRecordSize = 4096;
inline constexpr size_t kEceHeaderSize = 16 + 4 + 1 + 65;
// The most plaintext one message carries: a push service takes 4096 bytes of
// body, less the header, the tag and the padding delimiter.
inline constexpr size_t kMaxPushPlaintext = kEceRecordSize - kEceHeaderSize - 16 - 1;

// Encrypts for a subscription's `p256dh` key (65 bytes) and `auth` secret
// (16 bytes). Throws CryptoError for invalid keys or a plaintext over
// kMaxPushPlaintext.
std::string encryptPushMessage(std::string_view plaintext, std::string_view devicePublicKey,
                               std::string_view authSecret);
// The same with a given sender key pair and salt (known-answer tests only:
// never reuse either for real messages).
std::string encryptPushMessageWith(std::string_view plaintext, std::string_view devicePublicKey,
                                   std::string_view authSecret, const P256KeyPair& sender,
                                   std::string_view salt);

// What the device does with a body: nullopt when it does not open.
std::optional<std::string> decryptPushMessage(std::string_view body,
                                              std::string_view devicePrivateKey,
                                              std::string_view authSecret);

}  // namespace harvella::push
