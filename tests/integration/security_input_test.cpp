// Input from outside against the real server, on both engines: text that
// cannot be stored is refused before anything happens, forms far above the
// old size limit are read and those past the new one get a readable answer,
// uploads are limited per person and hour and stored under the detected
// type's extension, the audit row names the signed-in actor, and a sale or
// an adjustment is written only for whom the person may record it.
#include <gmock/gmock.h>
#include <httplib.h>

#include <regex>
#include <thread>

#include "base/errors.h"
#include "fixtures.h"
#include "server/app.h"
#include "server/http.h"
#include "server/routes.h"
#include "server_settings.h"
#include "web_browser.h"

namespace harvella::testing {
namespace {

using ::testing::HasSubstr;

// The accounts these tests create share this password, which is why signIn takes just an address.
constexpr const char* kPassword = "correct horse 1";
constexpr const char* kAdmin = "amal@example.com";
// The host here is not the one the tests connect to. A refused plain form must redirect to
// kBackTo, the path without this host.
constexpr const char* kReferer = "http://shop.test/master/items";
constexpr const char* kBackTo = "/master/items";  // the referer, as a same-origin path

// The result is exactly size bytes: the eight-byte PNG signature, then filler. Tests rely on that
// to add up upload limits to the byte. A size below 8 would cut the signature and the content
// would no longer begin like a PNG.
std::string png(size_t size) {
  std::string s("\x89PNG\r\n\x1a\n", 8);
  s.resize(size, 'p');
  return s;
}

// A browser of this file: its pages open from the items list.
class Browser : public WebBrowser {
 public:
  explicit Browser(int port) : WebBrowser(port, kReferer, kPassword) {}
};

class WebInputTest : public WebServerTest {
 protected:
  void SetUp() override {
    WebServerTest::SetUp();
    if (!ready()) return;
    Settings s = serverSettings(database());
    s.uploadLimits = {.filesPerHour = 3, .bytesPerHour = 8 * 1024};
    startServer(s);
    if (HasFatalFailure()) return;
    adminId_ = app_->auth().createUser(kAdmin, kPassword, "admin", "Amal Admin").id;
  }

  // A client without cookies or form token, for the JSON API, where the caller is known by a
  // bearer token.
  httplib::Client api() {
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(10);
    return c;
  }
  Browser signedIn(const std::string& email) {
    Browser b(port_);
    b.signIn(email);
    return b;
  }
  // Counts rows in the database itself, so a test does not depend on what the server reports. The
  // table name goes straight into the SQL; callers pass literals.
  int64_t count(const std::string& table) {
    int64_t n = 0;
    database().open(1)->read(
        [&](api::Tx& tx) { n = api::integer(tx.query("SELECT COUNT(*) FROM " + table).at(0), 0); });
    return n;
  }
  static Json toast(const httplib::Result& r) {
    return Json::parse(r->get_header_value("HX-Trigger"), nullptr, false).value("hv-toast", Json());
  }
  // The message a plain form gets after its redirect travels in a cookie, URL-encoded. It is read
  // from the jar, so it has to be checked before another response replaces it.
  static std::string flash(Browser& b) { return web_decode(b.cookie("harvella_flash")); }
  static std::string web_decode(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
      // An escape needs two characters after the '%'. "%41" becomes "A", while a cut-off "%4" at
      // the end is copied as it stands.
      if (s[i] == '%' && i + 2 < s.size()) {
        out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        out += s[i] == '+' ? ' ' : s[i];
      }
    }
    return out;
  }

