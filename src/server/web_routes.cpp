/*
 * Serves the web application: sign-in, set-up, passwords, uploads, guarded pages, htmx fragments
 * and posted actions. WebApp::install registers the fixed paths and ends with two catch-alls,
 * where page and runAction look the path up in the page, fragment and action tables. Guarded
 * handlers resolve the viewer, let answeredForState reply to anyone not signed in, check
 * permission where one is needed, and only then do their work. Posted forms must pass the CSRF
 * check before anything changes. Messages that have to outlive a redirect travel as flashes, which
 * parts() collects for the next page.
 */
#include "server/web_routes.h"

#include <spdlog/spdlog.h>

#include "api/auth.h"
#include "components/common/components.h"
#include "components/layout/layout.h"
#include "lib/clock.h"
#include "lib/display_names.h"
#include "lib/nav.h"
#include "lib/permissions.h"
#include "lib/saudi_time.h"
#include "lib/sign_in_messages.h"
#include "pages/demo/components_demo.h"
#include "pages/page.h"
#include "pages/setup/seed_master_data.h"
#include "server/assets.h"
#include "server/templates.h"
#include "server/web_session.h"

namespace harvella {

using nlohmann::json;
using web::Viewer;

namespace {

constexpr const char* kFormExpired = "This form has expired. Reload the page and try again.";

// Titles of routes that have no sidebar entry of their own.
const std::map<std::string_view, std::string_view>& extraTitles() {
  // The keys are route patterns, ":id" included, not request paths: routeTitle compares them with
  // Route::path.
  static const std::map<std::string_view, std::string_view> t = {
      {"/store-orders/new", "New Store Order"},
      {"/ck-orders/new", "New CK Order"},
      {"/orders/:id", "Order"},
      {"/sales/new", "New Sale"},
      {"/sales/new-pos", "New POS Sale"},
      {"/transfers/new", "New Transfer"},
      {"/transfers/:id", "Transfer"},
      {"/waste/new", "New Waste Report"},
      {"/waste/:id", "Waste Report"},
      {"/adjustments/new", "New Adjustment"},
      {"/exceptions/new", "New Exception Request"},
      {"/transfer-exceptions/new", "New Transfer Exception"},
  };
  return t;
}

// extraTitles comes before the sidebar labels, and a route found in neither gets the general
// title.
std::string routeTitle(const Route& route) {
  if (auto it = extraTitles().find(route.path); it != extraTitles().end())
    return std::string(it->second);
  for (const auto& item : NAV_ITEMS)
    if (item.path == route.path) return std::string(item.label);
  return "Harvella Inventory";
}

// The policy allows no inline scripts or styles, so a template's code and styling must come from
// asset files. no-store keeps pages with a viewer's data out of caches.
void securityHeaders(http::Response& res) {
  res.setHeader("Content-Security-Policy",
                "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data: "
                "blob:; font-src 'self'; connect-src 'self'; object-src 'none'; base-uri 'self'; "
                "form-action 'self'; frame-ancestors 'none'");
  res.setHeader("X-Content-Type-Options", "nosniff");
  res.setHeader("Referrer-Policy", "same-origin");
  res.setHeader("X-Frame-Options", "DENY");
  res.setHeader("Cache-Control", "no-store");
}

// htmx sends this header with its requests. Such answers are swapped into an open page, so toLogin
// and refuse treat them differently from whole page loads.
bool isHtmx(const http::Request& req) { return req.header("hx-request") == "true"; }

// Matches "/orders/:id"-style patterns against a path.
std::optional<std::map<std::string, std::string>> matchPattern(std::string_view pattern,
                                                               std::string_view path) {
  // Starts at 1 to skip the leading slash. "/orders/42" gives "orders" and "42"; "/orders/" gives
  // "orders" and an empty part. The parts are views into the argument, which must outlive them.
  auto split = [](std::string_view s) {
    std::vector<std::string_view> out;
    size_t start = 1;
    while (start <= s.size()) {
      size_t end = s.find('/', start);
      if (end == std::string_view::npos) end = s.size();
      out.push_back(s.substr(start, end - start));
      start = end + 1;
    }
    return out;
  };
  auto p = split(pattern), q = split(path);
  if (p.size() != q.size()) return std::nullopt;
  std::map<std::string, std::string> params;
  for (size_t i = 0; i < p.size(); ++i) {
    if (!p[i].empty() && p[i][0] == ':') {
      // A parameter needs a value: "/orders/" has as many parts as "/orders/:id" but does not
      // match it.
      if (q[i].empty()) return std::nullopt;
      params[std::string(p[i].substr(1))] = std::string(q[i]);
    } else if (p[i] != q[i]) {
      return std::nullopt;
    }
  }
  // The map is empty when the pattern has no parameters, so callers must test the optional, not
  // the map, to see whether the path matched.
  return params;
}

// The route handlers capture `this`, so an instance must stay at its address for as long as the
// router it was installed in can be called.
class WebApp {
 public:
  explicit WebApp(App& app) : app_(app), assets_(app.settings().effectiveWebDir()) {}

