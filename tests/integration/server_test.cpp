// The backend over real HTTP on both engines: health, sign-in, server
// functions and the uploads bucket; and the caller's side of the server
// function contract.
#include <gmock/gmock.h>
#include <httplib.h>

#include <algorithm>
#include <thread>

#include "api/form_keys.h"
#include "api/functions.h"
#include "api/records.h"
#include "fixtures.h"
#include "server/api_routes.h"
#include "server/app.h"
#include "server/http.h"
#include "server_settings.h"
#include "workflow/transfer_actions.h"

namespace harvella::testing {
namespace {

using api::FunctionError;
using api::FunctionResult;

// --- the caller's reading of a function's answer -------------------------------------

TEST(FunctionAnswer, NonSuccessBecomesALabelledError) {
  // One row is an answer as it came off the wire and the exact text the thrown error must carry.
  struct Case {
    int status;
    std::string body;
    std::string message;
  };
  // The rows fix the order in which a reason is looked for: a non-null "error", dumped as JSON
  // when it is an object, then "message", then a body that is not JSON taken as it stands, and
  // last the bare status. So [1,2] parses but has neither key and gives "HTTP 404". The statuses
  // 199 and 300 lie just outside the 2xx range and pin down both of its edges.
  const Case cases[] = {
      {500, R"({"error":"boom"})", "[functions.x] boom"},
      {400, R"({"message":"branch_id is required"})", "[functions.x] branch_id is required"},
      {422, R"({"error":null,"message":"second choice"})", "[functions.x] second choice"},
      {403, R"({"error":{"code":7}})", R"([functions.x] {"code":7})"},
      {503, "Service Unavailable", "[functions.x] Service Unavailable"},
      {502, "", "[functions.x] HTTP 502"},
      {500, R"({"ok":false})", "[functions.x] HTTP 500"},
      {404, "[1,2]", "[functions.x] HTTP 404"},
      {199, "", "[functions.x] HTTP 199"},
      {300, "", "[functions.x] HTTP 300"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
    try {
      // The error must be thrown, so getting past this call is itself the failure. ADD_FAILURE
      // records it and lets the remaining rows run.
      api::readFunctionAnswer("x", c.status, c.body);
      ADD_FAILURE() << "no error";
    } catch (const FunctionError& e) {
      // The right side is a std::string, so this compares the text although what() returns a char
      // pointer.
      EXPECT_EQ(e.what(), c.message);
      EXPECT_EQ(e.status(), c.status);
      if (c.status == 500 && c.body == R"({"error":"boom"})") {
        EXPECT_EQ(e.body()["error"], "boom");
      }
    }
  }
}

// Within 2xx the body is data whatever it says: a 200 with "ok": false is returned and not thrown,
// so a caller has to look at that field itself. JSON comes back parsed, other text as a JSON
// string and an empty body as null.
TEST(FunctionAnswer, SuccessReturnsTheBody) {
  struct Case {
    int status;
    std::string body;
    Json data;
  };
  const Case cases[] = {
      {200, R"({"ok":false,"error":"no stock"})", {{"ok", false}, {"error", "no stock"}}},
      {200, R"({"publicKey":"BPk"})", {{"publicKey", "BPk"}}},
      {201, "[1,2]", {1, 2}},
      {200, "id,name\n1,Latte\n", "id,name\n1,Latte\n"},
      {204, "", nullptr},
      {200, "", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(api::readFunctionAnswer("x", c.status, c.body), c.data);
  }
}

// --- the server in-process ---------------------------------------------------------------

const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(200, 'p');
constexpr const char* kPassword = "correct horse 1";

// Runs the backend inside the test process: an App over the fixture's database, its routes, and a
// server on a thread of its own that client() reaches over loopback. A test can therefore prepare
// or change data directly through app_ or db() and then look at the effect over HTTP.
class ServerTest : public EngineTest {
 protected:
  // The order matters. Functions and routes are registered before the router is mounted, and all
  // of it is done before the thread starts, so no request meets a half-filled router and nothing
  // is registered while requests are being served.
  void SetUp() override {
    EngineTest::SetUp();
    // Without a ready engine nothing is started. thread_ then stays unjoinable, which is what
    // TearDown goes by.
    if (!ready()) return;
    Settings s = serverSettings(database());
    app_ = std::make_unique<App>(s);
    registerFunctions(app_->functions());
    addApiRoutes(router_, *app_);
    server_.mount(router_);
    // Port 0 lets the system pick a free port, so test processes running side by side don't
    // collide. The port chosen is kept for client().
    port_ = server_.bind("127.0.0.1", 0);
    ASSERT_GT(port_, 0);
    thread_ = std::thread([this] { server_.serve(); });
    // A Result is true as soon as any response arrives, whatever its status, so this waits for the
    // server to answer and says nothing yet about its health. If it fails, gtest skips the test
    // body but still calls TearDown.
    ASSERT_TRUE(eventually([&] { return static_cast<bool>(client().Get("/healthz")); }))
        << "the server did not come up";
  }
  // Destroying a std::thread that is still joinable ends the process, so a started thread must be
  // joined here. stop() has to come first, because join() waits for serve() to return.
  void TearDown() override {
    if (thread_.joinable()) {
      server_.stop();
      thread_.join();
    }
  }

  // One small function for each kind of answer the route has to turn into HTTP. A function added
  // without the last argument needs a session, and false opens it to callers who have none.
  static void registerFunctions(api::FunctionRegistry& fns) {
    fns.add("whoami", [](const api::FunctionContext& ctx, const Json& payload) {
      FunctionResult r;
      // A context without a user answers "none", and a user row that lacks app_role answers an
      // empty string, so the two cases can be told apart.
      r.body = {{"email", ctx.email},
                {"role", ctx.user ? ctx.user->value("app_role", "") : "none"},
                {"echo", payload}};
      return r;
    });
    fns.add(
        "getVapidPublicKey",
        [](const api::FunctionContext&, const Json&) {
          FunctionResult r;
          r.body = {{"publicKey", "BPk"}};
          return r;
        },
        false);
    fns.add("exportItemsForOdoo", [](const api::FunctionContext&, const Json&) {
      FunctionResult r;
      r.text = "id,name\n1,Latte\n";
      r.contentType = "text/csv";
      return r;
    });
    fns.add("failing", [](const api::FunctionContext&, const Json&) {
      FunctionResult r;
      r.status = 500;
      r.body = {{"error", "boom"}};
      return r;
    });
    fns.add("noStock", [](const api::FunctionContext&, const Json&) {
      FunctionResult r;
      // The status is left at its default of 200: at the HTTP level this refusal is a success, and
      // only the body tells.
      r.body = {{"ok", false}, {"error", "no stock"}};
      return r;
    });
  }

  // Each call makes a new client for the port that SetUp bound, so no request depends on the
  // connection of an earlier one. The timeouts, in seconds, turn a hanging server into an empty
  // Result instead of a blocked test.
  httplib::Client client() {
    httplib::Client c("127.0.0.1", port_);
    c.set_connection_timeout(2);
    c.set_read_timeout(10);
    return c;
  }
  static httplib::Headers bearer(const std::string& token) {
    return {{"Authorization", "Bearer " + token}};
  }
  // With exceptions switched off, a body that is not JSON becomes a discarded value here instead
  // of a parse error. The Result must already hold a response.
  static Json json(const httplib::Result& r) { return Json::parse(r->body, nullptr, false); }

  // Signs a new account in over HTTP; returns the access token.
  std::string signedIn(const std::string& email = "ana@example.com") {
    app_->auth().signUp(email, kPassword, "Ana Haddad", "");
    auto r = client().Post("/auth/v1/token", Json{{"email", email}, {"password", kPassword}}.dump(),
                           "application/json");
    // An empty token stands for a failed sign-in. callFunction sends no Authorization header for
    // it, so such a call then reads as signed out.
    if (!r || r->status != 200) return "";
    return json(r)["access_token"];
  }

  httplib::Result callFunction(const std::string& name, const std::string& token,
                               const std::string& body = "{}") {
    // No header at all and a header whose token names no session are different cases for the
    // server, and an empty token selects the first.
    return client().Post("/functions/v1/" + name,
                         token.empty() ? httplib::Headers{} : bearer(token), body,
                         "application/json");
  }

  // Members are destroyed in reverse order, so the server goes before the router, and the router
  // before the app its routes were built on.
  std::unique_ptr<App> app_;
  http::Router router_;
  http::Server server_;
  std::thread thread_;
  int port_ = 0;
};

TEST_P(ServerTest, HealthNamesTheEngineAndSchemaVersion) {
  // What the process read at start, and (deep) what the database says now.
  for (const char* path : {"/healthz", "/healthz?deep=1"}) {
    auto r = client().Get(path);
    ASSERT_TRUE(r) << path;
    EXPECT_EQ(r->status, 200) << path;
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/json") << path;
    // The whole object is compared, so an extra field fails too, and both paths have to give the
    // same answer. The version is asked of the code, so a new schema version needs no edit here.
    EXPECT_EQ(json(r), Json({{"status", "ok"},
                             {"engine", GetParam() == Engine::Sqlite ? "sqlite" : "postgresql"},
                             {"schema_version", api::latestSchemaVersion()}}))
        << path;
  }
}

TEST_P(ServerTest, PasswordSignInOverHttp) {
  const std::string token = signedIn();
  ASSERT_FALSE(token.empty());
  auto me = client().Get("/auth/v1/me", bearer(token));
  ASSERT_TRUE(me);
  EXPECT_EQ(me->status, 200);
  EXPECT_EQ(json(me)["email"], "ana@example.com");

  // A wrong password answers 400. The 401 at the end of this test is kept for a request whose
  // session is no longer valid.
  auto wrong = client().Post("/auth/v1/token",
                             Json{{"email", "ana@example.com"}, {"password", "nope"}}.dump(),
                             "application/json");
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->status, 400);
  EXPECT_EQ(json(wrong)["error"], "Invalid login credentials");

  auto broken = client().Post("/auth/v1/token", "{not json", "application/json");
  ASSERT_TRUE(broken);
  EXPECT_EQ(broken->status, 400);

  auto out = client().Post("/auth/v1/logout", bearer(token), "", "application/json");
  ASSERT_TRUE(out);
  EXPECT_EQ(out->status, 204);
  // The same token is sent again: logout must end the session on the server, not just make the
  // client forget it.
  EXPECT_EQ(client().Get("/auth/v1/me", bearer(token))->status, 401);
}

TEST_P(ServerTest, MissingUsersRowIsForbiddenWithItsReason) {
  const std::string token = signedIn();
  const auto account = app_->auth().accountForToken(token);
  ASSERT_TRUE(account);
  // The users row has the same id as the account. Removing only the row leaves the token valid, so
  // the caller is known but not registered, which is why the answer is 403 with a code and not
  // 401.
  app_->db().table("users").remove(account->id);
  auto me = client().Get("/auth/v1/me", bearer(token));
  ASSERT_TRUE(me);
  EXPECT_EQ(me->status, 403);
  EXPECT_EQ(json(me)["error"], "User has no public.users row");
  EXPECT_EQ(json(me)["code"], "user_not_registered");
}

TEST_P(ServerTest, ServerFunctions) {
  const std::string token = signedIn();
  // The role is changed after the token was issued, and whoami still reports "admin" further down,
  // so the role is not fixed at sign-in.
  db().table("users").update(app_->auth().accountForToken(token)->id, {{"app_role", "admin"}});

  // An unknown name also gets a JSON error, so the caller's reading of it can quote the reason.
  auto unknown = callFunction("nope", token);
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 404);
  EXPECT_EQ(unknown->get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(json(unknown)["error"], "Function not found: nope");

  struct Case {
    const char* name;
    std::string token;
    int status;
  };
  // Having no token and having one that names no session are refused alike, while
  // getVapidPublicKey answers without one because it was registered with false. The last two rows
  // show that a refusal in the body stays a 200 and that a status set by the function is passed
  // on.
  const Case cases[] = {
      {"whoami", "", 401},     {"whoami", "not-a-session", 401},
      {"whoami", token, 200},  {"getVapidPublicKey", "", 200},
      {"noStock", token, 200}, {"failing", token, 500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.token.empty() ? " without token" : ""));
    auto r = callFunction(c.name, c.token);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status) << r->body;
    if (c.status == 401) {
      EXPECT_EQ(json(r)["error"], "Not authenticated");
    }
  }

