// Signing in, sessions, passwords, invitations and form tokens against the
// real server over HTTP, on both engines: what an attacker on the same
// network or another web site can and cannot do to someone's account.
#include <gmock/gmock.h>
#include <httplib.h>

#include <cstdlib>
#include <functional>
#include <thread>

#include "api/auth.h"
#include "api/mail.h"
#include "fixtures.h"
#include "server/app.h"
#include "server/routes.h"
#include "server/web_session.h"

namespace harvella::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// The password of every account made by user(), and the default for signIn().
constexpr const char* kPassword = "correct horse 1";
// Strong enough to be accepted as a new password, unlike the two weak ones that the password test
// tries.
constexpr const char* kNewPassword = "Tamarind-Kettle-42";
const TimePoint t0 = parseUtc("2026-04-01T08:00:00Z");

// A browser as far as the server can tell: a cookie jar and the form token.
class Browser {
 public:
  explicit Browser(int port) : port_(port) {}

  // The headers are taken by value, so the cookies and the fixed headers are added to a copy and
  // the caller's set can be used again.
  httplib::Result get(const std::string& path, httplib::Headers extra = {}) {
    extra.emplace("Cookie", cookieHeader());
    extra.insert(always_.begin(), always_.end());
    return keep(client().Get(path, extra));
  }
  // A form post carrying the page's token unless the form names its own.
  httplib::Result post(const std::string& path, httplib::Params form = {},
                       httplib::Headers extra = {}) {
    // A form that brings its own _csrf keeps it, even an empty one, which is how tests send a
    // wrong token or none. Otherwise the token comes from the jar, so some page must have been
    // fetched before the first post.
    if (!form.count("_csrf")) form.emplace("_csrf", csrf());
    extra.emplace("Cookie", cookieHeader());
    extra.insert(always_.begin(), always_.end());
    return keep(client().Post(path, extra, form));
  }

  // A cookie that is missing and one with an empty value both read as "".
  std::string cookie(const std::string& name) const {
    auto it = jar_.find(name);
    return it == jar_.end() ? "" : it->second;
  }
  // Overwrites what the server set, and holds until an answer sets or clears the same name.
  void setCookie(const std::string& name, const std::string& value) { jar_[name] = value; }
  // The token's cookie has a different name over HTTPS. If secure_ does not match what the server
  // thinks of the connection, this returns "" and posts go out with an empty token.
  std::string csrf() const { return cookie(secure_ ? "__Host-harvella_csrf" : "harvella_csrf"); }
  void useHttpsNames(bool secure) { secure_ = secure; }
  // Speaks HTTPS to the server (a test certificate: not verified).
  void useTls() { tls_ = true; }
  // A header sent with every request (what a proxy in front would add).
  void alwaysSend(const std::string& name, const std::string& value) {
    // Headers can hold a name more than once, so a second call with the same name adds a line and
    // does not replace the first.
    always_.emplace(name, value);
  }
  // The Set-Cookie lines of the last answer.
  const std::vector<std::string>& lastSetCookies() const { return lastSet_; }
  // The titles of the flash messages waiting for the next page.
  std::vector<std::string> flashTitles() const {
    std::vector<std::string> out;
    // Parsing is told not to throw: with no flash cookie the text is empty and the result is not
    // an array, so the list of titles stays empty.
    auto list = Json::parse(web::urlDecode(cookie(web::kFlashCookie)), nullptr, false);
    if (list.is_array())
      for (const auto& f : list) out.push_back(f.value("title", ""));
    return out;
  }

