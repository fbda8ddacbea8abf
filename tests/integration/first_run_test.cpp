// The first-run screen over HTTP: it exists only while no account does,
// opens from this machine (not through a proxy, not from a trusted proxy's
// address) or with the code from the log, and two posts at once make one
// administrator.
#include "services/first_run.h"

#include <gmock/gmock.h>
#include <httplib.h>

#include <regex>

#include "api/records.h"
#include "fixtures.h"
#include "server/app.h"
#include "server/routes.h"

namespace harvella::testing {
namespace {

constexpr const char* kStrongPassword = "tq7-Vermilion-Okapi-42";

// The result is empty when no response arrived, so it has to be tested before the body is read.
bool asksForCode(const httplib::Result& r) {
  return r && r->body.find("name=\"code\"") != std::string::npos;
}

class FirstRunTest : public EngineTest {
 protected:
  // Called by each test, not from SetUp, because the trusted proxies differ. The server uses the
  // same database as db(), which lets tests check directly what a post has written.
  void start(std::vector<std::string> trustedProxies = {}) {
    Settings s;
    s.dataDir = database().dataDir();
    s.databaseUrl = database().url();
    s.fastHashing = true;
    s.trustedProxies = std::move(trustedProxies);
    app_ = std::make_unique<App>(s);
    server_ = std::make_unique<RunningServer>(*app_);
    // Port 0 lets the system pick a free one, and bind returns it. It is stored before the serving
    // thread starts, so clients know where to connect.
    port_ = server_->bind("127.0.0.1", 0);
    thread_ = std::thread([this] { server_->serve(); });
    // Serving begins on another thread, so the first real request has to wait until the server
    // answers.
    ASSERT_TRUE(eventually([&] { return static_cast<bool>(client().Get("/healthz")); }));
  }
  void TearDown() override {
    // There is no server when the test returned before start(). Otherwise it must be stopped
    // before the join, which would wait forever on a serving thread, and destroying an unjoined
    // thread would end the process.
    if (!server_) return;
    server_->stop();
    thread_.join();
  }
  // Each call makes a new client, so requests share no connection and several threads can call
  // this at once. Cookies are carried by hand in createAdmin.
  httplib::Client client() const {
    httplib::Client c("127.0.0.1", port_);
    c.set_connection_timeout(2);
    c.set_read_timeout(20);
    return c;
  }

