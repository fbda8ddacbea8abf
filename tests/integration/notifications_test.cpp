// Notifications on both engines: the fan-out's one bulk write and push
// hand-off, who sees which rows (the SQL against the rule), per-person read
// marks, and the notification center over HTTP.
#include <gmock/gmock.h>
#include <httplib.h>

#include <algorithm>
#include <thread>

#include "api/dialect.h"
#include "api/records.h"
#include "fixtures.h"
#include "lib/notify/notify.h"
#include "lib/notify/notify_inbox.h"
#include "server/app.h"
#include "server/routes.h"
#include "server/web_session.h"
#include "server_settings.h"
#include "services/notifier.h"
#include "services/notify_inbox.h"

namespace harvella::testing {
namespace {

using ::testing::ElementsAreArray;
using ::testing::UnorderedElementsAreArray;

// The helpers call the same inbox and notifier functions as the application. Each reader is built
// from a users row by inboxReader, so a test passes the Json that aUser returned. Reads run in
// readOnly and marks in transact.
class NotificationsTest : public EngineTest {
 protected:
  // The queue is set through a free function and not on a database, and the tests' lambdas capture
  // local variables by reference. Left in place, it would be called after those locals are gone.
  void TearDown() override { setPushQueue(nullptr); }

  // A users row as the directory holds it.
  Json aUser(const std::string& email, const std::string& role,
             const Json& branches = Json::array()) {
    // The returned row, with its role and branches, is what the inbox rule reads later. Without
    // `branches` the person is assigned to none.
    return db().table("users").create(
        {{"email", email}, {"app_role", role}, {"assigned_branch_ids", branches}});
  }

  // One notification through the real core, at the test clock's time.
  void send(NotifyParams p) { notifierFor(db()).notifyUsers(p); }

  // Oldest first, and a limit of 0 means no limit: the fan-out test gets 202 rows back through it.
  std::vector<Json> all() {
    return db().readOnly("t", [](api::Records& r) {
      return r.select("notifications", {.sort = "created_at", .limit = 0});
    });
  }
  // Takes an e-mail or a role. A role matches only rows with no e-mail, so "quality" finds the
  // broadcast and not somebody's direct row. With several matches the oldest wins; with none the
  // result is empty.
  std::string idOf(const std::string& recipient) {
    for (const auto& row : all())
      if (row.value("recipient_email", "") == recipient ||
          (row.value("recipient_email", "") == "" && row.value("recipient_role", "") == recipient))
        return row["id"];
    return "";
  }