  std::string adminId_;
};

// --- text checked once, before any handler runs -------------------------------------

TEST_P(WebInputTest, TextThatCannotBeStoredIsRefusedBeforeAnyEffect) {
  const std::string benId =
      app_->auth().createUser("ben@example.com", kPassword, "branch_staff", "Ben").id;
  // A copy of the whole record, compared at the end to show that the refused edit changed no field
  // of it.
  const Json benBefore = *db().table("users").get(benId);
  Browser admin = signedIn(kAdmin);
  const Fields item = {{"item_code", "CK-0001"},
                       {"name_en", "Croissant"},
                       {"source_type", "Central Kitchen"},
                       {"unit", "Pcs"}};
  // Replaces the value of a field the form already has, or appends the field if it has none by
  // that name. So "name_en" is overwritten, while "keywords" and the badly named field are added
  // to a form that is otherwise valid.
  auto with = [](Fields f, const std::string& key, const std::string& value) {
    for (auto& [k, v] : f)
      if (k == key) v = value;
    if (std::none_of(f.begin(), f.end(), [&](const auto& kv) { return kv.first == key; }))
      f.emplace_back(key, value);
    return f;
  };
  struct Case {
    const char* name;
    std::string path;
    Fields fields;
  };
  // The cases fail for different reasons. 0xff occurs nowhere in UTF-8, and a lone 0xe9 starts a
  // sequence that is not finished. NUL, escape and the C1 control (bytes c2 85) are valid UTF-8
  // but control characters. The explicit length 8 keeps the NUL, which would otherwise end the
  // string after seven characters.
  const Case cases[] = {
      {"item save, %ff in the name", "/master/items", with(item, "name_en", "Croissant\xff")},
      {"item save, NUL in the code", "/master/items",
       with(item, "item_code", std::string("CK-0001\0", 8))},
      {"item save, latin-1 in keywords", "/master/items", with(item, "keywords", "caf\xe9")},
      {"item save, bad field name", "/master/items", with(item, "name\xff", "x")},
      {"branch save, escape in the name",
       "/master/branches",
       {{"code", "BR9"}, {"name", "Olaya\x1b[2J"}, {"branch_type", "Branch"}}},
      {"user edit, %ff in the display name",
       "/master/users/" + benId,
       {{"display_name", "Ben\xff"}, {"app_role", "store_manager"}}},
      {"invitation, %ff in the address",
       "/master/users/invite",
       {{"email", "new\xff@example.com"}, {"app_role", "branch_staff"}}},
      {"invitation, C1 control in the role",
       "/master/users/invite",
       {{"email", "new@example.com"}, {"app_role", "branch_staff\xc2\x85"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = admin.post(c.path, c.fields);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400) << r->body;
    EXPECT_THAT(toast(r).value("title", ""), HasSubstr("characters that cannot be saved"));
  }
  // The same refusal for a plain form: back to its page with the message.
  auto plain = admin.post("/master/items", with(item, "name_en", "Croissant\xff"), false);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->status, 303);
  EXPECT_EQ(plain->get_header_value("Location"), kBackTo);
  EXPECT_THAT(flash(admin), HasSubstr("characters that cannot be saved"));

  // Nothing was written: no record, no link, no mail, no audit row, Ben as he was.
  EXPECT_EQ(count("items"), 0);
  EXPECT_EQ(count("branches"), 0);
  EXPECT_EQ(count("auth_links"), 0);
  EXPECT_EQ(count("mail_outbox"), 0);
  EXPECT_EQ(count("audit_log"), 0);
  EXPECT_EQ(*db().table("users").get(benId), benBefore);

  // Line breaks and tabs in a note are ordinary text.
  auto ok = admin.post("/master/branches", {{"code", "BR1"},
                                            {"name", "Olaya"},
                                            {"branch_type", "Branch"},
                                            {"notes", "Back door\r\n\tafter 10 pm"}});
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200) << ok->body;
  auto branches = db().table("branches").list();
  ASSERT_EQ(branches.size(), 1u);
  EXPECT_EQ(branches[0]["notes"], "Back door\r\n\tafter 10 pm");

  // An address with such bytes is refused the same way, as a page.
  auto page = admin.get("/master/items?q=%ff");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 400);
  EXPECT_THAT(page->body, HasSubstr("cannot be read"));
}

// --- who may record sales and correct stock -----------------------------------------

