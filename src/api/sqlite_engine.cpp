// SQLite engine: a small pool of connections to one WAL-mode file. Readers
// run concurrently; writers serialise on BEGIN IMMEDIATE with a busy timeout.
#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <list>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "api/errors.h"
#include "api/sqlite_tuning.h"
#include "api/storage.h"

namespace harvella::api {
namespace {

using Clock = std::chrono::steady_clock;

// Transaction control runs on every request: prepared once per connection
// instead of parsed each time.
enum Control { kBegin, kBeginImmediate, kCommit, kControlCount };
// Indexed by Control, so the order must match the enum.
constexpr const char* kControlSql[kControlCount] = {"BEGIN", "BEGIN IMMEDIATE", "COMMIT"};

// One connection with the statements prepared on it. It is opened without SQLite's own mutex, so
// one thread at a time may use it; acquire and release hand it over whole.
struct Conn {
  sqlite3* db = nullptr;
  std::unordered_map<std::string, sqlite3_stmt*> stmts;
  sqlite3_stmt* control[kControlCount] = {};
  // The progress handler reads this while statements run; max() means no limit, the state of an
  // idle connection.
  Clock::time_point deadline = Clock::time_point::max();

  // Statements are finalised before the handle is closed. Control slots that were never prepared
  // are null, which sqlite3_finalize ignores.
  ~Conn() {
    for (auto& [_, s] : stmts) sqlite3_finalize(s);
    for (sqlite3_stmt* s : control) sqlite3_finalize(s);
    if (db) sqlite3_close_v2(db);
  }
};

// A nonzero result makes SQLite abort the running statement with SQLITE_INTERRUPT, which fail()
// turns into a timeout.
int progressHandler(void* p) {
  auto* c = static_cast<Conn*>(p);
  return Clock::now() > c->deadline ? 1 : 0;
}

[[noreturn]] void fail(sqlite3* db, int rc, std::string_view what = {}) {
  // The low byte is the primary code: SQLITE_BUSY_SNAPSHOT is 517, and 517 & 0xff gives 5,
  // SQLITE_BUSY. Lock waits and interrupted statements thus end in the same timeout error.
  const int primary = rc & 0xff;
  if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED || primary == SQLITE_INTERRUPT)
    throw StorageError("timed out", kTimeoutCode);
  std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  if (rc == SQLITE_CONSTRAINT_UNIQUE || rc == SQLITE_CONSTRAINT_PRIMARYKEY) {
    // "UNIQUE constraint failed: index 'ux_items_item_code'" → the index name.
    std::string name = msg;
    if (auto q = msg.find('\''); q != std::string::npos) {
      auto e = msg.find('\'', q + 1);
      name = msg.substr(q + 1, e - q - 1);
    } else if (auto c = msg.find(": "); c != std::string::npos) {
      // Without a quoted index name the message lists columns: "UNIQUE constraint failed:
      // items.code" yields "items.code".
      name = msg.substr(c + 2);
    }
    throw StorageError("duplicate key value violates unique constraint \"" + name + "\"",
                       kUniqueViolation);
  }
  if (!what.empty()) msg += " (" + std::string(what) + ")";
  throw StorageError(msg, std::to_string(rc));
}

// Binds one JSON value to placeholder i, counted from 1. Booleans become 0 or 1.
void bind(sqlite3_stmt* st, int i, const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      sqlite3_bind_null(st, i);
      break;
    case Json::value_t::boolean:
      sqlite3_bind_int(st, i, v.get<bool>() ? 1 : 0);
      break;
    case Json::value_t::number_integer:
      sqlite3_bind_int64(st, i, v.get<int64_t>());
      break;
    case Json::value_t::number_unsigned:
      sqlite3_bind_int64(st, i, static_cast<int64_t>(v.get<uint64_t>()));
      break;
    case Json::value_t::number_float:
      sqlite3_bind_double(st, i, v.get<double>());
      break;
    case Json::value_t::string: {
      const auto& s = v.get_ref<const std::string&>();
      // SQLITE_TRANSIENT makes SQLite copy the text, so it need not outlive this call; the dumped
      // string in the default case is a local and depends on that.
      sqlite3_bind_text(st, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
      break;
    }
    // Arrays and objects are stored as their JSON text.
    default: {
      std::string s = v.dump();
      sqlite3_bind_text(st, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    }
  }
}

class SqliteStorage;

class SqliteTx : public Tx {
 public:
  SqliteTx(Conn& c, bool writable) : c_(c), writable_(writable) {}
  Engine engine() const override { return Engine::Sqlite; }
  bool writable() const override { return writable_; }

  // Collects the whole result before returning, with each value in text form whatever its column
  // type, so no row depends on the statement afterwards.
  std::vector<Row> query(std::string_view sql, const Params& params) override {
    sqlite3_stmt* st = prepare(sql, params);
    std::vector<Row> rows;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      const int n = sqlite3_column_count(st);
      Row r(n);
      for (int i = 0; i < n; ++i) {
        // The optional stays empty, which keeps NULL distinct from an empty string.
        if (sqlite3_column_type(st, i) == SQLITE_NULL) continue;
        // The text is fetched before its byte count, because the conversion to text can change the
        // length. Using the count also preserves embedded NULs.
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
        r[i].emplace(t, static_cast<size_t>(sqlite3_column_bytes(st, i)));
      }
      rows.push_back(std::move(r));
    }
    finish(st, rc);
    return rows;
  }

  int64_t execute(std::string_view sql, const Params& params) override {
    sqlite3_stmt* st = prepare(sql, params);
    int rc;
    // Rows, such as those of a RETURNING clause, are stepped over and dropped; the statement has
    // to run to its end.
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    }
    finish(st, rc);
    return sqlite3_changes64(c_.db);
  }