  // A browser's visit: the page, then its form posted with the page's token.
  struct Visit {
    bool asksForCode = false;
    int status = 0;  // the post's
    std::string location;
  };
  // The page is fetched first because the post needs its cookies and token. When a request gets no
  // answer, the visit keeps its defaults, so status 0 means that no post was answered.
  Visit createAdmin(const httplib::Headers& extra, const std::string& email,
                    const std::string& code = {}) {
    httplib::Headers h = extra;
    Visit v;
    auto page = client().Get("/first-run", h);
    if (!page) return v;
    v.asksForCode = asksForCode(page);
    std::string cookies;
    for (size_t i = 0; i < page->get_header_value_count("Set-Cookie"); ++i) {
      const std::string c = page->get_header_value("Set-Cookie", i);
      // Only the part before the first semicolon goes back to the server: "a=1; Path=/" becomes
      // "a=1", and several cookies are joined with "; ".
      cookies += (cookies.empty() ? "" : "; ") + c.substr(0, c.find(';'));
    }
    std::smatch m;
    static const std::regex meta(R"re(<meta name="csrf-token" content="([^"]*)")re");
    // The match refers into this string, so it must outlive the reading of m[1]. A page without a
    // token, such as a 404, makes the post carry an empty one.
    const std::string body = page->body;
    const std::string token = std::regex_search(body, m, meta) ? m[1].str() : std::string();
    h.emplace("Cookie", cookies);
    h.emplace("Origin", "http://127.0.0.1:" + std::to_string(port_));
    httplib::Params form{{"_csrf", token},
                         {"name", "Rana Admin"},
                         {"email", email},
                         {"password", kStrongPassword},
                         {"confirm", kStrongPassword}};
    // Without a code the field is left out altogether, as in the form that doesn't ask for one.
    if (!code.empty()) form.emplace("code", code);
    auto post = client().Post("/first-run", h, form);
    if (post) {
      v.status = post->status;
      v.location = post->get_header_value("Location");
    }
    return v;
  }
  size_t accounts() {
    return db().readOnly(
        "t", [](api::Records& r) { return r.tx().query("SELECT id FROM accounts").size(); });
  }

  std::unique_ptr<App> app_;
  std::unique_ptr<RunningServer> server_;
  std::thread thread_;
  int port_ = 0;
};

TEST_P(FirstRunTest, OpensFromThisMachineOrWithTheCodeAndIsGoneAfter) {
  if (!ready()) return;
  start();
  auto login = client().Get("/login");
  ASSERT_TRUE(login);
  EXPECT_THAT(login->body, ::testing::HasSubstr("Create the first administrator"));

  // Through a proxy the request is not local: the code is asked for, and a
  // post without it (or with a wrong one) makes nothing.
  const httplib::Headers proxied{{"X-Forwarded-For", "203.0.113.9"}};
  auto refused = createAdmin(proxied, "rana@shop.test", "WRONG-CODE-0000-0000");
  EXPECT_TRUE(refused.asksForCode);
  EXPECT_EQ(refused.status, 303);
  // Searching from position 0 only makes this a prefix test, so the redirect may carry a query
  // after the path.
  EXPECT_EQ(refused.location.rfind("/first-run", 0), 0u);
  EXPECT_EQ(accounts(), 0u);

  // The server runs in this same process, so the test can ask for the current code directly.
  auto made = createAdmin(proxied, "rana@shop.test", firstRunCode());
  EXPECT_EQ(made.status, 303);
  EXPECT_EQ(made.location, "/setup");
  EXPECT_EQ(accounts(), 1u);
  const auto users = db().table("users").list();
  ASSERT_EQ(users.size(), 1u);
  EXPECT_EQ(users[0]["app_role"], "super_admin");
  EXPECT_EQ(users[0]["email"], "rana@shop.test");

  // Gone for good, for everyone.
  EXPECT_EQ(client().Get("/first-run")->status, 404);
  // A local visit without the proxy header, the kind that needed no code before. The page is gone,
  // so the post goes out without a token; whichever way it is refused, no second account may
  // appear.
  auto again = createAdmin({}, "other@shop.test");
  EXPECT_NE(again.location, "/setup");
  EXPECT_EQ(accounts(), 1u);
  EXPECT_THAT(client().Get("/login")->body,
              ::testing::Not(::testing::HasSubstr("Create the first administrator")));
}

TEST_P(FirstRunTest, LocalMeansNoProxyInBetween) {
  if (!ready()) return;
  start({"127.0.0.1"});
  struct Case {
    const char* name;
    httplib::Headers headers;
  };
  // The tests reach the server from 127.0.0.1, here also a trusted proxy.
  for (const auto& c : std::vector<Case>{{"a trusted proxy's own address", {}},
                                         {"forwarded", {{"Forwarded", "for=127.0.0.1"}}},
                                         {"x-real-ip", {{"X-Real-IP", "127.0.0.1"}}}}) {
    SCOPED_TRACE(c.name);
    // No code is passed, so each visit must both be asked for one and leave the accounts table
    // empty. The next case therefore still finds the first-run page open.
    auto v = createAdmin(c.headers, "rana@shop.test");
    EXPECT_TRUE(v.asksForCode);
    EXPECT_EQ(accounts(), 0u);
  }
}

TEST_P(FirstRunTest, FromThisMachineNoCodeIsNeededAndTwoAtOnceMakeOne) {
  if (!ready()) return;
  start();
  EXPECT_FALSE(asksForCode(client().Get("/first-run")));
  // Sized in advance so that each thread writes only its own element and no lock is needed.
  std::vector<int> statuses(4);
  onThreads(4, [&](int i) {
    // The four emails differ, so a rule against duplicate addresses can't be what keeps the count
    // at one.
    auto v = createAdmin({}, "admin" + std::to_string(i) + "@shop.test");
    statuses[i] = v.status;
  });
  EXPECT_EQ(accounts(), 1u);
  EXPECT_EQ(db().table("users").list().size(), 1u);
  // A visit that comes too late may find the page gone and get a 404. A status of 0, left when no
  // answer came, fails here.
  for (int s : statuses) EXPECT_TRUE(s == 303 || s == 404) << s;
}

HARVELLA_BOTH_ENGINES(FirstRunTest);

}  // namespace
}  // namespace harvella::testing