 private:
  // Every request gets a new client and so a new connection. Whatever the server recognises
  // between two requests must therefore come from the cookies or headers sent.
  httplib::Client client() const {
    httplib::Client c((tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_));
    c.enable_server_certificate_verification(false);
    c.set_connection_timeout(2);
    c.set_read_timeout(10);
    return c;
  }
  std::string cookieHeader() const {
    std::string out;
    // Joins the jar as "a=1; b=2". Path, Secure and the other attributes are not kept, so every
    // cookie goes with every request.
    for (const auto& [k, v] : jar_) out += (out.empty() ? "" : "; ") + k + "=" + v;
    return out;
  }
  // Every answer passes through here, and this is where the jar follows the server.
  httplib::Result keep(httplib::Result r) {
    // Cleared before the check for a failed request, so the cookies of an earlier answer are not
    // taken for this one's.
    lastSet_.clear();
    if (!r) return r;
    auto range = r->headers.equal_range("Set-Cookie");
    for (auto it = range.first; it != range.second; ++it) {
      const std::string& line = it->second;
      lastSet_.push_back(line);
      // The line "x=abc; Path=/" gives the name "x" and the value "abc". The first equals sign
      // splits them, so a value may contain further ones.
      const auto eq = line.find('=');
      const std::string name = line.substr(0, eq);
      std::string value = line.substr(eq + 1);
      // Without a semicolon find returns npos, and substr then keeps the whole value.
      value = value.substr(0, value.find(';'));
      // This is how the server deletes a cookie. Dropping it from the jar lets a sign-out or a
      // shown flash message take effect as it would in a browser.
      if (line.find("Max-Age=0") != std::string::npos)
        jar_.erase(name);
      else
        jar_[name] = value;
    }
    return r;
  }

  int port_;
  bool secure_ = false;
  bool tls_ = false;
  httplib::Headers always_;
  std::map<std::string, std::string> jar_;
  std::vector<std::string> lastSet_;
};

// Runs a real server on a thread of its own for each test. Tests that need other settings call
// stop() and then start() again, and the database with its accounts stays the same across such
// restarts.
class SecurityAuthTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    if (!ready()) return;
    start("http://shop.test");
  }
  // Also runs when SetUp returned early or the test already stopped the server. Then the thread is
  // not joinable and the resets find nothing to release.
  void TearDown() override { stop(); }

  // The callback runs after the defaults are set and before the App is built from them, so it can
  // override any setting. The ASSERTs in here leave only this method, not the test that called it.
  void start(const std::string& baseUrl, const std::function<void(Settings&)>& more = {}) {
    Settings s;
    s.dataDir = database().dataDir();
    s.databaseUrl = database().url();
    s.fastHashing = true;
    s.baseUrl = baseUrl;
    if (more) more(s);
    app_ = std::make_unique<App>(s);
    server_ = std::make_unique<RunningServer>(*app_);
    // Port 0 lets the system pick a free one. Binding happens before the thread starts, so port_
    // is already known to every client made later.
    port_ = server_->bind("127.0.0.1", 0);
    ASSERT_GT(port_, 0);
    thread_ = std::thread([this] { server_->serve(); });
    // The thread may not be serving yet when the constructor returns, so the health page is polled
    // until it answers.
    ASSERT_TRUE(eventually([&] { return static_cast<bool>(api().Get("/healthz")); }))
        << "the server did not come up";
  }
  // The order matters: serve() has to return before the thread can be joined, and the server
  // refers to the App, so it goes first.
  void stop() {
    if (thread_.joinable()) {
      server_->stop();
      thread_.join();
    }
    server_.reset();
    app_.reset();
  }

  // A client without a cookie jar. To the server each call comes from an unknown device, though
  // from the same network address as the browsers in the test. The scheme follows the running
  // App's settings.
  httplib::Client api() const {
    httplib::Client c(
        (app_ && app_->settings().tlsEnabled() ? "https://127.0.0.1:" : "http://127.0.0.1:") +
        std::to_string(port_));
    c.enable_server_certificate_verification(false);
    c.set_connection_timeout(2);
    c.set_read_timeout(10);
    return c;
  }
  // A JSON sign-in through the API.
  httplib::Result token(const std::string& email, const std::string& password) {
    return api().Post("/auth/v1/token", Json{{"email", email}, {"password", password}}.dump(),
                      "application/json");
  }
  int tokenStatus(const std::string& email, const std::string& password) {
    auto r = token(email, password);
    // No answer at all gives -1, which matches no expected status, so the test fails instead of
    // reading an empty result.
    return r ? r->status : -1;
  }

  std::string user(const std::string& email, const std::string& role) {
    // The account is made directly in the App and not over HTTP, so it uses up no sign-in attempts
    // and sets no cookies.
    return app_->auth().createUser(email, kPassword, role, "Test " + role).id;
  }
  // Signs in through the sign-in form; returns where the answer leads.
  static std::string signIn(Browser& b, const std::string& email,
                            const std::string& password = kPassword) {
    // The page has to come first, because it sets the form token that the post sends along.
    b.get("/login");
    auto r = b.post("/login", {{"email", email}, {"password", password}, {"next", "/"}});
    // Success and refusal both answer 303, so callers tell them apart by the address: "/" when
    // signed in, "/login" and what follows it when not. Any other answer gives a text that matches
    // neither.
    if (!r || r->status != 303) return "no redirect";
    return r->get_header_value("Location");
  }

  // Declared before server_ so that it is destroyed after it, as the server holds a reference to
  // it.
  std::unique_ptr<App> app_;
  std::unique_ptr<RunningServer> server_;
  // Must be joined before the fixture goes away, since destroying a running std::thread ends the
  // whole program. stop() sees to that.
  std::thread thread_;
  int port_ = 0;
};

