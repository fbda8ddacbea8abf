// Units of work, guarded status changes, timeouts and reference numbers on
// both engines.
#include <gmock/gmock.h>

#include <future>
#include <regex>
#include <set>

#include "api/records.h"
#include "base/errors.h"
#include "fixtures.h"

namespace harvella::testing {
namespace {

using api::Records;

class UnitOfWorkTest : public EngineTest {
 protected:
  // The branch is fixed at b1, which the guard on b2 further down relies on to fail.
  std::string anOrderAt(const std::string& status) {
    return db().table("orders").create({{"status", status}, {"branch_id", "b1"}})["id"];
  }
  // Dereferences the result of get unchecked, so the id must belong to an existing order.
  std::string statusOf(const std::string& id) {
    return db().table("orders").get(id)->value("status", "");
  }
};

TEST_P(UnitOfWorkTest, SeveralRecordsAndAGuardedChangeCommitTogether) {
  const std::string order = anOrderAt("Preparing");
  EventLog events;
  // Only the ledger is watched, so the two events expected below are its two inserts; the audit
  // row and the status change add none.
  auto unsubscribe = db().table("stock_ledger").subscribe(events.sink());
  const Json changed = db().transact("orders.dispatch(" + order + ")", [&](Records& r) {
    r.insert("stock_ledger", {{"reference_id", order}, {"quantity_out", 3}});
    r.insert("stock_ledger", {{"reference_id", order}, {"quantity_out", 2}});
    r.insert("audit_log", {{"entity_id", order}, {"action", "dispatch"}});
    // The first map is the guard the stored record must match, the second the change. What the
    // callback returns becomes the result of transact.
    return r.transition("orders", order, {{"status", "Preparing"}}, {{"status", "Dispatched"}});
  });
  EXPECT_EQ(changed["status"], "Dispatched");
  EXPECT_EQ(statusOf(order), "Dispatched");
  EXPECT_EQ(db().table("stock_ledger").list().size(), 2u);
  EXPECT_EQ(db().table("audit_log").filter({{"entity_id", order}}).size(), 1u);
  EXPECT_EQ(events.size(), 2u);
  unsubscribe();
}

TEST_P(UnitOfWorkTest, NothingCommitsWhenTheCallbackThrows) {
  const std::string order = anOrderAt("Preparing");
  EventLog events;
  auto unsubOrders = db().table("orders").subscribe(events.sink());
  auto unsubLedger = db().table("stock_ledger").subscribe(events.sink());
  EXPECT_THROW(
      db().transact(
          "orders.dispatch(" + order + ")",
          [&](Records& r) {
            r.insert("stock_ledger", {{"reference_id", order}});
            r.transition("orders", order, {{"status", "Preparing"}}, {{"status", "Dispatched"}});
            // Thrown after both writes have been made, so there is something in each table to
            // undo.
            throw std::runtime_error("photo upload failed");
          }),
      std::runtime_error);
  EXPECT_EQ(statusOf(order), "Preparing");
  EXPECT_TRUE(db().table("stock_ledger").list().empty());
  // Both tables are watched, so an event sent at the moment of writing, and not held until the
  // commit, would be counted here.
  EXPECT_EQ(events.size(), 0u) << "events of a rolled-back transaction were delivered";
  // The connection is usable afterwards.
  db().table("stock_ledger").create({{"reference_id", order}});
  // Exactly one row: the new one, without the insert that was rolled back.
  EXPECT_EQ(db().table("stock_ledger").list().size(), 1u);
  unsubOrders();
  unsubLedger();
}

// A step whose guard no longer holds throws, so the ledger rows written
// before it in the same unit of work roll back with it.
TEST_P(UnitOfWorkTest, AGuardThatDoesNotHoldThrowsAndRollsBackTheWholeStep) {
  const std::string order = anOrderAt("Received");
  const Json before = *db().table("orders").get(order);
  struct Case {
    const char* name;
    Json guard;
    bool writes;
  };
  // The order is Received at b1. The first two guards miss on status; the third matches the status
  // but not the branch, which shows that all fields of a guard must hold. The last one matches
  // through its list.
  const Case cases[] = {
      {"other status", {{"status", "Preparing"}}, false},
      {"not in list", {{"status", {{"$in", {"Preparing", "Ready"}}}}}, false},
      {"other branch", {{"status", "Received"}, {"branch_id", "b2"}}, false},
      {"holds", {{"status", {{"$in", {"Received", "Closed"}}}}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto step = [&] {
      db().transact("orders.close", [&](Records& r) {
        // Written before the guard is tested, and marked with the case name so that each case can
        // look for its own row.
        r.insert("stock_ledger", {{"reference_id", order}, {"notes", c.name}});
        // The last argument becomes the text of the ConflictError when the guard fails.
        r.transition("orders", order, c.guard, {{"branch_notes", c.name}}, "Already closed.");
      });
    };
    if (c.writes) {
      step();
      EXPECT_EQ(db().table("orders").get(order)->value("branch_notes", ""), c.name);
    } else {
      try {
        step();
        ADD_FAILURE() << "the step went through";
      } catch (const ConflictError& e) {
        EXPECT_STREQ(e.what(), "Already closed.");
        EXPECT_EQ(e.status(), 409);
      }
      // Compares the whole record with the copy taken before the loop. The case that writes
      // changes branch_notes and must therefore stay last; a refused case after it would fail
      // here.
      EXPECT_EQ(*db().table("orders").get(order), before);
      EXPECT_TRUE(db().table("stock_ledger").filter({{"notes", c.name}}).empty());
    }
  }
}

// A missing record is reported apart from a failed guard: NotFoundError, not ConflictError. It
// holds for a guarded transition and for a plain update.
TEST_P(UnitOfWorkTest, AStepOnAMissingRecordIsNotFoundNotSuccess) {
  EXPECT_THROW(
      db().transact(
          "orders.close",
          [&](Records& r) {
            return r.transition("orders", "gone", {{"status", "Received"}}, {{"status", "Closed"}});
          }),
      NotFoundError);
  EXPECT_THROW(db().transact("orders.edit",
                             [&](Records& r) {
                               return r.update("orders", "gone", {{"branch_notes", "x"}});
                             }),
               NotFoundError);
}

TEST_P(UnitOfWorkTest, AFieldTheTableDoesNotDeclareIsRefusedAndNothingIsWritten) {
  const std::string order = anOrderAt("Submitted");
  try {
    db().transact("orders.edit", [&](Records& r) {
      // A valid insert comes first, so the empty ledger below shows that the bad field undid the
      // whole unit of work.
      r.insert("stock_ledger", {{"reference_id", order}});
      r.update("orders", order, {{"staus", "Approved"}});
    });
    ADD_FAILURE() << "a misspelt field was stored";
  } catch (const api::DbError& e) {
    EXPECT_EQ(e.code(), api::kUndefinedColumn);
    // The message names table and field together, which lets a caller find the misspelling.
    EXPECT_THAT(e.what(), ::testing::HasSubstr("orders.staus"));
  }
  EXPECT_TRUE(db().table("stock_ledger").list().empty());
  EXPECT_THROW(db().table("orders").create({{"statuss", "Draft"}}), api::DbError);
  // The first record is valid and the second is not; neither may be stored.
  EXPECT_THROW(db().table("orders").bulkCreate({{{"status", "Draft"}}, {{"stat", "x"}}}),
               api::DbError);
  // The one order left is the one created at the top of the test.
  EXPECT_EQ(db().table("orders").list().size(), 1u);
}

TEST_P(UnitOfWorkTest, TwoRacingStatusChangesOnlyOneWins) {
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string order = anOrderAt("Submitted");
    // Shared by both threads, hence atomic. inside counts the callbacks that have read the order.
    std::atomic<int> wins{0}, conflicts{0}, inside{0};
    // Each thread writes only its own slot, so the names need no lock.
    std::string winner[2];
    onThreads(2, [&](int i) {
      const std::string who = i == 0 ? "alice" : "bob";
      try {
        db().transact("orders.approve(" + order + ")", [&](Records& r) {
          // Both read "Submitted" before either writes (where the engine lets
          // two writers in at once; SQLite serialises them, so no waiting there).
          (void)r.get("orders", order);
          ++inside;
          // On Postgres each side waits up to two seconds for the other to have read. Waiting on
          // SQLite would only run out the time, as the second writer cannot enter until the first
          // is done.
          if (GetParam() == Engine::Postgres)
            eventually([&] { return inside.load() == 2; }, 2000ms);
          // The guard has to be tested against the row as it stands at the write, not as it was
          // read above. The loser then finds Approved and throws.
          r.transition("orders", order, {{"status", "Submitted"}},
                       {{"status", "Approved"}, {"reviewed_by_email", who}});
          r.insert("stock_ledger", {{"reference_id", order}, {"created_by_email", who}});
        });
        // Reached only once transact has returned, so a win means a committed change.
        ++wins;
        winner[i] = who;
      } catch (const ConflictError&) {
        ++conflicts;
      }
    });
    EXPECT_EQ(wins.load(), 1);
    EXPECT_EQ(conflicts.load(), 1);
    const Json row = *db().table("orders").get(order);
    EXPECT_EQ(row["status"], "Approved");
    // The loser never sets its slot, so the one that is not empty names the winner.
    EXPECT_EQ(row["reviewed_by_email"], winner[0].empty() ? winner[1] : winner[0]);
    // Filtered by order because the rows of earlier rounds stay in the table. The loser throws
    // before it reaches its insert.
    EXPECT_EQ(db().table("stock_ledger").filter({{"reference_id", order}}).size(), 1u);
  }
}

// Balances change in place: concurrent adjustments of one key add up, and
// the first creates the row exactly once.
TEST_P(UnitOfWorkTest, AdjustmentsOfOneKeyAddUpUnderConcurrency) {
  const Json key = {{"branch_id", "b1"}, {"item_id", "milk"}};
  constexpr int kThreads = 4, kEach = 25;
  onThreads(kThreads, [&](int) {
    for (int i = 0; i < kEach; ++i)
      db().transact("branch_stock.adjust", [&](Records& r) {
        // Adds 2 to the balance in one step. Reading the value and writing back a sum would let
        // two threads start from the same number and lose one addition.
        return r.adjust("branch_stock", key, "current_stock", 2, {{"item_code", "MILK"}});
      });
  });
  const Json after = db().transact("branch_stock.adjust", [&](Records& r) {
    return r.adjust("branch_stock", key, "current_stock", -0.5);
  });
  // 4 threads times 25 adjustments times 2 is 200, less the final 0.5 gives 199.5.
  EXPECT_DOUBLE_EQ(after["current_stock"].get<double>(), kThreads * kEach * 2 - 0.5);
  const auto rows = db().table("branch_stock").filter(key);
  // Several threads may find no row at the start; they must still end up sharing one.
  ASSERT_EQ(rows.size(), 1u);
  // The last adjustment passed no item_code, and the earlier value has to survive it.
  EXPECT_EQ(rows[0]["item_code"], "MILK");
  // Another item is another row.
  const Json other = db().transact("branch_stock.adjust", [&](Records& r) {
    return r.adjust("branch_stock", {{"branch_id", "b1"}, {"item_id", "beans"}}, "current_stock",
                    5);
  });
  EXPECT_EQ(other["current_stock"], 5);
  EXPECT_EQ(db().table("branch_stock").list().size(), 2u);
}

// --- timeouts ---------------------------------------------------------------------------

TEST_P(UnitOfWorkTest, AWriteBlockedByAnotherTransactionTimesOut) {
  // Short limits keep the test quick; the one second also appears in the message expected below.
  db().storage().setTimeouts({1000ms, 1000ms});
  auto other = database().open();  // another server holding the lock
  // locked tells the test that the lock is held, and release tells the holder to let it go.
  std::promise<void> locked, release;
  auto released = release.get_future().share();
  std::thread holder([&] {
    other->write([&](api::Tx& tx) {
      // Postgres would let an insert pass beside an ordinary write, so the whole table is locked.
      // SQLite admits one writer at a time, so a delete that matches no row is enough.
      if (tx.engine() == Engine::Postgres)
        tx.execute("LOCK TABLE items IN ACCESS EXCLUSIVE MODE");
      else
        tx.execute("DELETE FROM items WHERE id = 'none'");  // holds the write lock
      // Signalled inside the transaction, once the lock is taken. The wait after it is capped at
      // ten seconds, so the holder ends even if it is never released.
      locked.set_value();
      (void)released.wait_for(10s);
    });
  });
  // Without this wait the create could run before the lock exists and simply succeed.
  locked.get_future().wait();
  const auto start = std::chrono::steady_clock::now();
  try {
    db().table("items").create({{"name_en", "Latte"}});
    ADD_FAILURE() << "the blocked write went through";
  } catch (const api::DbError& e) {
    EXPECT_STREQ(e.what(),
                 "[items.create] timed out after 1s — refresh the list to confirm whether it "
                 "went through");
    EXPECT_EQ(e.code(), api::kTimeoutCode);
  }
  const auto waited = std::chrono::steady_clock::now() - start;
  // The lower bound leaves 100 ms for timer slack. The upper one is well under the holder's ten
  // seconds, so the write must have ended by its own timeout and not because the lock was let go.
  EXPECT_GE(waited, 900ms);
  EXPECT_LT(waited, 5s);
  // Must come before the join, which would otherwise sit out the rest of the ten seconds. After
  // the join the holder's transaction is over.
  release.set_value();
  holder.join();
  // Once the lock is gone, the same write goes through.
  EXPECT_EQ(db().table("items").create({{"name_en", "Latte"}})["name_en"], "Latte");
}

// Needs no database: labelError is called directly, and the limit passed in is what the message
// must show, so 25000 ms reads as 25s.
TEST(TimeoutLabel, NamesTheTimeoutInForceInWholeSeconds) {
  const api::StorageError timeout("timed out", api::kTimeoutCode);
  struct Case {
    const char* label;
    std::chrono::milliseconds limit;
    const char* expected;
  };
  const Case cases[] = {
      {"items.list", 2000ms,
       "[items.list] timed out after 2s — refresh the list to confirm whether it went through"},
      {"items.update(7)", 3000ms,
       "[items.update(7)] timed out after 3s — refresh the list to confirm whether it went "
       "through"},
      {"items.create", 25000ms,
       "[items.create] timed out after 25s — refresh the list to confirm whether it went "
       "through"},
  };
  for (const auto& c : cases) {
    const auto e = api::labelError(c.label, timeout, c.limit);
    EXPECT_STREQ(e.what(), c.expected);
    // The code passes through relabelling unchanged, so callers can still recognise a timeout.
    EXPECT_EQ(e.code(), "TIMEOUT");
  }
}

// --- reference numbers -------------------------------------------------------------------

TEST_P(UnitOfWorkTest, ReferenceNumbersCountPerPrefixAndRiyadhDay) {
  TestClock clock;
  clock.at("2026-04-26T09:00:00Z");
  EXPECT_EQ(db().nextRef("waste"), "WST-20260426-001");
  EXPECT_EQ(db().nextRef("waste"), "WST-20260426-002");
  // Waste already stands at 002, yet transfer starts at 001: each kind has its own count.
  EXPECT_EQ(db().nextRef("transfer"), "TRF-20260426-001");
  EXPECT_EQ(db().nextRef("store_order"), "STO-REQ-20260426-001");
  // Riyadh is three hours ahead of UTC, so this is 23:59:59 there and the count goes on to 003.
  // One second later the date changes and the count starts again at 001.
  clock.at("2026-04-26T20:59:59Z");  // still the 26th in Riyadh
  EXPECT_EQ(db().nextRef("waste"), "WST-20260426-003");
  clock.at("2026-04-26T21:00:00Z");  // midnight in Riyadh
  EXPECT_EQ(db().nextRef("waste"), "WST-20260427-001");
  // An unknown kind is refused, not given a made-up prefix.
  EXPECT_THROW(db().nextRef("coupon"), std::invalid_argument);
}

TEST_P(UnitOfWorkTest, ConcurrentReferenceNumbersNeverCollide) {
  TestClock clock;
  clock.at("2026-04-26T09:00:00Z");
  constexpr int kThreads = 8, kEach = 50;
  // One list per thread, so the threads share nothing but the counter under test.
  std::vector<std::vector<std::string>> refs(kThreads);
  onThreads(kThreads, [&](int t) {
    for (int i = 0; i < kEach; ++i) refs[t].push_back(db().nextRef("waste"));
  });
  // A set drops repeats, so its size reaches 8 times 50, or 400, only if no number was given out
  // twice.
  std::set<std::string> all;
  for (const auto& v : refs) all.insert(v.begin(), v.end());
  EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kEach));
  EXPECT_EQ(*all.begin(), "WST-20260426-001");
  // With 400 distinct numbers, a first of 001 and a last of 400 also mean there are no gaps. Text
  // order matches number order here because of the three padded digits.
  EXPECT_EQ(*all.rbegin(), "WST-20260426-400");
  // Within one thread they only grow.
  for (const auto& v : refs) EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
}

// Covers the TEST_P cases only; TimeoutLabel is a plain TEST and runs once, with no engine.
HARVELLA_BOTH_ENGINES(UnitOfWorkTest);

}  // namespace
}  // namespace harvella::testing
