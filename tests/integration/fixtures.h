// Shared helpers of the integration tests: a fresh database per test on
// either engine, a storage wrapper that records statements and can fail, and
// small helpers for threads and time.
//
// PostgreSQL comes from HARVELLA_TEST_PG_URL (scripts/test.sh starts a
// throw-away server). Each test binary works in a schema of its own, migrated
// once; every test starts with all its tables emptied. Without the variable
// the PostgreSQL instances fail, unless HARVELLA_SKIP_PG=1.
#pragma once
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "api/db.h"
#include "api/errors.h"
#include "api/schema.h"
#include "api/storage.h"
#include "base/clock.h"

namespace harvella::testing {

using api::Engine;
using api::Json;
using namespace std::chrono_literals;

inline std::string envOr(const char* name, const std::string& fallback = {}) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

inline std::string randomSuffix() {
  static std::mt19937_64 rng{std::random_device{}()};
  static std::mutex mu;
  std::lock_guard lk(mu);
  static const char* digits = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string s;
  for (int i = 0; i < 10; ++i) s += digits[rng() % 36];
  return s;
}

// A directory of its own, removed with everything in it at the end.
class TempDir {
 public:
  TempDir() {
    auto base = std::filesystem::temp_directory_path();
    path_ = base / ("harvella-it-" + std::to_string(::getpid()) + "-" + randomSuffix());
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// --- PostgreSQL: one schema per test process ---------------------------------

inline std::string withSearchPath(const std::string& url, const std::string& schema) {
  const char sep = url.find('?') == std::string::npos ? '?' : '&';
  return url + sep + "options=-csearch_path%3D" + schema;
}

class PgSchema {
 public:
  static PgSchema& instance() {
    static PgSchema s;
    return s;
  }

  // The URL of the migrated test schema; throws when the server is unreachable.
  const std::string& url() {
    std::lock_guard lk(mu_);
    if (url_.empty()) {
      const std::string base = envOr("HARVELLA_TEST_PG_URL");
      std::string schema = "it_" + std::to_string(::getpid()) + "_" + randomSuffix();
      auto admin = api::openPostgres(base, 1);
      admin->write([&](api::Tx& tx) { tx.execute("CREATE SCHEMA " + schema); });
      schema_ = schema;
      base_ = base;
      url_ = withSearchPath(base, schema);
      auto s = api::openPostgres(url_, 1);
      api::migrate(*s);
      s->read([&](api::Tx& tx) {
        for (const auto& r :
             tx.query("SELECT tablename FROM pg_tables WHERE schemaname = ? AND tablename <> "
                      "'schema_migrations' ORDER BY tablename",
                      {schema}))
          tables_.push_back(api::text(r, 0));
      });
    }
    return url_;
  }

  // Empties every table but the migration record.
  void clear() {
    auto s = api::openPostgres(url(), 1);
    s->write([&](api::Tx& tx) {
      for (const auto& t : tables_) tx.execute("DELETE FROM " + t);
    });
  }

  void drop() {
    std::lock_guard lk(mu_);
    if (schema_.empty()) return;
    try {
      auto admin = api::openPostgres(base_, 1);
      admin->write([&](api::Tx& tx) { tx.execute("DROP SCHEMA " + schema_ + " CASCADE"); });
    } catch (const std::exception& e) {
      std::fprintf(stderr, "could not drop test schema %s: %s\n", schema_.c_str(), e.what());
    }
    schema_.clear();
    url_.clear();
  }

 private:
  std::mutex mu_;
  std::string base_, schema_, url_;
  std::vector<std::string> tables_;
};

class PgSchemaCleanup : public ::testing::Environment {
 public:
  void TearDown() override { PgSchema::instance().drop(); }
};
inline ::testing::Environment* const kPgSchemaCleanup =
    ::testing::AddGlobalTestEnvironment(new PgSchemaCleanup);

// An empty schema of its own for a test that needs a database never migrated;
// dropped at the end.
class EmptyPgSchema {
 public:
  EmptyPgSchema() : base_(envOr("HARVELLA_TEST_PG_URL")) {
    name_ = "it_" + std::to_string(::getpid()) + "_empty_" + randomSuffix();
    auto admin = api::openPostgres(base_, 1);
    admin->write([&](api::Tx& tx) { tx.execute("CREATE SCHEMA " + name_); });
  }
  ~EmptyPgSchema() {
    try {
      auto admin = api::openPostgres(base_, 1);
      admin->write([&](api::Tx& tx) { tx.execute("DROP SCHEMA " + name_ + " CASCADE"); });
    } catch (const std::exception&) {
    }
  }
  std::string url() const { return withSearchPath(base_, name_); }

 private:
  std::string base_, name_;
};

// Routine start-up messages would drown the test output.
inline const bool kQuietLogs = [] {
  spdlog::set_level(spdlog::level::warn);
  return true;
}();

// --- one test's database --------------------------------------------------------

// A migrated, empty database and a data directory for one test. SQLite lives
// in <dataDir>/harvella.db, where the server and the command line look for it.
class TestDatabase {
 public:
  explicit TestDatabase(Engine e) : engine_(e) {
    if (e == Engine::Postgres) {
      url_ = PgSchema::instance().url();
      PgSchema::instance().clear();
    } else {
      auto s = open();
      api::migrate(*s);
    }
  }

  Engine engine() const { return engine_; }
  // Another connection (pool) to the same database, as a second server
  // process would have.
  std::unique_ptr<api::Storage> open(int poolSize = 8) const {
    if (engine_ == Engine::Postgres) return api::openPostgres(url_, poolSize);
    return api::openSqlite(sqlitePath().string());
  }
  // For the server settings and the command line: empty for SQLite.
  const std::string& url() const { return url_; }
  const std::filesystem::path& dataDir() const { return dir_.path(); }
  std::filesystem::path sqlitePath() const { return dir_.path() / "harvella.db"; }

 private:
  Engine engine_;
  TempDir dir_;
  std::string url_;
};

// Parameterised over both engines; db() is a fresh data layer per test.
class EngineTest : public ::testing::TestWithParam<Engine> {
 protected:
  void SetUp() override {
    if (GetParam() == Engine::Postgres && envOr("HARVELLA_TEST_PG_URL").empty()) {
      if (envOr("HARVELLA_SKIP_PG") == "1")
        GTEST_SKIP() << "PostgreSQL skipped (HARVELLA_SKIP_PG=1)";
      FAIL() << "HARVELLA_TEST_PG_URL is not set: the PostgreSQL half of the integration tests "
                "needs a server (scripts/test.sh starts one), or set HARVELLA_SKIP_PG=1 to run "
                "only the SQLite half";
    }
    try {
      database_ = std::make_unique<TestDatabase>(GetParam());
      db_ = std::make_unique<api::Db>(database_->open());
    } catch (const std::exception& e) {
      FAIL() << "cannot prepare the test database: " << e.what();
    }
  }
  // Subclasses call this first in their own SetUp.
  bool ready() const { return !IsSkipped() && !HasFatalFailure() && db_; }

  api::Db& db() { return *db_; }
  TestDatabase& database() { return *database_; }
  api::EntityApi items() { return db_->table("items"); }

  std::unique_ptr<TestDatabase> database_;
  std::unique_ptr<api::Db> db_;
};

inline std::string engineParamName(const ::testing::TestParamInfo<Engine>& info) {
  return info.param == Engine::Sqlite ? "Sqlite" : "Postgres";
}

#define HARVELLA_BOTH_ENGINES(Suite)                                                         \
  INSTANTIATE_TEST_SUITE_P(                                                                  \
      Engines, Suite,                                                                        \
      ::testing::Values(::harvella::api::Engine::Sqlite, ::harvella::api::Engine::Postgres), \
      ::harvella::testing::engineParamName)

// --- a storage that records what runs and can be made to fail -------------------

class RecordingStorage : public api::Storage {
 public:
  explicit RecordingStorage(std::unique_ptr<api::Storage> inner) : inner_(std::move(inner)) {}

  api::Engine engine() const override { return inner_->engine(); }
  void readWithin(const std::function<void(api::Tx&)>& fn,
                  std::chrono::milliseconds limit) override {
    run(fn, false, limit);
  }
  void writeWithin(const std::function<void(api::Tx&)>& fn,
                   std::chrono::milliseconds limit) override {
    run(fn, true, limit);
  }
  void publish(api::Tx& tx, const std::string& channel, const std::string& payload) override {
    inner_->publish(tx, channel, payload);
  }
  void listen(const std::string& channel,
              std::function<void(const std::string&)> onPayload) override {
    inner_->listen(channel, std::move(onPayload));
  }

  // Every transaction fails at once with this error (nullopt: none).
  void failWith(std::optional<api::StorageError> e) {
    std::lock_guard lk(mu_);
    failure_ = std::move(e);
  }
  int transactions() const { return transactions_; }
  // The time limit of each transaction, in order.
  std::vector<std::chrono::milliseconds> limits() const {
    std::lock_guard lk(mu_);
    return limits_;
  }
  std::vector<std::string> statements() const {
    std::lock_guard lk(mu_);
    return statements_;
  }

 private:
  class RecordingTx : public api::Tx {
   public:
    RecordingTx(api::Tx& inner, RecordingStorage& owner) : inner_(inner), owner_(owner) {}
    api::Engine engine() const override { return inner_.engine(); }
    bool writable() const override { return inner_.writable(); }
    std::vector<api::Row> query(std::string_view sql, const api::Params& params) override {
      owner_.record(sql);
      return inner_.query(sql, params);
    }
    int64_t execute(std::string_view sql, const api::Params& params) override {
      owner_.record(sql);
      return inner_.execute(sql, params);
    }
    void afterCommit(std::function<void()> fn) override { inner_.afterCommit(std::move(fn)); }

   private:
    api::Tx& inner_;
    RecordingStorage& owner_;
  };

  void record(std::string_view sql) {
    std::lock_guard lk(mu_);
    statements_.emplace_back(sql);
  }

  void run(const std::function<void(api::Tx&)>& fn, bool writable,
           std::chrono::milliseconds limit) {
    ++transactions_;
    {
      std::lock_guard lk(mu_);
      if (failure_) throw *failure_;
      limits_.push_back(limit);
    }
    auto body = [&](api::Tx& tx) {
      RecordingTx rt(tx, *this);
      fn(rt);
    };
    writable ? inner_->writeWithin(body, limit) : inner_->readWithin(body, limit);
  }

  std::unique_ptr<api::Storage> inner_;
  mutable std::mutex mu_;
  std::optional<api::StorageError> failure_;
  std::vector<std::string> statements_;
  std::vector<std::chrono::milliseconds> limits_;
  std::atomic<int> transactions_{0};
};

// --- threads and time ---------------------------------------------------------------

// Runs fn(i) on n threads released together; returns when all are done.
// A signed-in profile as the screens see it: a role, its branches and an
// e-mail (`{role}@x.test` unless given).
inline Json aUser(const std::string& role, Json branches = Json::array(),
                  const std::string& email = "") {
  return {{"id", "u-" + role},
          {"email", email.empty() ? role + "@x.test" : email},
          {"app_role", role},
          {"assigned_branch_ids", std::move(branches)}};
}

inline void onThreads(int n, const std::function<void(int)>& fn) {
  std::atomic<int> waiting{n};
  std::vector<std::thread> threads;
  threads.reserve(n);
  for (int i = 0; i < n; ++i)
    threads.emplace_back([&, i] {
      --waiting;
      while (waiting.load() > 0) std::this_thread::yield();
      fn(i);
    });
  for (auto& t : threads) t.join();
}

// Waits until pred() holds or the time is up; returns pred().
inline bool eventually(const std::function<bool()>& pred,
                       std::chrono::milliseconds limit = 5000ms) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// Moves "now" for the rest of the test (the system clock again afterwards).
class TestClock {
 public:
  void at(TimePoint t) {
    clock_.reset();
    clock_.emplace(t);
  }
  void at(const std::string& iso) { at(parseUtc(iso)); }

 private:
  std::optional<ScopedClock> clock_;
};

// Collects change events from any thread.
class EventLog {
 public:
  std::function<void(const api::ChangeEvent&)> sink() {
    return [this](const api::ChangeEvent& ev) {
      std::lock_guard lk(mu_);
      events_.push_back(ev);
    };
  }
  std::vector<api::ChangeEvent> events() const {
    std::lock_guard lk(mu_);
    return events_;
  }
  size_t size() const {
    std::lock_guard lk(mu_);
    return events_.size();
  }

 private:
  mutable std::mutex mu_;
  std::vector<api::ChangeEvent> events_;
};

// The document column of a row as stored, without the data layer in between.
inline Json storedDocument(api::Storage& s, const std::string& table, const std::string& id) {
  Json doc;
  s.read([&](api::Tx& tx) {
    const std::string col = tx.engine() == Engine::Postgres ? "doc::text" : "doc";
    auto rows = tx.query("SELECT " + col + " FROM " + table + " WHERE id = ?", {id});
    if (!rows.empty()) doc = Json::parse(api::text(rows[0], 0));
  });
  return doc;
}

}  // namespace harvella::testing
