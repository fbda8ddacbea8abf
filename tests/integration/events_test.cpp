// Change events: in-process subscribers on both engines, and delivery to a
// second server process on PostgreSQL.
#include <gmock/gmock.h>

#include <mutex>

#include "api/auth.h"
#include "api/clock_stamp.h"
#include "fixtures.h"
#include "server/app.h"
#include "server/live_routes.h"
#include "server_settings.h"

namespace harvella::testing {
namespace {

// Adds nothing to the base fixture. It gives these tests a suite name of their own to instantiate
// per engine.
class EventsTest : public EngineTest {};

void expectAliases(const Json& row) {
  // An ASSERT in a helper leaves only the helper. It keeps the lookups below from running on a
  // null row, while the calling test goes on.
  ASSERT_TRUE(row.is_object()) << row.dump();
  EXPECT_EQ(row["created_date"], row["created_at"]);
  EXPECT_EQ(row["updated_date"], row["updated_at"]);
}

// An insert carries only the new row, a delete only the old one, and an update both.
TEST_P(EventsTest, SubscribersSeeInsertUpdateDeleteWithBothImages) {
  EventLog log, otherTable;
  auto unsubscribe = items().subscribe(log.sink());
  auto unsubscribeOther = db().table("branches").subscribe(otherTable.sink());

  const Json created = items().create({{"name_en", "Latte"}});
  const std::string id = created["id"];
  items().update(id, {{"name_en", "Flat white"}});
  items().remove(id);
  items().update("missing", {{"name_en", "x"}});  // no row, no event
  items().remove("missing");

  // Read without waiting: in-process subscribers must have been called by the time each write
  // returns. The two writes to a missing id would show up here as extra events.
  const auto events = log.events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].type, "insert");
  EXPECT_EQ(events[0].table, "items");
  // The event carries the same row that create returned, with its generated fields.
  EXPECT_EQ(events[0].newRow, created);
  EXPECT_TRUE(events[0].oldRow.is_null());

  EXPECT_EQ(events[1].type, "update");
  EXPECT_EQ(events[1].newRow["name_en"], "Flat white");
  EXPECT_EQ(events[1].oldRow["name_en"], "Latte");
  expectAliases(events[1].newRow);
  expectAliases(events[1].oldRow);

  EXPECT_EQ(events[2].type, "delete");
  EXPECT_TRUE(events[2].newRow.is_null());
  EXPECT_EQ(events[2].oldRow["id"], id);
  expectAliases(events[2].oldRow);

  // A subscription hears its own table only.
  EXPECT_EQ(otherTable.size(), 0u);
  unsubscribe();
  unsubscribeOther();
}

TEST_P(EventsTest, BulkCreateAnnouncesEveryRow) {
  EventLog log;
  auto unsubscribe = items().subscribe(log.sink());
  items().bulkCreate({Json{{"name_en", "a"}}, Json{{"name_en", "b"}}, Json{{"name_en", "c"}}});
  // One event per row, not one for the batch. The log holds nothing else, so the loop below checks
  // exactly these three.
  ASSERT_EQ(log.size(), 3u);
  for (const auto& ev : log.events()) {
    EXPECT_EQ(ev.type, "insert");
    expectAliases(ev.newRow);
  }
  unsubscribe();
}

TEST_P(EventsTest, UnsubscribeStopsDelivery) {
  EventLog kept, dropped;
  auto stopKept = items().subscribe(kept.sink());
  auto stopDropped = items().subscribe(dropped.sink());
  items().create({{"name_en", "one"}});
  stopDropped();
  stopDropped();  // a second call is harmless
  items().create({{"name_en", "two"}});
  // The kept log saw "one" and "two", the dropped one only "one". This also shows that removing
  // one subscriber, even twice, leaves the other in place.
  EXPECT_EQ(kept.size(), 2u);
  EXPECT_EQ(dropped.size(), 1u);
  stopKept();
  items().create({{"name_en", "three"}});
  EXPECT_EQ(kept.size(), 2u);
  // A subscriber that is not a function gets an unsubscribe that does nothing.
  auto noop = items().subscribe(nullptr);
  // Callers may call what they got back without checking it first.
  noop();
}

TEST_P(EventsTest, AFailingSubscriberDoesNotFailTheWriteOrOthers) {
  EventLog log;
  // Subscribed ahead of the log, so the log's event shows that delivery carries on after the
  // exception.
  auto stopThrowing =
      items().subscribe([](const api::ChangeEvent&) { throw std::runtime_error("screen gone"); });
  auto stopLog = items().subscribe(log.sink());
  EXPECT_NO_THROW(items().create({{"name_en", "Latte"}}));
  EXPECT_EQ(log.size(), 1u);
  stopThrowing();
  stopLog();
}

