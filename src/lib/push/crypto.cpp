/*
 * Wraps OpenSSL so that keys, signatures and ciphertexts enter and leave as plain byte strings
 * while library objects stay inside one call. A raw private scalar is range-checked, its public
 * point recomputed, and both are packed into an EVP key for ECDH or signing; a peer's point is
 * checked against the curve before it becomes a key. Failures in key building, signing and sealing
 * throw CryptoError, whereas a signature that does not match gives false and a tag that does not
 * match gives nullopt. The code keeps no state of its own between calls.
 */
#include "lib/push/crypto.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>

#include <memory>

namespace harvella::push {
namespace {

// The free function is a template argument, so the deleter holds no data. unique_ptr skips the
// deleter for null, and the handles release their objects when check throws midway.
template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
template <class T, void (*Free)(T*)>
using Owned = std::unique_ptr<T, Deleter<T, Free>>;

using Bn = Owned<BIGNUM, BN_free>;
using BnCtx = Owned<BN_CTX, BN_CTX_free>;
using Group = Owned<EC_GROUP, EC_GROUP_free>;
using Point = Owned<EC_POINT, EC_POINT_free>;
using PKey = Owned<EVP_PKEY, EVP_PKEY_free>;
using PKeyCtx = Owned<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;
using MdCtx = Owned<EVP_MD_CTX, EVP_MD_CTX_free>;
using CipherCtx = Owned<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>;
using Sig = Owned<ECDSA_SIG, ECDSA_SIG_free>;
using ParamBld = Owned<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>;
using Params = Owned<OSSL_PARAM, OSSL_PARAM_free>;
using Kdf = Owned<EVP_KDF, EVP_KDF_free>;
using KdfCtx = Owned<EVP_KDF_CTX, EVP_KDF_CTX_free>;

constexpr size_t kScalar = 32;
constexpr size_t kPoint = 65;

const unsigned char* bytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

void check(bool ok, const char* what) {
  if (!ok) throw CryptoError(what);
}

Group p256() {
  Group g(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1));
  check(g != nullptr, "P-256 is not available");
  return g;
}

// A scalar in [1, n-1].
Bn scalarOf(std::string_view priv, const EC_GROUP* group) {
  // BN_bin2bn would take other lengths too, so a short or long scalar has to be stopped first.
  check(priv.size() == kScalar, "a private key has 32 bytes");
  Bn d(BN_bin2bn(bytes(priv), static_cast<int>(priv.size()), nullptr));
  check(d != nullptr, "out of memory");
  // Zero would give the point at infinity, and a value of n or more would repeat the point of its
  // remainder mod n.
  check(!BN_is_zero(d.get()) && BN_cmp(d.get(), EC_GROUP_get0_order(group)) < 0,
        "the private key is out of range");
  return d;
}

// The EVP key of a public point, with the private scalar when given.
PKey makeKey(std::string_view priv, std::string_view pub) {
  ParamBld bld(OSSL_PARAM_BLD_new());
  check(bld != nullptr, "out of memory");
  check(OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0),
        "key parameters");
  check(
      OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, pub.data(), pub.size()),
      "key parameters");
  // Declared outside the branch because the builder keeps only a pointer to the BIGNUM until
  // OSSL_PARAM_BLD_to_param copies the value.
  Bn d;
  if (!priv.empty()) {
    auto group = p256();
    d = scalarOf(priv, group.get());
    check(OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_PRIV_KEY, d.get()), "key parameters");
  }
  Params params(OSSL_PARAM_BLD_to_param(bld.get()));
  check(params != nullptr, "key parameters");
  PKeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  check(ctx && EVP_PKEY_fromdata_init(ctx.get()) == 1, "EC keys are not available");
  EVP_PKEY* raw = nullptr;
  check(EVP_PKEY_fromdata(ctx.get(), &raw, priv.empty() ? EVP_PKEY_PUBLIC_KEY : EVP_PKEY_KEYPAIR,
                          params.get()) == 1,
        "invalid P-256 key");
  return PKey(raw);
}

PKey publicKey(std::string_view pub) {
  check(isValidP256PublicKey(pub), "invalid P-256 public key");
  return makeKey({}, pub);
}

// Recomputing the public half from the scalar means the two cannot disagree; the temporary string
// lives until makeKey has returned.
PKey privateKey(std::string_view priv) { return makeKey(priv, p256PublicKeyOf(priv)); }

}  // namespace

P256KeyPair generateP256KeyPair() {
  auto group = p256();
  Bn d(BN_new());
  check(d != nullptr, "out of memory");
  // rand_range gives [0, n-1]; zero is drawn again.
  do {
    check(BN_rand_range(d.get(), EC_GROUP_get0_order(group.get())) == 1, "no randomness");
  } while (BN_is_zero(d.get()));
  std::string priv(kScalar, '\0');
  // The padded form matters: a scalar whose top byte is zero would otherwise come out as 31 bytes
  // and fail the length check in scalarOf.
  check(BN_bn2binpad(d.get(), reinterpret_cast<unsigned char*>(priv.data()), kScalar) ==
            static_cast<int>(kScalar),
        "key encoding");
  return {priv, p256PublicKeyOf(priv)};
}

