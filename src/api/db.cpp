/*
 * Runs record operations as labelled transactions over a Storage and turns its failures into
 * DbErrors. An EntityApi pairs a table name with a reference to its Db: reads go through readOnly
 * and runRead, writes through transact and runWrite, and both wrap the storage's Tx in a Records
 * for the callback. Rows handed back pass through withAliases once the transaction has ended. Only
 * write transactions get the change bus, and a per-thread depth count keeps them from nesting.
 */
#include "api/db.h"

#include <stdexcept>

#include "api/entities.h"
#include "api/records.h"
#include "base/clock.h"
#include "base/refs.h"

namespace harvella::api {

DbError labelError(const std::string& label, const StorageError& e,
                   std::chrono::milliseconds timeout) {
  if (e.isTimeout()) {
    // The cast truncates, so a limit of 1500 ms is reported as 1s and one below a second as 0s.
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(timeout).count();
    return DbError("[" + label + "] timed out after " + std::to_string(secs) +
                       "s — refresh the list to confirm whether it went through",
                   kTimeoutCode, 504);
  }
  std::string msg = e.what();
  // Falls back from the message to the code, then to a fixed text, so the label is always followed
  // by something.
  if (msg.empty()) msg = e.code().empty() ? "unknown error" : e.code();
  int status = 500;
  if (e.code() == kUniqueViolation) status = 409;
  if (e.code() == kUndefinedColumn || e.code() == kInvalidInput || e.code() == "42P01")
    status = 400;
  return DbError("[" + label + "] " + msg, e.code(), status);
}

Db::Db(std::unique_ptr<Storage> storage) : storage_(std::move(storage)) {}
Db::~Db() {
  // The storage's listener threads deliver into bus_: stop them while the bus
  // is still alive (members are destroyed in reverse order, the bus first).
  storage_.reset();
}

// The returned EntityApi holds a reference to this Db and must not outlive it.
EntityApi Db::entity(std::string_view name) {
  auto t = tableOfEntity(name);
  if (t.empty()) throw std::out_of_range("unknown entity " + std::string(name));
  return EntityApi(*this, std::string(t));
}

EntityApi Db::table(std::string_view t) {
  if (!isEntityTable(t)) throw std::out_of_range("unknown table " + std::string(t));
  return EntityApi(*this, std::string(t));
}

namespace {
// A second write transaction opened while this thread holds one would wait for
// its own lock (SQLite) until the timeout. Work inside a unit of work goes
// through its Records instead; this catches the mistake at once.
thread_local int writeDepth = 0;
// Counting in the constructor and destructor brings the depth back down even when the callback
// throws. A copy would decrement without having incremented, hence the deleted copy operations.
struct WriteScope {
  WriteScope() { ++writeDepth; }
  ~WriteScope() { --writeDepth; }
  WriteScope(const WriteScope&) = delete;
  WriteScope& operator=(const WriteScope&) = delete;
};
}  // namespace

void Db::runWrite(const std::string& label, const std::function<void(Records&)>& fn,
                  std::chrono::milliseconds limit) {
  // The count is per thread, so writers on other threads pass. A read opened inside a write passes
  // too, since runRead makes no such check.
  if (writeDepth > 0)
    throw std::logic_error(label + ": a write transaction was opened inside another one");
  // The resolved limit goes to labelled as well as to the storage, so a timeout message names the
  // limit that was in force.
  if (limit.count() <= 0) limit = storage_->timeouts().write;
  labelled(label, limit, [&] {
    storage_->writeWithin(
        [&](Tx& tx) {
          WriteScope scope;
          Records r(tx, &bus_);
          fn(r);
        },
        limit);
  });
}

void Db::runRead(const std::string& label, const std::function<void(Records&)>& fn,
                 std::chrono::milliseconds limit) {
  if (limit.count() <= 0) limit = storage_->timeouts().read;
  labelled(label, limit, [&] {
    storage_->readWithin(
        [&](Tx& tx) {
          Records r(tx, nullptr);
          fn(r);
        },
        limit);
  });
}

// One t serves both the counter's day and generateRef, so the two cannot fall on different days
// around midnight. The counter commits in its own write transaction before the reference is built:
// a reference that goes unused leaves a gap, and calling this inside another write transaction on
// the same thread throws logic_error.
std::string Db::nextRef(const std::string& type) {
  const std::string prefix(refPrefix(type));
  const auto t = now();
  const std::string day = saudiDateCompact(t);
  int64_t seq = 0;
  transact("ref_counters.next(" + prefix + ")",
           [&](Records& r) { seq = r.nextCounter(prefix, day); });
  return generateRef(type, seq, t);
}

// --- entity operations -----------------------------------------------------

bool isAppendOnlyTable(std::string_view table) {
  return table == "audit_log" || table == "revision_diffs" || table == "stock_ledger";
}

namespace {

// Callers run this before opening a transaction, so a refused change never reaches the storage.
void refuseAppendOnly(const std::string& table, const std::string& label) {
  if (isAppendOnlyTable(table))
    throw DbError(
        "[" + label + "] " + table + " is append-only: its rows cannot be changed or deleted",
        kAppendOnly, 403);
}

std::vector<Json> selectRows(Db& db, const std::string& table, const std::string& label,
                             const Json& where, const std::string& sort, int64_t limit) {
  std::vector<Json> rows;
  db.readOnly(label, [&](Records& r) {
    // A negative limit reaches select as 0.
    rows = r.select(table, {.where = where, .sort = sort, .limit = limit < 0 ? 0 : limit});
  });
  for (auto& row : rows) row = withAliases(std::move(row));
  return rows;
}
}  // namespace

std::vector<Json> EntityApi::list(const std::string& sort, int64_t limit) const {
  return selectRows(db_, table_, table_ + ".list", Json::object(), sort, limit);
}

std::vector<Json> EntityApi::filter(const Json& where, const std::string& sort,
                                    int64_t limit) const {
  return selectRows(db_, table_, table_ + ".filter", where, sort, limit);
}

std::optional<Json> EntityApi::get(const std::string& id) const {
  // An empty id is answered as not found without opening a transaction.
  if (id.empty()) return std::nullopt;
  std::optional<Json> row;
  db_.readOnly(table_ + ".get(" + id + ")", [&](Records& r) { row = r.get(table_, id); });
  if (row) *row = withAliases(std::move(*row));
  return row;
}

Json EntityApi::create(const Json& payload) const {
  Json row;
  db_.transact(table_ + ".create", [&](Records& r) { row = r.insert(table_, payload); });
  return withAliases(std::move(row));
}

std::optional<Json> EntityApi::update(const std::string& id, const Json& payload) const {
  refuseAppendOnly(table_, table_ + ".update(" + id + ")");
  std::optional<Json> row;
  db_.transact(table_ + ".update(" + id + ")",
               [&](Records& r) { row = r.updateIfPresent(table_, id, payload); });
  if (row) *row = withAliases(std::move(*row));
  return row;
}

// The reply is the same whatever r.remove found; only an exception tells the caller otherwise.
Json EntityApi::remove(const std::string& id) const {
  refuseAppendOnly(table_, table_ + ".delete(" + id + ")");
  db_.transact(table_ + ".delete(" + id + ")", [&](Records& r) { r.remove(table_, id); });
  return {{"ok", true}};
}

// All rows go through one transaction, so a failure on one leaves none of them stored. An empty
// list opens no transaction.
std::vector<Json> EntityApi::bulkCreate(const std::vector<Json>& rows) const {
  if (rows.empty()) return {};
  std::vector<Json> out;
  db_.transact(table_ + ".bulkCreate(" + std::to_string(rows.size()) + ")",
               [&](Records& r) { out = r.insertMany(table_, rows); });
  for (auto& row : out) row = withAliases(std::move(row));
  return out;
}

std::function<void()> EntityApi::subscribe(std::function<void(const ChangeEvent&)> cb) const {
  // An empty callback is not registered, yet the caller still gets an unsubscribe operation it can
  // call without checking.
  if (!cb) return [] {};
  return db_.bus().subscribe(table_, std::move(cb));
}

}  // namespace harvella::api
