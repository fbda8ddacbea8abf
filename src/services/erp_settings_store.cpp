/*
 * Loads and saves the ERP connection as name/value text rows in app_secrets, under the "erp."
 * prefix. Loading gathers the rows into a map and fills the struct from it; saving writes all six
 * settings in one transaction.
 */
#include "services/erp_settings_store.h"

#include <charconv>
#include <map>

#include "api/clock_stamp.h"
#include "api/db.h"
#include "api/records.h"

namespace harvella::erp {

namespace {
constexpr const char* kBaseUrl = "erp.base_url";
constexpr const char* kDatabase = "erp.database";
constexpr const char* kLogin = "erp.login";
constexpr const char* kApiKey = "erp.api_key";
constexpr const char* kConnectTimeout = "erp.connect_timeout_s";
constexpr const char* kTimeout = "erp.timeout_s";

// Missing, empty, non-numeric or out-of-range text gives the fallback, so a bad row cannot stop
// the load.
int number(const std::map<std::string, std::string>& m, const char* key, int fallback) {
  auto it = m.find(key);
  if (it == m.end()) return fallback;
  int v = 0;
  auto [p, ec] = std::from_chars(it->second.data(), it->second.data() + it->second.size(), v);
  return ec == std::errc() ? v : fallback;
}
}  // namespace

ErpConnection loadErpConnection(api::Db& db) {
  std::map<std::string, std::string> m;
  db.readOnly("erp.settings", [&](api::Records& r) {
    for (const auto& row :
         r.tx().query("SELECT name, value FROM app_secrets WHERE name LIKE 'erp.%'"))
      m[api::text(row, 0)] = api::text(row, 1);
  });
  ErpConnection c;
  // Indexing the map yields an empty string for a setting with no row, so a fresh database loads
  // blank texts and the struct's default time-outs.
  c.baseUrl = m[kBaseUrl];
  c.database = m[kDatabase];
  c.login = m[kLogin];
  c.apiKey = m[kApiKey];
  c.connectTimeoutSeconds = number(m, kConnectTimeout, c.connectTimeoutSeconds);
  c.timeoutSeconds = number(m, kTimeout, c.timeoutSeconds);
  return c;
}

// Pass a complete connection: an empty field, the API key included, replaces the stored value.
void saveErpConnection(api::Db& db, const ErpConnection& c) {
  const std::pair<const char*, std::string> values[] = {
      {kBaseUrl, c.baseUrl},
      {kDatabase, c.database},
      {kLogin, c.login},
      {kApiKey, c.apiKey},
      {kConnectTimeout, std::to_string(c.connectTimeoutSeconds)},
      {kTimeout, std::to_string(c.timeoutSeconds)}};
  db.transact("erp.settings.save", [&](api::Records& r) {
    const std::string at = api::stampNow();
    // On a name that already exists only the value changes; created_at keeps its first stamp.
    for (const auto& [name, value] : values)
      r.tx().execute(
          "INSERT INTO app_secrets (name, value, created_at) VALUES (?, ?, ?) ON CONFLICT (name) "
          "DO UPDATE SET value = excluded.value",
          {name, value, at});
  });
}

}  // namespace harvella::erp