  void install(http::Router& r) {
    // "/assets/css/a1b2/app.css" hands "css" and "app.css" to serveHashed; the middle part is
    // matched but not passed on.
    r.get(R"(/assets/([a-z]+)/([A-Za-z0-9]+)/(.+))",
          [this](const http::Request& q, http::Response& s) {
            if (!assets_.serveHashed(q.matches[1], q.matches[3], s)) notFoundPlain(s);
          });
    // Takes a single file name, at the root or under brand/, with one dot before the extension:
    // "/brand/logo.svg" matches, "/img/logo.svg" does not.
    r.get(R"(/((?:brand/)?[A-Za-z0-9_-]+\.(?:png|ico|svg)))",
          [this](const http::Request& q, http::Response& s) {
            if (!assets_.servePublic(q.matches[1], s, "public, max-age=86400")) notFoundPlain(s);
          });
    // Formats the same now() that the test clock routes report, and must not be stored, or the
    // page would show an old time.
    r.get("/_clock", [](const http::Request&, http::Response& s) {
      s.html(200, "<span class=\"hv-clock-label\">KSA</span> <span class=\"hv-clock-time\">" +
                      formatSaudi(now()) + "</span>");
      s.setHeader("Cache-Control", "no-store");
    });
    r.get("/login", [this](const http::Request& q, http::Response& s) { loginPage(q, s); });
    r.post("/login", [this](const http::Request& q, http::Response& s) { loginAction(q, s); });
    r.post("/logout", [this](const http::Request& q, http::Response& s) { logoutAction(q, s); });
    r.get("/setup", [this](const http::Request& q, http::Response& s) { setupPage(q, s, false); });
    r.post("/setup/seed",
           [this](const http::Request& q, http::Response& s) { setupPage(q, s, true); });
    r.get("/auth/link", [this](const http::Request& q, http::Response& s) { linkPage(q, s); });
    r.post("/auth/link", [this](const http::Request& q, http::Response& s) { linkAction(q, s); });
    r.get("/account/password",
          [this](const http::Request& q, http::Response& s) { passwordPage(q, s); });
    r.post("/account/password",
           [this](const http::Request& q, http::Response& s) { passwordAction(q, s); });
    r.post("/uploads", [this](const http::Request& q, http::Response& s) { uploadAction(q, s); });
    // Read once, while the routes are installed. The pointer is tested first because getenv
    // returns null for an unset variable; a value other than "1" leaves the route out.
    if (const char* demo = std::getenv("HARVELLA_DEMO_ROUTES"); demo && std::string(demo) == "1")
      r.get("/__demo/components",
            [this](const http::Request& q, http::Response& s) { demoPage(q, s); });
    // One catch-all dispatches every registered action.
    r.post("/.*", [this](const http::Request& q, http::Response& s) { runAction(q, s); });
    // Both catch-alls stay at the end, because their pattern also matches every path registered
    // above.
    r.get("/.*", [this](const http::Request& q, http::Response& s) { page(q, s); });
  }

