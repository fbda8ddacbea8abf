/*
 * Turns record operations into SQL that runs in the caller's transaction. A record lives in four
 * columns: id, created_at, updated_at and a JSON document. Reads put the first three back into the
 * document and writes take them out again. A record write checks the payload's names and texts,
 * runs its statement, then hands emit a change event, which subscribers get after the commit if
 * there is a bus. The table name is spliced into the SQL text, so it is checked first; values are
 * bound, and must be pushed in the order of their placeholders.
 */
#include "api/records.h"

#include <cmath>

#include "api/clock_stamp.h"
#include "api/dialect.h"
#include "api/doc_parse.h"
#include "api/entities.h"
#include "api/errors.h"
#include "api/events.h"
#include "api/filter.h"
#include "api/uuid_text.h"
#include "base/clock.h"
#include "base/errors.h"
#include "base/fields.h"
#include "base/text_limits.h"

namespace harvella::api {
namespace {

// A table name cannot be a bound parameter, so every public operation that takes one reaches this
// check before its statement runs. 42P01 is PostgreSQL's code for an undefined table, given here
// on both engines.
void checkTable(std::string_view table) {
  if (!isEntityTable(table))
    throw StorageError("relation " + std::string(table) + " does not exist", "42P01");
}

// The column order is a contract with rowToRecord, which reads by position: 0 id, 1 created_at, 2
// updated_at, 3 document. adjust repeats the order in its RETURNING list, so a change here has to
// be made in all three.
std::string selectColumns(Engine e, const std::vector<std::string>& countInstead = {}) {
  return "SELECT id, created_at, updated_at, " + dialect::docSelectCounting(e, countInstead) +
         " FROM ";
}

Json rowToRecord(const Row& r, const std::vector<std::string>& countInstead = {}) {
  Json doc = parseDocumentCounting(text(r, 3), countInstead);
  // Set after the document is parsed, so the columns win over members of the same name inside it.
  doc[field::id] = text(r, 0);
  doc[field::created_at] = text(r, 1);
  doc[field::updated_at] = text(r, 2);
  return doc;
}

// The document as stored: everything but the three base columns.
std::string storedDoc(const Json& record) {
  // Works on a copy because write still needs the full record for its event and its result. The
  // two legacy aliases are dropped as well, so they are not stored.
  Json doc = record;
  doc.erase(field::id);
  doc.erase(field::created_at);
  doc.erase(field::updated_at);
  doc.erase(field::created_date);
  doc.erase(field::updated_date);
  return doc.dump();
}

// A payload may carry only the table's declared fields: a misspelt field
// would otherwise be stored and never read.
void checkFields(std::string_view table, const Json& payload) {
  // Looks at top-level names only; the members of nested lines are not compared with the table's
  // fields.
  for (auto it = payload.begin(); it != payload.end(); ++it)
    if (!isKnownColumn(table, it.key()))
      throw StorageError("column " + std::string(table) + "." + it.key() + " does not exist",
                         kUndefinedColumn);
}

// Every text of a written payload, nested lines and timeline entries too, is
// within its field's limits (base/text_limits.h); the first fault is the
// person's to mend, named after its field.
void checkTexts(const Json& value) {
  if (value.is_array()) {
    for (const auto& v : value) checkTexts(v);
    return;
  }
  if (!value.is_object()) return;
  for (auto it = value.begin(); it != value.end(); ++it) {
    // The limit is looked up by the innermost key: in {"lines": [{"note": "x"}]} the text x is
    // checked as note, not as lines.
    if (it.value().is_string()) {
      if (auto fault = textLimitFault(it.key(), it.value().get_ref<const std::string&>()))
        throw UserError(*fault, {{it.key(), *fault}});
    } else {
      checkTexts(it.value());
    }
  }
}

// What every write checks of its payload before it reaches the table.
void checkWritten(std::string_view table, const Json& payload) {
  checkFields(table, payload);
  checkTexts(payload);
}

// The WHERE of a list query: filter object, text search and links.
std::string listWhere(Engine e, std::string_view table, const ListQuery& q, Params& params) {
  // Callers put the result straight after WHERE and more conditions follow with AND, so this
  // relies on compileWhere giving a condition even for an empty filter. The filter's values enter
  // params before the search's, matching the order of the text.
  std::string sql = compileWhere(e, table, q.where, params);
  if (!q.search.text.empty() && !q.search.fields.empty())
    sql += " AND " + compileSearch(e, table, q.search.fields, q.search.text, params);
  for (const auto& l : q.linked)
    sql += " AND " + compileLinked(e, table, l.table, l.field, l.present);
  return sql;
}

// Must be called after listWhere has filled params, since LIMIT and OFFSET stand last in the
// statement. An offset without a limit is ignored; SQLite accepts OFFSET only after LIMIT.
std::string limitClause(const ListQuery& q, Params& params) {
  std::string sql;
  if (q.limit > 0) {
    sql += " LIMIT ?";
    params.push_back(q.limit);
    if (q.offset > 0) {
      sql += " OFFSET ?";
      params.push_back(q.offset);
    }
  }
  return sql;
}

}  // namespace

// Erasing a member that is absent does nothing, so a payload taken from a row just read and a
// fresh one both pass. Anything but an object, null included, is refused.
Json writablePayload(Json payload) {
  if (!payload.is_object()) throw StorageError("payload must be an object", kInvalidInput);
  for (const char* k :
       {field::created_date, field::updated_date, field::id, field::created_at, field::updated_at})
    payload.erase(k);
  // "undefined" members are simply not written.
  for (auto it = payload.begin(); it != payload.end();) {
    // erase returns the iterator to the next member, so only the other branch may step forward.
    if (it.value().is_discarded())
      it = payload.erase(it);
    else
      ++it;
  }
  return payload;
}

// Each alias copies its column's value; without the column an alias already there is kept, and
// failing that it becomes null. A row that is not an object comes back unchanged, which emit
// relies on for the null side of an insert or delete.
Json withAliases(Json row) {
  if (!row.is_object()) return row;
  row[field::created_date] = row.contains(field::created_at)
                                 ? row[field::created_at]
                                 : row.value(field::created_date, Json());
  row[field::updated_date] = row.contains(field::updated_at)
                                 ? row[field::updated_at]
                                 : row.value(field::updated_date, Json());
  return row;
}

std::vector<Json> Records::select(std::string_view table, const ListQuery& q) {
  return selectRows(table, q, false);
}

std::vector<Json> Records::selectByIndex(std::string_view table, std::string_view indexedField,
                                         const ListQuery& q) {
  // The field becomes part of an index name in the SQL, so it is checked before selectRows builds
  // that name.
  if (!isKnownColumn(table, indexedField))
    throw StorageError(
        "column " + std::string(table) + "." + std::string(indexedField) + " does not exist",
        kUndefinedColumn);
  return selectRows(table, q, false, indexedField);
}

std::vector<Json> Records::selectRows(std::string_view table, const ListQuery& q, bool lock,
                                      std::string_view indexedField) {
  checkTable(table);
  const Engine e = tx_.engine();
  // The names go into the SQL: only the table's declared fields.
  for (const auto& f : q.countInstead)
    if (!isKnownColumn(table, f))
      throw StorageError("column " + std::string(table) + "." + f + " does not exist",
                         kUndefinedColumn);
  // Filled in placeholder order: first the filter and search inside listWhere, then limit and
  // offset. compileSort binds nothing.
  Params params;
  // SQLite's JSON functions parse the whole document once for each of them;
  // the rows are cut and counted here instead, in one pass over the text.
  const bool countHere = e == Engine::Sqlite;
  // For stock_ledger and item_id the hint names ix_stock_ledger_item_id. INDEXED BY is binding in
  // SQLite: if that index is missing or cannot serve the query, the statement fails instead of
  // falling back to another plan.
  std::string from(table);
  if (!indexedField.empty() && e == Engine::Sqlite)
    from += " INDEXED BY ix_" + std::string(table) + "_" + std::string(indexedField);
  std::string sql = selectColumns(e, countHere ? std::vector<std::string>{} : q.countInstead) +
                    from + " WHERE " + listWhere(e, table, q, params) + " ORDER BY " +
                    compileSort(e, table, q.sort, q.sortIgnoringCase);
  sql += limitClause(q, params);
  // SQLite write transactions hold the database's write lock already.
  if (lock && e == Engine::Postgres) sql += " FOR UPDATE";
  std::vector<Json> out;
  for (const auto& r : tx_.query(sql, params))
    out.push_back(rowToRecord(r, countHere ? q.countInstead : std::vector<std::string>{}));
  return out;
}

Page Records::page(std::string_view table, const ListQuery& q) {
  Page p;
  // With limit 50 and offset 0, 12 rows prove the total is 12. A full page of 50 proves nothing
  // about further rows, so it needs a count, as does any later page.
  p.rows = select(table, q);
  // A short first page holds the whole list: no second query needed.
  if (q.offset == 0 && (q.limit <= 0 || static_cast<int64_t>(p.rows.size()) < q.limit)) {
    p.total = static_cast<int64_t>(p.rows.size());
  } else if (q.countLimit > 0) {
    p.total = countUpTo(table, q, q.countLimit);
    // countUpTo can return one more than the limit. With countLimit 1000, a result of 1001 becomes
    // 1000 with the flag set, while exactly 1000 matches stay an exact total.
    if (p.total > q.countLimit) {
      p.total = q.countLimit;
      p.totalIsAtLeast = true;
    }
  } else {
    p.total = count(table, q);
  }
  return p;
}

std::vector<Json> Records::selectForUpdate(std::string_view table, const ListQuery& q) {
  return selectRows(table, q, true);
}

// Uses only the filter, search and links of q; its sort, limit and offset have no effect on the
// count.
int64_t Records::count(std::string_view table, const ListQuery& q) {
  checkTable(table);
  Params params;
  auto rows = tx_.query("SELECT COUNT(*) FROM " + std::string(table) + " WHERE " +
                            listWhere(tx_.engine(), table, q, params),
                        params);
  return rows.empty() ? 0 : integer(rows[0], 0);
}

int64_t Records::countUpTo(std::string_view table, const ListQuery& q, int64_t limit) {
  checkTable(table);
  Params params;
  // Built before the limit is pushed, because LIMIT follows the WHERE placeholders in the
  // statement. The inner LIMIT lets the engine stop at limit + 1 rows, and the extra row tells the
  // caller that there are more.
  const std::string where = listWhere(tx_.engine(), table, q, params);
  params.push_back(limit + 1);
  auto rows = tx_.query("SELECT COUNT(*) FROM (SELECT 1 FROM " + std::string(table) + " WHERE " +
                            where + " LIMIT ?) capped",
                        params);
  return rows.empty() ? 0 : integer(rows[0], 0);
}

std::vector<std::string> Records::distinctText(std::string_view table, const std::string& field,
                                               const ListQuery& q) {
  checkTable(table);
  // checkFields reads only the keys, so a one-member object with a null value is enough to check a
  // single name.
  checkFields(table, Json{{field, nullptr}});
  const Engine e = tx_.engine();
  Params params;
  const std::string value = dialect::fieldText(e, field);
  // The <> '' test drops missing fields too, since a comparison with NULL is not true. q.sort is
  // not used, but q.limit is, and it counts distinct texts: the default query returns at most 1000
  // of them.
  std::string sql = "SELECT DISTINCT " + value + " FROM " + std::string(table) + " WHERE " +
                    listWhere(e, table, q, params) + " AND " + value + " <> '' ORDER BY 1";
  sql += limitClause(q, params);
  std::vector<std::string> out;
  for (const auto& r : tx_.query(sql, params)) out.push_back(text(r, 0));
  return out;
}

std::optional<Json> Records::get(std::string_view table, const std::string& id) {
  checkTable(table);
  auto rows = tx_.query(selectColumns(tx_.engine()) + std::string(table) + " WHERE id = ?", {id});
  if (rows.empty()) return std::nullopt;
  return rowToRecord(rows[0]);
}

// updateIfPresent, transition and remove read through this, so the row they merge into or report
// as old cannot change before their own statement runs.
std::optional<Json> Records::getForUpdate(std::string_view table, const std::string& id) {
  checkTable(table);
  // SQLite write transactions hold the database's write lock already.
  std::string sql = selectColumns(tx_.engine()) + std::string(table) + " WHERE id = ?";
  if (tx_.engine() == Engine::Postgres) sql += " FOR UPDATE";
  auto rows = tx_.query(sql, {id});
  if (rows.empty()) return std::nullopt;
  return rowToRecord(rows[0]);
}

int64_t Records::count(std::string_view table, const Json& where) {
  return count(table, ListQuery{.where = where});
}

// The returned record carries the id and one stamp for both times, but no aliases; emit adds those
// to the event's copy only.
Json Records::insert(std::string_view table, Json payload, const std::string& forcedId) {
  checkTable(table);
  Json rec = writablePayload(std::move(payload));
  checkWritten(table, rec);
  // Without the base columns the payload is the stored document as it is.
  std::string doc = rec.dump();
  const std::string stamp = stampNow();
  rec[field::id] = forcedId.empty() ? newId() : forcedId;
  rec[field::created_at] = stamp;
  rec[field::updated_at] = stamp;
  tx_.execute("INSERT INTO " + std::string(table) +
                  " (id, created_at, updated_at, doc) VALUES (?, ?, ?, " +
                  dialect::docParam(tx_.engine()) + ")",
              {rec[field::id], stamp, stamp, std::move(doc)});
  emit({"insert", std::string(table), rec, nullptr});
  return rec;
}

// 2,500 payloads run as statements of 1000, 1000 and 500 rows; an empty list runs none. Payloads
// are checked chunk by chunk, so a fault in the third chunk throws after two have been executed,
// and undoing those is left to the transaction's rollback.
std::vector<Json> Records::insertMany(std::string_view table, std::vector<Json> payloads) {
  checkTable(table);
  std::vector<Json> out;
  out.reserve(payloads.size());
  const std::string head =
      "INSERT INTO " + std::string(table) + " (id, created_at, updated_at, doc) VALUES ";
  const std::string tuple = "(?, ?, ?, " + dialect::docParam(tx_.engine()) + ")";
  // 4,000 parameters a statement at most, well within both engines' limits
  // (32,766 and 65,535): an event's notification to a thousand people is one.
  constexpr size_t kChunk = 1000;
  for (size_t start = 0; start < payloads.size(); start += kChunk) {
    const size_t end = std::min(payloads.size(), start + kChunk);
    std::string sql = head;
    Params params;
    for (size_t i = start; i < end; ++i) {
      Json rec = writablePayload(std::move(payloads[i]));
      checkWritten(table, rec);
      std::string doc = rec.dump();  // as in insert()
      const std::string stamp = stampNow();
      rec[field::id] = newId();
      rec[field::created_at] = stamp;
      rec[field::updated_at] = stamp;
      if (i > start) sql += ", ";
      sql += tuple;
      params.insert(params.end(), {rec[field::id], stamp, stamp, std::move(doc)});
      out.push_back(std::move(rec));
    }
    tx_.execute(sql, params);
  }
  // Events wait until every chunk has been inserted, and follow the order of the payloads.
  for (const auto& rec : out) emit({"insert", std::string(table), rec, nullptr});
  return out;
}

namespace {
constexpr const char* kGone = "This record no longer exists.";
constexpr const char* kMovedOn =
    "This record was changed in the meantime (another device or tab). Reload the page and try "
    "again.";
}  // namespace

// The payload is checked before the row is locked, so a refused one takes no lock.
std::optional<Json> Records::updateIfPresent(std::string_view table, const std::string& id,
                                             Json payload) {
  checkTable(table);
  Json patch = writablePayload(std::move(payload));
  checkWritten(table, patch);
  auto before = getForUpdate(table, id);
  if (!before) return std::nullopt;
  return write(table, *before, patch, nullptr);
}

Json Records::update(std::string_view table, const std::string& id, Json payload) {
  auto row = updateIfPresent(table, id, std::move(payload));
  if (!row) throw NotFoundError(kGone);
  return std::move(*row);
}

Json Records::transition(std::string_view table, const std::string& id, const Json& expected,
                         Json patch, const std::string& conflictMessage) {
  checkTable(table);
  Json p = writablePayload(std::move(patch));
  checkWritten(table, p);
  auto before = getForUpdate(table, id);
  if (!before) throw NotFoundError(kGone);
  // A null expected becomes an empty filter rather than no guard. The row was found and locked
  // just above, so an empty result from write means the guard did not match, and is reported as a
  // conflict instead of a missing row.
  auto row = write(table, *before, p, expected.is_null() ? Json::object() : expected);
  if (!row) throw ConflictError(conflictMessage.empty() ? kMovedOn : conflictMessage);
  return std::move(*row);
}

// Rewrites the whole document from before, so before must be the complete row read under lock in
// this transaction; a stale copy would wipe out fields changed since.
std::optional<Json> Records::write(std::string_view table, const Json& before, const Json& patch,
                                   const Json& guard) {
  Json rec = before;
  // Top-level members are replaced, not merged deeper: a patch with lines replaces the entire
  // list, and a null value is stored as null rather than removing the field.
  for (auto it = patch.begin(); it != patch.end(); ++it) rec[it.key()] = it.value();
  rec[field::updated_at] = stampNow();
  const Engine e = tx_.engine();
  const std::string id = before.value(field::id, "");
  // These three match the stamp, document and id placeholders; the guard's values are appended
  // after them.
  Params params{rec[field::updated_at], storedDoc(rec), id};
  std::string sql = "UPDATE " + std::string(table) +
                    " SET updated_at = ?, doc = " + dialect::docParam(e) + " WHERE id = ?";
  if (!guard.is_null()) sql += " AND " + compileWhere(e, table, guard, params);
  // The guard is tested inside the UPDATE itself, so nothing is written and no event is sent when
  // it fails.
  if (tx_.execute(sql, params) == 0) return std::nullopt;
  emit({"update", std::string(table), rec, before});
  return rec;
}

// Inserts a zero row first and adds second, instead of looking for the row beforehand, so two
// callers with a new key cannot both decide to create it. The sum is computed by the database in
// the UPDATE, so concurrent additions are not lost.
Json Records::adjust(std::string_view table, const Json& key, const std::string& field,
                     double delta, const Json& initial) {
  checkTable(table);
  if (!key.is_object() || key.empty())
    throw StorageError("adjust needs a key of field values", kInvalidInput);
  if (!isKnownColumn(table, field) || dialect::isBaseColumn(field))
    throw StorageError("column " + std::string(table) + "." + field + " does not exist",
                       kUndefinedColumn);
  const Engine e = tx_.engine();
  // The row at zero when the key has none yet; a unique index on the key
  // makes a concurrent creator's insert a no-op here.
  Json seed = writablePayload(initial.is_null() ? Json::object() : initial);
  // The key is laid over initial, and the counted field is set to 0 last, so neither can give it
  // another starting value.
  for (auto it = key.begin(); it != key.end(); ++it) seed[it.key()] = it.value();
  seed[field] = 0;
  checkWritten(table, seed);
  const std::string stamp = stampNow();
  const std::string newRowId = newId();
  const int64_t inserted = tx_.execute("INSERT INTO " + std::string(table) +
                                           " (id, created_at, updated_at, doc) VALUES (?, ?, ?, " +
                                           dialect::docParam(e) + ") ON CONFLICT DO NOTHING",
                                       {newRowId, stamp, stamp, seed.dump()});
  // Whole amounts stay integers in the document.
  const Json amount = delta == std::floor(delta) && std::fabs(delta) < 1e15
                          ? Json(static_cast<int64_t>(delta))
                          : Json(delta);
  // The amount fills the placeholder in docWithAdded, the stamp fills updated_at, and the key's
  // values follow. A delta of 3.0 is bound as the integer 3, while 2.5 stays a floating-point
  // number.
  Params params{amount, stampNow()};
  const std::string where = compileWhere(e, table, key, params);
  auto rows =
      tx_.query("UPDATE " + std::string(table) + " SET doc = " + dialect::docWithAdded(e, field) +
                    ", updated_at = ? WHERE " + where + " RETURNING id, created_at, updated_at, " +
                    dialect::docSelect(e),
                params);
  // Without a unique index on the key, the insert above adds a second row beside an existing one,
  // and the update then matches two. The throw comes after both statements ran, so the caller must
  // not commit.
  if (rows.size() != 1)
    throw StorageError("adjust of " + std::string(table) + " matched " +
                           std::to_string(rows.size()) + " rows; its key must be unique",
                       kInvalidInput);
  Json rec = rowToRecord(rows[0]);
  // True only when this call created the row. Subscribers then get an insert with the field at 0,
  // followed by the update that adds delta.
  if (inserted > 0 && rec[field::id] == newRowId) {
    Json created = rec;
    created[field] = 0;
    emit({"insert", std::string(table), created, nullptr});
  }
  Json before = rec;
  // The old value is derived, not read: 7 after a delta of 2 gives 5 in the event's old row.
  if (before[field].is_number()) before[field] = before[field].get<double>() - delta;
  emit({"update", std::string(table), rec, before});
  return rec;
}

std::optional<Json> Records::remove(std::string_view table, const std::string& id) {
  checkTable(table);
  auto before = getForUpdate(table, id);
  if (!before) return std::nullopt;
  if (tx_.execute("DELETE FROM " + std::string(table) + " WHERE id = ?", {id}) == 0)
    return std::nullopt;
  emit({"delete", std::string(table), nullptr, *before});
  return before;
}

// The first call for a prefix and day inserts 1; later ones hit the conflict and add 1 in the same
// statement, so two callers cannot get the same committed number. The counter belongs to the
// transaction: a rollback gives the number back.
int64_t Records::nextCounter(const std::string& prefix, const std::string& day) {
  auto rows = tx_.query(
      "INSERT INTO ref_counters (prefix, day, value) VALUES (?, ?, 1) "
      "ON CONFLICT (prefix, day) DO UPDATE SET value = ref_counters.value + 1 RETURNING value",
      {prefix, day});
  return integer(rows.at(0), 0);
}

void Records::emit(ChangeEvent ev) {
  if (!bus_) return;
  ev.newRow = withAliases(std::move(ev.newRow));
  ev.oldRow = withAliases(std::move(ev.oldRow));
  // The event row is written in this same transaction, and PostgreSQL delivers a notification only
  // on commit, so a rollback drops both. The notification carries just origin and seq because its
  // payload is limited to under 8000 bytes by default, which a record could exceed.
  if (bus_->crossProcess()) {
    auto rows = tx_.query(
        "INSERT INTO change_events (origin, payload, created_at) VALUES (?, ?, ?) RETURNING seq",
        {bus_->origin(), eventToJson(ev).dump(), stampNow()});
    const int64_t seq = integer(rows.at(0), 0);
    Json note = {{"origin", bus_->origin()}, {"seq", seq}};
    tx_.query("SELECT pg_notify(?, ?)", {ChangeBus::kChannel, note.dump()});
    // Listeners fetch an event as soon as its notification arrives; after
    // that it is of no use. Pruned now and then so the table stays small.
    if (seq % 128 == 0)
      tx_.execute("DELETE FROM change_events WHERE created_at < ?",
                  {toIsoUtc(now() - std::chrono::minutes(10))});
  }
  ChangeBus* bus = bus_;
  // Comes last because it moves ev, which eventToJson reads above. The callback captures the bus
  // pointer and the event rather than this, so it does not need the Records object to exist still;
  // the bus must outlive the transaction.
  tx_.afterCommit([bus, ev = std::move(ev)] { bus->dispatch(ev); });
}

}  // namespace harvella::api
