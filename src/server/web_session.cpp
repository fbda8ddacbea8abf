/*
 * Builds and reads the cookies that carry a browser's session, form token, device pass and flash
 * messages, and vets return addresses. The cookies share cookie() for their attributes, except the
 * flash cookie, which is written by hand. A form token is a nonce and a signature over that nonce
 * and the hashed session token, so it has to be renewed with the new session token whenever the
 * session changes. Callers must pass the same `secure` value when setting and reading, because the
 * form-token and device cookies change their names with it.
 */
#include "server/web_session.h"

#include <sodium.h>
#include <spdlog/spdlog.h>

#include "api/auth.h"
#include "api/signing.h"
#include "base/text.h"
#include "server/app.h"

namespace harvella::web {
namespace {

// Path=/ without a Domain, together with Secure, is what browsers demand of a __Host- name; a
// cookie with that prefix lacking one of these is dropped by the browser.
std::string cookie(const std::string& name, const std::string& value, const std::string& attrs,
                   bool secure) {
  return name + "=" + value + "; Path=/; " + attrs + (secure ? "; Secure" : "");
}

// Two empty values do not match, so a request with neither cookie nor token fails here. The sizes
// are compared first because sodium_memcmp reads the same number of bytes from both.
bool equalConstantTime(const std::string& a, const std::string& b) {
  return a.size() == b.size() && !a.empty() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

constexpr std::string_view kCsrfPurpose = "csrf";

// What a form token is signed with: the session cookie's token, hashed.
std::string csrfBinding(const std::string& nonce, const std::string& sessionToken) {
  // Signed out, nonce "abc" gives "abc|-"; signed in, it gives "abc|" and the session token's
  // hash. A token from one state therefore fails verification in the other.
  return nonce + "|" + (sessionToken.empty() ? std::string("-") : api::tokenHash(sessionToken));
}

bool csrfSignedFor(const std::string& token, const std::string& sessionToken,
                   const api::SigningKey& key) {
  const auto dot = token.find('.');
  // The nonce ends at the first dot; a token without a dot, or with nothing before it, is refused
  // before any signature is checked.
  if (dot == std::string::npos || dot == 0) return false;
  return key.verify(kCsrfPurpose, csrfBinding(token.substr(0, dot), sessionToken),
                    token.substr(dot + 1));
}

// The value of a cookie this response already sets, if it sets it.
std::optional<std::string> settingOf(const http::Response& res, const std::string& name) {
  // The "=" belongs to the prefix, so a longer cookie name that merely starts with `name` does not
  // match.
  for (const auto& [k, v] : res.headers)
    if (k == "Set-Cookie" && v.rfind(name + "=", 0) == 0) {
      const std::string value = v.substr(name.size() + 1);
      return value.substr(0, value.find(';'));
    }
  return std::nullopt;
}

void dropSetting(http::Response& res, const std::string& name) {
  std::erase_if(res.headers, [&](const auto& h) {
    return h.first == "Set-Cookie" && h.second.rfind(name + "=", 0) == 0;
  });
}

}  // namespace

std::string originOf(const std::string& url) {
  auto scheme = url.find("://");
  if (scheme == std::string::npos) return "";
  // The search starts after the three characters of "://", so that the scheme's own slashes are
  // not taken for the start of the path.
  auto slash = url.find('/', scheme + 3);
  return slash == std::string::npos ? url : url.substr(0, slash);
}

std::string urlEncode(const std::string& s) { return percentEncode(s); }

std::string urlDecode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // Both digits are checked before std::stoi sees them, so it cannot throw. "%41" becomes "A",
    // while an incomplete escape such as the one in "100%" stays as it is.
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else if (s[i] == '+') {
      out += ' ';
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string safeNext(const std::string& next, const std::string& ownOrigin) {
  if (next.empty()) return "/";
  // Browsers drop tabs and line breaks inside an address, so a slash, a tab and a slash would turn
  // into "//" after the check below had passed it.
  for (char c : next)
    if (c == '\r' || c == '\n' || c == '\t' || static_cast<unsigned char>(c) < 0x20) return "/";
  if (next[0] == '/') {
    // Browsers read "//name" and "/\name" as another host, not as a path here.
    if (next.size() > 1 && (next[1] == '/' || next[1] == '\\')) return "/";
    return next;
  }
  const std::string origin = originOf(next);
  // With an empty ownOrigin no absolute address is accepted. Otherwise only what follows the
  // origin is returned, and it has to pass the same second-character test as a plain path.
  if (!origin.empty() && !ownOrigin.empty() && origin == ownOrigin) {
    std::string rest = next.substr(origin.size());
    if (rest.empty()) return "/";
    if (rest.size() > 1 && (rest[1] == '/' || rest[1] == '\\')) return "/";
    return rest;
  }
  return "/";
}

Viewer resolveViewer(App& app, const http::Request& req) {
  Viewer v;
  v.token = req.cookie(kSessionCookie);
  if (v.token.empty()) return v;
  try {
    v.user = app.auth().me(v.token);
    v.state = hasAssignedRole(v.user) ? Viewer::State::SignedIn : Viewer::State::NoRole;
  } catch (const api::AuthError& e) {
    // An AuthError is an answer about the session: status 403 or the named reason means the person
    // has no users row, and anything else, such as 401, means signing in again.
    v.state = e.reason() == "user_not_registered" || e.status() == 403
                  ? Viewer::State::NotRegistered
                  : Viewer::State::SignedOut;
  } catch (const std::exception& e) {
    // A failing database is not an answer about the session: keep it.
    spdlog::error("profile read failed: {}", e.what());
    v.state = Viewer::State::Unavailable;
    v.error = e.what();
  }
  return v;
}

bool secureRequest(App& app, const http::Request& req) {
  return req.viaHttps || app.settings().secureCookies();
}

bool hasAssignedRole(const nlohmann::json& user) {
  return textField(user, "role") == "admin" || !textField(user, "app_role").empty();
}

void setSessionCookie(http::Response& res, const std::string& token, bool secure,
                      std::chrono::seconds maxAge) {
  res.setHeader(
      "Set-Cookie",
      cookie(kSessionCookie, token,
             "HttpOnly; SameSite=Lax; Max-Age=" + std::to_string(maxAge.count()), secure));
}

void clearSessionCookie(http::Response& res, bool secure) {
  res.setHeader("Set-Cookie",
                cookie(kSessionCookie, "", "HttpOnly; SameSite=Lax; Max-Age=0", secure));
}

std::string csrfCookieName(bool secure) {
  return secure ? "__Host-harvella_csrf" : "harvella_csrf";
}

std::string deviceCookieName(bool secure) {
  return secure ? "__Host-harvella_device" : "harvella_device";
}

std::string csrfCookieToken(const http::Request& req, bool secure) {
  return req.cookie(csrfCookieName(secure));
}

std::string signedCsrfToken(const std::string& sessionToken, const api::SigningKey& key) {
  const std::string nonce = api::randomToken();
  return nonce + "." + key.sign(kCsrfPurpose, csrfBinding(nonce, sessionToken));
}

std::string renewCsrfToken(http::Response& res, const std::string& sessionToken, bool secure,
                           const api::SigningKey& key) {
  const std::string t = signedCsrfToken(sessionToken, key);
  const std::string name = csrfCookieName(secure);
  // The earlier setting goes first, so that the response does not carry two values for the same
  // cookie.
  dropSetting(res, name);
  res.setHeader("Set-Cookie",
                cookie(name, t, "HttpOnly; SameSite=Strict; Max-Age=31536000", secure));
  return t;
}

std::string csrfToken(const http::Request& req, http::Response& res, bool secure,
                      const api::SigningKey& key) {
  const std::string name = csrfCookieName(secure);
  // One token per answer, however many parts of the page ask for it.
  if (auto set = settingOf(res, name)) return *set;
  const std::string t = req.cookie(name);
  // A missing, altered or outdated cookie fails the signature and leads to a new token.
  if (csrfSignedFor(t, req.cookie(kSessionCookie), key)) return t;
  return renewCsrfToken(res, req.cookie(kSessionCookie), secure, key);
}

bool csrfValid(const http::Request& req, bool secure, const api::SigningKey& key) {
  const std::string origin = req.header("origin");
  // Without an Origin header, or with the opaque value "null", the token alone decides. Either
  // scheme is accepted for our host, as a proxy may end HTTPS before the request gets here.
  if (!origin.empty() && origin != "null") {
    const std::string host = req.header("host");
    if (origin != "http://" + host && origin != "https://" + host) return false;
  }
  // Never from the query: an address ends up in logs and histories.
  std::string sent = req.header("x-csrf-token");
  if (sent.empty()) sent = req.formField(kCsrfField);
  const std::string held = csrfCookieToken(req, secure);
  // Matching values alone are not enough: the cookie's own token must also be signed for the
  // session this request carries.
  return equalConstantTime(sent, held) && csrfSignedFor(held, req.cookie(kSessionCookie), key);
}

bool csrfValid(const http::Request& req, App& app) {
  return csrfValid(req, secureRequest(app, req), app.auth().signingKey());
}

void setDevicePass(http::Response& res, const std::string& value, bool secure,
                   std::chrono::seconds maxAge) {
  res.setHeader(
      "Set-Cookie",
      cookie(deviceCookieName(secure), value,
             "HttpOnly; SameSite=Strict; Max-Age=" + std::to_string(maxAge.count()), secure));
}

std::string devicePass(const http::Request& req, bool secure) {
  return req.cookie(deviceCookieName(secure));
}

void addFlash(http::Response& res, const std::string& kind, const std::string& title,
              const std::string& description) {
  nlohmann::json list = nlohmann::json::array();
  // Several flashes in one response: keep the earlier ones.
  for (auto it = res.headers.begin(); it != res.headers.end();) {
    // The queued list is taken out of the response and written back with the new entry at its end.
    // A clearing cookie from takeFlash has an empty value, which does not parse as an array, so it
    // is simply replaced.
    if (it->first == "Set-Cookie" && it->second.rfind(std::string(kFlashCookie) + "=", 0) == 0) {
      auto value = it->second.substr(std::string(kFlashCookie).size() + 1);
      value = value.substr(0, value.find(';'));
      auto old = nlohmann::json::parse(urlDecode(value), nullptr, false);
      if (old.is_array()) list = old;
      it = res.headers.erase(it);
    } else {
      ++it;
    }
  }
  list.push_back({{"kind", kind}, {"title", title}, {"description", description}});
  res.setHeader("Set-Cookie", std::string(kFlashCookie) + "=" + urlEncode(list.dump()) +
                                  "; Path=/; HttpOnly; SameSite=Lax; Max-Age=60");
}

nlohmann::json takeFlash(const http::Request& req, http::Response& res) {
  const std::string raw = req.cookie(kFlashCookie);
  if (raw.empty()) return nlohmann::json::array();
  res.setHeader("Set-Cookie",
                std::string(kFlashCookie) + "=; Path=/; HttpOnly; SameSite=Lax; Max-Age=0");
  // Parsing runs without exceptions; a cookie that is not a JSON array counts as no messages, and
  // it has been cleared by then.
  auto list = nlohmann::json::parse(urlDecode(raw), nullptr, false);
  if (!list.is_array()) return nlohmann::json::array();
  nlohmann::json out = nlohmann::json::array();
  for (const auto& f : list) {
    if (!f.is_object()) continue;
    out.push_back({{"kind", f.value("kind", "info")},
                   {"title", f.value("title", "")},
                   {"description", f.value("description", "")}});
  }
  return out;
}

}  // namespace harvella::web