 private:
  bool secure() const { return app_.settings().secureCookies(); }
  std::string ownOrigin() const {
    std::string b = app_.settings().effectiveBaseUrl();
    auto p = b.find('/', b.find("://") + 3);
    return p == std::string::npos ? b : b.substr(0, p);
  }

  static void notFoundPlain(http::Response& s) {
    s.status = 404;
    s.body = "Not found";
    s.contentType = "text/plain; charset=utf-8";
  }

  // Collects what a document needs besides its content. Callers put p.csrf into their view as
  // well, so that the forms in the content carry the same token as the document around them.
  web::DocumentParts parts(const http::Request& q, http::Response& s, std::string title) {
    web::DocumentParts p;
    p.title = std::move(title);
    p.csrf = web::csrfToken(q, s, secure());
    p.flash = web::takeFlash(q, s);
    return p;
  }

  // For pages outside the application layout. It needs no user, so it can also answer people who
  // are signed out or not registered. The view is taken by value because the token is added to it.
  void standalone(const http::Request& q, http::Response& s, int status, const std::string& title,
                  const std::string& templ, json view, const std::string& bodyClass = "hv-bare") {
    auto p = parts(q, s, title);
    p.bodyClass = bodyClass;
    view["csrf"] = p.csrf;
    securityHeaders(s);
    s.html(status, web::renderDocument(assets_, p, web::render(templ, view)));
  }

  void toLogin(const http::Request& q, http::Response& s) {
    std::string target = q.path;
    // Only a GET keeps its parameters. Those of a POST include form fields, such as a password,
    // which must not end up in a URL.
    if (!q.params.empty() && q.method == "GET") {
      std::string query;
      for (const auto& [k, v] : q.params)
        query += (query.empty() ? "?" : "&") + web::urlEncode(k) + "=" + web::urlEncode(v);
      target += query;
    }
    // Names and values were encoded above; encoding the whole target again keeps its "?" and "&"
    // inside `next` instead of splitting the login URL.
    const std::string url = "/login?next=" + web::urlEncode(target);
    if (isHtmx(q)) {
      // A 302 would be followed by the browser's background request, and the login page swapped
      // into a piece of the screen. HX-Redirect makes htmx load the URL as a whole page.
      s.status = 200;
      s.setHeader("HX-Redirect", url);
    } else {
      s.redirect(url, 302);
    }
  }

  // Answers for the states in which no page is shown. True when answered.
  bool answeredForState(const http::Request& q, http::Response& s, const Viewer& v) {
    switch (v.state) {
      case Viewer::State::SignedIn:
        return false;
      case Viewer::State::SignedOut:
        // The browser sent a token that no longer gives a session, so its cookie is dropped.
        if (!v.token.empty()) web::clearSessionCookie(s, secure());
        toLogin(q, s);
        return true;
      case Viewer::State::NotRegistered:
        standalone(q, s, 403, "Access Restricted", "pages/system/not_registered", json::object());
        return true;
      case Viewer::State::Unavailable:
        standalone(q, s, 503, "Unavailable", "pages/system/unavailable", json::object());
        return true;
    }
    return false;
  }

  // htmx does not swap in a 403 by default but still fires the event named in HX-Trigger, so the
  // screen stays and a toast appears. A plain request gets the message as a flash on the page it
  // is sent to.
  void refuse(const http::Request& q, http::Response& s, const json& user) {
    auto notice = accessDeniedNotice(user);
    if (isHtmx(q)) {
      s.status = 403;
      s.setHeader(
          "HX-Trigger",
          json{{"hv-toast",
                {{"kind", "error"}, {"title", notice.title}, {"description", notice.description}}}}
              .dump());
      return;
    }
    web::addFlash(s, "error", notice.title, notice.description);
    // 303 makes the browser fetch the target with GET, which matters when the refused request was
    // a posted action.
    s.redirect(notice.redirectTo, 303);
  }