TEST_P(WebInputTest, SalesAndAdjustmentsAreRecordedOnlyByWhoMayRecordThem) {
  const std::string olaya =
      db().table("branches").create({{"name", "Olaya"}, {"active", true}})["id"];
  const std::string malqa =
      db().table("branches").create({{"name", "Malqa"}, {"active", true}})["id"];
  const std::string milk = db().table("items").create(
      {{"item_code", "ST-0002"}, {"name_en", "Milk"}, {"unit", "Pcs"}, {"active", true}})["id"];
  for (const auto& b : {olaya, malqa})
    db().table("branch_stock").create({{"branch_id", b}, {"item_id", milk}, {"current_stock", 10}});
  const std::string staffId =
      app_->auth().createUser("ben@example.com", kPassword, "branch_staff", "Ben").id;
  db().table("users").update(staffId, {{"assigned_branch_ids", Json::array({olaya})}});
  auto stockAt = [&](const std::string& branch) {
    return db().table("branch_stock").filter({{"branch_id", branch}}).at(0)["current_stock"];
  };
  Browser staff = signedIn("ben@example.com");
  const Fields sale = {{"entry_mode", "Daily"},
                       {"period_start", "2026-04-26"},
                       {"period_end", "2026-04-26"},
                       {"item_id", milk},
                       {"quantity", "2"}};
  auto withBranch = [](Fields f, const std::string& b) {
    f.emplace_back("branch_id", b);
    return f;
  };

  // Another branch's stock is out of a branch employee's reach.
  auto other = staff.post("/sales/new", withBranch(sale, malqa));
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 400) << other->body;
  EXPECT_EQ(toast(other).value("title", ""), "Choose one of your active branches");
  EXPECT_EQ(count("sales"), 0);
  EXPECT_EQ(stockAt(malqa), 10);
  // Their own is theirs, once however often the same form is sent.
  Fields once = withBranch(sale, olaya);
  once.emplace_back("_form_key", "k3y-of-one-rendered-form");
  for (int send = 0; send < 2; ++send) {
    auto own = staff.post("/sales/new", once);
    ASSERT_TRUE(own);
    EXPECT_EQ(own->status, 200) << own->body;
    EXPECT_EQ(own->get_header_value("HX-Redirect"), "/sales");
  }
  EXPECT_EQ(count("sales"), 1);
  EXPECT_EQ(stockAt(olaya), 8);

  // An adjustment is an administrator's: the page and a direct post are refused.
  const Fields adjustment = {{"branch_id", olaya},
                             {"item_id", milk},
                             {"adjustment_type", "Increase"},
                             {"quantity", "5"},
                             {"reason", "Counted"}};
  auto page = staff.get("/adjustments/new");  // the guard sends them away
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 303);
  auto post = staff.post("/adjustments/new", adjustment);
  ASSERT_TRUE(post);
  EXPECT_EQ(post->status, 403);
  EXPECT_EQ(count("adjustments"), 0);
  EXPECT_EQ(stockAt(olaya), 8);
  EXPECT_EQ(db().table("stock_ledger").filter({{"reference_type", "Adjustment"}}).size(), 0u);

  Browser admin = signedIn(kAdmin);
  auto applied = admin.post("/adjustments/new", adjustment);
  ASSERT_TRUE(applied);
  EXPECT_EQ(applied->status, 200) << applied->body;
  EXPECT_EQ(count("adjustments"), 1);
  EXPECT_EQ(stockAt(olaya), 13);
}

// --- limits per field, wherever a record is written ----------------------------------