std::string p256PublicKeyOf(std::string_view priv) {
  auto group = p256();
  Bn d = scalarOf(priv, group.get());
  BnCtx ctx(BN_CTX_new());
  Point q(EC_POINT_new(group.get()));
  check(ctx && q, "out of memory");
  check(EC_POINT_mul(group.get(), q.get(), d.get(), nullptr, nullptr, ctx.get()) == 1,
        "public key");
  std::string out(kPoint, '\0');
  check(EC_POINT_point2oct(group.get(), q.get(), POINT_CONVERSION_UNCOMPRESSED,
                           reinterpret_cast<unsigned char*>(out.data()), out.size(),
                           ctx.get()) == kPoint,
        "public key encoding");
  return out;
}

bool isValidP256PublicKey(std::string_view pub) {
  // Length is tested before pub[0] is read. The 0x04 test also turns away the hybrid encodings,
  // which are 65 bytes long too but start with 0x06 or 0x07.
  if (pub.size() != kPoint || static_cast<unsigned char>(pub[0]) != 0x04) return false;
  auto group = p256();
  Point q(EC_POINT_new(group.get()));
  BnCtx ctx(BN_CTX_new());
  if (!q || !ctx) return false;
  // oct2point refuses a point that is not on the curve.
  return EC_POINT_oct2point(group.get(), q.get(), bytes(pub), pub.size(), ctx.get()) == 1 &&
         !EC_POINT_is_at_infinity(group.get(), q.get());
}

std::string ecdhP256(std::string_view priv, std::string_view peerPublic) {
  PKey ours = privateKey(priv);
  PKey peer = publicKey(peerPublic);
  PKeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, ours.get(), nullptr));
  check(ctx && EVP_PKEY_derive_init(ctx.get()) == 1 &&
            EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) == 1,
        "ECDH");
  // The first derive call, with a null buffer, only asks for the size; the second fills the buffer
  // and sets len to what was written.
  size_t len = 0;
  check(EVP_PKEY_derive(ctx.get(), nullptr, &len) == 1, "ECDH");
  std::string out(len, '\0');
  check(EVP_PKEY_derive(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len) == 1,
        "ECDH");
  out.resize(len);
  return out;
}

// OpenSSL signs into DER, whose length varies with r and s, so the result is parsed and each
// number is written out at a fixed 32 bytes.
std::string es256Sign(std::string_view priv, std::string_view message) {
  PKey key = privateKey(priv);
  MdCtx md(EVP_MD_CTX_new());
  check(md && EVP_DigestSignInit(md.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1,
        "ES256");
  size_t len = 0;
  // This call gives only an upper bound; the next one sets len to the real length, which is why
  // d2i_ECDSA_SIG is given len and not der.size().
  check(EVP_DigestSign(md.get(), nullptr, &len, bytes(message), message.size()) == 1, "ES256");
  std::string der(len, '\0');
  check(EVP_DigestSign(md.get(), reinterpret_cast<unsigned char*>(der.data()), &len, bytes(message),
                       message.size()) == 1,
        "ES256");
  const unsigned char* p = bytes(der);
  Sig sig(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(len)));
  check(sig != nullptr, "ES256");
  const BIGNUM* r = nullptr;
  const BIGNUM* s = nullptr;
  ECDSA_SIG_get0(sig.get(), &r, &s);
  std::string out(2 * kScalar, '\0');
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  // r fills bytes 0 to 31 and s bytes 32 to 63, each padded with leading zeros, so es256Verify can
  // split at 32.
  check(BN_bn2binpad(r, o, kScalar) == kScalar && BN_bn2binpad(s, o + kScalar, kScalar) == kScalar,
        "ES256");
  return out;
}