// --- signing in cannot be used to keep people out ------------------------------------

TEST_P(SecurityAuthTest, OthersFailuresDoNotKeepSomeoneOutOfTheirOwnDevice) {
  TestClock clock;
  clock.at(t0);  // the waits stand still
  user("ana@example.com", "store_staff");
  user("bob@example.com", "store_staff");
  Browser ana(port_);
  ASSERT_EQ(signIn(ana, "ana@example.com"), "/");
  // Signing in leaves a device cookie, and signing out does not remove it. The rest of the test
  // rests on this cookie.
  ASSERT_FALSE(ana.cookie("harvella_device").empty());
  ana.post("/logout");

  // Someone on the same network guesses her password: five tries, then
  // every further one is turned away with the wait, without counting.
  std::vector<int> statuses;
  for (int i = 0; i < 30; ++i) statuses.push_back(tokenStatus("ana@example.com", "guess"));
  // Of the 30 tries the first 5 get 400 for a wrong password and the other 25 get 429.
  EXPECT_EQ(std::count(statuses.begin(), statuses.begin() + 5, 400), 5);
  EXPECT_EQ(std::count(statuses.begin() + 5, statuses.end(), 429), 25);
  // Then sprays other addresses until the network itself has to wait.
  for (int i = 0; i < 25; ++i) tokenStatus("x" + std::to_string(i) + "@example.com", "guess");

  // Bob has not failed once and his password is right, so this wait can only come from the
  // failures of others at the same address.
  const auto held = token("bob@example.com", kPassword);
  ASSERT_TRUE(held);
  EXPECT_EQ(held->status, 429);
  EXPECT_EQ(held->get_header_value("Retry-After"), "1");
  EXPECT_EQ(Json::parse(held->body)["error"], "Too many sign-in attempts. Try again in 1 second.");
  // Ana's right password does not help from a browser without her device cookie: that attempt is
  // held back like any other from this address.
  Browser fresh(port_);
  EXPECT_THAT(signIn(fresh, "ana@example.com"), StartsWith("/login"));
  EXPECT_THAT(fresh.flashTitles(),
              ::testing::ElementsAre("Too many sign-in attempts. Try again in 1 second."));

  // Her own browser signs her in at once, but does not vouch for Bob.
  EXPECT_EQ(signIn(ana, "ana@example.com"), "/");
  // Signed out again, so that Bob's attempt starts from the sign-in form with only Ana's device
  // cookie to offer.
  ana.post("/logout");
  EXPECT_THAT(signIn(ana, "bob@example.com"), StartsWith("/login"));

  // A device has a count of its own: its failures make it wait too.
  for (int i = 0; i < 5; ++i)
    EXPECT_THAT(signIn(ana, "ana@example.com", "typo"), StartsWith("/login"));
  // The password is right this time, but five typos have used up the device's own allowance.
  EXPECT_THAT(signIn(ana, "ana@example.com"), StartsWith("/login"));
  EXPECT_THAT(ana.flashTitles(), ::testing::Contains(HasSubstr("Too many sign-in attempts")));
  // ... and a planted or altered pass is no pass at all.
  Browser forger(port_);
  std::string pass = ana.cookie("harvella_device");
  // Only the last two characters change and the length stays the same, so the server has to check
  // the content of the pass and not merely its shape.
  forger.setCookie("harvella_device", pass.substr(0, pass.size() - 2) + "xx");
  EXPECT_THAT(signIn(forger, "ana@example.com"), StartsWith("/login"));
}

