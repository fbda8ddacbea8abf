// Who may reach what, checked over HTTP against the real web frame: every
// route the screen table and the handlers declare, for a person of every
// role, signed out, and without the form token. The expectations come from
// the role page lists and the actions' own rules, so a new screen or action
// is covered the day it is declared, and a guard that drifts (a page open to
// any signed-in person, an action that forgets its rule) fails here. And
// what the forms that create records answer: one record per form, however
// often it is posted.
#include <gmock/gmock.h>
#include <httplib.h>

#include <regex>

#include "api/form_keys.h"
#include "api/records.h"
#include "base/clock.h"
#include "base/saudi_time.h"
#include "fixtures.h"
#include "lib/nav/nav.h"
#include "lib/people/permissions.h"
#include "server/app.h"
#include "server/frame.h"
#include "server/routes.h"

namespace harvella::testing {
namespace {

constexpr const char* kPassword = "matrix-Pass-1987";

// A browser's cookies, as far as these requests need them.
class CookieJar {
 public:
  void take(const httplib::Result& r) {
    if (!r) return;
    const auto n = r->get_header_value_count("Set-Cookie");
    for (size_t i = 0; i < n; ++i) {
      const std::string c = r->get_header_value("Set-Cookie", i);
      const auto eq = c.find('='), end = c.find(';');
      if (eq == std::string::npos) continue;
      const std::string name = c.substr(0, eq);
      const std::string value = c.substr(eq + 1, end == std::string::npos ? end : end - eq - 1);
      if (value.empty() || c.find("Max-Age=0") != std::string::npos)
        cookies_.erase(name);
      else
        cookies_[name] = value;
    }
  }
  std::string header() const {
    std::string out;
    for (const auto& [k, v] : cookies_) out += (out.empty() ? "" : "; ") + k + "=" + v;
    return out;
  }
  void set(const std::string& name, const std::string& value) { cookies_[name] = value; }

 private:
  std::map<std::string, std::string> cookies_;
};

struct Person {
  std::string role;  // empty: signed out
  Json user;         // the users row, as the guard sees it
  CookieJar jar;
  std::string csrf;
};

class AccessMatrixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    database_ = std::make_unique<TestDatabase>(Engine::Sqlite);
    Settings s;
    s.dataDir = database_->dataDir();
    s.databaseUrl = database_->url();
    s.fastHashing = true;
    app_ = std::make_unique<App>(s);
    server_ = std::make_unique<RunningServer>(*app_);
    port_ = server_->bind("127.0.0.1", 0);
    thread_ = std::thread([this] { server_->serve(); });
    ASSERT_TRUE(eventually([&] { return static_cast<bool>(client().Get("/healthz")); }));

    app_->db().transact("matrix.branches", [&](api::Records& r) {
      branchA_ = r.insert("branches", {{"name", "North"}, {"code", "N1"}, {"active", true}})["id"];
      branchB_ = r.insert("branches", {{"name", "South"}, {"code", "S1"}, {"active", true}})["id"];
    });
  }
  void TearDown() override {
    if (!server_) return;
    server_->stop();
    thread_.join();
  }

  httplib::Client client() const {
    httplib::Client c("127.0.0.1", port_);
    c.set_connection_timeout(2);
    c.set_read_timeout(20);
    return c;
  }

  // A signed-in person of `role`; branch-scoped roles hold `branches`.
  Person signedIn(const std::string& role, const std::vector<std::string>& branches,
                  const std::string& tag = {}) {
    Person p;
    p.role = role;
    const std::string email = role + tag + "@matrix.test";
    app_->auth().createUser(email, kPassword, role, role);
    app_->db().transact("matrix.scope", [&](api::Records& r) {
      auto rows = r.select("users", {.where = {{"email", email}}});
      p.user = r.update("users", rows.at(0)["id"], {{"assigned_branch_ids", branches}});
    });
    auto session = app_->auth().signInWithPassword(email, kPassword);
    p.jar.set("harvella_session", session.accessToken);
    p.csrf = formToken(p.jar);
    return p;
  }

