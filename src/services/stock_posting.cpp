#include "services/stock_posting.h"

#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <random>
#include <stdexcept>

#include "api/clock_stamp.h"
#include "api/dialect.h"
#include "api/errors.h"
#include "api/records.h"
#include "api/uuid_text.h"
#include "base/clock.h"
#include "base/errors.h"
#include "base/fields.h"
#include "services/report_daily_totals.h"

namespace harvella::stock {

using nlohmann::json;

namespace {

// The item fields a movement copies, in the order the item query reads them.
constexpr const char* kItemFields[] = {field::items::item_code,   field::items::name_en,
                                       field::items::name_ar,     field::items::unit,
                                       field::items::source_type, field::items::category};

std::string textOr(const ItemSnapshot& item, const char* key, const std::string& otherwise) {
  const auto it = item.find(key);
  return it != item.end() && it->is_string() && !it->get_ref<const std::string&>().empty()
             ? it->get<std::string>()
             : otherwise;
}

std::string placeholders(size_t n, const std::string& one) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += (i ? ", " : "") + one;
  return out;
}

json textOrNull(const api::Row& row, size_t i) { return row.at(i) ? json(*row[i]) : json(nullptr); }

// The master items of the movements, by id, read in the caller's transaction.
std::map<std::string, ItemSnapshot> readItems(api::Tx& tx, const std::vector<std::string>& ids) {
  const api::Engine e = tx.engine();
  std::string sql = "SELECT id";
  for (const char* f : kItemFields) sql += ", " + api::dialect::fieldText(e, f);
  sql += " FROM items WHERE id IN (" + placeholders(ids.size(), "?") + ")";
  std::map<std::string, ItemSnapshot> out;
  for (const auto& row : tx.query(sql, api::Params(ids.begin(), ids.end()))) {
    ItemSnapshot item = json::object();
    for (size_t i = 0; i < std::size(kItemFields); ++i)
      item[kItemFields[i]] = textOrNull(row, i + 1);
    out.emplace(api::text(row, 0), std::move(item));
  }
  return out;
}

// The current names of the movements' branches, by id.
std::map<std::string, std::string> readBranchNames(api::Tx& tx,
                                                   const std::vector<std::string>& ids) {
  const std::string sql = "SELECT id, " +
                          api::dialect::fieldText(tx.engine(), field::branches::name) +
                          " FROM branches WHERE id IN (" + placeholders(ids.size(), "?") + ")";
  std::map<std::string, std::string> out;
  for (const auto& row : tx.query(sql, api::Params(ids.begin(), ids.end())))
    out.emplace(api::text(row, 0), api::text(row, 1));
  return out;
}

template <class F>
std::vector<std::string> distinct(const std::vector<StockMovement>& ms, F field) {
  std::vector<std::string> out;
  for (const auto& m : ms) out.push_back(field(m));
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// The key of the balance rows as the unique index spells it on each engine.
std::string keyBranch(api::Engine e) {
  return e == api::Engine::Postgres ? "(doc->>'branch_id')" : "json_extract(doc,'$.branch_id')";
}
std::string keyItem(api::Engine e) {
  return e == api::Engine::Postgres ? "(doc->>'item_id')" : "json_extract(doc,'$.item_id')";
}

// Creates the balance rows the keys do not have yet, at 0, in key order. A
// row another transaction is creating at the same moment is waited for and
// left alone (the unique index on branch and item).
void createMissingRows(api::Tx& tx, const std::vector<StockKey>& keys) {
  const api::Engine e = tx.engine();
  std::string sql = "INSERT INTO branch_stock (id, created_at, updated_at, doc) VALUES ";
  api::Params params;
  for (size_t i = 0; i < keys.size(); ++i) {
    sql += (i ? ", (?, ?, ?, " : "(?, ?, ?, ") + api::dialect::docParam(e) + ")";
    const std::string stamp = api::stampNow();
    json seed = {{field::branch_stock::branch_id, keys[i].branch_id},
                 {field::branch_stock::item_id, keys[i].item_id},
                 {field::branch_stock::current_stock, 0}};
    params.insert(params.end(), {api::newId(), stamp, stamp, seed.dump()});
  }
  tx.execute(sql + " ON CONFLICT DO NOTHING", params);
}

// PostgreSQL: locks the keys' balance rows, in key order, before any of them
// changes. (SQLite needs neither this nor creating the rows first: its write
// transaction holds the whole database.)
// Every movement's time is taken after this, so a movement applied later
// never carries an earlier time than the one before it.
void lockRows(api::Tx& tx, const std::vector<StockKey>& keys) {
  const std::string b = keyBranch(tx.engine()), i = keyItem(tx.engine());
  api::Params params;
  for (const auto& k : keys) params.insert(params.end(), {k.branch_id, k.item_id});
  tx.query("SELECT id FROM branch_stock WHERE (" + b + ", " + i + ") IN (" +
               placeholders(keys.size(), "(?, ?)") + ") ORDER BY " + b + ", " + i + " FOR UPDATE",
           params);
}

// Adds delta to the balance in place, copies the item and branch onto the
// row and returns the new balance.
const std::string& updateSql(api::Engine e) {
  static const std::string sqlite = [] {
    std::string s =
        "UPDATE branch_stock SET updated_at = ?, doc = json_set(doc, '$.current_stock', "
        "(CASE WHEN json_type(doc,'$.current_stock') IN ('integer','real') THEN "
        "json_extract(doc,'$.current_stock') ELSE 0 END) + ?, '$.branch_name', ?";
    for (const char* f : kItemFields) s += std::string(", '$.") + f + "', ?";
    s += ", '$.last_movement_date', ?) WHERE " + keyBranch(api::Engine::Sqlite) + " = ? AND " +
         keyItem(api::Engine::Sqlite) + " = ? RETURNING json_extract(doc,'$.current_stock')";
    return s;
  }();
  static const std::string postgres = [] {
    std::string s =
        "UPDATE branch_stock SET updated_at = ?, doc = doc || jsonb_build_object('current_stock', "
        "(CASE WHEN jsonb_typeof(doc->'current_stock') = 'number' THEN "
        "(doc->>'current_stock')::numeric ELSE 0 END) + ?::numeric, 'branch_name', ?::text";
    for (const char* f : kItemFields) s += std::string(", '") + f + "', ?::text";
    s += ", 'last_movement_date', ?::text) WHERE " + keyBranch(api::Engine::Postgres) +
         " = ? AND " + keyItem(api::Engine::Postgres) + " = ? RETURNING (doc->>'current_stock')";
    return s;
  }();
  return e == api::Engine::Postgres ? postgres : sqlite;
}

std::string numberText(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  return buf;
}

// A balance as the database returns it; one beyond a double is infinite.
double parseBalance(const std::string& text) {
  try {
    return std::stod(text);
  } catch (const std::out_of_range&) {
    return text.starts_with("-") ? -HUGE_VAL : HUGE_VAL;
  }
}

double changeBalance(api::Tx& tx, const StockMovement& m, const ItemSnapshot& item,
                     const std::string& branchName, const std::string& movementDate) {
  api::Params params{api::stampNow(), storedQuantity(movementDelta(m.quantity, m.direction)),
                     branchName};
  for (const char* f : kItemFields) params.push_back(item[f]);
  params.insert(params.end(), {movementDate, m.branch_id, m.item_id});
  auto rows = tx.query(updateSql(tx.engine()), params);
  if (rows.empty() && tx.engine() == api::Engine::Sqlite) {
    // The first movement of this item at this branch (SQLite creates rows
    // here, PostgreSQL before taking its locks).
    createMissingRows(tx, {{m.branch_id, m.item_id}});
    rows = tx.query(updateSql(tx.engine()), params);
  }
  if (rows.size() != 1 || !rows[0].at(0))
    throw api::StorageError("branch_stock row of branch " + m.branch_id + " and item " + m.item_id +
                            " is missing or has no balance");
  const double balance = parseBalance(*rows[0][0]);
  if (!saneStockValue(balance))
    throw UserError("The stock of " + textOr(item, "item_code", m.item_id) + " at " + branchName +
                    " would become " + numberText(balance) +
                    ", which is out of range. Nothing was posted.");
  return balance;
}

using ItemsById = std::map<std::string, ItemSnapshot>;
using BranchNames = std::map<std::string, std::string>;

// PostgreSQL: every balance of a receipt in one statement instead of one
// round trip a movement. The rows are locked already. Each key's balance
// grows by the sum of its movements; each movement's balance after it is the
// new balance less what the key's later movements add (numeric, exact, so
// the same figures as adding them one at a time). The item and branch the
// row copies are those of the key's last movement, as one at a time.
std::vector<double> changeBalancesAtOnce(api::Tx& tx, const std::vector<StockMovement>& ms,
                                         const ItemsById& items, const BranchNames& branches,
                                         const std::string& movementDate) {
  std::string fields = "ord, b, i, delta, bname";
  std::string tuple = "(?::int, ?::text, ?::text, ?::numeric, ?::text";
  for (const char* f : kItemFields) {
    fields += std::string(", ") + f;
    tuple += ", ?::text";
  }
  tuple += ")";
  std::string sql = "WITH m (" + fields + ") AS (VALUES ";
  api::Params params;
  params.reserve(ms.size() * (5 + std::size(kItemFields)) + 2);
  for (size_t k = 0; k < ms.size(); ++k) {
    const auto& m = ms[k];
    const ItemSnapshot& item = items.at(m.item_id);
    sql += (k ? ", " : "") + tuple;
    params.insert(params.end(), {static_cast<int64_t>(k), m.branch_id, m.item_id,
                                 storedQuantity(movementDelta(m.quantity, m.direction)),
                                 m.branch_name.empty() ? branches.at(m.branch_id) : m.branch_name});
    for (const char* f : kItemFields) params.push_back(item[f]);
  }
  std::string copied = "'branch_name', last.bname";
  for (const char* f : kItemFields) copied += std::string(", '") + f + "', last." + f;
  sql +=
      "), run AS (SELECT ord, b, i, SUM(delta) OVER (PARTITION BY b, i ORDER BY ord) AS upto "
      "FROM m), "
      "tot AS (SELECT b, i, SUM(delta) AS total FROM m GROUP BY b, i), "
      "last AS (SELECT DISTINCT ON (b, i) * FROM m ORDER BY b, i, ord DESC), "
      "upd AS (UPDATE branch_stock s SET updated_at = ?, doc = s.doc || "
      "jsonb_build_object('current_stock', (CASE WHEN jsonb_typeof(s.doc->'current_stock') = "
      "'number' THEN (s.doc->>'current_stock')::numeric ELSE 0 END) + tot.total, " +
      copied +
      ", 'last_movement_date', ?::text) FROM tot JOIN last ON last.b = tot.b AND last.i = "
      "tot.i WHERE (s.doc->>'branch_id') = tot.b AND (s.doc->>'item_id') = tot.i "
      "RETURNING tot.b, tot.i, tot.total, (s.doc->>'current_stock')::numeric AS after) "
      "SELECT run.ord, (upd.after - upd.total + run.upto)::text FROM run JOIN upd ON upd.b = "
      "run.b AND upd.i = run.i ORDER BY run.ord";
  params.insert(params.end(), {api::stampNow(), movementDate});
  const auto rows = tx.query(sql, params);
  if (rows.size() != ms.size())
    throw api::StorageError("a branch_stock row of this receipt is missing");
  std::vector<double> out;
  out.reserve(ms.size());
  for (size_t k = 0; k < ms.size(); ++k) {
    const auto& m = ms[k];
    if (!rows[k].at(1))
      throw api::StorageError("branch_stock row of branch " + m.branch_id + " and item " +
                              m.item_id + " has no balance");
    const double balance = parseBalance(*rows[k][1]);
    if (!saneStockValue(balance)) {
      const ItemSnapshot& item = items.at(m.item_id);
      const std::string branchName =
          m.branch_name.empty() ? branches.at(m.branch_id) : m.branch_name;
      throw UserError("The stock of " + textOr(item, "item_code", m.item_id) + " at " + branchName +
                      " would become " + numberText(balance) +
                      ", which is out of range. Nothing was posted.");
    }
    out.push_back(balance);
  }
  return out;
}

// The ledger rows, in the order of the movements, a few statements for a
// whole receipt.
void appendLedgerRows(api::Tx& tx, const std::vector<AppliedMovement>& applied,
                      std::vector<std::string>& docs) {
  constexpr size_t kPerStatement = 100;
  const std::string tuple = "(?, ?, ?, " + api::dialect::docParam(tx.engine()) + ")";
  for (size_t start = 0; start < docs.size(); start += kPerStatement) {
    const size_t end = std::min(docs.size(), start + kPerStatement);
    std::string sql = "INSERT INTO stock_ledger (id, created_at, updated_at, doc) VALUES ";
    api::Params params;
    params.reserve(4 * (end - start));
    for (size_t i = start; i < end; ++i) {
      sql += (i > start ? ", " : "") + tuple;
      const std::string stamp = api::stampNow();
      params.insert(params.end(), {applied[i].ledger_id, stamp, stamp, std::move(docs[i])});
    }
    tx.execute(sql, params);
  }
}

}  // namespace

std::string timeOrderedId(int64_t unixMillis, uint16_t sequence, const unsigned char random[8]) {
  unsigned char b[16];
  const auto ms = static_cast<uint64_t>(unixMillis);
  for (int i = 0; i < 6; ++i) b[i] = static_cast<unsigned char>(ms >> (8 * (5 - i)));
  b[6] = static_cast<unsigned char>(0x70 | ((sequence >> 8) & 0x0f));
  b[7] = static_cast<unsigned char>(sequence & 0xff);
  b[8] = static_cast<unsigned char>(0x80 | (random[0] & 0x3f));
  for (int i = 9; i < 16; ++i) b[i] = random[i - 8];
  return api::uuidText(b);
}

std::string newTimeOrderedId() {
  static const int init = sodium_init();
  (void)init;
  // Milliseconds and the sequence within them, packed: (ms << 12) | seq.
  static std::atomic<int64_t> last{0};
  const int64_t ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now().time_since_epoch()).count();
  int64_t prev = last.load();
  int64_t next;
  do {
    // A new millisecond starts its sequence at 0; within one (or when the
    // clock stands still or steps back) the packed value counts on, which
    // carries into the next millisecond after 4096 ids.
    next = std::max(ms << 12, prev + 1);
  } while (!last.compare_exchange_weak(prev, next));
  // The random part only keeps ids of different processes apart: a
  // generator seeded once per thread, not a system call per id.
  thread_local std::mt19937_64 rng = [] {
    uint64_t seed;
    randombytes_buf(&seed, sizeof seed);
    return std::mt19937_64(seed);
  }();
  const uint64_t bits = rng();
  unsigned char random[8];
  for (int i = 0; i < 8; ++i) random[i] = static_cast<unsigned char>(bits >> (8 * i));
  return timeOrderedId(next >> 12, static_cast<uint16_t>(next & 0xfff), random);
}