TEST_P(SecurityAuthTest, TheJsonApiTakesJsonOnly) {
  user("ana@example.com", "store_staff");
  user("bob@example.com", "store_staff");
  // A complete sign-in attempt with a wrong password. Sent as JSON it would count as a failure, so
  // only the content type can be the reason for refusing it.
  const std::string body = Json{{"email", "ana@example.com"}, {"password", "guess"}}.dump();
  const struct {
    const char* path;
    std::string body;
    const char* type;
  } refused[] = {
      {"/auth/v1/token", body, "text/plain"},
      {"/auth/v1/token", "email=ana%40example.com&password=guess",
       "application/x-www-form-urlencoded"},
      {"/auth/v1/token", "", "text/plain"},
      {"/auth/v1/verify", R"({"token":"x"})", "text/plain"},
      {"/functions/v1/anything", "{}", "text/plain"},
  };
  // Two of the cases name Ana, so three rounds make six attempts on her account, one more than the
  // five that are allowed.
  for (int round = 0; round < 3; ++round)
    for (const auto& c : refused) {
      auto r = api().Post(c.path, c.body, c.type);
      ASSERT_TRUE(r);
      EXPECT_EQ(r->status, 415) << c.path << " " << c.type;
    }
  // None of them counted as a failed sign-in: five real failures are still answered.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(tokenStatus("ana@example.com", "guess"), 400);
  // Bob signs in here because Ana has just used up her attempts. The charset after the media type
  // must not lead to a refusal.
  auto ok = api().Post("/auth/v1/token",
                       Json{{"email", "bob@example.com"}, {"password", kPassword}}.dump(),
                       "application/json; charset=utf-8");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(ok->get_header_value("Cache-Control"), "no-store");
}

// --- form tokens -------------------------------------------------------------------------