  // The default limit is far above what the tests make visible to one reader, so a missing row
  // means the rule hid it and not that the page was full.
  std::vector<Json> rowsFor(const Json& user, InboxTab tab = InboxTab::All, int64_t limit = 1000) {
    return db().readOnly(
        "t", [&](api::Records& r) { return inboxRows(r, inboxReader(user), tab, limit); });
  }
  // A cap of 0 counts everything; a positive cap stops the count there.
  int64_t unread(const Json& user, int64_t cap = 0) {
    return db().readOnly("t",
                         [&](api::Records& r) { return unreadCount(r, inboxReader(user), cap); });
  }
  // True only when this call changed something: a row already read, hidden from the reader or
  // unknown gives false.
  bool markOne(const Json& user, const std::string& id) {
    return db().transact("t", [&](api::Records& r) { return markRead(r, inboxReader(user), id); });
  }
  // Returns how many entries went from unread to read, so a second call in a row gives 0.
  int64_t markAll(const Json& user) {
    return db().transact("t", [&](api::Records& r) { return markAllRead(r, inboxReader(user)); });
  }
};

// Keeps the order of the rows, so comparing two results compares their sorting too.
std::vector<std::string> ids(const std::vector<Json>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r["id"]);
  return out;
}

TEST_P(NotificationsTest, FanOutIsOneBulkWriteThenThePush) {
  if (!ready()) return;
  auto recording = std::make_unique<RecordingStorage>(database().open());
  // The reference is taken before the pointer is moved into db2. The object itself stays where it
  // is, so the reference holds for as long as db2 lives.
  RecordingStorage& storage = *recording;
  api::Db db2(std::move(recording));
  std::vector<NotificationRow> queued;
  // Copies the rows, since they are looked at after notifyUsers has returned.
  setPushQueue([&](const std::vector<NotificationRow>& rows) { queued = rows; });

  Emails people;
  for (int i = 0; i < 200; ++i) people.push_back("p" + std::to_string(i) + "@x.sa");
  notifierFor(db2).notifyUsers({.emails = people,
                                .title = "T",
                                .message = "M",
                                .category = "order",
                                .event_type = "order_delivered",
                                .priority = "urgent",
                                .link = "/orders/o1",
                                .branch_id = "b1"});

  // Only db2 runs on the recording storage. The later all() goes through db() and so can't add to
  // this count.
  EXPECT_EQ(storage.transactions(), 1) << "one write for every recipient";
  const auto stored = all();
  // 200 addresses plus one row each for the admin and super_admin roles, which the notifier adds
  // although the call names no roles.
  ASSERT_EQ(stored.size(), 202u);
  ASSERT_EQ(queued.size(), 202u);
  std::vector<std::string> storedIds = ids(stored), queuedIds;
  for (const auto& r : queued) queuedIds.push_back(r.id);
  // The push must carry the ids of the stored rows. Their order is left open, as only the set
  // matters here.
  EXPECT_THAT(queuedIds, UnorderedElementsAreArray(storedIds));
  // The tag joins event_type and branch_id with a hyphen.
  EXPECT_EQ(webPushRequest(queued).tag, "order_delivered-b1");
  EXPECT_EQ(webPushRequest(queued).roles, (Roles{"admin", "super_admin"}));
}

TEST_P(NotificationsTest, AFailedWriteNeitherThrowsNorStopsThePush) {
  if (!ready()) return;
  auto recording = std::make_unique<RecordingStorage>(database().open());
  // Has to be set before the move below, which leaves `recording` null.
  recording->failWith(api::StorageError("database is locked", "SQLITE_BUSY"));
  api::Db broken(std::move(recording));
  std::vector<NotificationRow> queued;
  setPushQueue([&](const std::vector<NotificationRow>& rows) { queued = rows; });

  EXPECT_NO_THROW(
      notifyWastePendingQuality(notifierFor(broken), {{"id", "w1"}, {"branch_id", "b1"}}));
  ASSERT_EQ(queued.size(), 3u);  // quality, admin, super_admin
  // Nothing was stored, so the rows reach the push with an empty id instead of being dropped.
  EXPECT_EQ(queued[0].id, "");

  // Now the other way round: the write works and the push throws. The notifier must swallow that
  // too.
  setPushQueue([](const std::vector<NotificationRow>&) { throw std::runtime_error("no push"); });
  EXPECT_NO_THROW(
      notifyWastePendingQuality(notifierFor(db()), {{"id", "w1"}, {"branch_id", "b1"}}));
  // All three come from this second call, because the broken storage left nothing behind.
  EXPECT_EQ(all().size(), 3u) << "the rows are written all the same";
}

TEST_P(NotificationsTest, BranchTeamsComeFromTheDirectory) {
  if (!ready()) return;
  aUser("bm.a@x.sa", "branch_manager", {"A"});
  // Mixed case in the address and branch A in second place: the lookup must return the address in
  // lower case and search the whole list of branches.
  aUser("Staff.AB@x.sa", "branch_staff", {"B", "A"});
  aUser("bm.b@x.sa", "branch_manager", {"B"});
  aUser("sm@x.sa", "store_manager", {"A"});  // not a branch user
  aUser("am@x.sa", "area_manager", {"A"});   // area managers are passed in
  EXPECT_THAT(branchUserEmails(db(), "A"),
              UnorderedElementsAreArray({"bm.a@x.sa", "staff.ab@x.sa"}));
  // An empty branch id means nobody, not everybody.
  EXPECT_THAT(branchUserEmails(db(), ""), ::testing::IsEmpty());

  // The submitter is also the manager of branch A, so that address reaches the notifier by two
  // ways and must still get a single row.
  notifyWastePickedUp(notifierFor(db()), {{"id", "w1"},
                                          {"reference_number", "WST-20260426-001"},
                                          {"branch_id", "A"},
                                          {"branch_name", "Olaya"},
                                          {"submitted_by_email", "bm.a@x.sa"}});
  // Role rows have an empty recipient_email; the "role:" prefix keeps them apart from direct rows
  // in one list.
  std::vector<std::string> recipients;
  for (const auto& r : all())
    recipients.push_back(r["recipient_email"] != ""
                             ? r["recipient_email"].get<std::string>()
                             : "role:" + r["recipient_role"].get<std::string>());
  // The order counts here: all() sorts by creation, so direct rows come first and role rows after
  // them.
  EXPECT_THAT(recipients, ElementsAreArray({"bm.a@x.sa", "staff.ab@x.sa", "role:quality",
                                            "role:admin", "role:super_admin"}));
}

// The SQL of the notification center against the rule, for a set of rows
// that exercises each of its branches.
TEST_P(NotificationsTest, EveryReaderSeesExactlyTheRowsTheRuleGivesThem) {
  if (!ready()) return;
  // Two branches, so this reader must match rows of A and of C.
  const Json bmA = aUser("bm.a@x.sa", "branch_manager", {"A", "C"});
  const Json bmB = aUser("bm.b@x.sa", "branch_manager", {"B"});
  const Json unassigned = aUser("new@x.sa", "branch_staff");
  const Json store = aUser("sm@x.sa", "store_manager", {"A"});
  const Json admin = aUser("root@x.sa", "admin", {"A"});
  // Carries two differing roles, `role` and `app_role`. The SQL and the rule must agree on which
  // of them counts.
  const Json legacy = db().table("users").create(
      {{"email", "old@x.sa"}, {"role", "admin"}, {"app_role", "store_staff"}});
  const Json driver = aUser("drv@x.sa", "driver", {"A"});

  const std::string categories[] = {"order", "transfer", "waste", "exception", "stock"};
  int n = 0;
  // Four branches, the empty one included, times four role sets give 16 sends, with n running from
  // 0 to 15.
  for (const std::string branch : {"A", "B", "C", ""}) {
    for (const Roles& roles : {Roles{"branch_manager"}, Roles{"store_manager", "driver"},
                               Roles{"super_admin"}, Roles{"branch_staff"}}) {
      send({.emails = {n % 3 == 0 ? "bm.a@x.sa" : "drv@x.sa", n % 4 == 0 ? "sm@x.sa" : ""},
            .roles = roles,
            .title = "T" + std::to_string(n),
            .category = categories[n % 5],
            .event_type = "e",
            .priority = n % 2 ? "urgent" : "normal",
            .branch_id = branch});
      ++n;
    }
  }
  // all() gives oldest first and the inbox newest first, so the list is turned round before the
  // rule filters it. The ids can then be compared in order.
  const std::vector<Json> stored = [&] {
    auto rows = all();
    std::reverse(rows.begin(), rows.end());  // newest first
    return rows;
  }();
  for (const Json* user : {&bmA, &bmB, &unassigned, &store, &admin, &legacy, &driver}) {
    SCOPED_TRACE((*user)["email"].get<std::string>());
    // The rule applied in memory to the stored rows; the SQL results below are measured against
    // it.
    const auto expected = visibleNotifications(stored, *user);
    EXPECT_EQ(ids(rowsFor(*user)), ids(expected));
    EXPECT_EQ(unread(*user), static_cast<int64_t>(expected.size()));
    // A tab narrows the same set by category.
    std::vector<std::string> waste;
    for (const auto& row : expected)
      if (row["category"] == "waste") waste.push_back(row["id"]);
    EXPECT_EQ(ids(rowsFor(*user, InboxTab::Waste)), waste);
    // Several counts in one statement: each as the rule gives it.
    const auto urgent = std::count_if(expected.begin(), expected.end(),
                                      [](const Json& row) { return row["priority"] == "urgent"; });
    const auto counts = db().readOnly("t", [&](api::Records& r) {
      // Three requests: the waste tab, the unread urgent entries with a cap of 0 for no limit, and
      // all entries capped at 2. The answers come back in the same order.
      return inboxCounts(r, inboxReader(*user),
                         {{InboxTab::Waste}, {InboxTab::Unread, 0, "urgent"}, {InboxTab::All, 2}});
    });
    EXPECT_EQ(counts,
              (std::vector<int64_t>{static_cast<int64_t>(waste.size()), urgent,
                                    std::min<int64_t>(2, static_cast<int64_t>(expected.size()))}));
    // Paging walks the same order.
    auto page2 = db().readOnly("t", [&](api::Records& r) {
      // Three rows from offset 3, which are rows 3 to 5 counted from zero.
      return inboxRows(r, inboxReader(*user), InboxTab::All, 3, 3);
    });
    std::vector<std::string> want;
    // The bound covers readers with fewer than six rows: with four the second page holds one, with
    // three or fewer it is empty.
    for (size_t i = 3; i < std::min<size_t>(6, expected.size()); ++i)
      want.push_back(expected[i]["id"]);
    EXPECT_EQ(ids(page2), want);
  }
  // Two empty lists would also agree, so this makes sure that the comparison had rows to work on.
  EXPECT_FALSE(rowsFor(bmA).empty());
  EXPECT_TRUE(rowsFor(unassigned).size() < rowsFor(bmA).size());
}

TEST_P(NotificationsTest, ABusyChainNeverHidesAPersonsOwnEntries) {
  if (!ready()) return;
  const Json me = aUser("bm.a@x.sa", "branch_manager", {"A"});
  // Written first, so each later row is newer than this one.
  send({.emails = {"bm.a@x.sa"}, .title = "mine", .priority = "urgent", .branch_id = "A"});
  // Then a flood for other people, branches and roles.
  std::vector<Json> others;
  // 700 rows spread over 50 addresses. They go in with one insertMany instead of 700 sends, and
  // [0] keeps just the row for the address.
  for (int i = 0; i < 700; ++i)
    others.push_back(notificationPayload(
        buildRows({.emails = {"p" + std::to_string(i % 50) + "@x.sa"}, .branch_id = "B"})[0]));
  db().transact("t", [&](api::Records& r) { r.insertMany("notifications", others); });
  // Has the reader's role but branch B, so it must stay hidden from a manager of A.
  send({.roles = {"branch_manager"}, .title = "other branch", .branch_id = "B"});

  // The limit must apply after the visibility rule. Taking the newest 8 rows first and filtering
  // them afterwards would leave none, since more than 700 newer rows belong to others.
  const auto rows = rowsFor(me, InboxTab::All, 8);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["title"], "mine");
  EXPECT_EQ(rows[0]["read"], false);
  // The bell has to look past the flood in the same way: one unread entry, and that one urgent.
  const BellState bell =
      db().readOnly("t", [&](api::Records& r) { return bellState(r, inboxReader(me), 100); });
  EXPECT_EQ(bell.unread, 1);
  EXPECT_TRUE(bell.urgent);
}

