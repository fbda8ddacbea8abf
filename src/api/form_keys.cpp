/*
 * Mints one-time keys and lets the database's unique key decide which post of a form comes first.
 * A claim inserts the key; when that insert returns no row, another post holds it and the stored
 * result is read back instead. The result is written later in the same transaction, so claim and
 * result commit or roll back together.
 */
#include "api/form_keys.h"

#include <sodium.h>

#include <chrono>

#include "api/clock_stamp.h"
#include "api/records.h"
#include "base/clock.h"
#include "base/errors.h"

namespace harvella::api {

namespace {

// Keys older than this can no longer be repeated: a browser's retry comes
// within minutes, a resent form within days.
constexpr auto kKeptFor = std::chrono::hours(24 * 30);

}  // namespace

std::string newFormKey() {
  static const int init = sodium_init();
  (void)init;
  unsigned char bytes[16];
  randombytes_buf(bytes, sizeof bytes);
  // 16 bytes encode to 22 characters; the macro's length also counts the ending zero, so out
  // converts straight to a string.
  char out[sodium_base64_ENCODED_LEN(16, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
  sodium_bin2base64(out, sizeof out, bytes, sizeof bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  return out;
}

bool isWellFormedFormKey(const std::string& key) {
  if (key.size() < 16 || key.size() > 64) return false;
  // isalnum is undefined for negative values, hence the unsigned char.
  for (unsigned char c : key)
    if (!(std::isalnum(c) || c == '-' || c == '_')) return false;
  return true;
}

std::optional<Json> claimFormKey(Records& r, const FormKey& k) {
  if (k.key.empty()) return std::nullopt;
  if (!isWellFormedFormKey(k.key))
    throw UserError("This form has expired. Reload the page and try again.");
  Tx& tx = r.tx();
  const std::string stamp = stampNow();
  auto claimed = tx.query(
      "INSERT INTO form_keys (form_key, action, user_email, created_at) VALUES (?, ?, ?, ?) "
      "ON CONFLICT (form_key) DO NOTHING RETURNING form_key",
      {k.key, k.action, k.user_email, stamp});
  if (!claimed.empty()) {
    // Now and then, forget keys nobody can repeat any more.
    if (randombytes_uniform(128) == 0)
      tx.execute("DELETE FROM form_keys WHERE created_at < ?", {toIsoUtc(now() - kKeptFor)});
    return std::nullopt;
  }
  auto rows =
      tx.query("SELECT action, user_email, result FROM form_keys WHERE form_key = ?", {k.key});
  if (rows.empty() || !rows[0][0] || !rows[0][1] || *rows[0][0] != k.action ||
      *rows[0][1] != k.user_email)
    throw UserError("This form has expired. Reload the page and try again.");
  // No result was stored. An empty object still tells the caller this is a repeat, where nullopt
  // would let it create again.
  if (!rows[0][2]) return Json::object();
  return Json::parse(*rows[0][2]);
}

// Call after claimFormKey returned nullopt: the update replaces whatever result the key already
// has.
void rememberFormKeyResult(Records& r, const FormKey& k, const Json& result) {
  if (k.key.empty()) return;
  r.tx().execute("UPDATE form_keys SET result = ? WHERE form_key = ?", {result.dump(), k.key});
}

}  // namespace harvella::api