// Reverses the conversion in es256Sign: r || s goes back to DER, the form EVP_DigestVerify reads.
// A wrong length, an invalid key or a mismatch gives false.
bool es256Verify(std::string_view pub, std::string_view message, std::string_view signature) {
  if (signature.size() != 2 * kScalar || !isValidP256PublicKey(pub)) return false;
  PKey key = publicKey(pub);
  Sig sig(ECDSA_SIG_new());
  BIGNUM* r = BN_bin2bn(bytes(signature), kScalar, nullptr);
  BIGNUM* s = BN_bin2bn(bytes(signature) + kScalar, kScalar, nullptr);
  // ECDSA_SIG_set0 takes ownership of r and s only on success, so the failure path frees them
  // here, and BN_free accepts null.
  if (!sig || !r || !s || ECDSA_SIG_set0(sig.get(), r, s) != 1) {
    BN_free(r);
    BN_free(s);
    return false;
  }
  unsigned char* der = nullptr;
  const int derLen = i2d_ECDSA_SIG(sig.get(), &der);
  if (derLen <= 0) return false;
  // i2d_ECDSA_SIG allocated the buffer, so it goes back through OPENSSL_free, a macro that needs
  // the lambda around it.
  std::unique_ptr<unsigned char, void (*)(unsigned char*)> derOwned(
      der, [](unsigned char* q) { OPENSSL_free(q); });
  MdCtx md(EVP_MD_CTX_new());
  return md && EVP_DigestVerifyInit(md.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1 &&
         EVP_DigestVerify(md.get(), der, static_cast<size_t>(derLen), bytes(message),
                          message.size()) == 1;
}

// Runs extract and expand in one derive. SHA-256 limits the output to 255 * 32 = 8160 bytes; a
// longer request fails and throws.
std::string hkdfSha256(std::string_view salt, std::string_view ikm, std::string_view info,
                       size_t length) {
  Kdf kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
  check(kdf != nullptr, "HKDF is not available");
  KdfCtx ctx(EVP_KDF_CTX_new(kdf.get()));
  check(ctx != nullptr, "out of memory");
  char digest[] = "SHA256";
  // OSSL_PARAM takes non-const pointers; the KDF only reads them.
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
                         OSSL_PARAM_construct_octet_string(
                             OSSL_KDF_PARAM_KEY, const_cast<char*>(ikm.data()), ikm.size()),
                         OSSL_PARAM_construct_octet_string(
                             OSSL_KDF_PARAM_SALT, const_cast<char*>(salt.data()), salt.size()),
                         OSSL_PARAM_construct_octet_string(
                             OSSL_KDF_PARAM_INFO, const_cast<char*>(info.data()), info.size()),
                         OSSL_PARAM_construct_end()};
  std::string out(length, '\0');
  check(
      EVP_KDF_derive(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), length, params) == 1,
      "HKDF");
  return out;
}

namespace {
constexpr size_t kTag = 16;

CipherCtx gcm(std::string_view key, std::string_view nonce, bool encrypt) {
  // EVP reads key and nonce through bare pointers, so their lengths are checked here; 12 bytes is
  // also the GCM default, so no nonce length needs to be set.
  check(key.size() == 16 && nonce.size() == 12, "AES-128-GCM takes a 16-byte key, 12-byte nonce");
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  check(ctx != nullptr, "out of memory");
  const int ok =
      encrypt ? EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_gcm(), nullptr, bytes(key), bytes(nonce))
              : EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_gcm(), nullptr, bytes(key), bytes(nonce));
  check(ok == 1, "AES-128-GCM");
  return ctx;
}
}  // namespace

std::string aes128GcmSeal(std::string_view key, std::string_view nonce,
                          std::string_view plaintext) {
  CipherCtx ctx = gcm(key, nonce, true);
  std::string out(plaintext.size() + kTag, '\0');
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  int len = 0;
  int total = 0;
  check(EVP_EncryptUpdate(ctx.get(), o, &len, bytes(plaintext),
                          static_cast<int>(plaintext.size())) == 1,
        "AES-128-GCM");
  total = len;
  // GCM adds no bytes here, but the tag is ready only after this call. For a 3-byte plaintext
  // total stays 3, the tag goes to offset 3 and the result has 19 bytes.
  check(EVP_EncryptFinal_ex(ctx.get(), o + total, &len) == 1, "AES-128-GCM");
  total += len;
  check(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTag, o + total) == 1, "AES-128-GCM");
  out.resize(total + kTag);
  return out;
}

std::optional<std::string> aes128GcmOpen(std::string_view key, std::string_view nonce,
                                         std::string_view sealed) {
  // Too short to hold a tag, so it counts as a failed open; a wrong key or nonce size throws
  // instead.
  if (sealed.size() < kTag) return std::nullopt;
  CipherCtx ctx = gcm(key, nonce, false);
  const std::string_view body = sealed.substr(0, sealed.size() - kTag);
  std::string tag(sealed.substr(body.size()));
  std::string out(body.size(), '\0');
  int len = 0;
  if (EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len, bytes(body),
                        static_cast<int>(body.size())) != 1)
    return std::nullopt;
  int total = len;
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTag, tag.data()) != 1)
    return std::nullopt;
  // The tag is compared in this step, so it must be set before, and out holds unverified plaintext
  // until 1 comes back.
  if (EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + total, &len) !=
      1)
    return std::nullopt;
  out.resize(total + len);
  return out;
}

std::string randomBytes(size_t n) {
  std::string out(n, '\0');
  // Throws when the generator fails, so the zeros in out are not returned as random bytes.
  check(RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) == 1,
        "no randomness");
  return out;
}

}  // namespace harvella::push