TEST_P(EventsTest, AnotherServerProcessSeesTheChanges) {
  if (GetParam() == Engine::Sqlite)
    GTEST_SKIP() << "change events cross processes only on PostgreSQL";
  // Each Db has its own bus, and attaching ties that bus to its storage. The second Db on the same
  // database plays the other process.
  db().bus().attach(db().storage());
  api::Db second(database().open(2));
  second.bus().attach(second.storage());

  EventLog here, there;
  auto stopHere = items().subscribe(here.sink());
  auto stopThere = second.table("items").subscribe(there.sink());

  // The listener connects in the background: write until the first change
  // arrives, then start counting.
  ASSERT_TRUE(eventually(
      [&] {
        // Each round writes a probe and gives it 300 ms to arrive, for up to 10 s in all. One
        // write alone could come before the listener is connected and be missed.
        items().create({{"name_en", "probe"}});
        return eventually([&] { return there.size() > 0; }, 300ms);
      },
      10s))
      << "the second process never received a change";
  // Two separate baselines, because this side heard every probe while the other side may have
  // missed the early ones.
  const size_t hereBefore = here.size();
  const size_t thereBefore = there.size();

  const Json created = items().create({{"name_en", "Latte"}});
  const std::string id = created["id"];
  items().update(id, {{"name_en", "Flat white"}});
  items().remove(id);
  // Delivery between processes is not immediate, so this waits for the third change. The exact
  // number is checked below.
  ASSERT_TRUE(eventually([&] { return there.size() >= thereBefore + 3; }))
      << "got " << there.size() - thereBefore << " of 3 changes";

  auto events = there.events();
  // Drops the probes. With a baseline of 2 and 5 events logged, the last 3 remain.
  events.erase(events.begin(), events.begin() + static_cast<long>(thereBefore));
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].type, "insert");
  EXPECT_EQ(events[0].newRow, created);
  EXPECT_EQ(events[1].type, "update");
  EXPECT_EQ(events[1].oldRow["name_en"], "Latte");
  EXPECT_EQ(events[1].newRow["name_en"], "Flat white");
  expectAliases(events[1].newRow);
  EXPECT_EQ(events[2].type, "delete");
  EXPECT_EQ(events[2].oldRow["id"], id);

  // The writing process sees its own changes once, not again by way of the
  // database.
  std::this_thread::sleep_for(300ms);
  // An echo through the database would have raised this above three in the pause.
  EXPECT_EQ(here.size(), hereBefore + 3);

  // And the other way round.
  second.table("items").create({{"name_en", "from the second"}});
  // The three local changes plus the one from the second process.
  EXPECT_TRUE(eventually([&] { return here.size() == hereBefore + 4; }));
  stopHere();
  stopThere();
}

TEST_P(EventsTest, AnnouncedChangesDoNotPileUp) {
  if (GetParam() == Engine::Sqlite)
    GTEST_SKIP() << "change events cross processes only on PostgreSQL";
  db().bus().attach(db().storage());
  // Counts the rows of change_events. The argument is a whole WHERE clause, and an empty one
  // counts the entire table.
  auto stored = [&](const char* where) {
    int64_t n = 0;
    db().storage().read([&](api::Tx& tx) {
      n = api::integer(tx.query(std::string("SELECT COUNT(*) FROM change_events ") + where)[0], 0);
    });
    return n;
  };
  // Ahead of every stamp so far: row stamps never go backwards.
  const auto t0 = parseUtc(api::stampNow()) + std::chrono::hours(1);
  // The cutoff lies between the two batches: events stamped at t0 fall before it, those written 11
  // minutes later do not.
  const std::string before = "WHERE created_at < '" + toIsoUtc(t0 + std::chrono::minutes(1)) + "'";
  TestClock clock;
  clock.at(t0);
  items().bulkCreate(std::vector<Json>(5, Json{{"name_en", "old"}}));
  // Exactly the first batch, one stored event per row. It shows the events were there before the
  // next step removes them.
  EXPECT_EQ(stored(before.c_str()), 5);
  clock.at(t0 + std::chrono::minutes(11));
  items().bulkCreate(std::vector<Json>(130, Json{{"name_en", "new"}}));
  // Nothing but the second batch ran in between, so writing new changes is what clears out the old
  // ones.
  EXPECT_EQ(stored(before.c_str()), 0);
  // Only a lower bound: clearing must not empty the table, but how many of the 130 remain is left
  // open.
  EXPECT_GE(stored(""), 1);
}

// --- live streams ------------------------------------------------------------------

// The open end of a stream as the live routes see it: what was sent, and
// whether the server closed it.
class RecordingChannel : public http::EventChannel {
 public:
  // Text offered after close is refused and not recorded, so sent() holds only what went out while
  // the stream was open.
  bool send(std::string text) override {
    std::lock_guard lk(mu_);
    if (!open_) return false;
    sent_ += text;
    return true;
  }
  bool open() const override {
    std::lock_guard lk(mu_);
    return open_;
  }
  void close() override {
    // The lock is needed because a heartbeat may use the channel while the test thread reads it.
    std::lock_guard lk(mu_);
    open_ = false;
  }
  // The callback is dropped. The channel never reports a client going away, so in these tests a
  // stream closes only when the server closes it.
  void onClose(std::function<void()>) override {}
  std::string sent() const {
    std::lock_guard lk(mu_);
    return sent_;
  }