TEST_P(NotificationsTest, ReadingARoleRowMarksItForThatPersonOnly) {
  if (!ready()) return;
  const Json q1 = aUser("q1@x.sa", "quality");
  const Json q2 = aUser("q2@x.sa", "quality");
  const Json a1 = aUser("a1@x.sa", "admin");
  const Json a2 = aUser("a2@x.sa", "admin");
  const Json bmA = aUser("bm.a@x.sa", "branch_manager", {"A"});
  const Json bmB = aUser("bm.b@x.sa", "branch_manager", {"B"});
  // Writes one row each for quality, admin and super_admin. The two quality readers therefore
  // share a single row.
  notifyWastePendingQuality(notifierFor(db()), {{"id", "w1"}, {"branch_id", "A"}});
  // Gives the manager of A both a direct row and a broadcast, and adds a second row for the
  // admins.
  send({.emails = {"bm.a@x.sa"}, .roles = {"branch_manager"}, .title = "A", .branch_id = "A"});

  ASSERT_TRUE(markOne(q1, idOf("quality")));
  EXPECT_FALSE(markOne(q1, idOf("quality"))) << "already read";
  // The count follows the person's own mark, although the shared row is unchanged.
  EXPECT_EQ(unread(q1), 0);
  EXPECT_EQ(unread(q2), 1) << "one person's reading leaves the others' entry unread";
  EXPECT_EQ(rowsFor(q1)[0]["read"], true);
  EXPECT_EQ(rowsFor(q2)[0]["read"], false);
  auto bellOf = [&](const Json& u) {
    return db().readOnly("t", [&](api::Records& r) { return bellState(r, inboxReader(u), 100); });
  };
  EXPECT_FALSE(bellOf(q1).urgent) << "the urgent delivery is read";
  EXPECT_TRUE(bellOf(q2).urgent);

  ASSERT_TRUE(markOne(a1, idOf("admin")));
  // Each admin started with two entries, one from each notification above. a1 has read one of them
  // and a2 none.
  EXPECT_EQ(unread(a1), 1);
  EXPECT_EQ(unread(a2), 2);

  // Marking is decided by the same rule as reading.
  EXPECT_FALSE(markOne(bmB, idOf("branch_manager"))) << "another branch's broadcast";
  EXPECT_FALSE(markOne(q2, idOf("bm.a@x.sa"))) << "someone else's direct row";
  EXPECT_FALSE(markOne(q2, "no-such-id"));
  // The direct row and the branch broadcast are both still unread: the refused attempts above
  // changed nothing.
  EXPECT_EQ(unread(bmA), 2);
  ASSERT_TRUE(markOne(bmA, idOf("bm.a@x.sa")));
  ASSERT_TRUE(markOne(bmA, idOf("branch_manager")));
  EXPECT_EQ(unread(bmA), 0);
  // A direct row has one reader, so its own `read` field holds the mark. A role row is shared, so
  // its field stays false and the mark is kept per person.
  EXPECT_EQ(storedDocument(db().storage(), "notifications", idOf("bm.a@x.sa"))["read"], true);
  EXPECT_EQ(storedDocument(db().storage(), "notifications", idOf("branch_manager"))["read"], false)
      << "the shared row itself is not marked";
}

