// The data layer: the one object through which the server reads and writes
// records. Same operations and semantics for every record type; errors carry
// the operation's label ("[orders.update(42)] ...").
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "api/errors.h"
#include "api/events.h"
#include "api/record_types.h"
#include "api/storage.h"

namespace harvella::api {

class Db;
// The operations a transaction's callback receives (api/records.h: included
// by the code that calls them, not by every user of the data layer).
class Records;

class EntityApi {
 public:
  EntityApi(Db& db, std::string table) : db_(db), table_(std::move(table)) {}
  const std::string& table() const { return table_; }

  std::vector<Json> list(const std::string& sort = "-created_at", int64_t limit = 1000) const;
  std::optional<Json> get(const std::string& id) const;
  std::vector<Json> filter(const Json& where = Json::object(),
                           const std::string& sort = "-created_at", int64_t limit = 1000) const;
  Json create(const Json& payload) const;
  // nullopt when no row was updated.
  std::optional<Json> update(const std::string& id, const Json& payload) const;
  // {"ok": true}
  Json remove(const std::string& id) const;
  std::vector<Json> bulkCreate(const std::vector<Json>& rows) const;
  // Returns the unsubscribe operation.
  std::function<void()> subscribe(std::function<void(const ChangeEvent&)> cb) const;

 private:
  Db& db_;
  std::string table_;
};

class Db {
 public:
  explicit Db(std::unique_ptr<Storage> storage);
  ~Db();

  Storage& storage() { return *storage_; }
  ChangeBus& bus() { return bus_; }

  // By PascalCase entity name ("SalesSKU"); throws std::out_of_range for an
  // unknown one.
  EntityApi entity(std::string_view name);
  // By table name ("sales_sku").
  EntityApi table(std::string_view table);

  // A unit of work: fn runs inside one write transaction; every record it
  // writes commits together or not at all, and its result is returned after
  // the commit. Storage failures surface as DbError labelled with `label`;
  // anything fn throws (a UserError, a ConflictError) rolls back and passes.
  // `limit` bounds the transaction instead of the read/write timeout (zero: that timeout).
  template <class F>
  auto transact(const std::string& label, F&& fn, std::chrono::milliseconds limit = {})
      -> std::invoke_result_t<F&, Records&>;
  // The same in a read-only transaction (one snapshot for several reads).
  template <class F>
  auto readOnly(const std::string& label, F&& fn, std::chrono::milliseconds limit = {})
      -> std::invoke_result_t<F&, Records&>;

  // A reference number unique per prefix and Riyadh day (atomic counter).
  std::string nextRef(const std::string& type);

  // Runs fn, turning storage failures into labelled DbErrors. `timeout` is
  // the timeout in force for the message.
  template <class F>
  auto labelled(const std::string& label, std::chrono::milliseconds timeout, F&& fn)
      -> decltype(fn());

 private:
  void runWrite(const std::string& label, const std::function<void(Records&)>& fn,
                std::chrono::milliseconds limit);
  void runRead(const std::string& label, const std::function<void(Records&)>& fn,
               std::chrono::milliseconds limit);
  template <class F, class Run>
  static auto withResult(F& fn, Run&& run) -> std::invoke_result_t<F&, Records&>;

  std::unique_ptr<Storage> storage_;
  ChangeBus bus_;
};

// Tables whose rows, once written, are history: update and remove through
// EntityApi refuse them (code kAppendOnly). Records inside a transaction can
// still clear them (the system reset).
bool isAppendOnlyTable(std::string_view table);
inline constexpr const char* kAppendOnly = "APPEND_ONLY";

// The error the data layer raises for a storage failure under `label`.
DbError labelError(const std::string& label, const StorageError& e,
                   std::chrono::milliseconds timeout);

template <class F, class Run>
auto Db::withResult(F& fn, Run&& run) -> std::invoke_result_t<F&, Records&> {
  using R = std::invoke_result_t<F&, Records&>;
  if constexpr (std::is_void_v<R>) {
    run([&](Records& r) { fn(r); });
  } else {
    std::optional<R> out;
    run([&](Records& r) { out.emplace(fn(r)); });
    return std::move(*out);
  }
}

template <class F>
auto Db::transact(const std::string& label, F&& fn, std::chrono::milliseconds limit)
    -> std::invoke_result_t<F&, Records&> {
  return withResult(
      fn, [&](const std::function<void(Records&)>& body) { runWrite(label, body, limit); });
}

template <class F>
auto Db::readOnly(const std::string& label, F&& fn, std::chrono::milliseconds limit)
    -> std::invoke_result_t<F&, Records&> {
  return withResult(
      fn, [&](const std::function<void(Records&)>& body) { runRead(label, body, limit); });
}

template <class F>
auto Db::labelled(const std::string& label, std::chrono::milliseconds timeout, F&& fn)
    -> decltype(fn()) {
  try {
    return fn();
  } catch (const StorageError& e) {
    throw labelError(label, e, timeout);
  }
}

}  // namespace harvella::api