TEST_P(SecurityAuthTest, FormTokensAreSignedForTheirSessionAndRenewedAtSignIn) {
  user("ana@example.com", "store_staff");
  user("bob@example.com", "store_staff");
  const httplib::Headers htmx = {{"HX-Request", "true"}};
  // Signing out is a form post like any other; 403 means the token was refused.
  auto signOut = [&](Browser& b, const std::string& token) {
    // The cookie and the form field get the same value, so merely comparing the two would let
    // every token through. A 403 therefore shows that the server also checks the signature and the
    // session behind it.
    b.setCookie("harvella_csrf", token);
    auto r = b.post("/logout", {{"_csrf", token}}, htmx);
    return r ? r->status : -1;
  };

  Browser ana(port_), bob(port_);
  ana.get("/login");
  const std::string signedOutToken = ana.csrf();
  ASSERT_EQ(signIn(ana, "ana@example.com"), "/");
  ASSERT_EQ(signIn(bob, "bob@example.com"), "/");
  const std::string anaToken = ana.csrf();
  // A token that was known before signing in is worthless afterwards.
  EXPECT_NE(anaToken, signedOutToken);  // renewed at sign-in

  const struct {
    const char* what;
    std::string token;
  } refused[] = {
      {"a value of the browser's choosing", std::string(43, 'A')},
      {"a signed-looking value of the browser's choosing",
       std::string(43, 'A') + "." + std::string(43, 'B')},
      {"the token from before signing in", signedOutToken},
      {"another session's token", bob.csrf()},
  };
  // A refused sign-out leaves Ana signed in, so the cases can follow one another and the right
  // token still has a session to end below.
  for (const auto& c : refused) EXPECT_EQ(signOut(ana, c.token), 403) << c.what;
  // The right token, but in the address (which ends up in logs): refused.
  ana.setCookie("harvella_csrf", anaToken);
  // The empty field keeps post() from adding the token itself, so the address is the only place
  // that carries it in this request.
  auto inQuery = ana.post("/logout?_csrf=" + anaToken, {{"_csrf", ""}}, htmx);
  ASSERT_TRUE(inQuery);
  EXPECT_EQ(inQuery->status, 403);
  EXPECT_EQ(signOut(ana, anaToken), 303);
  EXPECT_NE(ana.csrf(), anaToken);  // renewed at sign-out
}

TEST_P(SecurityAuthTest, CookiesAndHeadersFollowHowTheBrowserReachesUs) {
  // Ends the server that SetUp started, since each case below brings its own settings.
  stop();
  TempDir certs;
  const auto cert = certs.path() / "cert.pem", key = certs.path() / "key.pem";
  // The certificate is made on the spot and lasts one day. If openssl is missing or fails, only
  // the case that needs TLS is reported, and the others still run.
  const bool haveCert =
      std::system(("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "
                   "/CN=localhost -keyout '" +
                   key.string() + "' -out '" + cert.string() + "' >/dev/null 2>&1")
                      .c_str()) == 0;
  // The last field says whether the browser is to be treated as being on HTTPS. An https public
  // address, TLS of our own or the word of a trusted proxy is enough for that, while the same
  // header from a peer that is not listed changes nothing.
  const struct {
    const char* what;
    std::string baseUrl;
    bool tls;
    std::vector<std::string> trustedProxies;
    std::string forwardedProto;
    bool https;
  } cases[] = {
      {"plain HTTP", "http://shop.test", false, {}, "", false},
      {"an https public address", "https://shop.test", false, {}, "", true},
      {"HTTPS of our own, an http public address", "http://shop.test", true, {}, "", true},
      {"a trusted proxy saying https", "http://shop.test", false, {"127.0.0.1"}, "https", true},
      {"a trusted proxy saying http", "http://shop.test", false, {"127.0.0.1"}, "http", false},
      {"an untrusted peer saying https", "http://shop.test", false, {}, "https", false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.tls && !haveCert) {
      ADD_FAILURE() << "openssl cannot make a test certificate";
      continue;
    }
    start(c.baseUrl, [&](Settings& s) {
      s.trustedProxies = c.trustedProxies;
      if (c.tls) {
        s.tlsCert = cert.string();
        s.tlsKey = key.string();
      }
    });
    // The cases share one database, so each needs an address that is not taken yet.
    const std::string email = "p" + std::to_string(++n) + "@example.com";
    user(email, "store_staff");
    Browser b(port_);
    // Has to be set before signing in, because the name decides which cookie the form token is
    // read from.
    b.useHttpsNames(c.https);
    if (c.tls) b.useTls();
    if (!c.forwardedProto.empty()) b.alwaysSend("X-Forwarded-Proto", c.forwardedProto);
    auto page = b.get("/login");
    ASSERT_TRUE(page);
    // Checked in both directions: the header has to be there over HTTPS and absent over plain
    // HTTP.
    EXPECT_EQ(page->has_header("Strict-Transport-Security"), c.https);
    ASSERT_EQ(signIn(b, email), "/");
    // Every cookie of the sign-in answer, the flash included.
    ASSERT_GE(b.lastSetCookies().size(), 4u);
    for (const auto& line : b.lastSetCookies()) {
      // Secure is wrong on plain HTTP too, as a browser would then not send the cookie back and
      // nobody could stay signed in.
      EXPECT_EQ(line.find("; Secure") != std::string::npos, c.https) << line;
      // Browsers reject a __Host- cookie that names a domain, and without one the cookie stays
      // with this host alone.
      EXPECT_THAT(line, Not(HasSubstr("Domain="))) << line;
    }
    const std::string prefix = c.https ? "__Host-" : "";
    EXPECT_FALSE(b.cookie(prefix + "harvella_csrf").empty());
    EXPECT_FALSE(b.cookie(prefix + "harvella_device").empty());
    // The other name must not be set as well, or the two variants could be mixed up.
    EXPECT_TRUE(b.cookie(c.https ? "harvella_csrf" : "__Host-harvella_csrf").empty());
    auto home = b.get("/");
    ASSERT_TRUE(home);
    EXPECT_EQ(home->status, 200);
    stop();
  }
}