TEST_P(NotificationsTest, MarkAllReadCoversTheReadersRowsOnly) {
  if (!ready()) return;
  const Json me = aUser("sm1@x.sa", "store_manager");
  const Json colleague = aUser("sm2@x.sa", "store_manager");
  // A broadcast from long ago, a recent one and a direct row.
  const Json old = notificationPayload(buildRows({.roles = {"store_manager"}, .title = "old"})[0]);
  // send() stamps rows with the test clock, so a broadcast from 2020 has to be inserted by hand
  // with its own created_at.
  db().storage().write([&](api::Tx& tx) {
    // The way a JSON document is bound differs between the engines, so docParam supplies that part
    // of the statement.
    tx.execute(
        "INSERT INTO notifications (id, created_at, updated_at, doc) VALUES ('old-1', "
        "'2020-01-01T00:00:00.000000Z', '2020-01-01T00:00:00.000000Z', " +
            api::dialect::docParam(tx.engine()) + ")",
        {old.dump()});
  });
  send({.roles = {"store_manager"}, .title = "recent"});
  send({.emails = {"sm1@x.sa", "sm2@x.sa"}, .title = "direct"});
  ASSERT_EQ(unread(me), 3);

  // The old broadcast, the recent one and the reader's direct row. The colleague's direct row
  // isn't counted.
  EXPECT_EQ(markAll(me), 3);
  EXPECT_EQ(unread(me), 0);
  // The colleague shares both broadcasts and has a direct row as well, and all three stay unread.
  EXPECT_EQ(unread(colleague), 3);
  for (const auto& row : rowsFor(me)) EXPECT_EQ(row["read"], true) << row["title"];
  EXPECT_TRUE(rowsFor(me, InboxTab::Unread).empty());
  EXPECT_EQ(markAll(me), 0);

  // The old broadcast is read by the cut-off, which trails the clock; only the
  // recent one needs a mark of its own.
  int64_t marks = 0;
  db().storage().read([&](api::Tx& tx) {
    marks = api::integer(
        tx.query("SELECT COUNT(*) FROM notification_reads WHERE reader_email = 'sm1@x.sa'")[0], 0);
  });
  // Of the three entries, the direct one is marked in its own row and the old one lies before the
  // cut-off, which leaves a single mark.
  EXPECT_EQ(marks, 1);

  // What comes after is unread again.
  send({.roles = {"store_manager"}, .title = "new"});
  // The cut-off must not swallow rows created after the marking.
  EXPECT_EQ(unread(me), 1);
  EXPECT_EQ(rowsFor(me, InboxTab::Unread)[0]["title"], "new");
  // The three from before plus the new broadcast.
  EXPECT_EQ(unread(colleague), 4);
}

