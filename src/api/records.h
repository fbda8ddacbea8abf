// Record operations inside one transaction: the unit of work that workflow
// actions use to write several records and a guarded status change at once.
// The data layer (db.h) wraps each of these in a transaction of its own.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "api/storage.h"

namespace harvella::api {

class ChangeBus;

struct ListQuery {
  Json where = Json::object();
  std::string sort;  // "" = -created_at
  int64_t limit = 1000;  // 0 = no limit
};

// A committed change, as subscribers see it.
struct ChangeEvent {
  std::string type;  // "insert", "update", "delete"
  std::string table;
  Json newRow;  // null for delete
  Json oldRow;  // null for insert
};

class Records {
 public:
  // bus may be null (no change events).
  Records(Tx& tx, ChangeBus* bus) : tx_(tx), bus_(bus) {}

  std::vector<Json> select(std::string_view table, const ListQuery& q);
  std::optional<Json> get(std::string_view table, const std::string& id);
  // Reads the row and keeps it from changing until the transaction ends.
  std::optional<Json> getForUpdate(std::string_view table, const std::string& id);
  int64_t count(std::string_view table, const Json& where);

  // Inserts a record; `id` is generated unless forcedId is given (used by the
  // backend itself, e.g. a users row keyed by the account id).
  Json insert(std::string_view table, Json payload, const std::string& forcedId = {});
  std::vector<Json> insertMany(std::string_view table, std::vector<Json> payloads);

  // Merges the payload's top-level fields into the record. With a guard,
  // the write happens only while the stored record still matches the guard
  // filter (e.g. {"status": "Preparing"}). nullopt when no row was written.
  std::optional<Json> update(std::string_view table, const std::string& id, Json payload,
                             const Json& guard = nullptr);
  // Deletes; returns the deleted row, nullopt when there was none.
  std::optional<Json> remove(std::string_view table, const std::string& id);

  // The next number of an atomic counter (reference numbers per prefix and
  // day); the first call for a key returns 1.
  int64_t nextCounter(const std::string& prefix, const std::string& day);

  Tx& tx() { return tx_; }

 private:
  void emit(ChangeEvent ev);
  Tx& tx_;
  ChangeBus* bus_;
};

// Removes what a write must not carry: the legacy aliases and the columns
// the backend sets.
Json writablePayload(Json payload);
// A stored row with the legacy aliases added.
Json withAliases(Json row);
// A random identifier (UUID v4 text).
std::string newId();
// UUID v4 text from 16 bytes (version and variant bits are set here).
std::string formatUuidV4(unsigned char bytes[16]);

}  // namespace harvella::api
