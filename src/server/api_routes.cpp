/*
 * Answers health, sign-in, file and server function calls by passing each one to the matching
 * service in App. A JSON post first goes through the content-type check, then runs inside guarded,
 * which turns the services' typed exceptions into error answers; a successful result is written
 * straight to the response. The token normally comes from the bearer header, with the session
 * cookie accepted for reading stored files. The handlers hold App by reference, so it has to
 * outlive the router.
 */
#include "server/api_routes.h"

#include <spdlog/spdlog.h>

#include <fstream>
#include <sstream>

#include "api/schema.h"
#include "server/web_session.h"

namespace harvella {
namespace {

using api::Json;

// The same text goes out under both "error" and "message", so a client may read either. The code
// key is left out altogether when there is none.
void jsonError(http::Response& res, int status, const std::string& message,
               const std::string& code = {}) {
  Json body = {{"error", message}, {"message", message}};
  if (!code.empty()) body["code"] = code;
  res.json(status, body);
}

// The one shape for a session, shared by password sign-in, link verification and refresh, so a
// client can handle all three answers alike.
Json sessionBody(const api::Session& s) {
  return {{"access_token", s.accessToken},
          {"token_type", "bearer"},
          {"expires_at", s.expiresAt},
          {"user", {{"id", s.account.id}, {"email", s.account.email}}}};
}

// Runs a handler body, mapping the typed failures to HTTP answers.
template <class F>
void guarded(http::Response& res, F&& fn) {
  // The body runs directly in this call, so capturing the handler's locals by reference is fine.
  // Exception types not listed below pass through to the caller.
  try {
    fn();
  } catch (const api::AuthError& e) {
    // The reason goes out as the machine-readable code. Retry-After is added only for a wait above
    // zero, so an ordinary failed sign-in carries no such header.
    jsonError(res, e.status(), e.what(), e.reason());
    if (e.retryAfter().count() > 0)
      res.setHeader("Retry-After", std::to_string(e.retryAfter().count()));
  } catch (const api::UploadError& e) {
    jsonError(res, e.status(), e.what());
  } catch (const api::DbError& e) {
    // A database error without an HTTP status of its own reports 0, which is answered as 500.
    jsonError(res, e.status() ? e.status() : 500, e.what(), e.code());
  } catch (const Json::exception&) {
    // Catches wrong types as well as broken syntax: {"email": 5} parses, but reading it as text
    // throws a JSON exception and ends here too.
    jsonError(res, 400, "Invalid JSON body");
  }
}

// An empty body counts as an empty object, so callers can read fields with defaults. Malformed
// text throws and relies on guarded, so call this inside it.
Json parseBody(const http::Request& req) {
  if (req.body.empty()) return Json::object();
  return Json::parse(req.body);
}

// Compares the media type alone, ignoring parameters and case. "Application/JSON ; charset=utf-8"
// is cut at the semicolon, loses its trailing space, is lowered and matches.
bool isJsonType(const std::string& contentType) {
  std::string media = contentType.substr(0, contentType.find(';'));
  // For a blank value find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole string is
  // erased and the comparison fails.
  media.erase(media.find_last_not_of(" \t") + 1);
  for (auto& c : media) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return media == "application/json";
}

// The JSON API takes JSON only. A page of another site can post a form or
// text/plain without asking first; JSON makes the browser ask (a preflight
// this server never grants), so such a page cannot drive these calls from a
// visitor's browser. `always`: refuse even an empty body (sign-in itself).
bool refusedAsNotJson(const http::Request& req, http::Response& res, bool always = false) {
  // True means the 415 answer is already written and the handler must return at once. Without
  // `always`, an empty body passes whatever its type, which lets refresh and logout work with a
  // token and no body.
  if ((req.body.empty() && !always) || isJsonType(req.header("content-type"))) return false;
  jsonError(res, 415, "Content-Type must be application/json", "unsupported_media_type");
  return true;
}

}  // namespace

std::string requestToken(const http::Request& req) {
  // The API takes bearer tokens only: a cookie would let another site make
  // these calls on a signed-in person's behalf.
  return req.bearerToken();
}

void addApiRoutes(http::Router& router, App& app) {
  // What the process knows, answered on the I/O thread: the engine and the
  // schema version it read at start. `?deep=1` asks the database itself.
  auto known = std::make_shared<std::string>();
  // A failure here does not stop the start: the text stays empty, and the quick handler below then
  // declines.
  try {
    *known = Json{{"status", "ok"},
                  {"engine", std::string(app.db().storage().engineName())},
                  {"schema_version", api::schemaVersion(app.db().storage())}}
                 .dump();
  } catch (const std::exception& e) {
    spdlog::warn("health check at start: {}", e.what());  // every check then asks the database
  }
  // Takes two handlers. The first answers from the prepared text or returns false to decline, and
  // the second does the real database check. The text is captured as a shared pointer because it
  // must live on after this function returns.
  router.getQuick(
      "/healthz",
      [known](const http::Request& req, http::Response& res) {
        if (known->empty() || req.hasParam("deep")) return false;
        res.status = 200;
        res.body = *known;
        res.contentType = "application/json";
        return true;
      },
      [&app](const http::Request&, http::Response& res) {
        try {
          res.json(200, {{"status", "ok"},
                         {"engine", std::string(app.db().storage().engineName())},
                         {"schema_version", api::schemaVersion(app.db().storage())}});
        } catch (const std::exception& e) {
          spdlog::error("health check: {}", e.what());
          // The exception text goes to the log alone; the caller learns just that the service is
          // unavailable and which engine it uses.
          res.json(503, {{"status", "unavailable"},
                         {"engine", std::string(app.db().storage().engineName())}});
        }
      });

  // --- auth ----------------------------------------------------------------
  router.post("/auth/v1/token", [&app](const http::Request& req, http::Response& res) {
    if (refusedAsNotJson(req, res, true)) return;
    guarded(res, [&] {
      Json b = parseBody(req);
      // Missing fields become empty strings and are left for signInWithPassword to judge. The
      // remote address goes along with the credentials.
      auto s = app.auth().signInWithPassword(b.value("email", ""), b.value("password", ""),
                                             req.remoteAddr);
      res.json(200, sessionBody(s));
    });
  });
  router.post("/auth/v1/verify", [&app](const http::Request& req, http::Response& res) {
    if (refusedAsNotJson(req, res, true)) return;
    guarded(res, [&] {
      Json b = parseBody(req);
      // Trades the token from a link for a session, answered in the same shape as a password
      // sign-in.
      res.json(200, sessionBody(app.auth().consumeLink(b.value("token", ""), req.remoteAddr)));
    });
  });
  router.post("/auth/v1/refresh", [&app](const http::Request& req, http::Response& res) {
    if (refusedAsNotJson(req, res)) return;
    // The token to refresh is read from the Authorization header, not from the body, which is
    // never parsed here.
    guarded(res, [&] { res.json(200, sessionBody(app.auth().refresh(requestToken(req)))); });
  });
  router.post("/auth/v1/logout", [&app](const http::Request& req, http::Response& res) {
    if (refusedAsNotJson(req, res)) return;
    guarded(res, [&] {
      app.auth().signOut(requestToken(req));
      // 204 means success with no content, so no body is set.
      res.status = 204;
    });
  });
  router.get("/auth/v1/user", [&app](const http::Request& req, http::Response& res) {
    guarded(res, [&] {
      auto a = app.auth().accountForToken(requestToken(req));
      // Thrown rather than written directly so that guarded produces the same error shape as the
      // other auth failures.
      if (!a) throw api::AuthError("Not authenticated", 401);
      res.json(200, {{"id", a->id}, {"email", a->email}, {"user_metadata", a->metadata}});
    });
  });
  router.get("/auth/v1/me", [&app](const http::Request& req, http::Response& res) {
    guarded(res, [&] { res.json(200, app.auth().me(requestToken(req))); });
  });

  // --- file bucket ---------------------------------------------------------
  router.post(R"(/storage/v1/object/([A-Za-z0-9_-]+)(?:/(.*))?)",
              [&app](const http::Request& req, http::Response& res) {
                // There is no JSON check because the file arrives as a form upload. The bearer
                // token is still required, and a plain form on another site cannot send that
                // header.
                guarded(res, [&] {
                  auto account = app.auth().accountForToken(requestToken(req));
                  if (!account) throw api::AuthError("Not authenticated", 401);
                  auto it = req.files.find("file");
                  if (it == req.files.end())
                    throw api::UploadError("UploadFile: no file provided", 400);
                  // For /storage/v1/object/photos/waste/a.jpg, matches[1] is "photos" and
                  // matches[2] is "waste/a.jpg". The path part is optional, and without it an
                  // empty string is passed.
                  auto r = app.files().upload(it->second.content, it->second.filename,
                                              req.matches.size() > 2 ? req.matches[2] : "",
                                              req.matches[1], account->id);
                  res.json(200, {{"file_url", r.file_url}, {"path", r.path}});
                });
              });
  // Stored files are for signed-in people only: the screens show them with
  // the session cookie, API clients with their bearer token. The address
  // keeps its historic "public" segment, which records already hold.
  router.get(R"(/storage/v1/object/public/([A-Za-z0-9_-]+)/(.+))",
             [&app](const http::Request& req, http::Response& res) {
               // The bearer token is tried first and the cookie only when it is absent, so a bad
               // bearer token is not rescued by a valid cookie.
               std::string token = requestToken(req);
               if (token.empty()) token = req.cookie(web::kSessionCookie);
               if (!app.auth().accountForToken(token))
                 return jsonError(res, 401, "Not authenticated");
               auto file = app.files().resolve(req.matches[1], req.matches[2]);
               if (!file) return jsonError(res, 404, "Object not found");
               std::ifstream in(*file, std::ios::binary);
               std::ostringstream ss;
               ss << in.rdbuf();
               res.body = ss.str();
               // The type comes from the bytes, not from the file name or what the uploader said.
               // Content not recognised as an image goes out as a plain byte stream.
               auto type = api::FileStore::sniffImageType(res.body);
               res.contentType = type.empty() ? "application/octet-stream" : type;
               // Stops the browser from guessing another type than the one sent, which would undo
               // the sniffing above.
               res.setHeader("X-Content-Type-Options", "nosniff");
               // Kept by the browser of the person who asked, never by a cache
               // between.
               res.setHeader("Cache-Control", "private, max-age=3600");
               // If the address is opened as a page of its own, the content may load nothing and
               // run no scripts.
               res.setHeader("Content-Security-Policy", "default-src 'none'; sandbox");
             });

  // --- server functions ----------------------------------------------------
  router.post(R"(/functions/v1/([A-Za-z0-9_-]+))",
              [&app](const http::Request& req, http::Response& res) {
                if (refusedAsNotJson(req, res)) return;
                const std::string name = req.matches[1];
                // The lookup comes before the sign-in check, so an unknown name gives 404 to
                // anyone, signed in or not.
                const auto* fn = app.functions().find(name);
                if (!fn) return jsonError(res, 404, "Function not found: " + name, "not_found");
                guarded(res, [&] {
                  api::FunctionContext ctx;
                  const std::string token = requestToken(req);
                  // Signing in is optional at this point: without a valid account the context
                  // keeps its defaults, and a function that does not require sign-in still runs.
                  if (auto a = app.auth().accountForToken(token)) {
                    ctx.accountId = a->id;
                    ctx.email = a->email;
                    // An AuthError from me() is swallowed, so a handler can run with accountId and
                    // email filled but user left at its default.
                    try {
                      ctx.user = app.auth().me(token);
                    } catch (const api::AuthError&) {
                    }
                  }
                  // Tests the account id, not the user record, and comes before the body is
                  // parsed, so a caller without an account gets 401 even when the JSON is broken.
                  if (fn->requiresSignIn && ctx.accountId.empty())
                    throw api::AuthError("Not authenticated", 401);
                  Json payload = parseBody(req);
                  auto out = fn->handler(ctx, payload);
                  // A function may return ready-made text with its own content type; otherwise its
                  // body is sent as JSON. Both forms carry the status the function chose.
                  if (out.text) {
                    res.status = out.status;
                    res.body = *out.text;
                    res.contentType = out.contentType;
                  } else {
                    res.json(out.status, out.body);
                  }
                });
              });
}

}  // namespace harvella
