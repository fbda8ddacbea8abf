// PostgreSQL engine over libpq: a pool of connections, statement timeouts per
// transaction, and LISTEN/NOTIFY for change events across server processes.
#include <libpq-fe.h>
#include <poll.h>
#include <spdlog/spdlog.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <list>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "api/errors.h"
#include "api/storage.h"

namespace harvella::api {
namespace {

using PgResult = std::unique_ptr<PGresult, decltype(&PQclear)>;

// "?" placeholders → "$1", "$2", … (quoted text and identifiers left alone).
std::string numberPlaceholders(std::string_view sql) {
  std::string out;
  out.reserve(sql.size() + 16);
  int n = 0;
  // Holds the quote character we are inside of, or 0. A doubled quote closes and reopens at once,
  // so 'it''s ?' keeps its question mark, while a = ? AND b = ? becomes a = $1 AND b = $2.
  char quote = 0;
  for (char ch : sql) {
    if (quote) {
      out += ch;
      if (ch == quote) quote = 0;
    } else if (ch == '\'' || ch == '"') {
      quote = ch;
      out += ch;
    } else if (ch == '?') {
      out += '$';
      out += std::to_string(++n);
    } else {
      out += ch;
    }
  }
  return out;
}

// The text form libpq sends for a bound value; nullopt stands for SQL NULL. Strings are taken raw
// because dump() would wrap them in quotes; numbers, arrays and objects go as their JSON text.
std::optional<std::string> paramText(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      return std::nullopt;
    case Json::value_t::boolean:
      return v.get<bool>() ? "true" : "false";
    case Json::value_t::string:
      return v.get<std::string>();
    default:
      return v.dump();
  }
}

// Turns a failed result into a StorageError. r may be null when libpq could not produce a result,
// and then the message comes from the connection. Both texts are copied before unwinding frees the
// result.
[[noreturn]] void failResult(PGconn* c, PGresult* r) {
  const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
  std::string code = state ? state : "";
  std::string msg = r ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY)
                            ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY)
                            : PQresultErrorMessage(r)
                      : PQerrorMessage(c);
  // Cancelled statement (which includes statement_timeout), lock not available and deadlock:
  // callers see all three as one timeout code.
  if (code == "57014" || code == "55P03" || code == "40P01")
    throw StorageError("timed out", kTimeoutCode);
  // A lost connection yields no SQLSTATE from the server, so the standard connection-failure code
  // is filled in.
  if (code.empty() && PQstatus(c) != CONNECTION_OK) code = "08006";
  throw StorageError(msg, code);
}

// Statements a connection runs again and again are prepared on it once, so
// the server plans them once instead of at every run. A statement is
// prepared the second time its text is seen (a one-off costs no extra round
// trip); the least recently used are deallocated past a bound, and texts
// seen once are remembered within a bound of their own.
class StatementCache {
 public:
  static constexpr size_t kPrepared = 256;
  static constexpr size_t kSeen = 1024;

  // The prepared statement's name for the text, or "" to run it unprepared.
  std::string nameFor(PGconn* c, const std::string& text, int params) {
    if (auto it = prepared_.find(text); it != prepared_.end()) {
      // splice moves the list node without invalidating the iterator stored in prepared_.
      recent_.splice(recent_.begin(), recent_, it->second.second);
      return it->second.first;
    }
    if (seen_.insert(text).second) {
      seenOrder_.push_back(text);
      // seen_ and seenOrder_ hold the same texts. The 1025th pushes out the oldest, which then
      // counts as new when it next appears.
      if (seenOrder_.size() > kSeen) {
        seen_.erase(seenOrder_.front());
        seenOrder_.pop_front();
      }
      return {};
    }
    // Inside a failed transaction the server refuses a PREPARE, so don't try one.
    if (PQtransactionStatus(c) == PQTRANS_INERROR) return {};
    if (prepared_.size() >= kPrepared) evictOldest(c);
    // Numbers are never reused on a connection, so a new name cannot clash with one still
    // allocated.
    std::string name = "hv" + std::to_string(++next_);
    PgResult r(PQprepare(c, name.c_str(), text.c_str(), params, nullptr), &PQclear);
    if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) return {};  // the run reports the error
    recent_.push_front(text);
    prepared_.emplace(text, std::make_pair(name, recent_.begin()));
    return name;
  }

 private:
  // Needs a non-empty recent_, which nameFor ensures by calling only at the bound. The maps change
  // only once the server has dropped the statement, so they keep matching what it holds.
  void evictOldest(PGconn* c) {
    const std::string text = recent_.back();
    const auto it = prepared_.find(text);
    PgResult r(PQexec(c, ("DEALLOCATE " + it->second.first).c_str()), &PQclear);
    if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) return;  // kept; tried again next time
    recent_.pop_back();
    prepared_.erase(it);
  }

  std::unordered_map<std::string, std::pair<std::string, std::list<std::string>::iterator>>
      prepared_;
  std::list<std::string> recent_;  // most recently used first
  std::unordered_set<std::string> seen_;
  std::deque<std::string> seenOrder_;
  uint64_t next_ = 0;
};

