/*
 * Turns web requests into screens, using one route table made from the declared screens and their
 * registered handlers. targets() builds that table once, and findTarget() searches it both for
 * live requests and for the route listings at the end. Frame::dispatch() checks an action's form
 * token, then the viewer's state, then the permission for the screen, and after that passes a
 * PageContext to page(), fragment() or action(). Those run the registered handler and turn
 * exceptions into a page, a toast, or a message with a redirect. addSecurityHeaders() stands apart
 * and completes a response that is otherwise finished.
 */
#include "server/frame.h"

#include <spdlog/spdlog.h>

#include "api/errors.h"
#include "api/records.h"
#include "api/uuid_text.h"
#include "base/clock.h"
#include "base/errors.h"
#include "base/saudi_time.h"
#include "base/text.h"
#include "components/common/components.h"
#include "components/common/proxy_notice.h"
#include "components/layout/layout.h"
#include "lib/nav/nav.h"
#include "lib/people/permissions.h"
#include "server/app.h"
#include "server/assets.h"
#include "server/page_context.h"
#include "server/templates.h"
#include "server/web_session.h"

namespace harvella {

using nlohmann::json;
using web::Viewer;

// Has to run after the handler: it fills in headers that are still absent and can mark only the
// cookies already set. A hashed asset thus keeps its year of caching, while a page that says
// nothing about caching gets no-store.
void addSecurityHeaders(http::Response& res, bool https) {
  // Header names are compared without regard to case, so a handler's "cache-control" also counts
  // as set.
  auto has = [&](const char* name) {
    for (const auto& [k, v] : res.headers)
      if (strcasecmp(k.c_str(), name) == 0) return true;
    return false;
  };
  auto add = [&](const char* name, const char* value) {
    if (!has(name)) res.setHeader(name, value);
  };
  // Scripts and styles may come from our own origin alone, so inline scripts and style attributes
  // in a template would not take effect. Images may also be data: or blob: addresses.
  add("Content-Security-Policy",
      "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data: blob:; "
      "font-src 'self'; connect-src 'self'; object-src 'none'; base-uri 'self'; form-action "
      "'self'; frame-ancestors 'none'");
  add("X-Content-Type-Options", "nosniff");
  add("Referrer-Policy", "same-origin");
  add("X-Frame-Options", "DENY");
  add("Cache-Control", "no-store");
  if (https) {
    // 31536000 seconds are 365 days. Sent under HTTPS only, since browsers ignore this header on
    // plain HTTP.
    add("Strict-Transport-Security", "max-age=31536000");
    // Under HTTPS no cookie of ours travels over plain HTTP.
    for (auto& [k, v] : res.headers)
      if (k == "Set-Cookie" && v.find("; Secure") == std::string::npos) v += "; Secure";
  }
}

namespace {

constexpr const char* kFormExpired = "This form has expired. Reload the page and try again.";
constexpr const char* kActionFailed = "Something went wrong; the change was not saved.";
constexpr const char* kUnstorableForm =
    "The form contains characters that cannot be saved (invalid or control characters). Check "
    "the text and try again.";
constexpr const char* kUnstorableAddress =
    "The address contains characters that cannot be read (invalid or control characters).";

// htmx marks its requests with this header. The answer decides in many places below between a
// toast and a redirect.
bool isHtmx(const http::Request& req) { return req.header("hx-request") == "true"; }
// A script's fetch that reads JSON answers (the photo upload).
bool wantsJson(const http::Request& req) {
  // Only the start of the header counts: "application/json, text/plain" qualifies, "text/html,
  // application/json" does not.
  return req.header("accept").rfind("application/json", 0) == 0;
}

// Every text a request brings, path and field names included, is checked
// here once, before any handler can store or act on it: well-formed UTF-8
// without control characters (tabs and line breaks are fine). Uploaded file
// contents are not text and are not checked.
void requireStorableInput(const http::Request& q) {
  bool ok = isStorableText(q.path);
  for (auto it = q.params.begin(); ok && it != q.params.end(); ++it)
    ok = isStorableText(it->first) && isStorableText(it->second);
  // Callers run this inside their try blocks, so the error takes the same route as one thrown by
  // the handler.
  if (!ok) throw UserError(q.method == "GET" ? kUnstorableAddress : kUnstorableForm, 400);
}

std::string clipped(std::string message) {
  if (message.size() > 200) message = message.substr(0, 200);
  return message;
}

// An empty sub means the screen's own path. The base "/" is dropped before joining, so "/" and
// "new" give "/new" rather than "//new", while "/master/items" and "new" give "/master/items/new".
std::string joinPath(std::string_view base, std::string_view sub) {
  if (sub.empty()) return std::string(base);
  return (base == "/" ? std::string() : std::string(base)) + "/" + std::string(sub);
}

// Pages and fragments answer GET; actions answer POST and need a valid form token.
enum class Kind { Page, Fragment, Action };

// One dispatchable route: a screen's page, one of its fragments or actions.
struct Target {
  std::string method;
  std::string pattern;
  // Set for each entry that targets() makes, so users of the table do not test it for null.
  const ScreenDecl* screen = nullptr;
  const web::ScreenHandlers* handlers = nullptr;  // null: a screen not built yet
  Kind kind = Kind::Page;
  // Set for fragments only, as `action` is for actions only; testing `action` for null therefore
  // also tells whether the target is an action.
  const web::FragmentDef* fragment = nullptr;
  const web::ActionDef* action = nullptr;
};

// Every target, fixed patterns before parameterised ones, each group in
// table order, so that "/master/items/new" is never read as an item id.
const std::vector<Target>& targets() {
  // Built on first use and then shared read-only, which lets request threads search it without a
  // lock and keep pointers into it.
  static const std::vector<Target> all = [] {
    std::vector<Target> out;
    std::map<std::string_view, const web::ScreenHandlers*> byId;
    for (const auto& h : web::screenHandlers()) {
      // Handlers whose id is not in the screen table would never be reached, so a mistyped id
      // stops the build of the table.
      if (!screenById(h.id))
        throw std::logic_error("handlers registered for unknown screen " + h.id);
      if (!byId.emplace(h.id, &h).second)
        throw std::logic_error("screen " + h.id + " registered twice");
    }
    for (const auto& screen : SCREENS) {
      auto it = byId.find(screen.id);
      const web::ScreenHandlers* h = it == byId.end() ? nullptr : it->second;
      // A screen without handlers still gets a page, which page() fills with a placeholder. A
      // screen whose handlers define no page gets its fragments and actions alone.
      const bool hasPage = !h || h->page;
      if (hasPage) out.push_back({"GET", std::string(screen.path), &screen, h, Kind::Page});
      if (!h) continue;
      for (const auto& f : h->fragments)
        out.push_back({"GET", joinPath(screen.path, f.sub), &screen, h, Kind::Fragment, &f});
      for (const auto& a : h->actions)
        out.push_back(
            {"POST", joinPath(screen.path, a.sub), &screen, h, Kind::Action, nullptr, &a});
    }
    // Stable, because findTarget() takes the first match: between two parameterised patterns that
    // both fit, the order of the screen table decides.
    std::stable_partition(out.begin(), out.end(),
                          [](const Target& t) { return !isParameterised(t.pattern); });
    return out;
  }();
  return all;
}

std::string normalisedPath(std::string path) {
  // Removes one trailing slash, so "/master/items/" finds the same target as "/master/items". The
  // start page "/" is left as it is.
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Returns the first target whose method and pattern both fit, with the pattern's values in
// `params`, or null. The pointer leads into the lasting table and may be kept.
const Target* findTarget(const std::string& method, const std::string& path,
                         std::map<std::string, std::string>& params) {
  const std::string p = normalisedPath(path);
  for (const auto& t : targets())
    if (t.method == method && matchPath(t.pattern, p, params)) return &t;
  return nullptr;
}

// 86400 seconds are one day. The root addresses carry no hash, so a changed file must be able to
// replace a cached one before long.
constexpr const char* kPublicCache = "public, max-age=86400";

const char* kindName(Kind k) {
  return k == Kind::Page ? "page" : k == Kind::Fragment ? "fragment" : "action";
}

// One Frame serves requests from several threads at once, so what belongs to a single request
// lives in PageContext or in local variables, not in members. The handlers capture `this`, which
// ties the Frame's address to the router's life.
class Frame {
 public:
  explicit Frame(App& app) : app_(app), assets_(app.settings().effectiveWebDir()) {}

  // The order matters: the two "/.*" routes match whatever is left, so a route with an address of
  // its own has to be registered before them.
  void install(http::Router& r) {
    // Built-in files are answered on the I/O thread once their forms are made.
    r.getQuick(R"(/assets/([a-z]+)/([A-Za-z0-9]+)/(.+))",
               [this](const http::Request& q, http::Response& s) {
                 // matches[1] is the mount and matches[3] the path; the hash between them serves
                 // to make the address change with the content.
                 return assets_.serveHashed(q.matches[1], q.matches[3], s, true);
               },
               [this](const http::Request& q, http::Response& s) {
                 if (!assets_.serveHashed(q.matches[1], q.matches[3], s)) notFoundPlain(s);
               });
    // Covers images directly at the root or under brand/: "/brand/logo.svg" asks for
    // "brand/logo.svg", while "/img/a.png" does not match and goes on to dispatch().
    r.getQuick(R"(/((?:brand/)?[A-Za-z0-9_-]+\.(?:png|ico|svg)))",
               [this](const http::Request& q, http::Response& s) {
                 return assets_.servePublic(q.matches[1], s, kPublicCache, true);
               },
               [this](const http::Request& q, http::Response& s) {
                 if (!assets_.servePublic(q.matches[1], s, kPublicCache)) notFoundPlain(s);
               });
    // Answered without looking at the session or the route table.
    r.get("/_clock", [](const http::Request&, http::Response& s) {
      s.html(200, web::render("components/layout/clock", web::clockView()));
    });
    r.post("/.*", [this](const http::Request& q, http::Response& s) { dispatch(q, s); });
    r.get("/.*", [this](const http::Request& q, http::Response& s) { dispatch(q, s); });
    r.onBodyTooLarge([this](const http::Request& q, http::Response& s) { bodyTooLarge(q, s); });
  }

 private:
  // Decided per request, because a trusted proxy may report HTTPS for some. Cookies must be
  // written and read with the same answer.
  bool secure(const http::Request& q) { return web::secureRequest(app_, q); }
  const api::SigningKey& key() const { return app_.auth().signingKey(); }

  static void notFoundPlain(http::Response& s) {
    s.status = 404;
    s.body = "Not found";
    s.contentType = "text/plain; charset=utf-8";
  }

  web::DocumentParts parts(const http::Request& q, http::Response& s, std::string title) {
    web::DocumentParts p;
    p.title = std::move(title);
    p.csrf = web::csrfToken(q, s, secure(q), key());
    p.flash = web::takeFlash(q, s);
    return p;
  }

  // Takes the view by value because the form token is added to it. The template and the document
  // around it get the same token.
  void standalone(const http::Request& q, http::Response& s, int status, const std::string& title,
                  const std::string& templ, json view, const std::string& bodyClass = "hv-bare") {
    auto p = parts(q, s, title);
    p.bodyClass = bodyClass;
    view["csrf"] = p.csrf;
    s.html(status, web::renderDocument(assets_, p, web::render(templ, view)));
  }

  void notFoundPage(const http::Request& q, http::Response& s) {
    std::string name = q.path.size() > 1 ? q.path.substr(1) : "";
    standalone(q, s, 404, "Page Not Found", "pages/system/not_found", {{"name", name}});
  }

  // Sends the visitor to sign in and remembers where they wanted to go. The query is rebuilt for
  // GET only, since the parameters of a POST are form fields and must not end up in an address.
  // Names and values are encoded first and then the whole target once more, so that its own "?"
  // and "&" stay inside the value of `next`.
  void toLogin(const http::Request& q, http::Response& s) {
    std::string target = q.path;
    if (!q.params.empty() && q.method == "GET") {
      std::string query;
      for (const auto& [k, v] : q.params)
        query += (query.empty() ? "?" : "&") + web::urlEncode(k) + "=" + web::urlEncode(v);
      target += query;
    }
    const std::string url = "/login?next=" + web::urlEncode(target);
    if (isHtmx(q)) {
      // A 302 would be followed by the browser out of htmx's sight, and the sign-in page would
      // land inside the fragment. HX-Redirect makes htmx load the address as a full page.
      s.status = 200;
      s.setHeader("HX-Redirect", url);
    } else {
      s.redirect(url, 302);
    }
  }

  // Answers for the states in which no screen is shown. True when answered.
  bool answeredForState(const http::Request& q, http::Response& s, const Viewer& v) {
    switch (v.state) {
      case Viewer::State::SignedIn:
        return false;
      case Viewer::State::SignedOut:
        // A token that no longer leads to a session is removed, so the browser stops sending it.
        // The Unavailable case below leaves the cookie alone, and the person is still signed in
        // once the check works again.
        if (!v.token.empty()) web::clearSessionCookie(s, secure(q));
        toLogin(q, s);
        return true;
      case Viewer::State::NotRegistered:
        standalone(q, s, 403, "Access Restricted", "pages/system/not_registered", json::object());
        return true;
      case Viewer::State::NoRole:
        standalone(q, s, 403, "No Role Assigned", "pages/system/no_role", json::object());
        return true;
      case Viewer::State::Unavailable:
        standalone(q, s, 503, "Unavailable", "pages/system/unavailable", json::object());
        return true;
    }
    return false;
  }

  // The refusal of the guard: one toast, then back to the start page.
  void refuse(const http::Request& q, http::Response& s, const json& user,
              const std::string& message = {}) {
    auto notice = accessDeniedNotice(user);
    if (!message.empty()) notice.description = message;
    // The flash and redirect are for a plain GET; htmx requests and all posts get a 403 with the
    // toast in the response.
    if (isHtmx(q) || q.method != "GET") {
      s.status = 403;
      web::triggerToast(s, "error", notice.title, notice.description);
      return;
    }
    web::addFlash(s, "error", notice.title, notice.description);
    // 303 makes the browser fetch the next page with GET, whatever the method of this request was.
    s.redirect(notice.redirectTo, 303);
  }

  // The guard's refusal of an action that says why in its own words.
  static void refuseAction(http::Response& s, const web::ActionDef& a) {
    s.status = 403;
    web::triggerToast(s, "error", a.refusal, "", a.toastId);
  }

  // A POST whose form token does not match: a toast for htmx, otherwise
  // back to the page the form was on with the message.
  void formExpired(const http::Request& q, http::Response& s) {
    if (isHtmx(q)) {
      s.status = 403;
      web::triggerToast(s, "error", kFormExpired);
      return;
    }
    web::addFlash(s, "error", kFormExpired);
    s.redirect(sameOriginReferer(q), 303);
  }

  // The Referer comes from the client, so it passes through safeNext() with our own origin and is
  // not used as a redirect target directly.
  std::string sameOriginReferer(const http::Request& q) const {
    return web::safeNext(q.header("referer"), web::originOf(app_.settings().effectiveBaseUrl()));
  }

  // A post over the size limit, answered from its head alone (the body was
  // not read, so neither the form token nor the fields are known; nothing is
  // done). A toast for htmx, JSON for scripts and the JSON API, otherwise
  // back to the form's page with the message.
  void bodyTooLarge(const http::Request& q, http::Response& s) {
    const std::string message = "This form is too large to send (more than " +
                                sizeText(q.bodyLimitExceeded) +
                                "). Split it into smaller parts and try again.";
    // Filled by findTarget() but not used here; the lookup serves to tell the screens' posts from
    // other addresses, which get JSON.
    std::map<std::string, std::string> params;
    const Target* t = findTarget(q.method, q.path, params);
    if (!t || wantsJson(q)) return s.json(413, {{"error", message}});
    if (isHtmx(q))
      return failWithToast(s, 413, message, "", t->action ? t->action->toastId : "", {});
    web::addFlash(s, "error", message);
    s.redirect(sameOriginReferer(q), 303);
  }

  // --- dispatch ---------------------------------------------------------------

  void dispatch(const http::Request& q, http::Response& s) {
    std::map<std::string, std::string> params;
    const Target* t = findTarget(q.method, q.path, params);
    if (!t) {
      // A post to an unknown address is refused before any session is looked up.
      if (q.method != "GET") return notFoundPlain(s);
      // Signed-out visitors of unknown addresses sign in first.
      Viewer v = web::resolveViewer(app_, q);
      if (answeredForState(q, s, v)) return;
      return notFoundPage(q, s);
    }
    // Comes before the session lookup, so a post with a wrong token costs no further work and
    // reaches no handler.
    if (t->kind == Kind::Action && !web::csrfValid(q, secure(q), key())) return formExpired(q, s);

    Viewer v;
    if (t->screen->access != Access::Public) {
      v = web::resolveViewer(app_, q);
      if (answeredForState(q, s, v)) return;
      // An action with its own refusal text explains itself; the rest get the general notice for
      // this user.
      if (!admitted(*t, v.user)) {
        if (t->action && !t->action->refusal.empty()) return refuseAction(s, *t->action);
        return refuse(q, s, v.user);
      }
    } else if (!q.cookie(web::kSessionCookie).empty()) {
      // On a public screen the viewer's state is not acted on, and without a session cookie nobody
      // is looked up. Handlers of public screens must therefore cope with an empty user.
      v = web::resolveViewer(app_, q);
    }

    // An action has just passed the token check, so its token is read back from the cookie. A page
    // or fragment may be the browser's first contact, so csrfToken() also gets the response to
    // work with.
    const std::string csrf = t->kind == Kind::Action ? web::csrfCookieToken(q, secure(q))
                                                     : web::csrfToken(q, s, secure(q), key());
    // `params` is moved into the context here and must not be used afterwards.
    web::PageContext ctx{app_, assets_, q, s, v.user, std::move(params), csrf};
    if (t->handlers) ctx.toastIds = web::toastIdsOf(*t->handlers);
    switch (t->kind) {
      case Kind::Page:
        return page(ctx, *t);
      case Kind::Fragment:
        return fragment(ctx, *t);
      case Kind::Action:
        return action(ctx, *t);
    }
  }

  // The guard the table declares for the screen (and the action's own rule).
  static bool admitted(const Target& t, const json& user) {
    // A role is required on every screen that is not public. The page key counts only for screens
    // with Access::Page, and an action's own rule comes on top: it can narrow the access but not
    // widen it.
    if (!getAppRole(user)) return false;
    if (t.screen->access == Access::Page && !canOpenPage(user, t.screen->pageKey)) return false;
    if (t.action && t.action->allowed && !t.action->allowed(user)) return false;
    return true;
  }

  // --- pages ------------------------------------------------------------------

  void page(web::PageContext& ctx, const Target& t) {
    const std::string title(t.screen->title);
    // Captures the title by reference, which holds because renderPage() runs the handler before
    // this method returns.
    web::PageHandler placeholder = [&title](web::PageContext&) {
      return web::PageView{title, "pages/system/placeholder", web::pageHeader(title)};
    };
    const web::PageHandler& handler =
        t.handlers && t.handlers->page ? t.handlers->page : placeholder;
    renderPage(ctx, *t.screen, handler, t.handlers);
  }

  // The template that answers this request: a piece of the page htmx asked
  // for by its id, or the page's own.
  static const std::string& templateFor(const web::PageContext& ctx, const web::PageView& view,
                                        const web::ScreenHandlers* h) {
    // The handler prepares the same view either way; only the template differs. An hx-target that
    // names no piece gets the page's own template.
    if (h && ctx.wantsFragment()) {
      const std::string target = ctx.req.header("hx-target");
      for (const auto& [id, templ] : h->pieces)
        if (id == target) return templ;
    }
    return view.templ;
  }

  // Runs a page handler and answers with its view inside the layout (or on
  // its own for standalone screens); each typed error has one answer.
  void renderPage(web::PageContext& ctx, const ScreenDecl& screen, const web::PageHandler& handler,
                  const web::ScreenHandlers* h) {
    const http::Request& q = ctx.req;
    http::Response& s = ctx.res;
    const std::string title(screen.title);
    // Made before the handler runs, so that the token is ready for the view and the error branches
    // below can add their message to the flash list.
    auto p = parts(q, s, title);
    std::string content;
    int status = 200;
    const std::string loadKey = screen.pageKey.empty() ? "data" : std::string(screen.id);
    try {
      requireStorableInput(q);
      web::PageView view = handler(ctx);
      // A redirect is recognised by its status alone. The response then goes out as the handler
      // left it, and the returned view is ignored.
      if (s.status >= 300 && s.status < 400) return;  // the handler redirected
      view.view["csrf"] = p.csrf;
      view.view["toast_ids"] = ctx.toastIds;
      content = web::render(templateFor(ctx, view, h), view.view);
      status = view.status;
      if (!view.title.empty()) p.title = view.title;
    } catch (const ForbiddenError& e) {
      // Placed before the UserError branch, so that a refusal is not shown as an ordinary message
      // panel.
      return refuse(q, s, ctx.user(), e.what());
    } catch (const UserError& e) {
      status = e.status();
      // A missing record is explained in the panel alone; other user errors also appear as a
      // toast.
      if (!isa<NotFoundError>(e))
        p.flash.push_back({{"kind", "error"}, {"title", clipped(e.what())}});
      content = messagePanel(title, e.what());
    } catch (const api::DbError& e) {
      // The status stays 200: the panel arrives as an ordinary page, and a toast carries the
      // details.
      content = loadFailed(p, loadKey, title, e.what());
    } catch (const web::PageLoadError& e) {
      content = loadFailed(p, e.key, title, e.what());
    } catch (const std::exception& e) {
      content = errorPanel(q, e);
      status = 500;
    }
    // The same address yields the full page, the page area or a single piece, depending on these
    // two headers. A cache that ignored them could show a bare piece as a page.
    s.setHeader("Vary", "HX-Request, HX-Target");
    if (ctx.wantsFragment() && screen.chrome == Chrome::Layout) {
      // htmx asked for a piece of the page: the content alone, its toasts
      // as events (the layout that would show them is not sent).
      // The whole page area ("Try again") comes with the area itself.
      if (q.header("hx-target") == "hv-page")
        content = web::renderPageArea(ctx.user(), q.path, content);
      s.html(status, std::move(content));
      if (!p.flash.empty()) {
        const json& f = p.flash.front();
        web::triggerToast(s, f.value("kind", "info"), f.value("title", ""),
                          f.value("description", ""), f.value("id", ""));
      }
      s.status = status;
      return;
    }
    if (screen.chrome == Chrome::Standalone) {
      p.bodyClass = "hv-bare";
      s.html(status, web::renderDocument(assets_, p, content));
    } else {
      // Administrators hear of a proxy in front that is not trusted.
      if (isAdmin(ctx.user()))
        if (auto peer = app_.proxyWatch().untrustedPeer())
          content = web::proxyNotice(*peer) + content;
      s.html(status, web::renderInLayout(assets_, p, ctx.user(), q.path, content));
    }
  }

  template <class E>
  static bool isa(const std::exception& e) {
    // Casts the pointer rather than the reference, so that a different type gives null instead of
    // throwing.
    return dynamic_cast<const E*>(&e) != nullptr;
  }

  static std::string errorPanel(const http::Request& q, const std::exception& e) {
    // The same eight characters go into the log line and onto the page, so a person's report can
    // be matched to the log. The exception's text stays in the log.
    const std::string ref = api::newId().substr(0, 8);
    spdlog::error("{} {} failed [{}]: {}", q.method, q.path, ref, e.what());
    return web::render("pages/system/page_error", {{"reference", ref}});
  }

  static std::string messagePanel(const std::string& title, const std::string& message) {
    json view = web::pageHeader(title);
    // Merges into the header's view; where both have a key, the empty state's value wins.
    view.update(web::emptyState("Nothing to show", message, "bi-exclamation-circle"));
    return web::render("pages/system/load_failed", view);
  }

  std::string loadFailed(web::DocumentParts& p, const std::string& key, const std::string& title,
                         std::string message) {
    message = clipped(std::move(message));
    // With the key "items" the title reads "Failed to load items" and the id is
    // "query-error-items". An empty key gives "Failed to load data".
    p.flash.push_back({{"kind", "error"},
                       {"title", "Failed to load " + (key.empty() ? std::string("data") : key)},
                       {"description", message.empty() ? "Unknown error" : message},
                       {"id", "query-error-" + key}});
    return messagePanel(title, "The page could not be loaded. Try again.");
  }

  // --- fragments --------------------------------------------------------------

  void fragment(web::PageContext& ctx, const Target& t) {
    http::Response& s = ctx.res;
    try {
      requireStorableInput(ctx.req);
      if (t.fragment->download) {
        // The handler returns the raw bytes. Only status and body are set here, so the content
        // type and any file name are for the handler to set.
        std::string bytes = t.fragment->handler(ctx);
        s.status = 200;
        s.body = std::move(bytes);
      } else {
        s.html(200, t.fragment->handler(ctx));
      }
    } catch (const ForbiddenError& e) {
      refuse(ctx.req, s, ctx.user(), e.what());
    } catch (const UserError& e) {
      failWithToast(s, e.status(), clipped(e.what()), "", "", {});
    } catch (const web::PageLoadError& e) {
      // Failures to load answer 200 with an empty body and a toast, unlike a UserError, which
      // keeps its own status.
      failWithToast(s, 200, "Failed to load " + e.key, clipped(e.what()), "", {});
    } catch (const api::DbError& e) {
      failWithToast(s, 200, "Failed to load data", clipped(e.what()), "", {});
    } catch (const std::exception& e) {
      (void)errorPanel(ctx.req, e);
      // errorPanel() was called for its log line; its HTML is dropped, and the toast does not
      // repeat the exception's text.
      failWithToast(s, 500, "Failed to load data", "Something went wrong.", "", {});
    }
  }

  static void failWithToast(http::Response& s, int status, const std::string& title,
                            const std::string& description, const std::string& id,
                            const std::vector<std::string>& events) {
    // Discards what a handler may have written before it failed. A caller that wants a body must
    // set it after this call.
    s.body.clear();
    s.contentType = "text/html; charset=utf-8";
    s.status = status;
    web::triggerToast(s, "error", title, description, id, events);
  }

  // --- actions ----------------------------------------------------------------

  void action(web::PageContext& ctx, const Target& t) {
    const web::ActionDef& a = *t.action;
    http::Response& s = ctx.res;
    const bool htmx = isHtmx(ctx.req);
    // The common end of a failed action: a toast with the given status for htmx, or a message and
    // a redirect for a plain form. The events reach the browser in the htmx case only.
    auto fail = [&](int status, const std::string& message, std::vector<std::string> events) {
      if (!htmx) {
        // A plain form post: back to its page with the message.
        s.headers.clear();
        // Must follow the clearing of the headers, which would otherwise take this message with
        // it.
        web::addFlash(s, "error", message);
        s.redirect(sameOriginReferer(ctx.req), 303);
        return;
      }
      failWithToast(s, status, message, "", a.toastId, events);
    };
    try {
      requireStorableInput(ctx.req);
      // On success the handler has written the whole answer itself, and nothing is added here.
      a.handler(ctx);
    } catch (const ForbiddenError& e) {
      refuse(ctx.req, s, ctx.user(), e.what());
    } catch (const NotFoundError& e) {
      // The record is gone: the dialog about it closes, the list refreshes.
      fail(e.status(), clipped(e.what()), withClose(refreshEvents(t)));
    } catch (const UserError& e) {
      // Needs a form to show, an htmx request, and either status 422 or messages for fields. A 400
      // naming a field comes back as 422 with the form; a 409 without fields goes to fail() with
      // its own status and the refresh events.
      if (a.form && htmx && (e.status() == 422 || !e.fields().empty())) {
        // The dialog stays open with its messages beside the fields.
        std::string form = a.form(ctx, e.fields());
        failWithToast(s, 422, clipped(e.what()), "", a.toastId, {});
        // Set last, because failWithToast() empties the body.
        s.body = std::move(form);
        return;
      }
      fail(e.status(), clipped(e.what()), refreshEvents(t));
    } catch (const api::DbError& e) {
      spdlog::warn("{} {}: {}", ctx.req.method, ctx.req.path, e.what());
      // A database error without an HTTP error status becomes 500: 0 gives 500, 409 stays 409. The
      // prefix is joined before clipping and so counts towards the 200 characters.
      fail(e.status() >= 400 ? e.status() : 500, clipped(a.failurePrefix + e.what()),
           refreshEvents(t));
    } catch (const std::exception& e) {
      (void)errorPanel(ctx.req, e);
      // The exception's text goes to the log alone; the person sees the fixed sentence, after the
      // action's prefix when it has one.
      fail(500, a.failurePrefix.empty() ? kActionFailed : a.failurePrefix + kActionFailed,
           refreshEvents(t));
    }
  }

  // A failed save still refreshes the screen's lists: the stored state may
  // differ from the page.
  static std::vector<std::string> refreshEvents(const Target& t) { return t.action->events; }
  // Works on its own copy, so the close event is not added to the list in the shared route table.
  static std::vector<std::string> withClose(std::vector<std::string> events) {
    events.push_back("hv-modal-close");
    return events;
  }

  App& app_;
  web::Assets assets_;
};

}  // namespace

void addWebRoutes(http::Router& router, App& app) {
  // The web application lives as long as the process.
  static std::vector<std::unique_ptr<Frame>> frames;
  // Held by pointer, so that growth of the vector does not move a Frame whose address the handlers
  // captured.
  frames.push_back(std::make_unique<Frame>(app));
  frames.back()->install(router);
}

// Lists the table in the order in which dispatch() tries it. The last field holds an action's own
// rule and is null for pages and fragments.
std::vector<DeclaredRoute> declaredRoutes() {
  std::vector<DeclaredRoute> out;
  for (const auto& t : targets())
    out.push_back({t.method, t.pattern, std::string(t.screen->id), kindName(t.kind),
                   t.action ? t.action->allowed : nullptr});
  return out;
}

// Uses the same lookup as a live request, including the dropped trailing slash, but checks no
// token, session or permission. The action's own rule is not filled in.
std::optional<DeclaredRoute> dispatchTarget(const std::string& method, const std::string& path) {
  std::map<std::string, std::string> params;
  const Target* t = findTarget(method, path, params);
  if (!t) return std::nullopt;
  return DeclaredRoute{t->method, t->pattern, std::string(t->screen->id), kindName(t->kind)};
}

}  // namespace harvella
