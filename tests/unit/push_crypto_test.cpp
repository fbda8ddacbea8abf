// Web push encryption and VAPID signing: the published example of the
// encryption scheme byte for byte, round trips with fresh keys, and what a
// push service checks in the Authorization header.
#include <gtest/gtest.h>

#include "lib/push/base64url.h"
#include "lib/push/crypto.h"
#include "lib/push/ece.h"
#include "lib/push/vapid.h"

namespace harvella::push {
namespace {

// Exercises encryption, key checks, Base64url and the signed header mainly by pairing operations
// with their inverses: what is encrypted for a device is decrypted with its private key and
// secret, and what is signed is verified with the signer's public key. The published example alone
// fixes both sender key and salt, so its output can be compared exactly; other tests that need
// keys make fresh ones and check sizes, offsets and refusals. This helper decodes the example's
// texts: bad text is reported as a test failure but yields an empty string, so the test carries
// on.
std::string b64(std::string_view text) {
  auto out = base64UrlDecode(text);
  EXPECT_TRUE(out) << text;
  return out.value_or("");
}

// The worked example of the web push encryption RFC (section 5, appendix A).
struct RfcExample {
  std::string plaintext = "When I grow up, I want to be a watermelon";
  std::string senderPrivate = b64("yfWPiYE-n46HLnH0KqZOF1fJJU3MYrct3AELtAQ-oRw");
  std::string senderPublic = b64(
      "BP4z9KsN6nGRTbVYI_c7VJSPQTBtkgcy27mlmlMoZIIgDll6e3vCYLocInmYWAmS6TlzAC8wEqKK6PBru3jl7A8");
  std::string devicePrivate = b64("q1dXpw3UpT5VOmu_cf_v6ih07Aems3njxI-JWgLcM94");
  std::string devicePublic = b64(
      "BCVxsr7N_eNgVRqvHtD0zTZsEc6-VV-JvLexhqUzORcxaOzi6-AYWXvTBHm4bjyPjs7Vd8pZGH6SRpkNtoIAiw4");
  std::string auth = b64("BTBZMqHH6r4Tts7J_aSIgg");
  std::string salt = b64("DGv6ra1nlYgDCS1FRnbzlw");
  std::string body =
      "DGv6ra1nlYgDCS1FRnbzlwAAEABBBP4z9KsN6nGRTbVYI_c7VJSPQTBtkgcy27mlmlMoZIIgDll6e3vCYLocInmYWAmS"
      "6TlzAC8wEqKK6PBru3jl7A_yl95bQpu6cVPTpK4Mqgkf1CXztLVBSt2Ks3oZwbuwXPXLWyouBWLVWGNWQexSgSxsj_"
      "Qulcy4a-fN";
};

TEST(PushEncryption, ReproducesThePublishedExample) {
  RfcExample rfc;
  EXPECT_EQ(base64UrlEncode(p256PublicKeyOf(rfc.senderPrivate)), base64UrlEncode(rfc.senderPublic));
  EXPECT_EQ(base64UrlEncode(p256PublicKeyOf(rfc.devicePrivate)), base64UrlEncode(rfc.devicePublic));
  // Encryption normally draws a new sender key and salt; this variant takes both as arguments,
  // which is what makes the output repeatable.
  const std::string body = encryptPushMessageWith(rfc.plaintext, rfc.devicePublic, rfc.auth,
                                                  {rfc.senderPrivate, rfc.senderPublic}, rfc.salt);
  EXPECT_EQ(base64UrlEncode(body), rfc.body);
  // Decrypts the published body rather than our own output, so a mistake made the same way in both
  // directions can't cancel itself out.
  EXPECT_EQ(decryptPushMessage(b64(rfc.body), rfc.devicePrivate, rfc.auth), rfc.plaintext);
}

TEST(PushEncryption, FreshKeysEveryMessageAndOnlyTheDeviceOpensIt) {
  const P256KeyPair device = generateP256KeyPair();
  const std::string auth = randomBytes(16);
  const std::string message = R"({"title":"Ready for pickup · go now","body":"تم"})";
  const std::string a = encryptPushMessage(message, device.publicKey, auth);
  const std::string b = encryptPushMessage(message, device.publicKey, auth);
  // The body starts with 16 salt bytes, 4 of record size and 1 of key length, so the 65-byte
  // sender key starts at 16 + 4 + 1 = 21.
  EXPECT_NE(a.substr(0, 16), b.substr(0, 16)) << "a salt is never reused";
  EXPECT_NE(a.substr(21, 65), b.substr(21, 65)) << "a sender key is never reused";
  EXPECT_EQ(decryptPushMessage(a, device.privateKey, auth), message);
  EXPECT_EQ(decryptPushMessage(b, device.privateKey, auth), message);

  EXPECT_FALSE(decryptPushMessage(a, generateP256KeyPair().privateKey, auth)) << "another device";
  EXPECT_FALSE(decryptPushMessage(a, device.privateKey, randomBytes(16))) << "another secret";
  std::string tampered = a;
  // The last byte belongs to the authentication tag, so the ciphertext stays intact and the tag
  // check alone has to catch the change.
  tampered.back() = static_cast<char>(tampered.back() ^ 1);
  EXPECT_FALSE(decryptPushMessage(tampered, device.privateKey, auth));
}

TEST(PushEncryption, OneRecordOfAtMost4096Bytes) {
  const P256KeyPair device = generateP256KeyPair();
  const std::string auth = randomBytes(16);
  const std::string body =
      encryptPushMessage(std::string(kMaxPushPlaintext, 'x'), device.publicKey, auth);
  // The header takes 16 + 4 + 1 + 65 = 86 bytes, which leaves 4010 for the encrypted record.
  EXPECT_EQ(body.size(), 4096u);
  // The explicit length 5 is needed because the literal starts with a zero byte and would
  // otherwise make an empty string. The size is big-endian: 0x00001000 is 4096.
  EXPECT_EQ(body.substr(16, 5), std::string("\x00\x00\x10\x00\x41", 5)) << "rs 4096, key id 65";
  EXPECT_THROW(encryptPushMessage(std::string(kMaxPushPlaintext + 1, 'x'), device.publicKey, auth),
               CryptoError);
}

TEST(PushEncryption, RefusesKeysThatAreNotKeys) {
  const P256KeyPair device = generateP256KeyPair();
  std::string offCurve = device.publicKey;
  // Index 64 is the last byte of the Y coordinate. Length and 0x04 prefix stay right, so only the
  // curve equation can expose this key.
  offCurve[64] = static_cast<char>(offCurve[64] ^ 1);
  EXPECT_FALSE(isValidP256PublicKey(offCurve));
  EXPECT_FALSE(isValidP256PublicKey(device.publicKey.substr(0, 64)));
  EXPECT_FALSE(isValidP256PublicKey("\x02" + device.publicKey.substr(1)));
  EXPECT_TRUE(isValidP256PublicKey(device.publicKey));
  EXPECT_THROW(encryptPushMessage("x", offCurve, randomBytes(16)), CryptoError);
  EXPECT_THROW(encryptPushMessage("x", device.publicKey, randomBytes(12)), CryptoError);
  // A P-256 private key must lie between 1 and the group order minus 1. Both strings have the
  // right length and miss the range at opposite ends.
  EXPECT_THROW(p256PublicKeyOf(std::string(32, '\0')), CryptoError);
  EXPECT_THROW(p256PublicKeyOf(std::string(32, '\xff')), CryptoError) << "above the group order";
}

TEST(Base64Url, ReadsWhatBrowsersSendAndNothingElse) {
  struct Case {
    std::string text;
    std::optional<std::string> bytes;
  };
  // Two bytes need 16 bits but three characters carry 18, and the spare two must be zero: "k" is
  // 36 (100100) and passes, "l" is 37 (100101) and is refused.
  const Case cases[] = {
      {"", std::string()},
      {"-_8", std::string("\xfb\xff")},
      {"+/8=", std::string("\xfb\xff")},  // the standard alphabet, padded
      {"aGk", std::string("hi")},
      {"aGk=", std::string("hi")},
      {"aGl", std::nullopt},  // bits left over: not canonical
      {"a", std::nullopt},
      {"aG k", std::nullopt},
      {"aG*k", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(base64UrlDecode(c.text), c.bytes);
  }
  EXPECT_EQ(base64UrlEncode(std::string("\xfb\xff")), "-_8");
  const std::string all = randomBytes(100);
  EXPECT_EQ(base64UrlDecode(base64UrlEncode(all)), all);
}

TEST(Vapid, SignsAShortLivedTokenForThePushServiceOrigin) {
  const VapidKey key = generateP256KeyPair();
  const std::string header =
      vapidAuthorization(key, "https://push.example.net", 1'800'000'000, "mailto:ops@example.com");
  ASSERT_EQ(header.rfind("vapid t=", 0), 0u);
  const size_t k = header.find(", k=");
  ASSERT_NE(k, std::string::npos);
  EXPECT_EQ(header.substr(k + 4), base64UrlEncode(key.publicKey));
  // "vapid t=" is 8 characters long, so the token runs from index 8 up to the comma.
  const std::string token = header.substr(8, k - 8);

  auto claims = verifyVapidToken(token, key.publicKey);
  ASSERT_TRUE(claims);
  EXPECT_EQ(*claims, (nlohmann::json{{"aud", "https://push.example.net"},
                                     {"exp", 1'800'000'000},
                                     {"sub", "mailto:ops@example.com"}}));
  const std::string first = token.substr(0, token.find('.'));
  EXPECT_EQ(nlohmann::json::parse(*base64UrlDecode(first)),
            (nlohmann::json{{"typ", "JWT"}, {"alg", "ES256"}}));
  // ES256 in a token uses two plain 32-byte numbers, not the variable-length DER form.
  EXPECT_EQ(base64UrlDecode(token.substr(token.rfind('.') + 1))->size(), 64u) << "r || s";

  EXPECT_FALSE(verifyVapidToken(token, generateP256KeyPair().publicKey)) << "another key";
  // Keeps the signed header and signature, dots included, and swaps only the claims between them.
  const std::string forged =
      token.substr(0, token.find('.') + 1) +
      base64UrlEncode(R"({"aud":"https://evil.example","exp":1800000000,"sub":"x"})") +
      token.substr(token.rfind('.'));
  EXPECT_FALSE(verifyVapidToken(forged, key.publicKey)) << "claims changed after signing";
}

}  // namespace
}  // namespace harvella::push