// Owns one server connection. The cache sits beside it because prepared statements belong to a
// session and vanish with it; they do survive a rollback, so the cache needs no undoing.
struct PgConn {
  PGconn* c = nullptr;
  bool prepare = true;  // off behind a pooler that cannot keep prepared statements
  StatementCache statements;
  ~PgConn() {
    if (c) PQfinish(c);
  }
};

PgResult run(PgConn& conn, std::string_view sql, const Params& params) {
  PGconn* c = conn.c;
  std::string text = numberPlaceholders(sql);
  std::vector<std::optional<std::string>> values;
  values.reserve(params.size());
  for (const auto& p : params) values.push_back(paramText(p));
  std::vector<const char*> ptrs;
  ptrs.reserve(values.size());
  // The pointers lead into values, so they are taken only after it is completely filled. A null
  // pointer sends SQL NULL; without types or lengths, libpq sends text and the server infers each
  // type.
  for (const auto& v : values) ptrs.push_back(v ? v->c_str() : nullptr);
  const int n = static_cast<int>(ptrs.size());
  const std::string name = conn.prepare ? conn.statements.nameFor(c, text, n) : std::string();
  PgResult r(name.empty()
                 ? PQexecParams(c, text.c_str(), n, nullptr, ptrs.data(), nullptr, nullptr, 0)
                 : PQexecPrepared(c, name.c_str(), n, ptrs.data(), nullptr, nullptr, 0),
             &PQclear);
  auto st = PQresultStatus(r.get());
  if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) failResult(c, r.get());
  return r;
}

// For a single statement without parameters; it bypasses placeholder numbering and the statement
// cache.
void runPlain(PGconn* c, const std::string& sql) {
  PgResult r(PQexecParams(c, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0), &PQclear);
  auto st = PQresultStatus(r.get());
  if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) failResult(c, r.get());
}

// Several fixed statements of our own in one round trip (simple protocol: no
// parameters, so never any text from outside).
void runScript(PGconn* c, const std::string& sql) {
  // PQexec runs the statements in order, stops at the first error and returns the last result, so
  // checking that one covers them all.
  PgResult r(PQexec(c, sql.c_str()), &PQclear);
  auto st = PQresultStatus(r.get());
  if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) failResult(c, r.get());
}

// One open transaction on a borrowed connection. It neither begins nor commits: runTx does both,
// and must keep the connection alive while this is in use.
class PgTx : public Tx {
 public:
  PgTx(PgConn& c, bool writable) : c_(c), writable_(writable) {}
  Engine engine() const override { return Engine::Postgres; }
  bool writable() const override { return writable_; }

  std::vector<Row> query(std::string_view sql, const Params& params) override {
    auto r = run(c_, sql, params);
    const int rows = PQntuples(r.get()), cols = PQnfields(r.get());
    std::vector<Row> out;
    out.reserve(rows);
    for (int i = 0; i < rows; ++i) {
      Row row(cols);
      // SQL NULL leaves the cell empty, which keeps it distinct from an empty string.
      for (int j = 0; j < cols; ++j)
        if (!PQgetisnull(r.get(), i, j))
          row[j].emplace(PQgetvalue(r.get(), i, j), PQgetlength(r.get(), i, j));
      out.push_back(std::move(row));
    }
    return out;
  }

  int64_t execute(std::string_view sql, const Params& params) override {
    auto r = run(c_, sql, params);
    // The affected-row count as text, "3" for three updated rows. It is empty for statements that
    // have no count, which gives 0.
    const char* n = PQcmdTuples(r.get());
    return n && *n ? std::stoll(n) : 0;
  }