// --- a proxy in front that is not trusted ------------------------------------------

TEST_P(SecurityAuthTest, AdministratorsAreToldOfAProxyThatIsNotTrusted) {
  stop();
  // The notice needs both conditions: a forwarding header on the request and a sender that is not
  // among the trusted proxies.
  const struct {
    const char* what;
    std::vector<std::string> trustedProxies;
    bool forwarded;
    bool notice;
  } cases[] = {
      {"forwarded by a peer not trusted", {}, true, true},
      {"forwarded by a trusted proxy", {"127.0.0.1"}, true, false},
      {"nothing forwarded", {}, false, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    start("http://shop.test", [&](Settings& s) { s.trustedProxies = c.trustedProxies; });
    const std::string admin = "a" + std::to_string(++n) + "@example.com";
    const std::string staff = "s" + std::to_string(n) + "@example.com";
    user(admin, "admin");
    user(staff, "store_staff");
    // With a branch the administrator's home is the dashboard, not the setup.
    app_->db().table("branches").create({{"name", "Olaya"}});
    Browser a(port_), b(port_);
    if (c.forwarded) {
      a.alwaysSend("X-Forwarded-For", "203.0.113.7");
      b.alwaysSend("X-Forwarded-For", "203.0.113.8");
    }
    ASSERT_EQ(signIn(a, admin), "/");
    ASSERT_EQ(signIn(b, staff), "/");
    auto adminHome = a.get("/");
    auto staffHome = b.get("/");
    ASSERT_TRUE(adminHome && staffHome);
    // A redirect at this point would make the checks for the notice pass or fail for the wrong
    // reason, so its target is printed.
    ASSERT_EQ(adminHome->status, 200) << adminHome->get_header_value("Location");
    EXPECT_EQ(adminHome->body.find("hv-proxy-notice") != std::string::npos, c.notice);
    if (c.notice) {
      // The notice names the option with the address the request really came from, ready to be
      // used as it stands.
      EXPECT_THAT(adminHome->body, HasSubstr("--trusted-proxy 127.0.0.1"));
    }
    // Other staff cannot change the server's settings, so they do not see the notice in any of the
    // cases.
    EXPECT_THAT(staffHome->body, Not(HasSubstr("hv-proxy-notice")));
    stop();
  }
}

// --- passwords ---------------------------------------------------------------------------

TEST_P(SecurityAuthTest, ChangingThePasswordNeedsTheCurrentOneAndEndsOtherSessions) {
  user("ana@example.com", "store_staff");
  // Two jars give two separate sessions of the same account.
  Browser here(port_), phone(port_);
  ASSERT_EQ(signIn(here, "ana@example.com"), "/");
  ASSERT_EQ(signIn(phone, "ana@example.com"), "/");
  auto form = here.get("/account/password");
  ASSERT_TRUE(form);
  EXPECT_THAT(form->body, HasSubstr("name=\"current\""));

  // Each row has one thing wrong and everything before it right, so the message shows which check
  // refused it.
  const struct {
    const char* current;
    const char* password;
    const char* confirm;
    const char* message;
  } refused[] = {
      {"", kNewPassword, kNewPassword, "Enter your current password."},
      {"wrong horse", kNewPassword, kNewPassword, "The current password is wrong."},
      {kPassword, "aaaaaaaa", "aaaaaaaa", "Choose a stronger password"},
      {kPassword, "password1", "password1", "Choose a stronger password"},
      {kPassword, kNewPassword, "Tamarind-Kettle-43", "The two passwords differ"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.password);
    auto r = here.post("/account/password",
                       {{"current", c.current}, {"password", c.password}, {"confirm", c.confirm}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->get_header_value("Location"), "/account/password");
    // ElementsAre with one matcher also demands that there is exactly one message.
    EXPECT_THAT(here.flashTitles(), ::testing::ElementsAre(StartsWith(c.message)));
    here.get("/account/password");  // shows and clears the message
  }
  // After all the refusals the other session is still alive and the old password still works, so a
  // failed change has no side effects.
  EXPECT_EQ(phone.get("/")->status, 200);
  EXPECT_EQ(tokenStatus("ana@example.com", kPassword), 200);

  auto saved =
      here.post("/account/password",
                {{"current", kPassword}, {"password", kNewPassword}, {"confirm", kNewPassword}});
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->get_header_value("Location"), "/");
  EXPECT_EQ(here.get("/")->status, 200);  // this session stays
  auto other = phone.get("/");            // the other one is over
  ASSERT_TRUE(other);
  // A page asked for without a session answers 302 to the sign-in page, whereas the answer to a
  // form is 303.
  EXPECT_EQ(other->status, 302);
  EXPECT_THAT(other->get_header_value("Location"), StartsWith("/login"));
  // The old password now counts as a plain wrong one.
  EXPECT_EQ(tokenStatus("ana@example.com", kPassword), 400);
  EXPECT_EQ(tokenStatus("ana@example.com", kNewPassword), 200);
}

// --- invitations and roles ---------------------------------------------------------------

TEST_P(SecurityAuthTest, SomeoneInvitedAsADriverArrivesAsADriver) {
  user("admin@example.com", "admin");
  const std::string branch =
      app_->db().table("branches").create({{"name", "North"}, {"code", "N1"}})["id"];
  Browser admin(port_);
  ASSERT_EQ(signIn(admin, "admin@example.com"), "/");
  admin.get("/master/users");
  // The address is typed with spaces and capitals on purpose. The mail and the account below are
  // looked up in the trimmed lower-case form.
  auto sent = admin.post("/master/users/invite",
                         {{"email", " Dina@Example.com "},
                          {"platform_access", "user"},
                          {"app_role", "driver"},
                          {"assigned_branch_ids", branch}},
                         {{"HX-Request", "true"}});
  ASSERT_TRUE(sent);
  ASSERT_EQ(sent->status, 200) << sent->body;
  std::string link;
  // If several mails went to her, the last one in the list wins.
  for (const auto& m : app_->mailer().recent())
    if (m["to"] == "dina@example.com") link = m["body"];
  const auto at = link.find("token=");
  ASSERT_NE(at, std::string::npos) << link;
  // The token starts after the 6 characters of "token=" and ends at the line break. The length is
  // that position less the start and the 6 skipped.
  const std::string linkToken = link.substr(at + 6, link.find('\n', at) - at - 6);

  Browser dina(port_);
  // Opening the link only shows a page and sets the form token, and it is the post after it that
  // signs her in.
  dina.get("/auth/link?token=" + linkToken);
  auto in = dina.post("/auth/link", {{"token", linkToken}});
  ASSERT_TRUE(in);
  EXPECT_EQ(in->get_header_value("Location"), "/account/password");

  auto rows = app_->db().table("users").filter({{"email", "dina@example.com"}});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["app_role"], "driver");
  EXPECT_EQ(rows[0]["assigned_branch_ids"], Json::array({branch}));
  // Accepting the invitation also has to create the driver record, as a role alone would leave no
  // driver to assign orders to.
  auto drivers = app_->db().table("drivers").filter({{"email", "dina@example.com"}});
  ASSERT_EQ(drivers.size(), 1u);
  EXPECT_EQ(drivers[0]["active"], true);
  EXPECT_EQ(dina.get("/driver")->status, 200);
  auto stock = dina.get("/stock");
  ASSERT_TRUE(stock);
  EXPECT_EQ(stock->status, 303);  // refused: back to the dashboard
  EXPECT_EQ(stock->get_header_value("Location"), "/");

  // Her first password needs no current one; after it, changes do.
  auto first = dina.get("/account/password");
  ASSERT_TRUE(first);
  EXPECT_THAT(first->body, Not(HasSubstr("name=\"current\"")));
  // No current password is sent, which is allowed only as long as the account has none.
  auto set =
      dina.post("/account/password", {{"password", kNewPassword}, {"confirm", kNewPassword}});
  ASSERT_TRUE(set);
  EXPECT_EQ(set->get_header_value("Location"), "/");
  EXPECT_THAT(dina.get("/account/password")->body, HasSubstr("name=\"current\""));
  EXPECT_EQ(tokenStatus("dina@example.com", kNewPassword), 200);
}