double applyStockMovement(api::Records& r, const StockMovement& m) {
  return applyStockMovements(r, {m}).front().balance_after;
}

std::vector<AppliedMovement> applyStockMovements(api::Records& r,
                                                 const std::vector<StockMovement>& movements) {
  if (movements.empty()) return {};
  for (const auto& m : movements) {
    checkMovement(m);
    if (!saneStockValue(m.quantity))
      throw UserError("A stock movement of " + numberText(m.quantity) +
                      " is out of range. Nothing was posted.");
  }
  api::Tx& tx = r.tx();

  const auto items = readItems(tx, distinct(movements, [](auto& m) { return m.item_id; }));
  const auto branches =
      readBranchNames(tx, distinct(movements, [](auto& m) { return m.branch_id; }));
  for (const auto& m : movements) {
    if (!items.contains(m.item_id)) throw NotFoundError("This item no longer exists.");
    if (!branches.contains(m.branch_id)) throw NotFoundError("This branch no longer exists.");
  }

  const auto keys = lockOrder(movements);
  if (tx.engine() == api::Engine::Postgres) {
    createMissingRows(tx, keys);
    lockRows(tx, keys);
  }
  const std::string movementDate = toIsoUtc(now());

  std::vector<double> balances;
  if (tx.engine() == api::Engine::Postgres && movements.size() > 1)
    balances = changeBalancesAtOnce(tx, movements, items, branches, movementDate);

  std::vector<AppliedMovement> out;
  out.reserve(movements.size());
  std::vector<std::string> docs;
  docs.reserve(movements.size());
  for (const auto& m : movements) {
    const ItemSnapshot& item = items.at(m.item_id);
    const std::string branchName = m.branch_name.empty() ? branches.at(m.branch_id) : m.branch_name;
    const double balance = balances.empty() ? changeBalance(tx, m, item, branchName, movementDate)
                                            : balances[out.size()];
    docs.push_back(ledgerEntry(m, item, branchName, balance, movementDate).dump());
    out.push_back({newTimeOrderedId(), balance});
  }
  appendLedgerRows(tx, out, docs);
  reports::addLedgerDailyTotals(tx, movementDate, movements);
  return out;
}

}  // namespace harvella::stock