  // --- guarded pages -------------------------------------------------------

  void page(const http::Request& q, http::Response& s) {
    auto match = pageKeyForPath(q.path);
    Viewer v = web::resolveViewer(app_, q);
    if (!match) {
      // Asked before the 404, so a signed-out visitor is sent to sign in whether or not the path
      // exists.
      if (answeredForState(q, s, v)) return;
      // Fragments are tried only for paths that are no page: a fragment whose path also matches a
      // page route is never reached.
      if (fragment(q, s, v)) return;
      std::string name = q.path.size() > 1 ? q.path.substr(1) : "";
      standalone(q, s, 404, "Page Not Found", "pages/system/not_found", {{"name", name}});
      return;
    }
    if (answeredForState(q, s, v)) return;
    if (!canOpenPath(v.user, q.path)) return refuse(q, s, v.user);

    const Route& route = *match->route;
    const web::PageEntry* entry = nullptr;
    for (const auto& e : web::pageEntries())
      if (e.path == route.path) entry = &e;
    const std::string title = routeTitle(route);
    // A route without a page entry still opens, with a placeholder under its title. The lambda may
    // hold `title` by reference because renderPage calls it before returning.
    if (entry)
      renderPage(q, s, v, *match, title, entry->loadKey, entry->handler);
    else
      renderPage(q, s, v, *match, title, "", [&title](web::PageContext&) {
        return web::PageView{title, "pages/system/placeholder", web::pageHeader(title)};
      });
  }

  // Runs a page handler and answers with its view inside the layout; a failed
  // read shows the "Failed to load …" toast, anything else the error panel.
  void renderPage(const http::Request& q, http::Response& s, const Viewer& v,
                  const RouteMatch& match, const std::string& title, const std::string& loadKey,
                  const web::PageHandler& handler) {
    // Made before the handler runs, because the context hands it the CSRF token.
    auto p = parts(q, s, title);
    web::PageContext ctx{app_, assets_, q, s, v, match, p.csrf};
    std::string content;
    int status = 200;
    try {
      web::PageView view = handler(ctx);
      // Going on would overwrite the redirect's status with the page's own. The view the handler
      // returned is dropped.
      if (s.status >= 300 && s.status < 400) return;  // the handler redirected
      view.view["csrf"] = p.csrf;
      // Rendered inside the try, so a fault in the template ends in the error panel like a fault
      // in the handler.
      content = web::render(view.templ, view.view);
      status = view.status;
      if (!view.title.empty()) p.title = view.title;
    } catch (const api::DbError& e) {
      // A failed read keeps status 200 and shows the layout with an empty state. A DbError does
      // not say what was being read, so the page's loadKey names it; a PageLoadError brings its
      // own key.
      content = loadFailed(p, loadKey, title, e.what());
    } catch (const web::PageLoadError& e) {
      content = loadFailed(p, e.key, title, e.what());
    } catch (const std::exception& e) {
      // The eight characters shown to the user also stand in the log line, which links a report to
      // its cause. The exception's text goes only to the log.
      const std::string ref = api::newId().substr(0, 8);
      spdlog::error("page {} failed [{}]: {}", q.path, ref, e.what());
      content = web::render("pages/system/page_error", {{"reference", ref}});
      status = 500;
    }
    securityHeaders(s);
    s.html(status, web::renderInLayout(assets_, p, v.user, q.path, content));
  }

  void demoPage(const http::Request& q, http::Response& s) {
    Viewer v = web::resolveViewer(app_, q);
    if (answeredForState(q, s, v)) return;
    // The empty RouteMatch means the handler gets no parameters; "branches" is the name used in
    // the toast if a read fails.
    renderPage(q, s, v, RouteMatch{}, "Components", "branches", web::componentsDemoPage);
  }