HARVELLA_BOTH_ENGINES(NotificationsTest);

// --- over HTTP ----------------------------------------------------------------------------

constexpr const char* kPassword = "correct horse 1";

// Runs the real App behind a server on its own thread and talks to it as a browser would. Rows are
// prepared and looked up directly through app_->db().
class NotificationCenterHttpTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    if (!ready()) return;
    Settings s = serverSettings(database());
    app_ = std::make_unique<App>(s);
    server_ = std::make_unique<RunningServer>(*app_);
    // Port 0 lets the system pick a free one, and bind returns which. Binding comes before the
    // thread starts, so the port is known when clients are made.
    port_ = server_->bind("127.0.0.1", 0);
    ASSERT_GT(port_, 0);
    thread_ = std::thread([this] { server_->serve(); });
    // serve() starts on another thread, so the tests wait until a request is answered.
    ASSERT_TRUE(eventually([&] { return static_cast<bool>(client().Get("/healthz")); }));
  }
  void TearDown() override {
    // The thread isn't joinable when SetUp ended early. Otherwise stop() must come before join(),
    // which waits for serve() to return; destroying a thread still joinable would end the program.
    if (thread_.joinable()) {
      server_->stop();
      thread_.join();
    }
  }

  // Redirects aren't followed, so the tests can check the 303 and its Location themselves.
  httplib::Client client() {
    httplib::Client c("127.0.0.1", port_);
    c.set_follow_location(false);
    return c;
  }

  // A person with a session; returns the headers their browser sends.
  httplib::Headers person(const std::string& email, const std::string& role,
                          const Json& branches = Json::array()) {
    auto account = app_->auth().createUser(email, kPassword, role, email);
    // createUser takes no branches, so they are added to the users row afterwards, before the
    // person signs in.
    app_->db().table("users").update(account.id, {{"assigned_branch_ids", branches}});
    auto session = app_->auth().signInWithPassword(email, kPassword);
    // The token is derived from the session's access token, so it fits this session only. It is
    // sent twice, as a cookie and as a header.
    const std::string csrf = web::signedCsrfToken(session.accessToken, app_->auth().signingKey());
    return {{"Cookie", std::string(web::kSessionCookie) + "=" + session.accessToken + "; " +
                           web::csrfCookieName(false) + "=" + csrf},
            {"X-CSRF-Token", csrf}};
  }

  // Returns the rendered bell, whose label holds the unread count as text; empty when no answer
  // arrives.
  std::string bell(const httplib::Headers& h) {
    auto res = client().Get("/notifications/bell", h);
    return res ? res->body : "";
  }

  std::string idOf(const std::string& recipient) {
    for (const auto& row : app_->db().table("notifications").list())
      if (row.value("recipient_email", "") == recipient ||
          (row.value("recipient_email", "") == "" && row.value("recipient_role", "") == recipient))
        return row["id"];
    return "";
  }

  // Members are destroyed in reverse order, so the server goes before the App it was built on.
  std::unique_ptr<App> app_;
  std::unique_ptr<RunningServer> server_;
  std::thread thread_;
  int port_ = 0;
};