TEST_P(WebInputTest, TextsPastTheirFieldsLimitsAreRefusedWhereverTheyAreWritten) {
  Browser admin = signedIn(kAdmin);
  auto times = [](const std::string& piece, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += piece;
    return out;
  };
  const std::string arabic = "\xd9\x82";  // two bytes, one character
  struct Case {
    const char* name;
    std::string path;
    Fields fields;
    std::string message;
  };
  const Case cases[] = {
      {"an item name posing as another (right-to-left override)",
       "/master/items",
       {{"item_code", "CK-0001"},
        {"name_en",
         "Milk \xe2\x80\xae"
         "kliM"},
        {"source_type", "Central Kitchen"},
        {"unit", "Pcs"}},
       "Name (English) contains invisible text-direction marks."},
      {"a byte-order mark in the Arabic name",
       "/master/items",
       {{"item_code", "CK-0002"},
        {"name_en", "Croissant"},
        {"name_ar", "\xef\xbb\xbf" + arabic},
        {"source_type", "Central Kitchen"},
        {"unit", "Pcs"}},
       "Name (Arabic) contains invisible text-direction marks."},
      {"an Arabic name past 200 characters",
       "/master/items",
       {{"item_code", "CK-0003"},
        {"name_en", "Croissant"},
        {"name_ar", times(arabic, 201)},
        {"source_type", "Central Kitchen"},
        {"unit", "Pcs"}},
       "Name (Arabic) is too long: at most 200 characters."},
      {"branch notes past 2,000 characters",
       "/master/branches",
       {{"code", "BR1"},
        {"name", "Olaya"},
        {"branch_type", "Branch"},
        {"notes", std::string(2001, 'n')}},
       "Notes is too long: at most 2,000 characters."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = admin.post(c.path, c.fields);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 422) << r->body.substr(0, 500);
    // The form comes back with the message at its field, or in the toast
    // when the form has no place for it there.
    const bool atField = r->body.find(c.message) != std::string::npos;
    EXPECT_TRUE(atField || toast(r).value("title", "").find(c.message) != std::string::npos)
        << r->get_header_value("HX-Trigger");
  }
  EXPECT_EQ(count("items"), 0);
  EXPECT_EQ(count("branches"), 0);

  // 200 Arabic letters are 400 bytes and within the limit.
  auto ok = admin.post("/master/items", {{"item_code", "CK-0004"},
                                         {"name_en", "Croissant"},
                                         {"name_ar", times(arabic, 200)},
                                         {"source_type", "Central Kitchen"},
                                         {"unit", "Pcs"}});
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200) << ok->body.substr(0, 500);
  EXPECT_EQ(count("items"), 1);

  // Every write of the data layer checks, nested lines too: no screen can
  // store a 1.9 MB note or a spoofed line name.
  auto refusedField = [&](const std::function<void()>& write) {
    try {
      write();
    } catch (const UserError& e) {
      EXPECT_EQ(e.status(), 422);
      return e.fields().empty() ? std::string() : e.fields().begin()->first;
    }
    return std::string("(stored)");
  };
  auto orders = db().table("orders");
  EXPECT_EQ(refusedField([&] {
              orders.create({{"branch_notes", std::string(1900 * 1024, 'x')}});
            }),
            "branch_notes");
  EXPECT_EQ(refusedField([&] {
              orders.create({{"lines", {{{"name_en", "Milk\xef\xbb\xbf"}, {"requested_qty", 1}}}}});
            }),
            "name_en");
  const std::string id = orders.create({{"branch_notes", "Deliver before 9"}})["id"];
  EXPECT_EQ(refusedField([&] {
              orders.update(id, {{"area_manager_notes", std::string(2001, 'x')}});
            }),
            "area_manager_notes");
  EXPECT_EQ(orders.get(id)->value("area_manager_notes", Json()), Json());
}

// --- form size -----------------------------------------------------------------------

TEST_P(WebInputTest, LargeFormsAreReadAndTooLargeOnesGetAMessage) {
  Browser admin = signedIn(kAdmin);
  // An order form with many lines is far above 8 KB.
  std::string words;
  while (words.size() < 200 * 1024) words += "espresso ";
  auto large = admin.post("/master/items", {{"item_code", "CK-0001"},
                                            {"name_en", "Croissant"},
                                            {"source_type", "Central Kitchen"},
                                            {"unit", "Pcs"},
                                            {"keywords", words}});
  ASSERT_TRUE(large);
  EXPECT_EQ(large->status, 200) << large->body;
  EXPECT_EQ(count("items"), 1);

  // Past 2 MB: a toast for htmx, the page with a message for a plain form,
  // JSON for a script; nothing read, nothing written.
  const std::string tooLarge = formEncode(
      {{"item_code", "CK-0002"}, {"name_en", "Big"}, {"keywords", std::string(2100 * 1024, 'x')}});
  auto htmx = admin.postBody("/master/items", tooLarge, true);
  ASSERT_TRUE(htmx);
  EXPECT_EQ(htmx->status, 413);
  EXPECT_THAT(toast(htmx).value("title", ""), HasSubstr("too large to send (more than 2 MB)"));
  EXPECT_EQ(toast(htmx).value("id", ""), "item-save");

  auto plain = admin.postBody("/master/items", tooLarge, false);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->status, 303);
  EXPECT_EQ(plain->get_header_value("Location"), kBackTo);
  EXPECT_THAT(flash(admin), HasSubstr("too large to send"));

  // Like the plain form, this has no htmx header. The Accept header alone turns the redirect into
  // a 413 with a JSON body.
  auto script = admin.postBody("/master/items", tooLarge, false, {{"Accept", "application/json"}});
  ASSERT_TRUE(script);
  EXPECT_EQ(script->status, 413);
  EXPECT_THAT(Json::parse(script->body, nullptr, false).value("error", ""),
              HasSubstr("too large to send"));
  // Still the one item from the accepted form.
  EXPECT_EQ(count("items"), 1);

  // An upload past the body limit gets the same readable answer.
  auto huge = admin.upload(png(13 * 1024 * 1024), "huge.png");
  ASSERT_TRUE(huge);
  EXPECT_EQ(huge->status, 413);
  EXPECT_THAT(Json::parse(huge->body, nullptr, false).value("error", ""),
              HasSubstr("more than 12 MB"));
}