  // The form token as the browser reads it: from the page it was given.
  std::string formToken(CookieJar& jar) {
    auto r = client().Get("/account/password", {{"Cookie", jar.header()}});
    jar.take(r);
    if (!r) return {};
    std::smatch m;
    static const std::regex meta(R"re(<meta name="csrf-token" content="([^"]*)")re");
    return std::regex_search(r->body, m, meta) ? m[1].str() : std::string();
  }

  httplib::Result get(Person& p, const std::string& path, bool htmx) {
    httplib::Headers h{{"Cookie", p.jar.header()}};
    if (htmx) h.emplace("HX-Request", "true");
    return client().Get(path, h);
  }
  httplib::Result post(Person& p, const std::string& path, bool withToken) {
    httplib::Headers h{{"Cookie", p.jar.header()}, {"HX-Request", "true"}};
    if (withToken) h.emplace("X-CSRF-Token", p.csrf);
    return client().Post(path, h, "", "application/x-www-form-urlencoded");
  }
  // A form as htmx posts it.
  httplib::Result postForm(Person& p, const std::string& path, const httplib::Params& form) {
    httplib::Headers h{
        {"Cookie", p.jar.header()}, {"HX-Request", "true"}, {"X-CSRF-Token", p.csrf}};
    return client().Post(path, h, form);
  }

  std::unique_ptr<TestDatabase> database_;
  std::unique_ptr<App> app_;
  std::unique_ptr<RunningServer> server_;
  std::thread thread_;
  int port_ = 0;
  std::string branchA_, branchB_;
};

// Parameters of the declared patterns filled with an id that names nothing:
// the guard answers before any record is read.
std::string concrete(const std::string& pattern) {
  static const std::regex param(":[a-zA-Z_]+");
  return std::regex_replace(pattern, param, "matrix-none");
}

// What the table and the role page lists promise for one person and route.
bool admits(const DeclaredRoute& route, const Json& user) {
  const ScreenDecl* screen = screenById(route.screenId);
  if (!screen) return false;
  if (screen->access == Access::Public) return true;
  if (!getAppRole(user)) return false;
  if (screen->access == Access::Page && !canOpenPage(user, screen->pageKey)) return false;
  return !route.allowed || route.allowed(user);
}

// Routes a matrix request must not run: signing out ends the person's session.
bool skipped(const DeclaredRoute& route) { return route.screenId == "logout"; }

TEST_F(AccessMatrixTest, EveryRoleOnEveryRouteGetsWhatTheTableDeclares) {
  std::vector<std::string> faults;
  for (std::string_view role : APP_ROLES) {
    Person p = signedIn(std::string(role), {branchA_});
    ASSERT_FALSE(p.csrf.empty()) << role << ": no form token on the page";
    for (const auto& route : declaredRoutes()) {
      if (skipped(route)) continue;
      const std::string path = concrete(route.pattern);
      const bool expected = admits(route, p.user);
      const bool isPost = route.method == "POST";
      // htmx requests: a refusal is always a 403 with its toast.
      auto r = isPost ? post(p, path, true) : get(p, path, true);
      const std::string where = std::string(role) + " " + route.method + " " + path;
      if (!r) {
        faults.push_back(where + ": no answer");
        continue;
      }
      const bool refused = r->status == 403;
      if (refused == expected)
        faults.push_back(where + (expected ? ": refused (" : ": admitted (") +
                         std::to_string(r->status) + ")");
      if (r->status >= 500) faults.push_back(where + ": " + std::to_string(r->status));
    }
  }
  EXPECT_TRUE(faults.empty()) << [&] {
    std::string all;
    for (const auto& f : faults) all += f + "\n";
    return all;
  }();
}

TEST_F(AccessMatrixTest, SignedOutVisitorsAndMissingFormTokensReachNoHandler) {
  Person visitor;
  Person admin = signedIn("super_admin", {});
  std::vector<std::string> faults;
  for (const auto& route : declaredRoutes()) {
    const ScreenDecl* screen = screenById(route.screenId);
    ASSERT_NE(screen, nullptr);
    const std::string path = concrete(route.pattern);
    if (route.method == "GET" && screen->access != Access::Public) {
      auto r = get(visitor, path, false);
      const bool toSignIn = r && r->status >= 300 && r->status < 400 &&
                            r->get_header_value("Location").rfind("/login", 0) == 0;
      if (!toSignIn) faults.push_back("signed out GET " + path + " not sent to sign in");
    }
    if (route.method == "POST") {
      // Every action, even a public one, needs the form token first.
      auto r = post(admin, path, false);
      if (!r || r->status != 403) faults.push_back("POST " + path + " without the form token");
    }
  }
  EXPECT_TRUE(faults.empty()) << [&] {
    std::string all;
    for (const auto& f : faults) all += f + "\n";
    return all;
  }();
}

// Record pages decide from the record: branch scope, or the assigned driver.
// Every screen of the table with an ":id" in its path needs a fixture here
// (a record of the South branch, carried by "driver-assigned"), and every
// person of the table below an expectation for it: a new record screen is
// not covered until it has both.
struct RecordFixture {
  const char* table;
  const char* reference;  // drawn on the page when it opens
  Json fields;            // besides branch, reference and driver
  const char* branchField = "branch_id";
};

const std::map<std::string, RecordFixture>& recordFixtures() {
  static const std::map<std::string, RecordFixture> all = {
      {"order_detail",
       {"orders", "SO-MATRIX-1", {{"status", "Submitted"}, {"branch_name", "South"}}}},
      {"waste_detail",
       {"waste", "WR-MATRIX-1", {{"status", "submitted"}, {"branch_name", "South"}}}},
      {"transfer_detail",
       {"transfers",
        "TR-MATRIX-1",
        {{"status", "Pending Area Manager Review"},
         {"from_branch_name", "South"},
         {"to_branch_id", "matrix-elsewhere"}},
        "from_branch_id"}},
  };
  return all;
}

TEST_F(AccessMatrixTest, RecordPagesAdmitOnlyThoseTheRecordNames) {
  // The record screens of the table, each with its record.
  std::map<std::string, std::string> paths;  // screen id → a concrete path
  std::map<std::string, std::string> references;
  for (const auto& screen : SCREENS) {
    const std::string path(screen.path);
    if (path.find(":id") == std::string::npos) continue;
    const std::string id(screen.id);
    SCOPED_TRACE(id);
    EXPECT_EQ(screen.access, Access::Record) << "a record screen decides from its record";
    auto f = recordFixtures().find(id);
    if (f == recordFixtures().end()) {
      ADD_FAILURE() << path << " has no record fixture in this test";
      continue;
    }
    app_->db().transact("matrix.records", [&](api::Records& r) {
      Json doc = f->second.fields;
      doc[f->second.branchField] = branchB_;
      doc["reference_number"] = f->second.reference;
      doc["assigned_driver_email"] = "driver-assigned@matrix.test";
      const std::string rid = r.insert(f->second.table, doc)["id"];
      paths[id] = std::regex_replace(path, std::regex(":id"), rid);
    });
    references[id] = f->second.reference;
  }
  ASSERT_FALSE(paths.empty());

  struct Case {
    const char* role;
    const char* tag;
    std::vector<std::string> branches;
    std::map<std::string, bool> admitted;  // by screen id
  };
  const std::vector<Case> cases = {
      {"super_admin",
       "",
       {},
       {{"order_detail", true}, {"waste_detail", true}, {"transfer_detail", true}}},
      {"branch_manager",
       "-north",
       {branchA_},
       {{"order_detail", false}, {"waste_detail", false}, {"transfer_detail", false}}},
      {"branch_manager",
       "-south",
       {branchB_},
       {{"order_detail", true}, {"waste_detail", true}, {"transfer_detail", true}}},
      {"branch_staff",
       "-south",
       {branchB_},
       {{"order_detail", true}, {"waste_detail", true}, {"transfer_detail", true}}},
      {"driver",
       "-other",
       {branchA_},
       {{"order_detail", false}, {"waste_detail", false}, {"transfer_detail", false}}},
      {"driver",
       "-assigned",
       {branchA_},
       {{"order_detail", true}, {"waste_detail", true}, {"transfer_detail", true}}},
      {"area_manager",
       "-north",
       {branchA_},
       {{"order_detail", false}, {"waste_detail", false}, {"transfer_detail", false}}},
      // Every branch, but no waste page.
      {"store_manager",
       "",
       {},
       {{"order_detail", true}, {"waste_detail", false}, {"transfer_detail", true}}},
      // No transfers page: not even a transfer of a branch they could see.
      {"quality",
       "",
       {},
       {{"order_detail", true}, {"waste_detail", true}, {"transfer_detail", false}}},
      {"ck_staff",
       "",
       {},
       {{"order_detail", true}, {"waste_detail", false}, {"transfer_detail", false}}},
  };
  for (const auto& c : cases) {
    Person p = signedIn(c.role, c.branches, c.tag);
    for (const auto& [screen, path] : paths) {
      SCOPED_TRACE(std::string(c.role) + c.tag + " " + path);
      auto e = c.admitted.find(screen);
      if (e == c.admitted.end()) {
        ADD_FAILURE() << "no expectation for " << screen;
        continue;
      }
      auto page = get(p, path, false);
      ASSERT_TRUE(page);
      // The record's document follows the page's own rule.
      auto document = get(p, path + "/pdf?mode=operational", false);
      ASSERT_TRUE(document);
      EXPECT_EQ(document->body.rfind("%PDF", 0) == 0, e->second) << document->status;
      if (e->second) {
        EXPECT_EQ(page->status, 200);
        EXPECT_NE(page->body.find(references[screen]), std::string::npos);
        EXPECT_EQ(document->status, 200);
        EXPECT_EQ(document->get_header_value("Content-Type"), "application/pdf");
        EXPECT_EQ(document->get_header_value("Content-Disposition"),
                  "attachment; filename=\"" + references[screen] + "_operational_" +
                      saudiDateISO() + ".pdf\"");
      } else {
        EXPECT_NE(document->status, 200);
        EXPECT_EQ(get(p, path + "/pdf?mode=operational", true)->status, 403);
        // Back to the start page with the reason; nothing of the record drawn.
        EXPECT_EQ(page->status, 303);
        EXPECT_EQ(page->get_header_value("Location"), "/");
        EXPECT_EQ(page->body.find("MATRIX-1"), std::string::npos);
        EXPECT_EQ(get(p, path, true)->status, 403);
      }
    }
  }
  Person admin = signedIn("admin", {});
  for (const auto& [screen, path] : paths) {
    const std::string none = path.substr(0, path.rfind('/') + 1) + "matrix-none";
    EXPECT_EQ(get(admin, none, false)->status, 404) << none;
  }
}

TEST_F(AccessMatrixTest, DocumentsAreNamedOnTheRiyadhDateAndAdjustmentsOnlyForAdministrators) {
  // 01:30 in Riyadh, still the day before in UTC.
  ScopedClock clock(*parseBackendTimestamp("2026-04-26T22:30:00Z"));
  Person admin = signedIn("admin", {}, "-docs");
  Person manager = signedIn("branch_manager", {branchB_}, "-docs");
  std::string order, adjustment;
  app_->db().transact("matrix.documents", [&](api::Records& r) {
    order = r.insert("orders", {{"reference_number", "SO-DOC-1"},
                                {"status", "Closed"},
                                {"branch_id", branchB_},
                                {"lines", Json::array()}})["id"];
    adjustment = r.insert("adjustments", {{"reference_number", "ADJ-DOC-1"},
                                          {"branch_id", branchB_},
                                          {"adjustment_type", "Increase"},
                                          {"quantity", 2}})["id"];
  });
  auto final = get(admin, "/orders/" + order + "/pdf?mode=final", false);
  ASSERT_TRUE(final);
  EXPECT_EQ(final->status, 200);
  EXPECT_EQ(final->get_header_value("Content-Disposition"),
            "attachment; filename=\"SO-DOC-1_final_2026-04-27.pdf\"");
  EXPECT_EQ(get(admin, "/orders/" + order + "/pdf?mode=draft", true)->status, 400);

  auto adj = get(admin, "/adjustments/" + adjustment + "/pdf?mode=final", false);
  ASSERT_TRUE(adj);
  EXPECT_EQ(adj->status, 200);
  EXPECT_EQ(adj->get_header_value("Content-Disposition"),
            "attachment; filename=\"ADJ-DOC-1_final_2026-04-27.pdf\"");
  // An adjustment is printed for the archive only, and by administrators.
  EXPECT_EQ(get(admin, "/adjustments/" + adjustment + "/pdf?mode=operational", true)->status, 400);
  auto refused = get(manager, "/adjustments/" + adjustment + "/pdf?mode=final", true);
  EXPECT_EQ(refused->status, 403);
  EXPECT_EQ(refused->body.find("%PDF"), std::string::npos);
  // The branch's own manager may print the branch's order.
  EXPECT_EQ(get(manager, "/orders/" + order + "/pdf?mode=final", false)->status, 200);
}

// An action that says why in its own words: its refused post carries its
// text; its page, and every other refusal, the guard's own.
TEST_F(AccessMatrixTest, ARefusedOrderPostSaysWhyAndThePageKeepsTheGuardsText) {
  using ::testing::HasSubstr;
  using ::testing::Not;
  Person kitchen = signedIn("ck_manager", {branchA_});
  for (bool htmx : {true, false}) {
    httplib::Headers h{{"Cookie", kitchen.jar.header()}, {"X-CSRF-Token", kitchen.csrf}};
    if (htmx) h.emplace("HX-Request", "true");
    auto posted = client().Post("/store-orders/new", h, "", "application/x-www-form-urlencoded");
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->status, 403) << "htmx " << htmx;
    EXPECT_THAT(posted->get_header_value("HX-Trigger"),
                HasSubstr("You don't have permission to place this order"));
    EXPECT_THAT(posted->get_header_value("HX-Trigger"),
                Not(HasSubstr("You don't have access to that page")));
  }
  auto opened = get(kitchen, "/store-orders/new", true);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->status, 403);
  EXPECT_THAT(opened->get_header_value("HX-Trigger"),
              HasSubstr("You don't have access to that page"));
  auto plain = get(kitchen, "/store-orders/new", false);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->status, 303);
  auto other = post(kitchen, "/transfer-exceptions/new", true);
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 403);
  EXPECT_THAT(other->get_header_value("HX-Trigger"),
              HasSubstr("You don't have access to that page"));
}