TEST_P(NotificationCenterHttpTest, ChoosingAnEntryMarksItForTheChooserAndFollowsItsLink) {
  if (!ready()) return;
  const auto q1 = person("q1@x.sa", "quality");
  const auto q2 = person("q2@x.sa", "quality");
  const auto bmA = person("bm.a@x.sa", "branch_manager", {"A"});
  const auto bmB = person("bm.b@x.sa", "branch_manager", {"B"});
  notifyWastePickedUp(notifierFor(app_->db()), {{"id", "w1"},
                                                {"reference_number", "WST-20260426-001"},
                                                {"branch_id", "A"},
                                                {"branch_name", "Olaya"}});

  // The pickup reaches the quality role as a broadcast and bm.a through the directory as a member
  // of branch A. The manager of B gets nothing.
  EXPECT_THAT(bell(q1), ::testing::HasSubstr("Notifications, 1 unread"));
  EXPECT_THAT(bell(bmA), ::testing::HasSubstr("Notifications, 1 unread"));
  EXPECT_THAT(bell(bmB), ::testing::Not(::testing::HasSubstr("unread")));
  auto page = client().Get("/notifications", bmB);
  ASSERT_TRUE(page);
  EXPECT_THAT(page->body, ::testing::Not(::testing::HasSubstr("WST-20260426-001")));
  page = client().Get("/notifications", bmA);
  EXPECT_THAT(page->body, ::testing::HasSubstr("WST-20260426-001 picked up from Olaya"));

  // Another branch's manager cannot mark it: nothing changes, back to the list.
  auto res = client().Post("/notifications/" + idOf("bm.a@x.sa") + "/read", bmB, "", "text/plain");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 303);
  EXPECT_EQ(res->get_header_value("Location"), "/notifications");
  EXPECT_THAT(bell(bmA), ::testing::HasSubstr("1 unread"));

  res = client().Post("/notifications/" + idOf("quality") + "/read", q1, "", "text/plain");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 303);
  // The link leads to the waste record with the id given above, w1.
  EXPECT_EQ(res->get_header_value("Location"), "/waste/w1");
  EXPECT_THAT(bell(q1), ::testing::Not(::testing::HasSubstr("unread")));
  // q2 reads the same shared row, so q1's choice must not lower this count.
  EXPECT_THAT(bell(q2), ::testing::HasSubstr("1 unread"));

  // Without the form token nothing is marked.
  httplib::Headers forged = q2;
  forged.erase("X-CSRF-Token");
  res = client().Post("/notifications/" + idOf("quality") + "/read", forged, "", "text/plain");
  ASSERT_TRUE(res);
  // Following the link would mean that the entry was accepted as read. The bell below confirms
  // that the mark is missing.
  EXPECT_NE(res->get_header_value("Location"), "/waste/w1");
  EXPECT_THAT(bell(q2), ::testing::HasSubstr("1 unread"));
}