  void afterCommit(std::function<void()> fn) override { after_.push_back(std::move(fn)); }
  std::vector<std::function<void()>>& pending() { return after_; }

 private:
  PgConn& c_;
  bool writable_;
  std::vector<std::function<void()>> after_;
};

// A pool of at most poolSize_ connections that opens them on demand. mu_ guards idle_ and open_,
// where open_ counts idle and lent connections alike. Listeners use connections of their own
// outside the pool.
class PgStorage : public Storage {
 public:
  PgStorage(std::string url, int poolSize) : url_(std::move(url)), poolSize_(poolSize) {
    const char* prepared = std::getenv("HARVELLA_PG_PREPARED_STATEMENTS");
    // Only the exact value "off" disables preparing; unset or anything else leaves it on.
    prepare_ = !(prepared && std::string_view(prepared) == "off");
    // Connecting once here makes a wrong URL or an unreachable server fail at construction instead
    // of at the first query.
    auto c = connect();
    open_ = 1;
    release(std::move(c));
  }

  ~PgStorage() override {
    stop_ = true;
    // The threads use this object's members, so they must end before those are destroyed.
    for (auto& t : listeners_)
      if (t.joinable()) t.join();
  }

  Engine engine() const override { return Engine::Postgres; }
  void readWithin(const std::function<void(Tx&)>& fn, std::chrono::milliseconds limit) override {
    runTx(fn, false, limit);
  }
  void writeWithin(const std::function<void(Tx&)>& fn, std::chrono::milliseconds limit) override {
    runTx(fn, true, limit);
  }

  // pg_notify takes the channel as an ordinary value, so it can be bound; the NOTIFY statement
  // takes no parameters.
  void publish(Tx& tx, const std::string& channel, const std::string& payload) override {
    // Delivered by the server at commit, and only if the transaction commits.
    tx.query("SELECT pg_notify(?, ?)", {channel, payload});
  }

  void listen(const std::string& channel,
              std::function<void(const std::string&)> onPayload) override {
    listeners_.emplace_back(
        [this, channel, onPayload = std::move(onPayload)] { listenLoop(channel, onPayload); });
  }

 private:
  std::unique_ptr<PgConn> connect() {
    auto c = std::make_unique<PgConn>();
    c->prepare = prepare_;
    c->c = PQconnectdb(url_.c_str());
    // PQconnectdb returns an object even on failure, and it must still be finished; PgConn's
    // destructor does that when this throws.
    if (PQstatus(c->c) != CONNECTION_OK) {
      std::string msg = PQerrorMessage(c->c);
      throw StorageError("cannot connect to PostgreSQL: " + msg, "08006");
    }
    PQsetNoticeProcessor(
        c->c, [](void*, const char*) {}, nullptr);
    runPlain(c->c, "SET client_min_messages = warning");
    return c;
  }

  std::unique_ptr<PgConn> acquire(std::chrono::milliseconds wait) {
    std::unique_lock lk(mu_);
    // Waits for an idle connection or room to open one. Running out of time gives the same code as
    // a statement timeout.
    if (!cv_.wait_for(lk, wait, [&] { return !idle_.empty() || open_ < poolSize_; }))
      throw StorageError("timed out", kTimeoutCode);
    if (!idle_.empty()) {
      auto c = std::move(idle_.back());
      idle_.pop_back();
      return c;
    }
    // The place is reserved before unlocking, so connecting, which can be slow, blocks nobody and
    // the pool still cannot exceed its size. A failed connect gives the place back and wakes a
    // waiter.
    ++open_;
    lk.unlock();
    try {
      return connect();
    } catch (...) {
      std::lock_guard g(mu_);
      --open_;
      cv_.notify_one();
      throw;
    }
  }

  void release(std::unique_ptr<PgConn> c) {
    std::lock_guard lk(mu_);
    // Only a healthy connection with no transaction open returns to the pool. Any other is closed
    // when c goes out of scope, and its place is freed. Either outcome can serve a waiter, hence
    // the notify in both cases.
    if (c && PQstatus(c->c) == CONNECTION_OK && PQtransactionStatus(c->c) == PQTRANS_IDLE) {
      idle_.push_back(std::move(c));
    } else {
      --open_;
    }
    cv_.notify_one();
  }