// The one-time key a page renders into its form.
std::string formKeyOn(const httplib::Result& page) {
  static const std::regex input(R"re(<input type="hidden" name="_form_key" value="([^"]*)")re");
  std::smatch m;
  return page && std::regex_search(page->body, m, input) ? m[1].str() : std::string();
}

TEST_F(AccessMatrixTest, EveryFormThatCreatesARecordCarriesAFreshKey) {
  Person admin = signedIn("admin", {branchA_});
  for (const char* path : {"/transfers/new", "/waste/new", "/exceptions/new",
                           "/transfer-exceptions/new", "/store-orders/new", "/ck-orders/new"}) {
    const std::string first = formKeyOn(get(admin, path, false));
    EXPECT_TRUE(api::isWellFormedFormKey(first)) << path << ": '" << first << "'";
    EXPECT_NE(formKeyOn(get(admin, path, false)), first) << path;
  }
}

TEST_F(AccessMatrixTest, ARepeatedOrderFormIsAnsweredWithTheFirstOrder) {
  TestClock clock;
  clock.at("2026-04-26T08:30:00Z");  // Sunday, 11:30 in Riyadh: the window is open
  std::string item;
  app_->db().transact("matrix.order", [&](api::Records& r) {
    r.update("branches", branchA_,
             {{"allowed_store_order_days", {0, 2}}, {"area_manager_emails", {"am@matrix.test"}}});
    item = r.insert("items", {{"item_code", "ST-1"},
                              {"name_en", "Milk"},
                              {"unit", "Pcs"},
                              {"source_type", "Store"},
                              {"active", true}})["id"];
  });
  Person staff = signedIn("branch_staff", {branchA_});
  const std::string key = formKeyOn(get(staff, "/store-orders/new", false));
  ASSERT_FALSE(key.empty());
  auto order = [&](const std::string& formKey) {
    return postForm(staff, "/store-orders/new",
                    {{"branch_id", branchA_},
                     {"item_id", item},
                     {"qty", "2"},
                     {"in_packs", "false"},
                     {"_form_key", formKey}});
  };
  // The toast the next page shows.
  auto flash = [](const httplib::Result& r) {
    for (size_t i = 0; i < r->get_header_value_count("Set-Cookie"); ++i)
      if (const std::string c = r->get_header_value("Set-Cookie", i);
          c.rfind("harvella_flash=", 0) == 0)
        return c.substr(0, c.find(';'));
    return std::string();
  };
  auto first = order(key);
  auto again = order(key);
  ASSERT_TRUE(first && again);
  EXPECT_EQ(first->status, 200);
  EXPECT_EQ(again->status, 200);
  EXPECT_EQ(first->get_header_value("HX-Redirect").rfind("/orders/", 0), 0u);
  EXPECT_EQ(again->get_header_value("HX-Redirect"), first->get_header_value("HX-Redirect"));
  EXPECT_FALSE(flash(first).empty());
  EXPECT_EQ(flash(again), flash(first));
  // Another form of the same day is still refused: one order per day.
  auto other = order(api::newFormKey());
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 409);
  const auto orders = app_->db().readOnly(
      "matrix.count", [&](api::Records& r) { return r.count("orders", Json::object()); });
  EXPECT_EQ(orders, 1);
}

}  // namespace
}  // namespace harvella::testing