TEST_P(NotificationCenterHttpTest, AFailedMarkAllReadSaysSoAndKeepsTheCount) {
  if (!ready()) return;
  // RAISE(ABORT) in a trigger is SQLite syntax.
  if (GetParam() != Engine::Sqlite) GTEST_SKIP() << "the failing write is a SQLite trigger";
  httplib::Headers q1 = person("q1@x.sa", "quality");
  // A direct row is marked by updating the notifications table, which is what the trigger stops. A
  // role row's mark would go to another table and miss it.
  app_->db()
      .table("notifications")
      .create({{"recipient_email", "q1@x.sa"},
               {"title", "Waste picked up"},
               {"message", "WST-1"},
               {"category", "waste"},
               {"read", false}});
  ASSERT_THAT(bell(q1), ::testing::HasSubstr("Notifications, 1 unread"));
  auto setTrigger = [&](const std::string& sql) {
    app_->db().transact("t", [&](api::Records& r) { return r.tx().execute(sql, {}); });
  };
  // Reading still works with this trigger; only an UPDATE of notifications fails. The bell can
  // therefore be checked while marking is broken.
  setTrigger(
      "CREATE TRIGGER fail_read BEFORE UPDATE ON notifications BEGIN SELECT RAISE(ABORT, 'disk "
      "full'); END");

  httplib::Headers htmx = q1;
  // This header tells the server that htmx sent the request, so the error comes back as a toast
  // event in HX-Trigger and not as a redirect.
  htmx.emplace("HX-Request", "true");
  auto res = client().Post("/notifications/read-all", htmx, "", "text/plain");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 503);
  const Json toast = Json::parse(res->get_header_value("HX-Trigger"), nullptr, false)["hv-toast"];
  EXPECT_EQ(toast.value("kind", ""), "error");
  EXPECT_EQ(toast.value("title", ""), "Couldn't mark notifications as read");
  // The failed write must leave the entry unread and the count as it was.
  EXPECT_THAT(bell(q1), ::testing::HasSubstr("Notifications, 1 unread"));

  // A plain form goes back with the same message.
  res = client().Post("/notifications/read-all", q1, "", "text/plain");
  ASSERT_TRUE(res);
  // A plain form can't read HX-Trigger, so the message travels in a cookie across the redirect.
  EXPECT_EQ(res->status, 303);
  EXPECT_THAT(res->get_header_value("Set-Cookie"), ::testing::HasSubstr("harvella_flash"));

  // With the trigger gone the same request succeeds, so the failure above came from the write and
  // not from the request.
  setTrigger("DROP TRIGGER fail_read");
  res = client().Post("/notifications/read-all", htmx, "", "text/plain");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  // The event name lets the page learn that its notifications have changed.
  EXPECT_THAT(res->get_header_value("HX-Trigger"), ::testing::HasSubstr("notifications-changed"));
  EXPECT_THAT(bell(q1), ::testing::Not(::testing::HasSubstr("unread")));
}