TEST_P(SecurityAuthTest, SomeoneWithoutARoleSeesOnlyThatOneIsMissing) {
  // The account comes from signing up, not from an invitation, so it has a password but no role.
  app_->auth().signUp("nora@example.com", kPassword, "Nora", "");
  Browser nora(port_);
  ASSERT_EQ(signIn(nora, "nora@example.com"), "/");
  // Even the address that does not exist answers 403, so the missing role is noticed before the
  // page is looked up.
  for (const char* path :
       {"/", "/stock", "/store-orders", "/master/items", "/account/password", "/no/such-page"}) {
    SCOPED_TRACE(path);
    auto r = nora.get(path);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 403);
    EXPECT_THAT(r->body, HasSubstr("An administrator must assign one"));
    EXPECT_THAT(r->body, Not(HasSubstr("hv-sidebar")));
  }
  // Saving is refused as well as viewing, and the token is valid here, so the missing role is the
  // reason.
  auto save = nora.post("/master/items", {{"name_en", "Cup"}}, {{"HX-Request", "true"}});
  ASSERT_TRUE(save);
  EXPECT_EQ(save->status, 403);
  // Signing out has to keep working, or she could not change to another account.
  auto out = nora.post("/logout");
  ASSERT_TRUE(out);
  EXPECT_EQ(out->get_header_value("Location"), "/login");
}

// --- session lifetime --------------------------------------------------------------------

TEST_P(SecurityAuthTest, ASessionEndsThirtyDaysAfterSigningInHoweverMuchItIsUsed) {
  TestClock clock;
  clock.at(t0);
  user("ana@example.com", "store_staff");
  Browser b(port_);
  ASSERT_EQ(signIn(b, "ana@example.com"), "/");
  // Visits on days 10, 20 and 29 would each push the end back if use prolonged a session.
  for (int day : {10, 20, 29}) {
    clock.at(t0 + std::chrono::days(day));
    EXPECT_EQ(b.get("/")->status, 200) << "day " << day;
  }
  // One minute past the limit, though only a day and a minute after the last visit, so the time is
  // counted from signing in.
  clock.at(t0 + std::chrono::days(30) + std::chrono::minutes(1));
  auto r = b.get("/");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 302);
  EXPECT_THAT(r->get_header_value("Location"), StartsWith("/login"));
}

HARVELLA_BOTH_ENGINES(SecurityAuthTest);

}  // namespace
}  // namespace harvella::testing