  // Held in the transaction object until run() has committed; on a rollback they are discarded
  // with it.
  void afterCommit(std::function<void()> fn) override { after_.push_back(std::move(fn)); }
  std::vector<std::function<void()>>& pending() { return after_; }

 private:
  // Returns a statement ready to step, from the connection's cache when the same SQL text has run
  // on it before. Text that differs by one space is a separate entry.
  sqlite3_stmt* prepare(std::string_view sql, const Params& params) {
    std::string key(sql);
    sqlite3_stmt* st;
    auto it = c_.stmts.find(key);
    if (it != c_.stmts.end()) {
      st = it->second;
    } else {
      int rc = sqlite3_prepare_v3(c_.db, key.c_str(), static_cast<int>(key.size()),
                                  SQLITE_PREPARE_PERSISTENT, &st, nullptr);
      if (rc != SQLITE_OK) fail(c_.db, rc, key);
      // Bound the cache: statements built from filters vary a lot.
      if (c_.stmts.size() > 512) {
        // The new statement is not in the map yet, so it survives the clearing. The control
        // statements live outside the map and stay prepared.
        for (auto& [_, s] : c_.stmts) sqlite3_finalize(s);
        c_.stmts.clear();
      }
      c_.stmts.emplace(std::move(key), st);
    }
    // A statement must be reset before it can be bound again. Clearing the bindings makes a
    // placeholder without a parameter NULL instead of a value from the previous use.
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    for (size_t i = 0; i < params.size(); ++i) bind(st, static_cast<int>(i + 1), params[i]);
    return st;
  }

  void finish(sqlite3_stmt* st, int rc) {
    // Reset before the error is thrown, so the cached statement is not left half-way through its
    // rows.
    sqlite3_reset(st);
    if (rc != SQLITE_DONE) fail(c_.db, rc);
  }

  Conn& c_;
  bool writable_;
  std::vector<std::function<void()>> after_;
};

// Runs each transaction on a connection of its own, taken from the idle list or newly opened, and
// returns it afterwards. The mutex guards only that list, never the SQL work.
class SqliteStorage : public Storage {
 public:
  SqliteStorage(std::string path, SqliteTuning tuning)
      : path_(std::move(path)),
        pragmas_{"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL", "PRAGMA foreign_keys=ON",
                 "PRAGMA temp_store=MEMORY"} {
    for (auto& p : sqliteTuningPragmas(tuning)) pragmas_.push_back(std::move(p));
    // One connection up front so that opening errors surface at start.
    auto c = open();
    release(std::move(c));
  }

  Engine engine() const override { return Engine::Sqlite; }

  void readWithin(const std::function<void(Tx&)>& fn, std::chrono::milliseconds limit) override {
    run(fn, false, limit);
  }
  void writeWithin(const std::function<void(Tx&)>& fn, std::chrono::milliseconds limit) override {
    run(fn, true, limit);
  }

  // Change notification does nothing in this engine: listen drops its callback.
  void publish(Tx&, const std::string&, const std::string&) override {}
  void listen(const std::string&, std::function<void(const std::string&)>) override {}