 private:
  // Mutable so that the const readers can lock it too.
  mutable std::mutex mu_;
  bool open_ = true;
  std::string sent_;
};

class LiveStreamTest : public EngineTest {
 protected:
  // orderId stays empty until touchOrder creates the driver's order.
  struct Driver {
    std::string id, email, token, orderId;
  };

  // The App works on the same database as the engine fixture, and is not built when that fixture
  // is not ready.
  void SetUp() override {
    EngineTest::SetUp();
    if (!ready()) return;
    app_ = std::make_unique<App>(serverSettings(database()));
  }

  Driver signedInDriver() {
    Driver d;
    // The counter keeps addresses unique, as one test signs in several drivers against the same
    // database.
    d.email = "driver" + std::to_string(++drivers_) + "@example.com";
    d.id = app_->auth().createUser(d.email, "correct horse 1", "driver", "Dana Driver").id;
    d.token = app_->auth().signInWithPassword(d.email, "correct horse 1").accessToken;
    return d;
  }
  // Opens /live/driver with the driver's session cookie.
  static std::shared_ptr<RecordingChannel> openStream(http::Router& router, const Driver& d) {
    http::Request q;
    q.method = "GET";
    q.path = "/live/driver";
    q.headers.emplace("cookie", "harvella_session=" + d.token);
    http::Response s;
    // Calls the matching route's handler directly, without a network. The handler leaves a
    // function in s.stream, and handing it the channel starts the stream.
    for (const auto& r : router.routes())
      if (r.pattern == "/live/driver") r.handler(q, s);
    EXPECT_EQ(s.status, 200) << s.body;
    auto ch = std::make_shared<RecordingChannel>();
    if (s.stream) s.stream(ch);
    return ch;
  }
  // A change of an order assigned to the driver: theirs to hear.
  void touchOrder(Driver& d, const std::string& note) {
    auto orders = app_->db().table("orders");
    // The first call creates the order and keeps its id in the driver. Later calls update that
    // same order, so both inserts and updates reach the stream.
    if (d.orderId.empty())
      d.orderId = orders.create({{"assigned_driver_email", d.email}, {"branch_notes", note}})["id"];
    else
      orders.update(d.orderId, {{"branch_notes", note}});
  }

  std::unique_ptr<App> app_;
  int drivers_ = 0;
};

TEST_P(LiveStreamTest, AStreamEndsWhenItsSessionOrRoleNoLongerHolds) {
  // Two ways to lose the right to listen: the first ends the session, the second changes the role
  // and leaves the session alone.
  const struct {
    const char* what;
    std::function<void(App&, const Driver&)> change;
  } cases[] = {
      {"signed out", [](App& app, const Driver& d) { app.auth().signOut(d.token); }},
      {"became branch staff",
       [](App& app, const Driver& d) {
         app.db().table("users").update(d.id, {{"app_role", "branch_staff"}});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The next change to an order of theirs finds it out.
    {
      http::Router router;
      // With an hour between heartbeats, only a change to an order can lead the server to check
      // the session again here.
      addLiveRoutes(router, *app_, {.heartbeat = std::chrono::hours(1)});
      Driver d = signedInDriver();
      auto ch = openStream(router, d);
      touchOrder(d, "first");
      // Shows that the stream delivers before access is withdrawn. Without this, the silence
      // checked below would prove nothing.
      ASSERT_THAT(ch->sent(), ::testing::HasSubstr("event: changed"));
      c.change(*app_, d);
      // Nothing may be added after this point: the "second" change must close the stream without
      // being announced on it, and "third" finds it closed.
      const std::string before = ch->sent();
      touchOrder(d, "second");
      touchOrder(d, "third");
      EXPECT_FALSE(ch->open());
      EXPECT_EQ(ch->sent(), before);
    }
    // So does the next heartbeat, with no change at all.
    {
      http::Router router;
      // Short enough to fire many times during the test. No order is touched in this block, so the
      // heartbeat alone has to notice.
      addLiveRoutes(router, *app_, {.heartbeat = std::chrono::milliseconds(20)});
      Driver d = signedInDriver();
      auto ch = openStream(router, d);
      // A line starting with a colon is a comment in an event stream, which browsers ignore.
      // Seeing one proves that the heartbeat runs and leaves a valid session open.
      ASSERT_TRUE(eventually([&] { return ch->sent().find(": ping") != std::string::npos; }));
      EXPECT_TRUE(ch->open());
      c.change(*app_, d);
      // Waits because the close comes with a later heartbeat, not with the change itself.
      EXPECT_TRUE(eventually([&] { return !ch->open(); }));
    }
  }
}

// TEST_P cases run only once their suite is instantiated, so each fixture needs its own line here.
HARVELLA_BOTH_ENGINES(EventsTest);
HARVELLA_BOTH_ENGINES(LiveStreamTest);

}  // namespace
}  // namespace harvella::testing
