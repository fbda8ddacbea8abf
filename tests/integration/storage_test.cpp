// Storage engines under the conditions of real deployments: several servers
// starting at once, connections dropped by the database.
#include <gmock/gmock.h>

#include "fixtures.h"

namespace harvella::testing {
namespace {

class StorageTest : public EngineTest {};

TEST_P(StorageTest, SeveralServersCanCreateAndMigrateANewDatabaseAtOnce) {
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TempDir dir;
    // Lives outside the open lambda so that the four threads and the later check reach the same
    // empty schema. It stays unset for SQLite, which gets a new file in dir.
    std::optional<EmptyPgSchema> schema;
    if (GetParam() == Engine::Postgres) schema.emplace();
    auto open = [&] {
      return GetParam() == Engine::Postgres ? api::openPostgres(schema->url(), 2)
                                            : api::openSqlite((dir.path() / "new.db").string());
    };
    std::atomic<int> failures{0};
    std::mutex mu;
    std::string firstError;
    onThreads(4, [&](int) {
      try {
        auto s = open();
        api::migrate(*s);
      } catch (const std::exception& e) {
        ++failures;
        // The counter is atomic, but firstError is a plain string shared by the threads, so it
        // needs the mutex. The first message is kept and printed by the check below.
        std::lock_guard lk(mu);
        if (firstError.empty()) firstError = e.what();
      }
    });
    EXPECT_EQ(failures.load(), 0) << firstError;
    auto s = open();
    EXPECT_EQ(api::schemaVersion(*s), api::latestSchemaVersion());
    api::Db db(std::move(s));
    EXPECT_EQ(db.table("items").create({{"name_en", "Latte"}})["name_en"], "Latte");
  }
}

TEST_P(StorageTest, PooledConnectionsTheDatabaseDroppedAreReplaced) {
  if (GetParam() == Engine::Sqlite) GTEST_SKIP() << "SQLite has no server connections";
  // The random suffix marks this pool's connections in pg_stat_activity, so the termination below
  // hits these and leaves the connections of other handles alone.
  const std::string app = "it_victim_" + randomSuffix();
  api::Db victim(api::openPostgres(PgSchema::instance().url() + "&application_name=" + app, 4));
  // Four connections in the pool.
  std::atomic<int> inside{0};
  onThreads(4, [&](int) {
    // The callbacks wait for one another inside readOnly so that the four overlap and need a
    // connection each. The count of terminated backends below confirms that there were four.
    victim.readOnly("probe", [&](api::Records&) {
      ++inside;
      eventually([&] { return inside.load() == 4; }, 2000ms);
    });
  });
  ASSERT_EQ(inside.load(), 4);

  // The database restarts, or a proxy drops idle connections.
  auto admin = database().open(1);
  auto count = [&](const char* sql) {
    size_t n = 0;
    admin->write([&](api::Tx& tx) { n = tx.query(sql, {app}).size(); });
    return n;
  };
  EXPECT_EQ(
      count("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = ?"),
      4u);
  // pg_terminate_backend only sends a signal, so the backends may be listed a moment longer.
  // Without this wait the next calls could still find a live connection.
  ASSERT_TRUE(eventually(
      [&] { return count("SELECT 1 FROM pg_stat_activity WHERE application_name = ?") == 0; }));

  // Six calls are more than the four pooled connections, so the dropped ones get their turn.
  for (int i = 0; i < 6; ++i) EXPECT_NO_THROW(victim.table("items").list()) << "call " << i;
  EXPECT_NO_THROW(victim.table("items").create({{"name_en", "Latte"}}));
  // Read through the fixture's own handle: one row means that the write was neither lost nor
  // repeated.
  EXPECT_EQ(items().list().size(), 1u);
}

HARVELLA_BOTH_ENGINES(StorageTest);

}  // namespace
}  // namespace harvella::testing