  // htmx pieces of screens (dialogs, tables); true when the path was one.
  bool fragment(const http::Request& q, http::Response& s, const Viewer& v) {
    // The caller must have run answeredForState first, since the viewer's state is not checked
    // again here. The first entry whose pattern matches answers, and a refusal counts as an answer
    // too.
    for (const auto& e : web::fragmentEntries()) {
      auto params = matchPattern(e.path, q.path);
      if (!params) continue;
      // An entry with an empty pageKey is open to every signed-in user.
      if (!e.pageKey.empty() && !canOpenPage(v.user, e.pageKey)) {
        refuse(q, s, v.user);
        return true;
      }
      RouteMatch match;
      match.params = *params;
      std::string csrf = web::csrfToken(q, s, secure());
      web::PageContext ctx{app_, assets_, q, s, v, match, csrf};
      securityHeaders(s);
      try {
        // The handler's HTML is sent as it is, without document or layout, because htmx places it
        // in a page that is already open.
        s.html(200, e.handler(ctx));
      } catch (const web::PageLoadError& err) {
        triggerToastError(s, "Failed to load " + err.key, err.what());
      } catch (const api::DbError& err) {
        triggerToastError(s, "Failed to load data", err.what());
      }
      return true;
    }
    return false;
  }

  // Drops whatever was already in the body, so that no partial fragment is shown, and leaves the
  // message to the toast.
  static void triggerToastError(http::Response& s, const std::string& title, std::string message) {
    if (message.size() > 200) message = message.substr(0, 200);
    s.body.clear();
    web::triggerToast(s, "error", title, message);
    s.status = 200;
  }

  // Adds the toast to this page's own flashes, as no further request would pick it up, so it must
  // run before the layout is rendered from p. The key "branches" gives "Failed to load branches"
  // and the id "query-error-branches"; an empty key reads "data" in the title.
  std::string loadFailed(web::DocumentParts& p, const std::string& key, const std::string& title,
                         std::string message) {
    if (message.size() > 200) message = message.substr(0, 200);
    p.flash.push_back({{"kind", "error"},
                       {"title", "Failed to load " + (key.empty() ? std::string("data") : key)},
                       {"description", message.empty() ? "Unknown error" : message},
                       {"id", "query-error-" + key}});
    json view = web::pageHeader(title);
    // update() merges the two views into one; where both have a key, the value from emptyState
    // wins.
    view.update(web::emptyState("Nothing to show", "The page could not be loaded. Try again.",
                                "bi-exclamation-circle"));
    return web::render("pages/system/load_failed", view);
  }

  // --- actions ---------------------------------------------------------------

  void runAction(const http::Request& q, http::Response& s) {
    const web::ActionEntry* entry = nullptr;
    std::map<std::string, std::string> params;
    for (const auto& e : web::actionEntries()) {
      if (auto m = matchPattern(e.path, q.path)) {
        entry = &e;
        params = *m;
        // The first match wins, so an entry with a fixed part, such as "/x/new", must be listed
        // before "/x/:id", which matches the same path.
        break;
      }
    }
    if (!entry) return notFoundPlain(s);
    if (!web::csrfValid(q)) return csrfRefused(s);
    Viewer v = web::resolveViewer(app_, q);
    if (answeredForState(q, s, v)) return;
    // As with fragments, an empty pageKey asks only for a signed-in user.
    if (!entry->pageKey.empty() && !canOpenPage(v.user, entry->pageKey))
      return refuse(q, s, v.user);
    RouteMatch match;
    match.params = params;
    // Read from the cookie instead of made anew: csrfValid has just accepted this request.
    std::string csrf = q.cookie(web::kCsrfCookie);
    web::PageContext ctx{app_, assets_, q, s, v, match, csrf};
    try {
      // The handler writes its answer through the context. Only an exception is answered here,
      // with a general text, while the details go to the log.
      entry->handler(ctx);
    } catch (const std::exception& e) {
      spdlog::error("action {} failed: {}", q.path, e.what());
      s.json(500, {{"error", "Something went wrong; the change was not saved."}});
    }
  }