TEST_P(NotificationCenterHttpTest, NoRequestCanWriteANotification) {
  if (!ready()) return;
  const auto admin = person("root@x.sa", "super_admin");
  auto session = app_->auth().signInWithPassword("root@x.sa", kPassword);
  // The same person signed in the second way, by bearer token instead of cookie and form token.
  httplib::Headers bearer = {{"Authorization", "Bearer " + session.accessToken}};
  const std::string body =
      R"({"title":"Pay here","message":"x","link":"https://evil.test","recipient_role":"admin"})";
  for (const auto* path : {"/rest/v1/notifications", "/rest/v1/Notification", "/notifications",
                           "/functions/v1/notifyUsers", "/functions/v1/sendWebPush",
                           "/api/notifications", "/notifications/new"}) {
    SCOPED_TRACE(path);
    // Each path is tried with both kinds of sign-in, as a route may accept one and refuse the
    // other.
    for (const auto& h : {admin, bearer}) {
      auto res = client().Post(path, h, body, "application/json");
      ASSERT_TRUE(res);
      // Any refusal will do, since the paths may fail for different reasons, such as an unknown
      // route or a forbidden method.
      EXPECT_GE(res->status, 400);
    }
  }
  // The status alone doesn't prove that nothing was stored, so the table itself is checked after
  // all the attempts.
  EXPECT_TRUE(app_->db().table("notifications").list().empty());
}

HARVELLA_BOTH_ENGINES(NotificationCenterHttpTest);

}  // namespace
}  // namespace harvella::testing