  // A pooled connection with its transaction begun. An idle connection may
  // have died unnoticed (database restart, idle timeout on the network); as
  // nothing has run on it yet, a fresh connection is tried instead.
  std::unique_ptr<PgConn> begin(std::chrono::milliseconds limit, bool writable) {
    // SET LOCAL lasts until the transaction ends, so the limit does not leak to the connection's
    // next user. It applies to each statement, not to the transaction as a whole.
    const std::string sql = std::string(writable ? "BEGIN" : "BEGIN READ ONLY") +
                            "; SET LOCAL statement_timeout = " + std::to_string(limit.count());
    for (int attempt = 0;; ++attempt) {
      auto c = acquire(limit);
      try {
        runScript(c->c, sql);
        return c;
      } catch (...) {
        const bool dead = PQstatus(c->c) != CONNECTION_OK;
        release(std::move(c));
        // Retries only for dead connections. With a pool of 4, all 4 idle ones may have died;
        // attempts 0 to 3 discard them and attempt 4 opens a fresh one.
        if (!dead || attempt >= poolSize_) throw;
      }
    }
  }

  void runTx(const std::function<void(Tx&)>& fn, bool writable, std::chrono::milliseconds limit) {
    auto c = begin(limit, writable);
    PgTx tx(*c, writable);
    try {
      fn(tx);
      runPlain(c->c, "COMMIT");
    } catch (...) {
      // Rolls back so that release can keep the connection. If the rollback fails, the connection
      // is not idle and release drops it.
      if (PQstatus(c->c) == CONNECTION_OK && PQtransactionStatus(c->c) != PQTRANS_IDLE) {
        PGresult* r = PQexec(c->c, "ROLLBACK");
        PQclear(r);
      }
      release(std::move(c));
      throw;
    }
    auto after = std::move(tx.pending());
    // The connection goes back before the callbacks run, so a callback that opens its own
    // transaction does not wait for the one its caller holds. A callback's exception is logged,
    // not passed on, as the transaction is already over.
    release(std::move(c));
    for (auto& f : after) {
      try {
        f();
      } catch (const std::exception& e) {
        spdlog::warn("after-commit step failed: {}", e.what());
      }
    }
  }

  // Runs on its own thread until stop_ is set: connect, LISTEN, hand on payloads, and start over
  // whenever the connection is lost.
  void listenLoop(const std::string& channel,
                  const std::function<void(const std::string&)>& onPayload) {
    while (!stop_) {
      PGconn* c = PQconnectdb(url_.c_str());
      if (PQstatus(c) != CONNECTION_OK) {
        PQfinish(c);
        // Keeps the loop from spinning while the database is down.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        continue;
      }
      std::string quoted;
      // Quoting keeps the channel's case. Unquoted, LISTEN would fold it to lower case and miss
      // what pg_notify sends under the exact name.
      if (char* id = PQescapeIdentifier(c, channel.c_str(), channel.size())) {
        quoted = id;
        PQfreemem(id);
      }
      PGresult* r = PQexec(c, ("LISTEN " + quoted).c_str());
      PQclear(r);
      while (!stop_ && PQstatus(c) == CONNECTION_OK) {
        pollfd p{PQsocket(c), POLLIN, 0};
        // The 200 ms limit lets the loop notice stop_ when no notifications arrive.
        if (poll(&p, 1, 200) > 0) {
          if (!PQconsumeInput(c)) break;
          while (PGnotify* n = PQnotifies(c)) {
            // The payload is copied and the notification freed before the callback, so nothing
            // leaks if the callback throws.
            std::string payload = n->extra ? n->extra : "";
            PQfreemem(n);
            try {
              onPayload(payload);
            } catch (const std::exception& e) {
              spdlog::warn("change listener failed: {}", e.what());
            }
          }
        }
      }
      PQfinish(c);
    }
  }

  std::string url_;
  int poolSize_;
  bool prepare_ = true;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::unique_ptr<PgConn>> idle_;
  int open_ = 0;
  std::atomic<bool> stop_{false};
  std::vector<std::thread> listeners_;
};

}  // namespace

std::unique_ptr<Storage> openPostgres(const std::string& url, int poolSize) {
  return std::make_unique<PgStorage>(url, poolSize);
}

}  // namespace harvella::api
