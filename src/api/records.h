// Record operations inside one transaction: the unit of work that workflow
// actions use to write several records and a guarded status change at once.
// The data layer (db.h) wraps each of these in a transaction of its own.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "api/record_types.h"
#include "api/storage.h"
#include "api/uuid_text.h"  // newId, for the callers that write records

namespace harvella::api {

class ChangeBus;

class Records {
 public:
  // bus may be null (no change events).
  Records(Tx& tx, ChangeBus* bus) : tx_(tx), bus_(bus) {}

  std::vector<Json> select(std::string_view table, const ListQuery& q);
  // The rows of q's page and the count of every row matching q, in one
  // snapshot.
  Page page(std::string_view table, const ListQuery& q);
  std::optional<Json> get(std::string_view table, const std::string& id);
  // Reads the row and keeps it from changing until the transaction ends.
  std::optional<Json> getForUpdate(std::string_view table, const std::string& id);
  // The same for every row a query selects (e.g. one order's lines).
  std::vector<Json> selectForUpdate(std::string_view table, const ListQuery& q);
  // As select, read through the expression index of one declared field
  // (`indexedField`, which q must filter on by equality). SQLite's planner,
  // without statistics, may otherwise take the creation-time index and walk
  // a large part of a history to find a handful of rows.
  std::vector<Json> selectByIndex(std::string_view table, std::string_view indexedField,
                                  const ListQuery& q);
  int64_t count(std::string_view table, const Json& where);
  int64_t count(std::string_view table, const ListQuery& q);
  // Counts no further than `limit` + 1: a badge that shows "1000+" need not
  // walk a whole history.
  int64_t countUpTo(std::string_view table, const ListQuery& q, int64_t limit);
  // The distinct non-empty texts of one field among q's rows, in order
  // (filter options such as the categories in use).
  std::vector<std::string> distinctText(std::string_view table, const std::string& field,
                                        const ListQuery& q = {});

  // Inserts a record; `id` is generated unless forcedId is given (used by the
  // backend itself, e.g. a users row keyed by the account id). Every payload
  // field must be one the table declares (entities.h); an unknown one (a
  // typo) is refused with code 42703 and nothing is written.
  Json insert(std::string_view table, Json payload, const std::string& forcedId = {});
  std::vector<Json> insertMany(std::string_view table, std::vector<Json> payloads);

  // Merges the payload's top-level fields into the record and returns it.
  // Throws NotFoundError when the row is gone.
  Json update(std::string_view table, const std::string& id, Json payload);
  // The same, nullopt when the row is gone (the data layer's update).
  std::optional<Json> updateIfPresent(std::string_view table, const std::string& id, Json payload);

  // A guarded step of a workflow: merges `patch` only while the stored row
  // still matches `expected` (a filter such as {"status": "Preparing"}).
  // Throws ConflictError (with `conflictMessage`, or a reload hint) when the
  // row has moved on, NotFoundError when it is gone; returns the new row.
  Json transition(std::string_view table, const std::string& id, const Json& expected, Json patch,
                  const std::string& conflictMessage = {});

  // Adds `delta` to the number `field` of the one row whose fields equal
  // `key` (a unique key of the table, e.g. branch and item), in place and
  // atomically; creates the row from `key` + `initial` with the field at 0
  // first when there is none. Returns the row after the change.
  Json adjust(std::string_view table, const Json& key, const std::string& field, double delta,
              const Json& initial = Json::object());
  // Deletes; returns the deleted row, nullopt when there was none.
  std::optional<Json> remove(std::string_view table, const std::string& id);

  // The next number of an atomic counter (reference numbers per prefix and
  // day); the first call for a key returns 1.
  int64_t nextCounter(const std::string& prefix, const std::string& day);

  Tx& tx() { return tx_; }

 private:
  std::vector<Json> selectRows(std::string_view table, const ListQuery& q, bool lock,
                               std::string_view indexedField = {});
  // Writes before + patch while the row matches guard (null: no guard).
  std::optional<Json> write(std::string_view table, const Json& before, const Json& patch,
                            const Json& guard);
  void emit(ChangeEvent ev);
  Tx& tx_;
  ChangeBus* bus_;
};

// Removes what a write must not carry: the legacy aliases and the columns
// the backend sets.
Json writablePayload(Json payload);
// A stored row with the legacy aliases added.
Json withAliases(Json row);

}  // namespace harvella::api
