// Several server processes starting on one new database at once.
#include <gmock/gmock.h>

#include "fixtures.h"

namespace harvella::testing {
namespace {

// Adds nothing to the base; it is there for the engine parameter, as the test makes databases of
// its own.
class StartupTest : public EngineTest {};

TEST_P(StartupTest, SeveralServersCanCreateAndMigrateANewDatabaseAtOnce) {
  // Creation can be raced only once per database, so each round starts with a new one.
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TempDir dir;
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
        // failures is atomic, but the string needs the lock.
        std::lock_guard lk(mu);
        if (firstError.empty()) firstError = e.what();
      }
    });
    EXPECT_EQ(failures.load(), 0) << firstError;
    // Whoever won the race, a later open must find the latest version and a table that takes a
    // row.
    auto s = open();
    EXPECT_EQ(api::schemaVersion(*s), api::latestSchemaVersion());
    api::Db db(std::move(s));
    EXPECT_EQ(db.table("items").create({{"name_en", "Latte"}})["name_en"], "Latte");
  }
}

HARVELLA_BOTH_ENGINES(StartupTest);

}  // namespace
}  // namespace harvella::testing
