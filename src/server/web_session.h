// The browser's side of a session: the HttpOnly session cookie, protection
// against cross-site requests, and flash messages that survive a redirect.
#pragma once
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "server/http.h"

namespace harvella {
class App;
}
namespace harvella::api {
class SigningKey;
}

namespace harvella::web {

inline constexpr const char* kSessionCookie = "harvella_session";
inline constexpr const char* kFlashCookie = "harvella_flash";
inline constexpr const char* kCsrfField = "_csrf";
inline constexpr const char* kCsrfHeader = "X-CSRF-Token";

// Who is asking, as far as the server can tell right now.
struct Viewer {
  enum class State {
    SignedOut,      // no session, or the session is gone: sign in
    NotRegistered,  // a valid session without a users row
    NoRole,         // a users row without a role: an administrator must assign one
    SignedIn,
    Unavailable,  // the database did not answer: show an error, sign nobody out
  };
  State state = State::SignedOut;
  std::string token;
  nlohmann::json user;  // the profile when signed in
  std::string error;    // for Unavailable
};

Viewer resolveViewer(App& app, const http::Request& req);

// A users row with a role: `app_role` set, or the platform role "admin".
bool hasAssignedRole(const nlohmann::json& user);

// Whether this request gets cookie protection (Secure, __Host- names) and
// HSTS: the server's HTTPS setting (Settings::secureCookies), or a trusted
// proxy saying the browser reached it over HTTPS.
bool secureRequest(App& app, const http::Request& req);

// Cookie helpers. `secure`: secureRequest.
void setSessionCookie(http::Response& res, const std::string& token, bool secure,
                      std::chrono::seconds maxAge);
void clearSessionCookie(http::Response& res, bool secure);

// Cookies that carry a token of their own are named with the __Host- prefix
// under HTTPS, so that no other host (a sibling subdomain) can plant them.
std::string csrfCookieName(bool secure);
std::string deviceCookieName(bool secure);

// Form tokens. A browser's token is signed together with its session cookie
// (or with none while signed out), so a value planted in the cookie, or one
// from before signing in or out, is not accepted.
// The token for this request's session, set as a cookie unless it already
// holds it.
std::string csrfToken(const http::Request& req, http::Response& res, bool secure,
                      const api::SigningKey& key);
// A token signed for `sessionToken` (empty: signed out), not yet set.
std::string signedCsrfToken(const std::string& sessionToken, const api::SigningKey& key);
// A new token for `sessionToken` (empty: signed out), set as the cookie; at
// sign-in and sign-out.
std::string renewCsrfToken(http::Response& res, const std::string& sessionToken, bool secure,
                           const api::SigningKey& key);
// The token the browser sent in its cookie.
std::string csrfCookieToken(const http::Request& req, bool secure);
// A state-changing request is accepted only with the token (the header, or
// a field of the body, never of the query) matching the cookie and signed for the request's
// session, and, when the browser names an origin, from our own origin.
bool csrfValid(const http::Request& req, bool secure, const api::SigningKey& key);
// The same with the server's cookie scheme and key.
bool csrfValid(const http::Request& req, App& app);

// The device pass of sign-in (api/device_pass.h): HttpOnly, same-site only.
void setDevicePass(http::Response& res, const std::string& value, bool secure,
                   std::chrono::seconds maxAge);
std::string devicePass(const http::Request& req, bool secure);

// Flash messages: toasts queued by a POST and shown by the next page.
void addFlash(http::Response& res, const std::string& kind, const std::string& title,
              const std::string& description = {});
// Reads the request's flash messages and clears them in the response.
nlohmann::json takeFlash(const http::Request& req, http::Response& res);

std::string urlEncode(const std::string& s);
std::string urlDecode(const std::string& s);

// The same-origin rule for return addresses: a path starting with a single
// "/" (not "//", not "/\"), or an absolute address of our own origin.
std::string safeNext(const std::string& next, const std::string& ownOrigin);

// "https://host:port" of an absolute address; empty when it has no scheme.
std::string originOf(const std::string& url);

}  // namespace harvella::web
