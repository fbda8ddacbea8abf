#include "services/system_reset.h"

#include "api/clock_stamp.h"
#include "api/db.h"
#include "api/records.h"
#include "api/uuid_text.h"

namespace harvella {

ResetOutcome resetOperationalData(api::Db& db, const std::string& resetBy,
                                  std::chrono::milliseconds limit) {
  ResetOutcome out;
  out.resetBy = resetBy;
  db.transact(
      "system.reset",
      [&](api::Records& r) {
        auto& tx = r.tx();
        const bool pg = tx.engine() == api::Engine::Postgres;
        out = ResetOutcome{};
        out.resetBy = resetBy;
        if (pg) {
          // One table at a time, in the list's order: steps lock their record
          // before the stock tables, so none can hold a later table while
          // waiting for an earlier one.
          for (const auto& t : clearedTables())
            tx.execute("LOCK TABLE " + std::string(t.table) + " IN ACCESS EXCLUSIVE MODE");
        }
        std::string secureDelete;
        if (!pg) {
          // Debian's SQLite zeroes every freed page (secure_delete on), which
          // writes the whole emptied tables once more through the log. For
          // the reset only pages written anyway are zeroed; the freed ones
          // keep their bytes until reused (VACUUM wipes them).
          auto rows = tx.query("PRAGMA secure_delete");
          secureDelete = rows.empty() ? "1" : std::to_string(api::integer(rows[0], 0));
          tx.query("PRAGMA secure_delete=FAST");
        }
        auto count = [&] {
          for (const auto& t : clearedTables()) {
            const std::string table(t.table);
            int64_t n = 0;
            if (pg) {
              auto rows = tx.query("SELECT COUNT(*) FROM " + table);
              n = rows.empty() ? 0 : api::integer(rows[0], 0);
            } else {
              n = tx.execute("DELETE FROM " + table);
            }
            out.counts.emplace_back(table, n);
            out.totalCleared += n;
          }
        };
        if (pg) {
          count();
        } else {
          // The connection goes back to the pool with its own setting, also
          // when a delete fails (the transaction then rolls back).
          try {
            count();
          } catch (...) {
            tx.query("PRAGMA secure_delete=" + secureDelete);
            throw;
          }
          tx.query("PRAGMA secure_delete=" + secureDelete);
        }
        if (pg) {
          std::string all;
          for (const auto& t : clearedTables())
            all += (all.empty() ? "" : ", ") + std::string(t.table);
          tx.execute("TRUNCATE " + all);
        }
        out.finishedAt = api::stampNow();
        nlohmann::json counts = nlohmann::json::object();
        for (const auto& [table, n] : out.counts) counts[table] = n;
        tx.execute(
            "INSERT INTO system_resets (id, reset_by, reset_at, total_cleared, counts) VALUES (?, "
            "?, ?, ?, ?)",
            {api::newId(), resetBy, out.finishedAt, out.totalCleared, counts.dump()});
      },
      limit);
  return out;
}

std::optional<LastReset> lastSystemReset(api::Records& r) {
  auto rows = r.tx().query(
      "SELECT reset_by, reset_at, total_cleared FROM system_resets ORDER BY reset_at DESC "
      "LIMIT 1");
  if (rows.empty()) return std::nullopt;
  return LastReset{api::text(rows[0], 0), api::text(rows[0], 1), api::integer(rows[0], 2)};
}

std::optional<LastReset> lastSystemReset(api::Db& db) {
  return db.readOnly("system_resets.last", [&](api::Records& r) -> std::optional<LastReset> {
    return lastSystemReset(r);
  });
}

}  // namespace harvella