  auto who = callFunction("whoami", token, R"({"branch_id":"b1"})");
  EXPECT_EQ(
      json(who),
      Json({{"email", "ana@example.com"}, {"role", "admin"}, {"echo", {{"branch_id", "b1"}}}}));
  // What a caller makes of the answers.
  auto failing = callFunction("failing", token);
  // The inner catch checks the text and throws again. Without that the outer EXPECT_THROW would
  // see no exception and fail.
  EXPECT_THROW(
      {
        try {
          api::readFunctionAnswer("failing", failing->status, failing->body);
        } catch (const FunctionError& e) {
          EXPECT_STREQ(e.what(), "[functions.failing] boom");
          throw;
        }
      },
      FunctionError);
  auto noStock = callFunction("noStock", token);
  EXPECT_EQ(api::readFunctionAnswer("noStock", noStock->status, noStock->body)["error"],
            "no stock");

  auto csv = callFunction("exportItemsForOdoo", token);
  ASSERT_TRUE(csv);
  EXPECT_EQ(csv->status, 200);
  EXPECT_EQ(csv->body, "id,name\n1,Latte\n");
  // Only the start is compared, which leaves room for a charset after the media type.
  EXPECT_THAT(csv->get_header_value("Content-Type"), ::testing::StartsWith("text/csv"));

