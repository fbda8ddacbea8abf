// The storage interface: two engines (SQLite, PostgreSQL) behind one small
// SQL surface. SQL is written once with "?" placeholders; the PostgreSQL
// engine numbers them. Values travel as JSON scalars (null, bool, number,
// string) and always as bound parameters.
#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace harvella::api {

using Json = nlohmann::json;
using Params = std::vector<Json>;
using Row = std::vector<std::optional<std::string>>;

enum class Engine { Sqlite, Postgres };

// One transaction on one connection. Obtained only through Storage::read /
// Storage::write; commits when the callback returns, rolls back when it throws.
class Tx {
 public:
  virtual ~Tx() = default;
  virtual Engine engine() const = 0;
  virtual bool writable() const = 0;
  virtual std::vector<Row> query(std::string_view sql, const Params& params = {}) = 0;
  // Runs a statement; returns the number of rows it changed.
  virtual int64_t execute(std::string_view sql, const Params& params = {}) = 0;
  // Queues a function to run after a successful commit (change events).
  virtual void afterCommit(std::function<void()> fn) = 0;
};

struct Timeouts {
  std::chrono::milliseconds read{30000};
  std::chrono::milliseconds write{25000};
};

class Storage {
 public:
  virtual ~Storage() = default;
  virtual Engine engine() const = 0;
  std::string_view engineName() const {
    return engine() == Engine::Sqlite ? "sqlite" : "postgresql";
  }

  // Runs fn in a read-only transaction bounded by the read timeout.
  void read(const std::function<void(Tx&)>& fn) { readWithin(fn, timeouts_.read); }
  // Runs fn in a write transaction bounded by the write timeout; the
  // transaction takes the write lock at once (no upgrade deadlocks).
  void write(const std::function<void(Tx&)>& fn) { writeWithin(fn, timeouts_.write); }

  // The same, bounded by `limit` instead (statements and lock waits).
  virtual void readWithin(const std::function<void(Tx&)>& fn, std::chrono::milliseconds limit) = 0;
  virtual void writeWithin(const std::function<void(Tx&)>& fn, std::chrono::milliseconds limit) = 0;

  void setTimeouts(Timeouts t) { timeouts_ = t; }
  const Timeouts& timeouts() const { return timeouts_; }

  // Cross-process change notification (PostgreSQL LISTEN/NOTIFY). The
  // callback receives each payload published by another process. Engines
  // without it never call back.
  virtual void publish(Tx& tx, const std::string& channel, const std::string& payload) = 0;
  virtual void listen(const std::string& channel,
                      std::function<void(const std::string& payload)> onPayload) = 0;

 protected:
  Timeouts timeouts_;
};

// SQLite file in dir (created when missing), WAL mode.
std::unique_ptr<Storage> openSqlite(const std::string& path);
// PostgreSQL by connection URL, with a pool of `poolSize` connections.
std::unique_ptr<Storage> openPostgres(const std::string& url, int poolSize = 8);

// Helpers for reading rows.
inline const std::string& text(const Row& r, size_t i) {
  static const std::string empty;
  return r.at(i) ? *r[i] : empty;
}
int64_t integer(const Row& r, size_t i);

}  // namespace harvella::api
