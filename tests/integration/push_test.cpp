// Web push end to end over real HTTP on both engines: a device enrols
// through the server functions (and the browser's cookie route), the server
// sends to a fake push service on this machine that checks the VAPID
// signature and opens the message with the device's key; and the app
// shell's files served at the site root.
#include <gmock/gmock.h>
#include <httplib.h>

#include <mutex>
#include <thread>

#include "fixtures.h"
#include "lib/push/base64url.h"
#include "lib/push/ece.h"
#include "lib/push/vapid.h"
#include "server/app.h"
#include "server/http.h"
#include "server/routes.h"
#include "server/web_session.h"
#include "server_settings.h"
#include "services/push/service.h"
#include "services/push/store.h"

namespace harvella::testing {
namespace {

using push::base64UrlDecode;
using push::base64UrlEncode;

// Used both to create an account and to sign it in, so signedIn() needs only an email.
constexpr const char* kPassword = "correct horse 1";

// A push service on a loopback port: records every message and answers with
// the status set for its path (201 by default).
class FakePushService {
 public:
  // One message as it arrived, with the body still encrypted, so that a test can check the headers
  // and decrypt the content itself.
  struct Received {
    std::string path;
    httplib::Headers headers;
    std::string body;
  };

  // The route is set before the server listens, and the port is bound before the thread starts, so
  // port_ is already known when the constructor goes on. The loop then waits until the server is
  // running, so a test cannot send to it too early.
  FakePushService() {
    server_.Post(R"(/push/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
      // Handlers run on the HTTP server's threads while the test reads and changes the same data,
      // so the lock covers both the recording and the status lookup.
      std::lock_guard lk(mu_);
      received_.push_back({req.path, req.headers, req.body});
      auto it = status_.find(req.path);
      res.status = it == status_.end() ? 201 : it->second;
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // stop() makes the listening call return, after which the thread can be joined. Destroying a
  // thread that is still joinable would end the program.
  ~FakePushService() {
    server_.stop();
    thread_.join();
  }

  // The audience claim in the VAPID token is compared with this value, so it has the scheme, host
  // and port and no path.
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string endpoint(const std::string& name) const { return origin() + "/push/" + name; }
  // Holds for later messages to this name until it is changed; the path built here must match the
  // one endpoint() gives out.
  void answer(const std::string& name, int status) {
    std::lock_guard lk(mu_);
    status_["/push/" + name] = status;
  }
  // Returns a copy made under the lock, so a test can go through the messages while new ones
  // arrive.
  std::vector<Received> received() {
    std::lock_guard lk(mu_);
    return received_;
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  // Guards received_ and status_, which the server's threads and the test share.
  std::mutex mu_;
  std::vector<Received> received_;
  std::map<std::string, int> status_;
};

// Stands for one device: each instance makes its own key pair and 16-byte authentication secret,
// so a message for one cannot be opened with the keys of another.
struct DeviceKeys {
  push::P256KeyPair keys = push::generateP256KeyPair();
  std::string auth = push::randomBytes(16);

  // Hands over the public key and the shared secret, as a browser does when it subscribes. The
  // private key stays in the struct and is needed later to decrypt.
  Json subscription(const std::string& endpoint) const {
    return {{"endpoint", endpoint},
            {"p256dh", base64UrlEncode(keys.publicKey)},
            {"auth", base64UrlEncode(auth)},
            {"user_agent", "Mozilla/5.0 (Linux; Android 14) Mobile"},
            {"platform", "android"}};
  }
};

class PushServerTest : public EngineTest {
 protected:
  // The app must exist before its routes are added, and the routes are mounted before the server
  // starts. Port 0 lets the system pick a free one, which bind() returns. Since serving runs on
  // its own thread, the health check is polled until it answers before a test begins.
  void SetUp() override {
    EngineTest::SetUp();
    if (!ready()) return;
    app_ = std::make_unique<App>(settings(true));
    addAllRoutes(router_, *app_);
    server_.mount(router_);
    port_ = server_.bind("127.0.0.1", 0);
    ASSERT_GT(port_, 0);
    thread_ = std::thread([this] { server_.serve(); });
    ASSERT_TRUE(eventually([&] { return static_cast<bool>(client().Get("/healthz")); }));
  }
  // SetUp can return before the thread is started, so joinable() decides whether there is a server
  // to stop.
  void TearDown() override {
    if (thread_.joinable()) {
      server_.stop();
      thread_.join();
    }
  }

  // The fake push service listens on loopback, so the test server has to allow such endpoints;
  // passing false gives an app without that exception. The subject comes back as the token's "sub"
  // claim.
  Settings settings(bool loopbackPush) {
    Settings s = serverSettings(database());
    s.push.subject = "mailto:ops@example.com";
    s.push.allowLoopbackEndpoints = loopbackPush;
    return s;
  }

  // Makes a new client for each request, so no connection or header carries over from one request
  // to the next.
  httplib::Client client() {
    httplib::Client c("127.0.0.1", port_);
    c.set_connection_timeout(2);
    c.set_read_timeout(10);
    return c;
  }
  // A body that is not JSON gives a discarded value instead of an exception while parsing.
  static Json json(const httplib::Result& r) { return Json::parse(r->body, nullptr, false); }

  // Creates the account as well as signing it in. A failed sign-in gives an empty string, which
  // callFunction would treat as signed out, so a test should check the token first.
  std::string signedIn(const std::string& email) {
    app_->auth().createUser(email, kPassword, "branch_staff", email);
    auto r = client().Post("/auth/v1/token", Json{{"email", email}, {"password", kPassword}}.dump(),
                           "application/json");
    return r && r->status == 200 ? json(r)["access_token"].get<std::string>() : "";
  }

  // An empty token leaves the Authorization header out altogether, which is how tests call a
  // function as a signed-out caller.
  httplib::Result callFunction(const std::string& name, const std::string& token,
                               const Json& body = Json::object()) {
    httplib::Headers h;
    if (!token.empty()) h.emplace("Authorization", "Bearer " + token);
    return client().Post("/functions/v1/" + name, h, body.dump(), "application/json");
  }

  // Called without a token, because the public key is available before signing in. A failure gives
  // an empty string.
  std::string publicKey() {
    auto r = callFunction("getVapidPublicKey", "");
    return r && r->status == 200 ? json(r)["publicKey"].get<std::string>() : "";
  }

  std::unique_ptr<App> app_;
  http::Router router_;
  http::Server server_;
  std::thread thread_;
  int port_ = 0;
  FakePushService pushService_;
};

// Who a role broadcast reaches: the role's people (the branch's only, when it
// names one), administrators by the legacy flag too, and nobody whose role is
// not assigned yet.
TEST_P(PushServerTest, ARoleBroadcastReachesOnlyPeopleWithThatRole) {
  // Writes straight to the users table, because the test needs accounts whose role fields are
  // absent or blank.
  auto user = [&](const std::string& email, Json extra) {
    extra["email"] = email;
    db().table("users").create(extra);
  };
  user("staff@x.test", {{"app_role", "branch_staff"}, {"assigned_branch_ids", {"b1"}}});
  user("other@x.test", {{"app_role", "branch_staff"}, {"assigned_branch_ids", {"b2"}}});
  user("norole@x.test", {{"assigned_branch_ids", {"b1"}}});
  user("blank@x.test", {{"app_role", ""}, {"assigned_branch_ids", {"b1"}}});
  user("legacy@x.test", {{"role", "admin"}});
  push::PushStore store(db());
  using ::testing::UnorderedElementsAre;
  // The other staff member belongs to b2, and the two accounts without a role are left out
  // although they belong to b1.
  EXPECT_THAT(store.roleMemberEmails({"branch_staff"}, "b1"), UnorderedElementsAre("staff@x.test"));
  // An empty branch lifts the branch limit but not the need for a role, so b2's staff member joins
  // the list and the two without one do not.
  EXPECT_THAT(store.roleMemberEmails({"branch_staff"}, ""),
              UnorderedElementsAre("staff@x.test", "other@x.test"));
  // This account has no app_role; its older role value "admin" is what makes it count as
  // super_admin.
  EXPECT_THAT(store.roleMemberEmails({"super_admin"}, ""), UnorderedElementsAre("legacy@x.test"));
}

TEST_P(PushServerTest, AnEnrolledDeviceGetsAnEncryptedSignedMessage) {
  const std::string token = signedIn("ana@example.com");
  ASSERT_FALSE(token.empty());
  const std::string key = publicKey();
  // An uncompressed P-256 public key is one prefix byte and two 32-byte coordinates, 65 in all. A
  // key that cannot be decoded becomes an empty string and fails here with size 0.
  ASSERT_EQ(base64UrlDecode(key).value_or("").size(), 65u);

  DeviceKeys phone;
  auto saved = callFunction("savePushSubscription", token,
                            phone.subscription(pushService_.endpoint("ana-phone")));
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->status, 200) << saved->body;
  EXPECT_EQ(json(saved), (Json{{"ok", true}}));

  // Taken before sending, so that the token's expiry can be held between this moment and a day
  // after it.
  const auto before = std::chrono::system_clock::now();
  app_->push().sendWebPush(
      {.emails = {"ana@example.com"},
       .title = "Driver delivered to your branch",
       .body = "STO-REQ-20260426-003 arrived — please confirm receipt with photo",
       .url = "/orders/9",
       .tag = "order_delivered-b1",
       .priority = "urgent",
       .category = "order"});
  // What has arrived is read straight afterwards, so the sender's queue has to be drained first.
  app_->push().sender().drain();

  auto got = pushService_.received();
  ASSERT_EQ(got.size(), 1u);
  const auto& msg = got[0];
  EXPECT_EQ(msg.path, "/push/ana-phone");
  // Gives an empty string for an absent header, so the checks below fail with a readable value
  // instead of reading past the end of the map.
  auto header = [&](const char* name) {
    auto it = msg.headers.find(name);
    return it == msg.headers.end() ? std::string() : it->second;
  };
  EXPECT_EQ(header("Content-Encoding"), "aes128gcm");
  // The app's priority "urgent" is sent as "high", the top value the Urgency header knows.
  EXPECT_EQ(header("Urgency"), "high");
  EXPECT_FALSE(header("TTL").empty());

  // What the push service checks: a token for its own origin, signed with the key the
  // device subscribed with, good for at most a day.
  const std::string authorization = header("Authorization");
  // The header has the form "vapid t=TOKEN, k=KEY". The token starts after the 8 characters of
  // "vapid t=" and runs up to this position, so its length is k - 8; the key starts 4 characters
  // further on. Both assertions must hold before the parts are cut out.
  const size_t k = authorization.find(", k=");
  ASSERT_EQ(authorization.rfind("vapid t=", 0), 0u) << authorization;
  ASSERT_NE(k, std::string::npos);
  EXPECT_EQ(authorization.substr(k + 4), key);
  auto claims = push::verifyVapidToken(authorization.substr(8, k - 8), *base64UrlDecode(key));
  ASSERT_TRUE(claims) << "the signature does not verify";
  EXPECT_EQ((*claims)["aud"], pushService_.origin());
  EXPECT_EQ((*claims)["sub"], "mailto:ops@example.com");
  const int64_t exp = (*claims)["exp"];
  const int64_t sent =
      std::chrono::duration_cast<std::chrono::seconds>(before.time_since_epoch()).count();
  EXPECT_GT(exp, sent);
  // The extra minute allows for the token being signed a little after the time was taken: one
  // valid for a full day then expires slightly later than that time plus 24 hours.
  EXPECT_LE(exp, sent + 24 * 3600 + 60);

  // What the device reads.
  auto plain = push::decryptPushMessage(msg.body, phone.keys.privateKey, phone.auth);
  // Decryption takes the device's private key and its secret, neither of which is in the message,
  // so success shows that it was encrypted for this device.
  ASSERT_TRUE(plain);
  // Compares parsed objects, so the order of the fields does not matter, but an extra or absent
  // field fails the test.
  EXPECT_EQ(Json::parse(*plain),
            (Json{{"title", "Driver delivered to your branch"},
                  {"body", "STO-REQ-20260426-003 arrived — please confirm receipt with photo"},
                  {"url", "/orders/9"},
                  {"tag", "order_delivered-b1"},
                  {"priority", "urgent"},
                  {"category", "order"}}));

  // The push service says the subscription is gone: the server forgets it.
  pushService_.answer("ana-phone", 410);
  app_->push().sendWebPush({.emails = {"ana@example.com"}, .title = "Again"});
  app_->push().sender().drain();
  // The second message is still sent, because the server learns that the subscription is gone only
  // from the answer to it. The 410 then removes the row.
  EXPECT_EQ(pushService_.received().size(), 2u);
  EXPECT_TRUE(db().table("push_subscriptions").list().empty());
}

TEST_P(PushServerTest, SubscriptionsAreCheckedBeforeTheyAreStored) {
  const std::string token = signedIn("ana@example.com");
  DeviceKeys phone;
  // The subscription itself is acceptable, so the 401 can only come from the absent token.
  auto unsigned_ =
      callFunction("savePushSubscription", "", phone.subscription(pushService_.endpoint("x")));
  ASSERT_TRUE(unsigned_);
  EXPECT_EQ(unsigned_->status, 401);

  struct Case {
    const char* what;
    Json payload;
  };
  // 65 bytes that begin with 0x04 have the length and prefix of a real key, so those two checks
  // would not be enough to refuse it.
  Json badKey = phone.subscription(pushService_.endpoint("x"));
  badKey["p256dh"] = base64UrlEncode(std::string(65, '\x04'));
  // The test switch opens loopback only: other private and link-local addresses stay refused, as
  // does text that is no address.
  const Case refused[] = {
      {"a key that is no key", badKey},
      {"a private address, even in test mode", phone.subscription("https://10.1.2.3/push/x")},
      {"metadata", phone.subscription("http://169.254.169.254/latest/meta-data")},
      {"not an address", phone.subscription("push me")},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    auto r = callFunction("savePushSubscription", token, c.payload);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400);
    // A refusal also has a JSON body with ok set to false and a message that is not empty.
    EXPECT_EQ(json(r)["ok"], false);
    EXPECT_FALSE(json(r)["error"].get<std::string>().empty());
  }

  // Without the tests' switch the loopback service itself is refused, over http or https.
  App strict(settings(false));
  // Shows that https does not make a loopback address acceptable, so the host is what decides.
  const std::string loopbackHttps = "https://127.0.0.1:" + std::to_string(port_) + "/push/x";
  for (const std::string& endpoint : {pushService_.endpoint("x"), loopbackHttps}) {
    SCOPED_TRACE(endpoint);
    // Calls the service directly, because this second app has no HTTP server of its own; the
    // refusal shows as an exception.
    EXPECT_THROW(
        strict.push().saveSubscription("ana@example.com", "id", phone.subscription(endpoint)),
        push::SubscriptionError);
  }
  // The strict app uses the same database, so this covers its attempts as well as those over HTTP.
  EXPECT_TRUE(db().table("push_subscriptions").list().empty());
}

TEST_P(PushServerTest, TheBrowserSavesThroughItsSessionAndFormToken) {
  const std::string token = signedIn("ana@example.com");
  DeviceKeys laptop;
  const std::string body = laptop.subscription(pushService_.endpoint("laptop")).dump();
  // Form tokens are signed for the session they belong to.
  const std::string csrf = web::signedCsrfToken(token, app_->auth().signingKey());
  // A valid form token for no session at all. It lets the signed-out case pass the form check, so
  // that the answer is 401 for the absent session and not 403 for the token.
  const std::string signedOutCsrf = web::signedCsrfToken("", app_->auth().signingKey());
  struct Case {
    const char* what;
    httplib::Headers headers;
    int status;
  };
  // The cases differ by one thing at a time. A session cookie alone is not enough without the form
  // token, and even a matching token is refused when the Origin header names another site. Only
  // the last case may store anything.
  const Case cases[] = {
      {"no form token", {{"Cookie", "harvella_session=" + token}}, 403},
      {"another site",
       {{"Cookie", "harvella_session=" + token + "; harvella_csrf=" + csrf},
        {"X-CSRF-Token", csrf},
        {"Origin", "https://evil.example"}},
       403},
      {"signed out",
       {{"Cookie", "harvella_csrf=" + signedOutCsrf}, {"X-CSRF-Token", signedOutCsrf}},
       401},
      {"signed in",
       {{"Cookie", "harvella_session=" + token + "; harvella_csrf=" + csrf},
        {"X-CSRF-Token", csrf}},
       200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = client().Post("/push/subscription", c.headers, body, "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status) << r->body;
  }
  // One row is left from four posts. The body names no user, so the email must have been taken
  // from the session.
  auto rows = db().table("push_subscriptions").list();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["user_email"], "ana@example.com");
  EXPECT_EQ(rows[0]["endpoint"], pushService_.endpoint("laptop"));
}

TEST_P(PushServerTest, TheKeyPairOutlivesTheServerAndASettingReplacesIt) {
  const std::string key = publicKey();
  ASSERT_FALSE(key.empty());
  // A second app on the same database gives the same key, so the pair is kept there. A new pair at
  // each start would no longer match the key that devices subscribed with.
  EXPECT_EQ(App(settings(true)).push().publicKey(), key) << "made once, then read back";

  // Only the private key is configured, and the public one must be derived from it. It also takes
  // precedence over the pair already stored in this database.
  const push::P256KeyPair configured = push::generateP256KeyPair();
  Settings s = settings(true);
  s.push.vapidPrivateKey = base64UrlEncode(configured.privateKey);
  EXPECT_EQ(App(s).push().publicKey(), base64UrlEncode(configured.publicKey));
}

TEST_P(PushServerTest, TheAppShellIsServedAtTheRootAndKeepsNoOnesData) {
  struct Case {
    const char* path;
    const char* type;
    const char* contains;
  };
  // The types are compared in full, charset included.
  const Case cases[] = {
      {"/sw.js", "application/javascript; charset=utf-8", "harvella-shell-"},
      {"/manifest.json", "application/manifest+json", "\"start_url\""},
      {"/offline.html", "text/html; charset=utf-8", "You're offline"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = client().Get(c.path);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->get_header_value("Content-Type"), c.type);
    // "no-cache" allows storing but makes the browser ask again before reuse, so a changed service
    // worker or manifest is picked up.
    EXPECT_EQ(r->get_header_value("Cache-Control"), "no-cache");
    EXPECT_THAT(r->body, ::testing::HasSubstr(c.contains));
  }
  // The offline page is kept by the service worker: it sets no cookie and carries no token,
  // also for a signed-in browser.
  const std::string token = signedIn("ana@example.com");
  // Sent with a valid session, since only then would the page have an email or a form token to
  // give away.
  auto offline = client().Get("/offline.html", {{"Cookie", "harvella_session=" + token}});
  ASSERT_TRUE(offline);
  EXPECT_FALSE(offline->has_header("Set-Cookie"));
  EXPECT_THAT(offline->body, ::testing::HasSubstr(R"(<meta name="csrf-token" content="">)"));
  EXPECT_THAT(offline->body, ::testing::Not(::testing::HasSubstr("ana@example.com")));
}

HARVELLA_BOTH_ENGINES(PushServerTest);

}  // namespace
}  // namespace harvella::testing
