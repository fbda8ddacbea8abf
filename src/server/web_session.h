// The browser's side of a session: the HttpOnly session cookie, protection
// against cross-site requests, and flash messages that survive a redirect.
#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "server/http.h"

namespace harvella {
class App;
}

namespace harvella::web {

inline constexpr const char* kSessionCookie = "harvella_session";
inline constexpr const char* kCsrfCookie = "harvella_csrf";
inline constexpr const char* kFlashCookie = "harvella_flash";
inline constexpr const char* kCsrfField = "_csrf";
inline constexpr const char* kCsrfHeader = "X-CSRF-Token";

// Who is asking, as far as the server can tell right now.
struct Viewer {
  enum class State {
    SignedOut,      // no session, or the session is gone: sign in
    NotRegistered,  // a valid session without a users row
    SignedIn,
    Unavailable,  // the database did not answer: show an error, sign nobody out
  };
  State state = State::SignedOut;
  std::string token;
  nlohmann::json user;  // the profile when signed in
  std::string error;    // for Unavailable
};

Viewer resolveViewer(App& app, const http::Request& req);

// Cookie helpers. `secure` follows the public address's scheme.
void setSessionCookie(http::Response& res, const std::string& token, bool secure);
void clearSessionCookie(http::Response& res, bool secure);

// The CSRF token of this browser, set as a cookie when it has none yet.
std::string csrfToken(const http::Request& req, http::Response& res, bool secure);
// A state-changing request is accepted only with the token (form field or
// header) matching the cookie, and, when the browser names an origin, from
// our own origin.
bool csrfValid(const http::Request& req);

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