// --- uploads ---------------------------------------------------------------------------

TEST_P(WebInputTest, UploadsAreLimitedPerPersonAndHour) {
  TestClock clock;
  // The time is fixed before the first upload, so the hour is measured from a known moment and not
  // from how long the test takes.
  clock.at("2026-05-03T08:00:00.000Z");
  app_->auth().createUser("dina@example.com", kPassword, "driver", "Dina");
  Browser admin = signedIn(kAdmin);
  Browser driver = signedIn("dina@example.com");
  // A request without an answer counts as -1, so the comparison fails instead of reading a
  // response that is not there.
  auto status = [](const httplib::Result& r) { return r ? r->status : -1; };
  auto error = [](const httplib::Result& r) {
    return Json::parse(r->body, nullptr, false).value("error", "");
  };

  // Files: three an hour each.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(status(admin.upload(png(1024), "a.png")), 200);
  auto fourth = admin.upload(png(1024), "a.png");
  EXPECT_EQ(status(fourth), 429);
  EXPECT_EQ(error(fourth),
            "[storage.upload] Upload limit reached: at most 3 files per hour. Try again later.");
  // The JSON API counts against the same person.
  auto token = api().Post("/auth/v1/token", Json{{"email", kAdmin}, {"password", kPassword}}.dump(),
                          "application/json");
  ASSERT_TRUE(token);
  ASSERT_EQ(token->status, 200) << token->body;
  // This request carries a bearer token and no cookies. It is refused because the count belongs to
  // the account, not to the browser session or the route used.
  auto viaApi = api().Post(
      "/storage/v1/object/uploads",
      {{"Authorization", "Bearer " + Json::parse(token->body)["access_token"].get<std::string>()}},
      httplib::MultipartFormDataItems{{"file", png(1024), "a.png", "image/png"}});
  EXPECT_EQ(status(viaApi), 429);

  // Bytes: 8 KB an hour; another person has limits of their own.
  EXPECT_EQ(status(driver.upload(png(6 * 1024), "b.png")), 200);
  // 6 + 3 KB would be 9 KB. The refused file must not use up allowance, or the 2 KB file below,
  // which brings the total to exactly 8 KB, would be refused as well.
  auto over = driver.upload(png(3 * 1024), "b.png");
  EXPECT_EQ(status(over), 429);
  EXPECT_EQ(error(over),
            "[storage.upload] Upload limit reached: at most 8 KB per hour. Try again later.");
  EXPECT_EQ(status(driver.upload(png(2 * 1024), "b.png")), 200);  // exactly 8 KB

  // An hour after the first uploads the window has room again.
  clock.at("2026-05-03T09:00:01.000Z");
  EXPECT_EQ(status(admin.upload(png(1024), "a.png")), 200);
  // Four from the admin (three, then one in the next hour) and two from the driver. The three
  // refused uploads leave no row.
  EXPECT_EQ(count("upload_log"), 6);
  size_t files = 0;
  for (auto it = std::filesystem::recursive_directory_iterator(database().dataDir() / "uploads");
       it != std::filesystem::recursive_directory_iterator(); ++it)
    files += it->is_regular_file();
  EXPECT_EQ(files, 6u);  // nothing stored for the refused ones
}

