/*
 * Seals one push message into a self-contained body and opens such a body again. Both directions
 * meet in derive: the sender combines its private key with the device's public key, the device
 * does the reverse, and the same ECDH secret leads to the same content key and nonce. Because key
 * and nonce follow from the key pair and salt, encryptPushMessage draws both anew for each
 * message.
 */
#include "lib/push/ece.h"

namespace harvella::push {
namespace {

using namespace std::string_literals;

struct Secrets {
  std::string key;    // 16 bytes
  std::string nonce;  // 12 bytes
};

// From the ECDH secret to the content key and nonce (both sides alike).
Secrets derive(std::string_view ecdhSecret, std::string_view authSecret,
               std::string_view devicePublic, std::string_view senderPublic,
               std::string_view salt) {
  // The s suffix keeps the written zero byte, which is part of the input. The device key comes
  // before the sender key on both sides; swapping them on one would give different keys.
  const std::string keyInfo =
      "WebPush: info\0"s + std::string(devicePublic) + std::string(senderPublic);
  const std::string ikm = hkdfSha256(authSecret, ecdhSecret, keyInfo, 32);
  return {hkdfSha256(salt, ikm, "Content-Encoding: aes128gcm\0"s, 16),
          hkdfSha256(salt, ikm, "Content-Encoding: nonce\0"s, 12)};
}

void checkSizes(std::string_view plaintext, std::string_view authSecret) {
  if (authSecret.size() != 16) throw CryptoError("the authentication secret has 16 bytes");
  if (plaintext.size() > kMaxPushPlaintext) throw CryptoError("the push message is too long");
}

}  // namespace

std::string encryptPushMessageWith(std::string_view plaintext, std::string_view devicePublic,
                                   std::string_view authSecret, const P256KeyPair& sender,
                                   std::string_view salt) {
  checkSizes(plaintext, authSecret);
  if (salt.size() != 16) throw CryptoError("the salt has 16 bytes");
  // sender.publicKey must belong to sender.privateKey: the secret uses one, the derivation and the
  // header the other, and a mismatch gives a body that does not open.
  const std::string secret = ecdhP256(sender.privateKey, devicePublic);
  const Secrets s = derive(secret, authSecret, devicePublic, sender.publicKey, salt);
  // One record, the last: the plaintext, the delimiter 0x02, no padding.
  std::string record(plaintext);
  record += '\x02';
  std::string body(salt);
  // Big-endian, so 4096 is written as 00 00 10 00.
  const uint32_t rs = kEceRecordSize;
  body += static_cast<char>((rs >> 24) & 0xff);
  body += static_cast<char>((rs >> 16) & 0xff);
  body += static_cast<char>((rs >> 8) & 0xff);
  body += static_cast<char>(rs & 0xff);
  body += static_cast<char>(sender.publicKey.size());
  body += sender.publicKey;
  body += aes128GcmSeal(s.key, s.nonce, record);
  return body;
}

std::string encryptPushMessage(std::string_view plaintext, std::string_view devicePublic,
                               std::string_view authSecret) {
  return encryptPushMessageWith(plaintext, devicePublic, authSecret, generateP256KeyPair(),
                                randomBytes(16));
}

std::optional<std::string> decryptPushMessage(std::string_view body, std::string_view devicePrivate,
                                              std::string_view authSecret) {
  if (body.size() < 21 || authSecret.size() != 16) return std::nullopt;
  const std::string_view salt = body.substr(0, 16);
  const size_t idLen = static_cast<unsigned char>(body[20]);
  if (body.size() < 21 + idLen) return std::nullopt;
  const std::string_view senderPublic = body.substr(21, idLen);
  const std::string_view sealed = body.substr(21 + idLen);
  try {
    const std::string devicePublic = p256PublicKeyOf(devicePrivate);
    // A key id that is not a 65-byte point on the curve throws here and ends as nullopt.
    const std::string secret = ecdhP256(devicePrivate, senderPublic);
    const Secrets s = derive(secret, authSecret, devicePublic, senderPublic, salt);
    auto record = aes128GcmOpen(s.key, s.nonce, sealed);
    if (!record) return std::nullopt;
    // Padding is zeros after the delimiter; the last record's delimiter is 2.
    const size_t end = record->find_last_not_of('\0');
    if (end == std::string::npos || (*record)[end] != '\x02') return std::nullopt;
    record->resize(end);
    return record;
  } catch (const CryptoError&) {
    return std::nullopt;
  }
}

}  // namespace harvella::push