  static void csrfRefused(http::Response& s) { s.json(403, {{"error", kFormExpired}}); }

  // --- sign-in ---------------------------------------------------------------

  void loginPage(const http::Request& q, http::Response& s) {
    // Both values come from the query, where a failed loginAction puts them, so the next attempt
    // keeps the target and the email.
    standalone(q, s, 200, "Sign in", "pages/login/login",
               {{"next", q.param("next")}, {"email", q.param("email")}});
  }

  void loginAction(const http::Request& q, http::Response& s) {
    // Cleaned before its first use, since both the redirect after signing in and the way back to
    // the form rely on it.
    const std::string next = web::safeNext(q.param("next"), ownOrigin());
    // Every failure returns to the form through here, with the target and, where known, the email.
    // The password is never put into the URL.
    auto back = [&](const std::string& email) {
      std::string url = "/login?next=" + web::urlEncode(next);
      if (!email.empty()) url += "&email=" + web::urlEncode(email);
      s.redirect(url, 303);
    };
    if (!web::csrfValid(q)) {
      web::addFlash(s, "error", kFormExpired);
      return back("");
    }
    std::string email = api::Auth::normaliseEmail(q.param("email"));
    const std::string password = q.param("password");
    if (email.empty() || password.empty()) {
      web::addFlash(s, "error", "Please enter your email and password");
      return back(email);
    }
    try {
      auto session = app_.auth().signInWithPassword(email, password, q.remoteAddr);
      web::setSessionCookie(s, session.accessToken, secure());
      web::addFlash(s, "success", "Signed in");
      s.redirect(next, 303);
    } catch (const std::exception& e) {
      // The exception's text is turned into the wording for users, not shown as it stands.
      web::addFlash(s, "error", signInErrorMessage(e.what()));
      back(email);
    }
  }

  void logoutAction(const http::Request& q, http::Response& s) {
    if (!web::csrfValid(q)) {
      // A plain form: back to a page with the message, not a bare JSON answer.
      web::addFlash(s, "error", kFormExpired);
      return s.redirect("/", 303);
    }
    try {
      app_.auth().signOut(q.cookie(web::kSessionCookie));
    } catch (const std::exception& e) {
      // A failure here is only logged: the cookie is cleared below in any case, so this browser is
      // signed out even if ending the session failed.
      spdlog::warn("sign-out: {}", e.what());
    }
    web::clearSessionCookie(s, secure());
    s.redirect("/login", 303);
  }

  // --- first-run setup -------------------------------------------------------

  void setupPage(const http::Request& q, http::Response& s, bool seed) {
    // One handler serves both routes: GET only shows the state, POST seeds first and then shows
    // it. Only the POST changes data, so only it needs the token.
    if (seed && !web::csrfValid(q)) return csrfRefused(s);
    Viewer v = web::resolveViewer(app_, q);
    if (answeredForState(q, s, v)) return;
    json view = {{"can_seed", isAdmin(v.user)}};
    if (seed) {
      // Every signed-in user may see the page, but only an admin may seed. can_seed merely tells
      // the template; this check is what enforces it.
      if (!isAdmin(v.user)) return refuse(q, s, v.user);
      try {
        auto r = web::seedMasterData(app_.db());
        view["created"] = true;
        view["branches_created"] = r.branchesCreated;
        view["items_created"] = r.itemsCreated;
      } catch (const std::exception& e) {
        spdlog::error("seeding failed: {}", e.what());
        view["error"] = std::string(e.what()).empty() ? "Seeding failed" : e.what();
      }
    }
    // Read after the seeding, so the page shows its result. If this read fails too, its message
    // replaces the one from seeding.
    try {
      auto st = web::seedStatus(app_.db());
      view["has_branches"] = st.hasBranches;
      view["has_items"] = st.hasItems;
      view["ready"] = st.ready();
    } catch (const std::exception& e) {
      view["error"] = e.what();
    }
    standalone(q, s, 200, "Setup", "pages/setup/setup", view);
  }

