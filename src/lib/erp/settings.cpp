/*
 * Checks the posted ERP settings against the stored ones and reads the configured host list. The
 * form check starts from a copy of the stored connection, lays the typed values over it and
 * collects one message per refused field. Refused texts can still end up in that copy, so the
 * connection is fit for use only when the error map is empty.
 */
#include "lib/erp/settings.h"

#include <charconv>

#include "base/text.h"

namespace harvella::erp {

namespace {

// Writes `out` only on success, so a refused time-out leaves the stored number in place. The whole
// text must be used up: "1.5" stops at the point and "+5" does not parse at all.
bool wholeWithin(const std::string& text, int lo, int hi, int& out) {
  const std::string t = trim(text);
  if (t.empty()) return false;
  int v = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || p != t.data() + t.size() || v < lo || v > hi) return false;
  out = v;
  return true;
}

}  // namespace

ErpSettingsCheck checkErpSettingsForm(const ErpSettingsForm& form, const ErpConnection& stored) {
  ErpSettingsCheck out;
  auto& c = out.connection;
  c = stored;
  std::string url = trim(form.base_url);
  while (!url.empty() && url.back() == '/') url.pop_back();
  const std::string lower = asciiLower(url);
  if (lower.rfind("https://", 0) != 0 || url.size() <= 8)
    out.errors["base_url"] = "Enter the ERP's https address (https://erp.example.com)";
  else if (url.size() > 500 || url.find_first_of("@?# \t\r\n") != std::string::npos)
    out.errors["base_url"] = "The address may not hold a user name, a query or blanks";
  c.baseUrl = url;
  c.database = trim(form.database);
  if (c.database.empty() || c.database.size() > 200)
    out.errors["database"] = "Enter the ERP's database name";
  c.login = trim(form.login);
  if (c.login.empty() || c.login.size() > 200) out.errors["login"] = "Enter the API user's login";
  // The key is taken as typed, without trimming. An empty field is an error only when no key is
  // stored yet.
  if (!form.api_key.empty()) {
    if (form.api_key.size() > 500)
      out.errors["api_key"] = "The API key is too long";
    else
      c.apiKey = form.api_key;
  } else if (stored.apiKey.empty()) {
    out.errors["api_key"] = "Enter the API key";
  }
  if (!wholeWithin(form.connect_timeout, kMinConnectTimeout, kMaxConnectTimeout,
                   c.connectTimeoutSeconds))
    out.errors["connect_timeout"] = "Whole seconds from " + std::to_string(kMinConnectTimeout) +
                                    " to " + std::to_string(kMaxConnectTimeout);
  if (!wholeWithin(form.timeout, kMinTimeout, kMaxTimeout, c.timeoutSeconds))
    out.errors["timeout"] =
        "Whole seconds from " + std::to_string(kMinTimeout) + " to " + std::to_string(kMaxTimeout);
  return out;
}

std::vector<std::string> parseHostList(const std::string& text) {
  std::vector<std::string> out;
  size_t pos = 0;
  // The bound includes text.size() so that an empty last piece ends the loop normally; "a, ,B"
  // gives "a" and "b".
  while (pos <= text.size()) {
    size_t end = text.find(',', pos);
    if (end == std::string::npos) end = text.size();
    std::string h = asciiLower(trim(text.substr(pos, end - pos)));
    if (!h.empty()) out.push_back(h);
    pos = end + 1;
  }
  return out;
}

}  // namespace harvella::erp
