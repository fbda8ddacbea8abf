// How this server reaches the company's ERP. Two halves: what the operator
// sets in the server's configuration (an extra certificate authority, the
// hosts on the company network it may reach), and what an administrator sets
// on the console (address, database, login, API key, time-outs), kept with
// the server's secrets.
#pragma once
#include <map>
#include <string>
#include <vector>

namespace harvella::erp {

// The server's configuration (HARVELLA_ERP_CA_FILE, HARVELLA_ERP_ALLOW_HOSTS).
struct ErpServerSettings {
  std::string caFile;                     // PEM file of an extra authority to trust; empty: none
  std::vector<std::string> allowedHosts;  // hosts allowed on private or loopback addresses
};

// The console's settings.
struct ErpConnection {
  std::string baseUrl;   // https://erp.example.com
  std::string database;  // the ERP's database name
  std::string login;     // the API user's login
  std::string apiKey;    // never shown back
  int connectTimeoutSeconds = 10;
  int timeoutSeconds = 90;
  bool complete() const {
    return !baseUrl.empty() && !database.empty() && !login.empty() && !apiKey.empty();
  }
};

inline constexpr int kMinConnectTimeout = 1, kMaxConnectTimeout = 60;
inline constexpr int kMinTimeout = 1, kMaxTimeout = 300;

// The posted settings form, as typed.
struct ErpSettingsForm {
  std::string base_url;
  std::string database;
  std::string login;
  std::string api_key;  // empty: keep the stored key
  std::string connect_timeout;
  std::string timeout;
};

// The settings a form makes over the stored ones, or the message per field
// (base_url: an https address without user part, query or fragment;
// database, login: required, at most 200 characters; the time-outs: whole
// seconds within their bounds). Trailing slashes of the address are dropped.
struct ErpSettingsCheck {
  ErpConnection connection;
  std::map<std::string, std::string> errors;
};
ErpSettingsCheck checkErpSettingsForm(const ErpSettingsForm& form, const ErpConnection& stored);

// A comma-separated host list as the configuration gives it, lower-cased,
// blanks dropped.
std::vector<std::string> parseHostList(const std::string& text);

}  // namespace harvella::erp