  // --- invitations and passwords --------------------------------------------

  void linkPage(const http::Request& q, http::Response& s) {
    // Opening the link only shows a form. The token is used up by the POST in linkAction, so
    // merely fetching the link does not spend it.
    standalone(q, s, 200, "Welcome", "pages/system/link", {{"token", q.param("token")}});
  }

  void linkAction(const http::Request& q, http::Response& s) {
    if (!web::csrfValid(q)) return csrfRefused(s);
    try {
      // The link signs its holder in without a password, which is why the next stop is the
      // password page. A refused token raises AuthError, and its text is shown on the login page.
      auto session = app_.auth().consumeLink(q.param("token"), q.remoteAddr);
      web::setSessionCookie(s, session.accessToken, secure());
      web::addFlash(s, "success", "Signed in", "Choose a password for your next sign-in.");
      s.redirect("/account/password", 303);
    } catch (const api::AuthError& e) {
      web::addFlash(s, "error", e.what());
      s.redirect("/login", 303);
    }
  }

  void passwordPage(const http::Request& q, http::Response& s) {
    // Open to every signed-in user: no page permission is asked.
    Viewer v = web::resolveViewer(app_, q);
    if (answeredForState(q, s, v)) return;
    auto p = parts(q, s, "Password");
    json view = web::pageHeader("Password", "Choose the password you sign in with", "bi-key");
    view["csrf"] = p.csrf;
    securityHeaders(s);
    s.html(200, web::renderInLayout(assets_, p, v.user, q.path,
                                    web::render("pages/system/password", view)));
  }

  void passwordAction(const http::Request& q, http::Response& s) {
    if (!web::csrfValid(q)) return csrfRefused(s);
    Viewer v = web::resolveViewer(app_, q);
    if (answeredForState(q, s, v)) return;
    const std::string pw = q.param("password");
    // Compared here because setPassword receives only one of the two. Its own objections arrive as
    // AuthError and are shown on the same form.
    if (pw != q.param("confirm")) {
      web::addFlash(s, "error", "The two passwords differ");
      return s.redirect("/account/password", 303);
    }
    try {
      // The id comes from the session, never from the form, so users can change only their own
      // password.
      app_.auth().setPassword(v.user.value("id", ""), pw);
      web::addFlash(s, "success", "Password saved");
      s.redirect("/", 303);
    } catch (const api::AuthError& e) {
      web::addFlash(s, "error", e.what());
      s.redirect("/account/password", 303);
    }
  }

  // --- uploads ---------------------------------------------------------------

  void uploadAction(const http::Request& q, http::Response& s) {
    if (!web::csrfValid(q)) return csrfRefused(s);
    Viewer v = web::resolveViewer(app_, q);
    // Answers with JSON instead of calling answeredForState, whose redirect or HTML page would be
    // no use to a caller that expects JSON.
    if (v.state != Viewer::State::SignedIn) return s.json(401, {{"error", "Not authenticated"}});
    auto it = q.files.find("file");
    try {
      // Thrown, not answered on the spot, so that a missing file and a failed upload share the
      // catch below, which takes the status from the error.
      if (it == q.files.end()) throw api::UploadError("UploadFile: no file provided", 400);
      auto r = app_.files().upload(it->second.content, it->second.filename, q.param("folder"));
      s.json(200, {{"file_url", r.file_url}, {"path", r.path}});
    } catch (const api::UploadError& e) {
      s.json(e.status(), {{"error", e.what()}});
    }
  }

  // Held by reference: the App must outlive this object.
  App& app_;
  web::Assets assets_;
};

}  // namespace

void addWebRoutes(http::Router& router, App& app) {
  // The web application lives as long as the process.
  static std::vector<std::unique_ptr<WebApp>> apps;
  // Held by pointer, so a growing vector moves only the pointers and the `this` captured by
  // earlier handlers stays valid.
  apps.push_back(std::make_unique<WebApp>(app));
  apps.back()->install(router);
}

}  // namespace harvella