  // whoami sets no status of its own, so this 400 shows that the body is parsed and refused before
  // the function runs.
  auto badBody = callFunction("whoami", token, "{oops");
  ASSERT_TRUE(badBody);
  EXPECT_EQ(badBody->status, 400);
}

// The fixture registers no function of this name, so the test drives the application's own one. It
// posts three times: a sale, the same sale again under its form key, and a sale at a price that is
// not the stored one.
TEST_P(ServerTest, RecordSaleWithAttributionAnswersOnceAndRefusesInsideTheAnswer) {
  const std::string branch =
      db().table("branches").create({{"name", "Olaya"}, {"active", true}})["id"];
  const std::string item = db().table("items").create({{"item_code", "MILK"}, {"unit", "g"}})["id"];
  const std::string sku = db().table("sales_sku")
                              .create({{"sales_sku_code", "POS-LATTE"},
                                       {"name_en", "Latte"},
                                       {"sku_type", "simple_direct"},
                                       {"linked_item_id", item},
                                       {"deduction_qty_in_base_unit", 200}})["id"];
  // This row is the price that the posted parent_price is held against: 15 agrees with it and 1
  // does not.
  db().table("channel_prices")
      .create({{"sales_sku_id", sku}, {"channel_type", "Branch"}, {"price", 15}, {"active", true}});
  const std::string token = signedIn("cashier@x.test");
  db().table("users").update(app_->auth().accountForToken(token)->id,
                             {{"app_role", "branch_staff"}, {"assigned_branch_ids", {branch}}});
  // Only the price and the form key vary between posts, so any difference in the answers comes
  // from them. A 200 is expected even for a refused sale, which is reported by "ok" and "error" in
  // the body.
  auto ring = [&](double price, const std::string& key) {
    const Json payload = {
        {"branch_id", branch},
        {"channel_type", "Branch"},
        {"period_start", "2026-04-26"},
        {"period_end", "2026-04-26"},
        {"entry_mode", "Daily"},
        {"reference_number", "SAL-20260426-04242"},
        {"form_key", key},
        {"lines", {{{"parent_sku_id", sku}, {"parent_price", price}, {"quantity", 2}}}}};
    auto r = callFunction("recordSaleWithAttribution", token, payload.dump());
    EXPECT_TRUE(r);
    EXPECT_EQ(r->status, 200) << r->body;
    return json(r);
  };
  const std::string key = api::newFormKey();
  const Json first = ring(15, key);
  EXPECT_EQ(first["ok"], true);
  EXPECT_EQ(first["attribution_count"], 1);
  // One line of two at 15 makes a revenue of 30 and one attribution.
  EXPECT_EQ(first["total_revenue"], 30);
  EXPECT_EQ(ring(15, key), first);  // a retry after a time-out: the first answer
  // A new key makes this a new sale and not a retry. Under the old key the price check could stay
  // hidden behind the repeated first answer.
  const Json forged = ring(1, api::newFormKey());
  EXPECT_EQ(forged["ok"], false);
  EXPECT_EQ(forged["error"], "Prices changed — review the cart");
  // Three posts leave one row: neither the retry nor the refused sale added another. The 0 lifts
  // the limit on rows, so nothing is cut off the count.
  EXPECT_EQ(db().table("sales").list("-created_at", 0).size(), 1u);
  EXPECT_EQ(db().table("sales").list("-created_at", 0)[0]["reference_number"],
            first["reference_number"]);
  // The number in the payload does not bind the server, which stores and returns one of its own.
  EXPECT_NE(first["reference_number"], "SAL-20260426-04242");
}

TEST_P(ServerTest, SiblingBranchesForTheCallersOwnBranch) {
  auto branches = db().table("branches");
  auto branch = [&](const std::string& name, Json emails = Json::array()) {
    return branches
        .create({{"name", name}, {"active", true}, {"area_manager_emails", emails}})["id"]
        .get<std::string>();
  };
  // Olaya and Malqa share Mona by her users row; Khobar names her in its own
  // list; Jeddah has its own manager.
  const std::string olaya = branch("Olaya"), malqa = branch("Malqa"),
                    khobar = branch("Khobar", {"Mona@x.test"}), jeddah = branch("Jeddah");
  db().table("users").create({{"email", "mona@x.test"},
                              {"app_role", "area_manager"},
                              {"assigned_branch_ids", {olaya, malqa}}});
  db().table("users").create(
      {{"email", "omar@x.test"}, {"app_role", "area_manager"}, {"assigned_branch_ids", {jeddah}}});
  // Sign-up makes the users row, and the role and branches are then written over it. The token
  // stays usable and later requests act with the new role.
  auto person = [&](const std::string& email, const std::string& role, Json assigned) {
    const std::string token = signedIn(email);
    const std::string id = app_->auth().accountForToken(token)->id;
    db().table("users").update(id, {{"app_role", role}, {"assigned_branch_ids", assigned}});
    return token;
  };
  const std::string staff = person("sara@x.test", "branch_staff", {olaya});
  const std::string admin = person("root@x.test", "admin", Json::array());

  auto ask = [&](const std::string& token, const Json& payload) {
    return callFunction("getSiblingBranchesForBranch", token, payload.dump());
  };
  // Ids are generated and their order in the answer carries no meaning, so both sides are sorted
  // before they are compared.
  auto sorted = [](Json list) {
    std::vector<std::string> out = list.get<std::vector<std::string>>();
    std::sort(out.begin(), out.end());
    return out;
  };
  auto mine = ask(staff, {{"branch_id", olaya}});
  ASSERT_TRUE(mine);
  ASSERT_EQ(mine->status, 200) << mine->body;
  // Mona links Olaya to Malqa through her assigned branches and to Khobar through its list. Olaya
  // itself is left out, and Jeddah is tied only to Omar.
  std::vector<std::string> expected = {malqa, khobar};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(sorted(json(mine)["sibling_branch_ids"]), expected);
  EXPECT_EQ(json(mine)["am_emails"], Json({"mona@x.test"}));

  // The new-transfer screen offers the branch user the same branches.
  const auto scope = db().readOnly("t", [&](api::Records& r) {
    const Json user = *r.get("users", app_->auth().accountForToken(staff)->id);
    return workflow::loadDestinationScope(r, user, *r.get("branches", olaya));
  });
  ASSERT_TRUE(scope.allowed);
  std::vector<std::string> offered = *scope.allowed;
  std::sort(offered.begin(), offered.end());
  EXPECT_EQ(offered, expected);
  EXPECT_EQ(scope.areaManagerEmails, std::vector<std::string>{"mona@x.test"});

  struct Case {
    const char* name;
    std::string token;
    Json payload;
    int status;
  };
  // Each status names one cause. The unknown branch is asked for by the admin, because branch
  // staff could be stopped by the 403 for a branch not their own before the lookup matters.
  const Case cases[] = {
      {"signed out", "", {{"branch_id", olaya}}, 401},
      {"a branch outside the caller's", staff, {{"branch_id", jeddah}}, 403},
      {"no branch", staff, Json::object(), 400},
      {"an unknown branch", admin, {{"branch_id", "nope"}}, 404},
  };
  for (const auto& c : cases) {
    auto r = ask(c.token, c.payload);
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(r->status, c.status) << c.name << ": " << r->body;
  }
  // The admin has no assigned branches and may still ask about any of them. Omar manages Jeddah
  // alone, so the list is empty, which is a normal answer and not an error.
  auto any = ask(admin, {{"branch_id", jeddah}});
  ASSERT_TRUE(any);
  EXPECT_EQ(any->status, 200);
  EXPECT_EQ(json(any),
            Json({{"sibling_branch_ids", Json::array()}, {"am_emails", {"omar@x.test"}}}));
}

TEST_P(ServerTest, UploadAndServeAFile) {
  const std::string token = signedIn();
  // The fields are, in this order, the form field's name, the content, the file name and the
  // content type.
  const httplib::MultipartFormDataItems png = {{"file", kPng, "shot.png", "image/png"}};

  auto r = client().Post("/storage/v1/object/uploads/receipts", bearer(token), png);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  const Json stored = json(r);
  const std::string path = stored["path"];
  // The server makes up the stored name: the folder, digits, eight characters and the extension.
  // Nothing of "shot" survives, so two uploads of one file name don't compete for a path.
  EXPECT_THAT(path, ::testing::MatchesRegex("receipts/[0-9]+-[0-9a-z]{8}\\.png"));
  // The URL is built from the configured baseUrl and not from the address the request came to. The
  // reads below therefore use the path on the local server.
  EXPECT_EQ(stored["file_url"], "http://shop.test/storage/v1/object/public/uploads/" + path);
  const std::string me = json(client().Get("/auth/v1/user", bearer(token)))["id"];
  EXPECT_TRUE(app_->files().isOwnUpload(stored["file_url"], me));

  // Served to signed-in people only, with the session cookie the screens
  // send or a bearer token, and kept by no shared cache.
  const struct {
    const char* who;
    httplib::Headers headers;
    int status;
  } readers[] = {
      {"bearer token", bearer(token), 200},
      {"session cookie", {{"Cookie", "harvella_session=" + token}}, 200},
      {"nobody", {}, 401},
      {"an unknown token", bearer("not-a-session"), 401},
      {"an unknown cookie", {{"Cookie", "harvella_session=not-a-session"}}, 401},
  };
  for (const auto& c : readers) {
    SCOPED_TRACE(c.who);
    auto served = client().Get("/storage/v1/object/public/uploads/" + path, c.headers);
    ASSERT_TRUE(served);
    EXPECT_EQ(served->status, c.status);
    // A refusal must not carry the image. The headers below belong to the file itself, so they are
    // checked for a 200 only.
    if (c.status != 200) {
      EXPECT_NE(served->body, kPng);
      continue;
    }
    EXPECT_EQ(served->body, kPng);
    EXPECT_EQ(served->get_header_value("Content-Type"), "image/png");
    // The file comes from a user but is served from the application's own origin, so the browser
    // is told not to guess another type and to run nothing it finds inside. The 3600 seconds let
    // one browser reuse its own copy for an hour.
    EXPECT_EQ(served->get_header_value("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(served->get_header_value("Cache-Control"), "private, max-age=3600");
    EXPECT_EQ(served->get_header_value("Content-Security-Policy"), "default-src 'none'; sandbox");
  }

  struct Case {
    const char* name;
    std::string target;
    httplib::Headers headers;
    httplib::MultipartFormDataItems form;
    int status;
  };
  // The second row claims to be a PNG by name and content type and still gets 415, so it is the
  // bytes that decide. In the folder row %2F decodes to a slash, which makes the folder "../.."
  // and must be refused before anything is written.
  const Case cases[] = {
      {"no session", "/storage/v1/object/uploads", {}, png, 401},
      {"not an image",
       "/storage/v1/object/uploads",
       bearer(token),
       {{"file", "<script>alert(1)</script>", "x.png", "image/png"}},
       415},
      {"no file field",
       "/storage/v1/object/uploads",
       bearer(token),
       {{"photo", kPng, "shot.png", "image/png"}},
       400},
      {"folder outside the bucket", "/storage/v1/object/uploads/..%2F..", bearer(token), png, 400},
      {"other bucket", "/storage/v1/object/private", bearer(token), png, 404},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto res = client().Post(c.target, c.headers, c.form);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status) << res->body;
  }
  // The field is present but holds no bytes, and that counts as no file at all.
  auto empty = client().Post("/storage/v1/object/uploads", bearer(token),
                             httplib::MultipartFormDataItems{{"file", "", "x.png", "image/png"}});
  ASSERT_TRUE(empty);
  EXPECT_EQ(json(empty)["error"], "UploadFile: no file provided");

  // A missing file and two ways of climbing out of the bucket, with plain and with percent-encoded
  // dots, look the same from outside. The valid token makes sure that the 404 comes from the path
  // and not from the session.
  for (const std::string target : {"/storage/v1/object/public/uploads/receipts/none.png",
                                   "/storage/v1/object/public/uploads/../harvella.db",
                                   "/storage/v1/object/public/uploads/%2E%2E/harvella.db"}) {
    SCOPED_TRACE(target);
    auto res = client().Get(target, bearer(token));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404);
  }
}

HARVELLA_BOTH_ENGINES(ServerTest);

}  // namespace
}  // namespace harvella::testing