TEST_P(WebInputTest, ManyUploadsAtOnceStillStopAtTheLimit) {
  app_->auth().createUser("dina@example.com", kPassword, "driver", "Dina");
  Browser driver = signedIn("dina@example.com");
  // Atomic because the eight threads count into them at the same time.
  std::atomic<int> stored{0}, refused{0};
  onThreads(8, [&](int) {
    // Each thread gets its own copy, since remember() writes to the cookie map. The copies share
    // one session and token, so the server sees one person.
    Browser copy = driver;
    auto r = copy.upload(png(1024), "p.png");
    if (r && r->status == 200) ++stored;
    if (r && r->status == 429) ++refused;
  });
  // Checking the limit and recording the upload must act as one step. If two requests could both
  // see room for the last file, more than three would be stored. The 5 also shows that the others
  // got a clear 429 and not some other failure.
  EXPECT_EQ(stored.load(), 3);
  EXPECT_EQ(refused.load(), 5);
}

TEST_P(WebInputTest, StoredNamesTakeTheDetectedTypeAndFoldersAreBounded) {
  app_->auth().createUser("dina@example.com", kPassword, "driver", "Dina");
  Browser admin = signedIn(kAdmin);
  Browser driver = signedIn("dina@example.com");
  // An image header in front of an SVG or HTML document stays an image.
  for (const std::string name : {"x.svg", "x.html", "x"}) {
    SCOPED_TRACE(name);
    auto r = admin.upload(png(64) + "<svg onload=alert(1)>", name);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    const std::string path = Json::parse(r->body)["path"];
    EXPECT_THAT(path, ::testing::MatchesRegex("[0-9]+-[0-9a-z]{8}\\.png"));
    auto served = admin.get("/storage/v1/object/public/uploads/" + path);
    ASSERT_TRUE(served);
    EXPECT_EQ(served->get_header_value("Content-Type"), "image/png");
  }

  std::string deep;
  for (int i = 0; i < 100; ++i) deep += "d/";
  std::string longName;
  for (int i = 0; i < 4; ++i) longName += std::string(60, 'a') + "/";
  struct Case {
    std::string folder;
    std::string message;
  };
  const Case cases[] = {
      {deep, "[storage.upload] Folder too deep (at most 8 levels)"},
      {"a/b/c/d/e/f/g/h/i", "[storage.upload] Folder too deep (at most 8 levels)"},
      {longName, "[storage.upload] Folder name too long (at most 200 characters)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    auto r = driver.upload(png(64), "x.png", c.folder);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400);
    EXPECT_EQ(Json::parse(r->body, nullptr, false).value("error", ""), c.message);
  }
  auto r = driver.upload(png(64), "x.png", "a/b/c/d/e/f/g/h");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200) << r->body;
}

// --- the audit row's actor -------------------------------------------------------------

TEST_P(WebInputTest, TheAuditRowNamesTheSignedInPersonNotTheEditedOne) {
  const std::string benId =
      app_->auth().createUser("ben@example.com", kPassword, "branch_staff", "Ben").id;
  Browser admin = signedIn(kAdmin);
  // Only the role really changes here; the display name is sent as it already was. Amal acts and
  // Ben is edited, so the two cannot be confused in the row.
  auto r = admin.post("/master/users/" + benId, {{"display_name", "Ben"}, {"app_role", "driver"}});
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  auto rows = db().table("audit_log").list();
  ASSERT_EQ(rows.size(), 1u);
  // The user_ fields must describe the actor, while entity_id and reference_number point to the
  // edited person.
  EXPECT_EQ(rows[0]["user_email"], kAdmin);
  EXPECT_EQ(rows[0]["user_role"], "admin");
  EXPECT_EQ(rows[0]["user_full_name"], "Amal Admin");
  EXPECT_EQ(rows[0]["entity_id"], benId);
  EXPECT_EQ(rows[0]["reference_number"], "ben@example.com");
}

// Tests written with TEST_P run only once they are instantiated, so without this line none of the
// above would be executed.
HARVELLA_BOTH_ENGINES(WebInputTest);

}  // namespace
}  // namespace harvella::testing