 private:
  std::unique_ptr<Conn> open() {
    auto c = std::make_unique<Conn>();
    int rc =
        sqlite3_open_v2(path_.c_str(), &c->db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
      // The message is copied before the throw, because unwinding destroys the connection and
      // closes the handle, which SQLite may set even when opening fails.
      std::string msg = c->db ? sqlite3_errmsg(c->db) : sqlite3_errstr(rc);
      throw StorageError("cannot open database " + path_ + ": " + msg);
    }
    // fail() recognises unique violations by their extended codes, so this must be on before the
    // connection is used.
    sqlite3_extended_result_codes(c->db, 1);
    // Switching a new file to WAL needs the exclusive lock. When several
    // processes (or connections) open the same new file at once, SQLite
    // answers "busy" at once rather than risk a deadlock: wait and retry.
    sqlite3_busy_timeout(c->db, static_cast<int>(timeouts_.write.count()));
    const auto deadline = Clock::now() + timeouts_.write;
    for (const std::string& pragma : pragmas_) {
      while (true) {
        char* err = nullptr;
        const int prc = sqlite3_exec(c->db, pragma.c_str(), nullptr, nullptr, &err);
        if (prc == SQLITE_OK) break;
        std::string msg = err ? err : "unknown";
        sqlite3_free(err);
        if ((prc & 0xff) == SQLITE_BUSY && Clock::now() < deadline) {
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
          continue;
        }
        throw StorageError("cannot set " + pragma + ": " + msg);
      }
    }
    // The handler keeps a raw pointer. It stays valid because the Conn remains at one heap address
    // while its unique_ptr moves between the pool and run(). It is called about every 1000 virtual
    // machine instructions.
    sqlite3_progress_handler(c->db, 1000, progressHandler, c.get());
    return c;
  }

  std::unique_ptr<Conn> acquire() {
    std::unique_lock lk(mu_);
    if (!idle_.empty()) {
      auto c = std::move(idle_.back());
      idle_.pop_back();
      return c;
    }
    // Opening can wait on file locks, so it happens outside the mutex and does not hold up other
    // threads.
    lk.unlock();
    return open();
  }

  void release(std::unique_ptr<Conn> c) {
    std::lock_guard lk(mu_);
    // At most 16 connections stay idle; one beyond that is closed when c goes out of scope. The
    // number in use is not limited here.
    if (idle_.size() < 16) idle_.push_back(std::move(c));
  }

  static void exec(Conn& c, Control which) {
    // A reference to the slot, so that the first use stores the prepared statement for later ones.
    sqlite3_stmt*& st = c.control[which];
    if (!st) {
      const int rc =
          sqlite3_prepare_v3(c.db, kControlSql[which], -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr);
      if (rc != SQLITE_OK) fail(c.db, rc);
    }
    const int rc = sqlite3_step(st);
    sqlite3_reset(st);
    if (rc != SQLITE_DONE) fail(c.db, rc);
  }

  // Carries one transaction from BEGIN to COMMIT on a single connection. The deadline covers the
  // transaction as a whole, while the busy timeout applies to each lock wait.
  void run(const std::function<void(Tx&)>& fn, bool writable, std::chrono::milliseconds limit) {
    auto c = acquire();
    c->deadline = Clock::now() + limit;
    sqlite3_busy_timeout(c->db, static_cast<int>(limit.count()));
    SqliteTx tx(*c, writable);
    bool open = false;
    try {
      exec(*c, writable ? kBeginImmediate : kBegin);
      open = true;
      fn(tx);
      exec(*c, kCommit);
      open = false;
    } catch (...) {
      // A failed COMMIT can leave the transaction open, and autocommit stays off as long as one
      // is. The connection must not return to the pool in that state.
      if (open || !sqlite3_get_autocommit(c->db)) {
        // Lifted first, or an expired deadline could interrupt the rollback too.
        c->deadline = Clock::time_point::max();
        sqlite3_exec(c->db, "ROLLBACK", nullptr, nullptr, nullptr);
      }
      c->deadline = Clock::time_point::max();
      release(std::move(c));
      throw;
    }
    c->deadline = Clock::time_point::max();
    // Taken out and run only after the connection is back in the pool, so a callback that starts
    // its own transaction can reuse it.
    auto after = std::move(tx.pending());
    release(std::move(c));
    for (auto& f : after) {
      // The data is already committed, so an exception here is logged and the remaining callbacks
      // still run.
      try {
        f();
      } catch (const std::exception& e) {
        spdlog::warn("after-commit step failed: {}", e.what());
      }
    }
  }

  std::string path_;
  std::vector<std::string> pragmas_;  // run on every new connection
  std::mutex mu_;
  std::vector<std::unique_ptr<Conn>> idle_;
};

}  // namespace

std::unique_ptr<Storage> openSqlite(const std::string& path) {
  // A bare file name has an empty parent, and there is no directory to create.
  auto parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent);
  return std::make_unique<SqliteStorage>(path, sqliteTuningFrom(std::getenv));
}

// NULL reads as 0. An index past the row throws, and so does text that does not start with a
// number.
int64_t integer(const Row& r, size_t i) { return r.at(i) ? std::stoll(*r[i]) : 0; }

}  // namespace harvella::api
