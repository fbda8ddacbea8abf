#include "api/schema.h"

#include <spdlog/spdlog.h>

#include "api/clock_stamp.h"
#include "api/dialect.h"
#include "api/entities.h"
#include "api/errors.h"
#include "api/report_expressions.h"
#include "base/fields.h"

namespace harvella::api {
namespace {

struct Migration {
  int version;
  // Builds the statements for the engine.
  std::vector<std::string> (*statements)(Engine);
};

std::string jsonType(Engine e) { return e == Engine::Postgres ? "JSONB" : "TEXT"; }

std::vector<std::string> v1(Engine e) {
  std::vector<std::string> out;
  for (const auto& info : entityTables()) {
    std::string t(info.table);
    out.push_back("CREATE TABLE IF NOT EXISTS " + t +
                  " (id TEXT PRIMARY KEY, created_at TEXT NOT NULL, updated_at TEXT NOT NULL, "
                  "doc " +
                  jsonType(e) + " NOT NULL)");
    out.push_back("CREATE INDEX IF NOT EXISTS ix_" + t + "_created_at ON " + t + " (created_at)");
  }
  const std::string serial =
      e == Engine::Postgres ? "BIGSERIAL PRIMARY KEY" : "INTEGER PRIMARY KEY AUTOINCREMENT";
  out.insert(
      out.end(),
      {
          "CREATE TABLE IF NOT EXISTS accounts (id TEXT PRIMARY KEY, email TEXT NOT NULL UNIQUE, "
          "password_hash TEXT, metadata TEXT NOT NULL DEFAULT '{}', created_at TEXT NOT NULL, "
          "updated_at TEXT NOT NULL, last_sign_in_at TEXT)",
          "CREATE TABLE IF NOT EXISTS sessions (token_hash TEXT PRIMARY KEY, account_id TEXT NOT "
          "NULL, created_at TEXT NOT NULL, expires_at TEXT NOT NULL, refreshed_at TEXT NOT NULL, "
          "revoked_at TEXT, user_agent TEXT, client TEXT)",
          "CREATE INDEX IF NOT EXISTS ix_sessions_account ON sessions (account_id)",
          "CREATE TABLE IF NOT EXISTS auth_links (token_hash TEXT PRIMARY KEY, email TEXT NOT "
          "NULL, purpose TEXT NOT NULL, created_at TEXT NOT NULL, expires_at TEXT NOT NULL, "
          "used_at TEXT)",
          "CREATE TABLE IF NOT EXISTS auth_attempts (id " + serial +
              ", bucket TEXT NOT NULL, at TEXT NOT NULL)",
          "CREATE INDEX IF NOT EXISTS ix_auth_attempts_bucket ON auth_attempts (bucket, at)",
          "CREATE TABLE IF NOT EXISTS ref_counters (prefix TEXT NOT NULL, day TEXT NOT NULL, "
          "value INTEGER NOT NULL, PRIMARY KEY (prefix, day))",
          "CREATE TABLE IF NOT EXISTS mail_outbox (id TEXT PRIMARY KEY, to_email TEXT NOT NULL, "
          "subject TEXT NOT NULL, body TEXT NOT NULL, created_at TEXT NOT NULL, sent_at TEXT, "
          "attempts INTEGER NOT NULL DEFAULT 0, last_error TEXT)",
          "CREATE TABLE IF NOT EXISTS change_events (seq " + serial +
              ", origin TEXT NOT NULL, payload TEXT NOT NULL, created_at TEXT NOT NULL)",
      });
  return out;
}

// Item codes are unique whatever their case.
std::vector<std::string> v2(Engine e) {
  if (e == Engine::Sqlite)
    return {
        "CREATE UNIQUE INDEX IF NOT EXISTS ux_items_item_code ON items "
        "(lower(json_extract(doc,'$.item_code')))"};
  return {
      "CREATE UNIQUE INDEX IF NOT EXISTS ux_items_item_code ON items "
      "((lower(doc->>'item_code')))"};
}

// Change events are pruned by age while records are written.
std::vector<std::string> v3(Engine) {
  return {"CREATE INDEX IF NOT EXISTS ix_change_events_created_at ON change_events (created_at)"};
}

// One balance row per branch and item: adjustments change it in place.
std::vector<std::string> v4(Engine e) {
  if (e == Engine::Sqlite)
    return {
        "CREATE UNIQUE INDEX IF NOT EXISTS ux_branch_stock_branch_item ON branch_stock "
        "(json_extract(doc,'$.branch_id'), json_extract(doc,'$.item_id'))"};
  return {
      "CREATE UNIQUE INDEX IF NOT EXISTS ux_branch_stock_branch_item ON branch_stock "
      "((doc->>'branch_id'), (doc->>'item_id'))"};
}

// The notification center reads a person's rows newest first by index
// ranges: direct rows by e-mail (and, for the unread count and the urgent
// signal, by read state and priority), role rows by role (and branch, for
// branch-scoped people). Read marks of role rows are kept per person beside
// them, with each person's cut-off below which every role row counts as read.
// The expressions must stay those of services/notify_inbox.cpp.
std::vector<std::string> v5(Engine e) {
  auto f = [e](const char* name) {
    return e == Engine::Sqlite ? "json_extract(doc,'$." + std::string(name) + "')"
                               : "(doc->>'" + std::string(name) + "')";
  };
  auto index = [](const std::string& name, const std::string& columns) {
    return "CREATE INDEX IF NOT EXISTS " + name + " ON notifications (" + columns + ")";
  };
  return {
      index("ix_notifications_direct", f(field::notifications::recipient_email) + ", created_at"),
      index("ix_notifications_direct_read", f(field::notifications::recipient_email) + ", " +
                                                f(field::notifications::read) + ", " +
                                                f(field::notifications::priority) + ", created_at"),
      index("ix_notifications_role", f(field::notifications::recipient_role) + ", " +
                                         f(field::notifications::recipient_email) + ", created_at"),
      index("ix_notifications_role_branch", f(field::notifications::recipient_role) + ", " +
                                                f(field::notifications::recipient_email) + ", " +
                                                f(field::notifications::branch_id) +
                                                ", created_at"),
      "CREATE TABLE IF NOT EXISTS notification_reads (notification_id TEXT NOT NULL, "
      "reader_email TEXT NOT NULL, notification_created_at TEXT NOT NULL, read_at TEXT NOT "
      "NULL, PRIMARY KEY (notification_id, reader_email))",
      "CREATE INDEX IF NOT EXISTS ix_notification_reads_reader ON notification_reads "
      "(reader_email, notification_created_at)",
      "CREATE TABLE IF NOT EXISTS notification_cursors (reader_email TEXT PRIMARY KEY, "
      "read_before TEXT NOT NULL)",
      // Single-field indexes these replace: every insert paid for them.
      "DROP INDEX IF EXISTS ix_notifications_recipient_email",
      "DROP INDEX IF EXISTS ix_notifications_recipient_role",
      "DROP INDEX IF EXISTS ix_notifications_read",
  };
}

// One order per branch, order type and requested date, whatever became of
// it: two tabs or a retried submission cannot place a second. Orders of the
// legacy flow (no flow_version "v2") are history and keep what they hold.
std::vector<std::string> v6(Engine e) {
  if (e == Engine::Sqlite)
    return {
        "CREATE UNIQUE INDEX IF NOT EXISTS ux_orders_branch_type_day ON orders "
        "(json_extract(doc,'$.branch_id'), json_extract(doc,'$.order_type'), "
        "json_extract(doc,'$.requested_date')) WHERE json_extract(doc,'$.flow_version') = 'v2'"};
  return {
      "CREATE UNIQUE INDEX IF NOT EXISTS ux_orders_branch_type_day ON orders "
      "((doc->>'branch_id'), (doc->>'order_type'), (doc->>'requested_date')) "
      "WHERE doc->>'flow_version' = 'v2'"};
}

// Sign-in: failed attempts as one growing count per key instead of a row per
// attempt; the server's signing key; the role and branches an invitation
// grants; how a session was opened (a one-time link may set the password).
std::vector<std::string> v7(Engine) {
  return {
      "DROP TABLE IF EXISTS auth_attempts",
      "CREATE TABLE IF NOT EXISTS auth_throttle (bucket TEXT PRIMARY KEY, failures INTEGER NOT "
      "NULL, last_failure_at TEXT NOT NULL)",
      "CREATE INDEX IF NOT EXISTS ix_auth_throttle_last ON auth_throttle (last_failure_at)",
      "CREATE TABLE IF NOT EXISTS server_keys (name TEXT PRIMARY KEY, value TEXT NOT NULL, "
      "created_at TEXT NOT NULL)",
      "ALTER TABLE auth_links ADD COLUMN grants TEXT",
      "ALTER TABLE sessions ADD COLUMN opened_by TEXT",
  };
}

// Who stored which upload and how large it was: the hourly upload limits
// count these rows.
std::vector<std::string> v8(Engine) {
  return {
      "CREATE TABLE IF NOT EXISTS upload_log (path TEXT PRIMARY KEY, owner_id TEXT NOT NULL, "
      "bytes BIGINT NOT NULL, created_at TEXT NOT NULL)",
      "CREATE INDEX IF NOT EXISTS ix_upload_log_owner ON upload_log (owner_id, created_at)"};
}

// The ledger's index on the item alone: every lookup by item is served by
// the item ledger's index, and each movement paid for both.
std::vector<std::string> v9(Engine) { return {"DROP INDEX IF EXISTS ix_stock_ledger_item_id"}; }

// The order lists read one type newest first: the type with the creation
// time serves their first pages without sorting the whole history, and with
// the status or the branch in between, a filtered page starts from the rows
// it shows instead of walking the whole type. The variance badge counts the
// few orders with a receipt variance.
std::vector<std::string> v10(Engine e) {
  if (e == Engine::Sqlite)
    return {
        "CREATE INDEX IF NOT EXISTS ix_orders_order_type_created_at ON orders "
        "(json_extract(doc,'$.order_type'), created_at)",
        "CREATE INDEX IF NOT EXISTS ix_orders_type_status_created_at ON orders "
        "(json_extract(doc,'$.order_type'), json_extract(doc,'$.status'), created_at)",
        "CREATE INDEX IF NOT EXISTS ix_orders_type_branch_created_at ON orders "
        "(json_extract(doc,'$.order_type'), json_extract(doc,'$.branch_id'), created_at)",
        "CREATE INDEX IF NOT EXISTS ix_orders_has_variance ON orders "
        "(json_extract(doc,'$.has_variance'), json_extract(doc,'$.order_type'))"};
  return {
      "CREATE INDEX IF NOT EXISTS ix_orders_order_type_created_at ON orders "
      "((doc->>'order_type'), created_at)",
      "CREATE INDEX IF NOT EXISTS ix_orders_type_status_created_at ON orders "
      "((doc->>'order_type'), (doc->>'status'), created_at)",
      "CREATE INDEX IF NOT EXISTS ix_orders_type_branch_created_at ON orders "
      "((doc->>'order_type'), (doc->>'branch_id'), created_at)",
      "CREATE INDEX IF NOT EXISTS ix_orders_has_variance ON orders "
      "((doc->>'has_variance'), (doc->>'order_type'))"};
}

// An order list filtered by branch and status together reads exactly its
// rows, newest first, instead of walking the branch's whole history for the
// few in one status.
std::vector<std::string> v11(Engine e) {
  if (e == Engine::Sqlite)
    return {
        "CREATE INDEX IF NOT EXISTS ix_orders_type_branch_status_created_at ON orders "
        "(json_extract(doc,'$.order_type'), json_extract(doc,'$.branch_id'), "
        "json_extract(doc,'$.status'), created_at)"};
  return {
      "CREATE INDEX IF NOT EXISTS ix_orders_type_branch_status_created_at ON orders "
      "((doc->>'order_type'), (doc->>'branch_id'), (doc->>'status'), created_at)"};
}

// Every movement rewrites its balance row's document, and with it every
// index on the document. The balance rows are read by branch only: one
// branch's rows (newest movement first) and, within the branch, some items
// (the unique branch + item index). The indexes on the item alone, on the
// movement date alone and on the branch with the creation time served no
// read and cost each movement three index rewrites.
std::vector<std::string> v12(Engine e) {
  const std::string columns = e == Engine::Sqlite
                                  ? "json_extract(doc,'$.branch_id'), "
                                    "json_extract(doc,'$.last_movement_date')"
                                  : "(doc->'branch_id'), (doc->'last_movement_date')";
  return {
      "DROP INDEX IF EXISTS ix_branch_stock_item_id",
      "DROP INDEX IF EXISTS ix_branch_stock_last_movement_date",
      "DROP INDEX IF EXISTS ix_branch_stock_branch_id_created_at",
      "CREATE INDEX IF NOT EXISTS ix_branch_stock_branch_last_movement ON branch_stock (" +
          columns + ")",
  };
}

// The ledger's item index leaves out the branch: (item_id, movement_date),
// created with the other indexes below. An item's movements newest first are
// what the item ledger reads, and one branch's are found among them. Every
// movement adds an entry in the middle of this index (its item's range); two
// thirds of the width make a receipt's forty entries touch and split fewer
// pages.
std::vector<std::string> v13(Engine) {
  return {"DROP INDEX IF EXISTS ix_stock_ledger_item_branch_date"};
}

// One-time form keys (api/form_keys.h): a create claims its form's key in its
// own transaction; the result lets a repeat of the post answer as the first.
std::vector<std::string> v14(Engine) {
  return {
      "CREATE TABLE IF NOT EXISTS form_keys (form_key TEXT PRIMARY KEY, action TEXT NOT NULL, "
      "user_email TEXT NOT NULL, result TEXT, created_at TEXT NOT NULL)",
      "CREATE INDEX IF NOT EXISTS ix_form_keys_created_at ON form_keys (created_at)"};
}

// One SKU per code whatever its case, and one recipe per SKU: the catalog's
// writes decide on these indexes, never on a list a page loaded.
std::vector<std::string> v15(Engine e) {
  if (e == Engine::Sqlite)
    return {
        "CREATE UNIQUE INDEX IF NOT EXISTS ux_sales_sku_code ON sales_sku "
        "(upper(json_extract(doc,'$.sales_sku_code')))",
        "CREATE UNIQUE INDEX IF NOT EXISTS ux_recipes_sales_sku ON recipes "
        "(json_extract(doc,'$.sales_sku_id'))"};
  return {
      "CREATE UNIQUE INDEX IF NOT EXISTS ux_sales_sku_code ON sales_sku "
      "((upper(doc->>'sales_sku_code')))",
      "CREATE UNIQUE INDEX IF NOT EXISTS ux_recipes_sales_sku ON recipes "
      "((doc->>'sales_sku_id'))"};
}

// One in-force price per SKU, channel and branch (none for the channel
// default), and one availability row per SKU, channel and branch: the
// catalog's writes upsert on these keys. Rows that break them are settled
// first: a later duplicate price is taken out of force (the earliest was the
// one every reader used), a later duplicate availability row is removed.
std::vector<std::string> v16(Engine e) {
  using dialect::boolIsNot;
  using dialect::textOrEmpty;
  const bool lite = e == Engine::Sqlite;
  auto text = [&](std::string_view alias, std::string_view f) {
    return dialect::fieldTextOf(e, alias, f);
  };
  auto sameKey = [&](std::string_view a, std::string_view b) {
    return text(a, "sales_sku_id") + " = " + text(b, "sales_sku_id") + " AND " +
           text(a, "channel_type") + " = " + text(b, "channel_type") + " AND " +
           textOrEmpty(e, a, "branch_id") + " = " + textOrEmpty(e, b, "branch_id");
  };
  auto earlier = [](std::string_view o, std::string_view t) {
    return "(" + std::string(o) + ".created_at < " + std::string(t) + ".created_at OR (" +
           std::string(o) + ".created_at = " + std::string(t) + ".created_at AND " +
           std::string(o) + ".id < " + std::string(t) + ".id))";
  };
  const std::string outOfForce =
      lite ? "json_set(doc,'$.active',json('false'))" : "jsonb_set(doc,'{active}','false'::jsonb)";
  const std::string key = text("", "sales_sku_id") + ", " + text("", "channel_type") + ", " +
                          textOrEmpty(e, "", "branch_id");
  return {
      "UPDATE channel_prices SET doc = " + outOfForce + " WHERE " +
          boolIsNot(e, "channel_prices", "active", false) +
          " AND EXISTS (SELECT 1 FROM channel_prices o WHERE " +
          boolIsNot(e, "o", "active", false) + " AND " + sameKey("o", "channel_prices") + " AND " +
          earlier("o", "channel_prices") + ")",
      "DELETE FROM channel_availability WHERE EXISTS (SELECT 1 FROM channel_availability o WHERE " +
          sameKey("o", "channel_availability") + " AND " + earlier("o", "channel_availability") +
          ")",
      "CREATE UNIQUE INDEX IF NOT EXISTS ux_channel_prices_in_force ON channel_prices (" + key +
          ") WHERE " + boolIsNot(e, "", "active", false),
      "CREATE UNIQUE INDEX IF NOT EXISTS ux_channel_availability_key ON channel_availability (" +
          key + ")",
  };
}

// The new-order catalog shows one page of a source's items by name, and its
// category chips: read in index order, the page stops at its last row
// instead of sorting the whole catalog, and the chips come from an index of
// the active items alone.
std::vector<std::string> v21(Engine e) {
  const std::string source = dialect::fieldValue(e, "source_type");
  return {"CREATE INDEX IF NOT EXISTS ix_items_source_name ON items (" + source + ", " +
              dialect::lowerText(e, dialect::fieldText(e, "name_en")) + ")",
          "CREATE INDEX IF NOT EXISTS ix_items_active_source_category ON items (" + source + ", " +
              dialect::fieldText(e, "category") + ") WHERE " +
              dialect::boolIsNot(e, "", "active", false)};
}

// Who reset the operational data and when (kept apart from every table a
// reset empties), and the server's settings and secrets of its links to
// other systems (the push sender makes app_secrets too, the same way).
std::vector<std::string> v19(Engine) {
  return {
      "CREATE TABLE IF NOT EXISTS system_resets (id TEXT PRIMARY KEY, reset_by TEXT NOT NULL, "
      "reset_at TEXT NOT NULL, total_cleared INTEGER NOT NULL, counts TEXT NOT NULL)",
      "CREATE INDEX IF NOT EXISTS ix_system_resets_reset_at ON system_resets (reset_at)",
      "CREATE TABLE IF NOT EXISTS app_secrets (name TEXT PRIMARY KEY, value TEXT NOT NULL, "
      "created_at TEXT NOT NULL)"};
}

// The dashboards count each workflow's in-flight records by status within a
// person's branches, and today's closed and rejected ones by their last
// write: the branch (or the status alone, for the whole chain), the status and
// the write time lead to exactly those rows. Repeated waste reads one week
// of submissions, and the low-stock alert the few rows above 0 and at most 5.
std::vector<std::string> v18(Engine e) {
  auto f = [e](std::string_view name) {
    return e == Engine::Sqlite ? "json_extract(doc,'$." + std::string(name) + "')"
                               : "(doc->'" + std::string(name) + "')";
  };
  auto index = [](const std::string& name, const std::string& table, const std::string& cols) {
    return "CREATE INDEX IF NOT EXISTS " + name + " ON " + table + " (" + cols + ")";
  };
  std::vector<std::string> out;
  for (const char* t : {"orders", "waste", "exception_requests"}) {
    out.push_back(index(std::string("ix_") + t + "_branch_status_updated", t,
                        f("branch_id") + ", " + f("status") + ", updated_at"));
    out.push_back(
        index(std::string("ix_") + t + "_status_updated", t, f("status") + ", updated_at"));
  }
  // The newest few in some statuses (reviews waiting, reports awaiting a
  // driver) without walking the whole history by creation.
  for (const char* t : {"orders", "waste", "transfers"})
    out.push_back(
        index(std::string("ix_") + t + "_status_created", t, f("status") + ", created_at"));
  // Receipt variances not yet acknowledged, counted from the index.
  out.push_back(index("ix_orders_variance_open", "orders",
                      f("has_variance") + ", " + f("variance_acknowledged_at")));
  for (const char* side : {"from_branch_id", "to_branch_id"})
    out.push_back(index(std::string("ix_transfers_") + side + "_status_updated", "transfers",
                        f(side) + ", " + f("status") + ", updated_at"));
  out.push_back(index("ix_transfers_status_updated", "transfers", f("status") + ", updated_at"));
  // A branch's transfers newest first, on either side.
  for (const char* side : {"from_branch_id", "to_branch_id"})
    out.push_back(index(std::string("ix_transfers_") + side + "_created", "transfers",
                        f(side) + ", created_at"));
  out.push_back(index("ix_waste_submitted_at", "waste", f("submitted_at")));
  const std::string low =
      e == Engine::Sqlite
          ? f("current_stock") + " > 0 AND " + f("current_stock") + " <= 5"
          : f("current_stock") + " > '0'::jsonb AND " + f("current_stock") + " <= '5'::jsonb";
  out.push_back(index("ix_branch_stock_low", "branch_stock",
                      f("branch_id") + ", " + f("last_movement_date")) +
                " WHERE " + low);
  return out;
}

// The price book of every SKU, kept by the database itself: the SKU's
// fields the pricing page filters, searches and sorts on, and its in-force
// price rows, its two channel defaults and its overrides per channel.
// Triggers on sales_sku copy the fields on every write; triggers on
// channel_prices add and take away one row's share on every insert, update
// and delete (whoever writes), so the page counts, filters, orders and pages
// every SKU over plain columns instead of reading every SKU's document and
// grouping every price row on every request. A deleted SKU's row stays with
// `sku_present` 0 (its prices may be deleted after it).
std::vector<std::string> v20(Engine e) {
  const bool lite = e == Engine::Sqlite;
  const std::string book = "sku_price_book";
  using dialect::fieldTextOf;
  using dialect::textOrEmpty;
  // One price row's share, as the values of an INSERT … SELECT, signed.
  auto share = [&](const std::string& alias, const std::string& sign) {
    const std::string ch = fieldTextOf(e, alias, "channel_type");
    const std::string b = textOrEmpty(e, alias, "branch_id");
    auto when = [&](const std::string& cond) {
      return "CASE WHEN " + cond + " THEN " + sign + "1 ELSE 0 END";
    };
    return fieldTextOf(e, alias, "sales_sku_id") + ", " + sign + "1, " +
           when(ch + " = 'Branch' AND " + b + " = ''") + ", " +
           when(ch + " = 'Delivery' AND " + b + " = ''") + ", " +
           when(ch + " = 'Branch' AND " + b + " <> ''") + ", " +
           when(ch + " = 'Delivery' AND " + b + " <> ''");
  };
  const std::string counts =
      "(sales_sku_id, price_rows, branch_defaults, delivery_defaults, branch_overrides, "
      "delivery_overrides)";
  auto add = [&](const std::string& c) { return c + " = " + book + "." + c + " + excluded." + c; };
  auto countUpsert = [&](const std::string& alias, const std::string& sign) {
    return "INSERT INTO " + book + " " + counts + " SELECT " + share(alias, sign) + " WHERE " +
           dialect::boolIsNot(e, alias, "active", false) + " AND " +
           fieldTextOf(e, alias, "sales_sku_id") +
           " IS NOT NULL ON CONFLICT (sales_sku_id) DO UPDATE SET " + add("price_rows") + ", " +
           add("branch_defaults") + ", " + add("delivery_defaults") + ", " +
           add("branch_overrides") + ", " + add("delivery_overrides");
  };
  // The SKU's fields of a sales_sku row `alias` (NEW, or the table itself).
  const std::string fields =
      "(sales_sku_id, sku_present, code, code_sort, name_en, name_ar, category, sku_type, "
      "active)";
  auto skuValues = [&](const std::string& alias, const std::string& id) {
    const std::string code = textOrEmpty(e, alias, "sales_sku_code");
    return id + ", 1, " + code + ", lower(" + code + "), " + textOrEmpty(e, alias, "name_en") +
           ", " + textOrEmpty(e, alias, "name_ar") + ", " + textOrEmpty(e, alias, "category") +
           ", coalesce(nullif(" + textOrEmpty(e, alias, "sku_type") +
           ", ''), 'simple_direct'), CASE WHEN " + dialect::boolIsNot(e, alias, "active", false) +
           " THEN 1 ELSE 0 END";
  };
  auto set = [&](const std::string& c) { return c + " = excluded." + c; };
  const std::string skuConflict =
      " ON CONFLICT (sales_sku_id) DO UPDATE SET " + set("sku_present") + ", " + set("code") +
      ", " + set("code_sort") + ", " + set("name_en") + ", " + set("name_ar") + ", " +
      set("category") + ", " + set("sku_type") + ", " + set("active");
  auto skuUpsert = [&]() {
    return "INSERT INTO " + book + " " + fields + " SELECT " + skuValues("NEW", "NEW.id") +
           " WHERE true" + skuConflict;
  };
  const std::string skuGone = "UPDATE " + book + " SET sku_present = 0 WHERE sales_sku_id = OLD.id";

  // What the search looks in, as one lower-case text: code, English name and category
  // apart by a character nobody types, so a search never matches across two of them.
  const std::string unit = lite ? "char(31)" : "chr(31)";
  std::vector<std::string> out = {
      "CREATE TABLE IF NOT EXISTS " + book +
          " (sales_sku_id TEXT PRIMARY KEY, sku_present INTEGER NOT NULL DEFAULT 0, code TEXT, "
          "code_sort TEXT, name_en TEXT, name_ar TEXT, category TEXT, sku_type TEXT, active "
          "INTEGER NOT NULL DEFAULT 1, price_rows INTEGER NOT NULL DEFAULT 0, branch_defaults "
          "INTEGER NOT NULL DEFAULT 0, delivery_defaults INTEGER NOT NULL DEFAULT 0, "
          "branch_overrides INTEGER NOT NULL DEFAULT 0, delivery_overrides INTEGER NOT NULL "
          "DEFAULT 0, price_group INTEGER GENERATED ALWAYS AS (CASE WHEN price_rows = 0 THEN 0 "
          "WHEN (CASE WHEN branch_defaults > 0 THEN 1 ELSE 0 END) + (CASE WHEN "
          "delivery_defaults > 0 THEN 1 ELSE 0 END) = 1 THEN 1 ELSE 2 END) " +
          std::string(lite ? "VIRTUAL" : "STORED") +
          ", search_text TEXT GENERATED ALWAYS AS (lower(coalesce(code, '') || " + unit +
          " || coalesce(name_en, '') || " + unit + " || coalesce(category, ''))) STORED)",
      // The page's order (no price row, one default, the rest; by code), and its categories.
      "CREATE INDEX IF NOT EXISTS ix_sku_price_book_order ON " + book +
          " (sku_present, price_group, code_sort, sales_sku_id)",
      "CREATE INDEX IF NOT EXISTS ix_sku_price_book_category ON " + book +
          " (sku_present, category)",
      "DELETE FROM " + book,
      "INSERT INTO " + book + " " + fields + " SELECT " + skuValues("sales_sku", "id") +
          " FROM sales_sku",
  };
  {
    const std::string ch = fieldTextOf(e, "p", "channel_type");
    const std::string b = textOrEmpty(e, "p", "branch_id");
    auto sum = [&](const std::string& cond) {
      return "SUM(CASE WHEN " + cond + " THEN 1 ELSE 0 END)";
    };
    out.push_back(
        "INSERT INTO " + book + " " + counts + " SELECT " + fieldTextOf(e, "p", "sales_sku_id") +
        ", COUNT(*), " + sum(ch + " = 'Branch' AND " + b + " = ''") + ", " +
        sum(ch + " = 'Delivery' AND " + b + " = ''") + ", " +
        sum(ch + " = 'Branch' AND " + b + " <> ''") + ", " +
        sum(ch + " = 'Delivery' AND " + b + " <> ''") + " FROM channel_prices p WHERE " +
        dialect::boolIsNot(e, "p", "active", false) + " AND " +
        fieldTextOf(e, "p", "sales_sku_id") +
        " IS NOT NULL GROUP BY 1 ON CONFLICT (sales_sku_id) DO UPDATE SET " + set("price_rows") +
        ", " + set("branch_defaults") + ", " + set("delivery_defaults") + ", " +
        set("branch_overrides") + ", " + set("delivery_overrides"));
  }
  if (lite) {
    auto trigger = [&](const std::string& name, const std::string& when, const std::string& table,
                       const std::string& body) {
      return "CREATE TRIGGER IF NOT EXISTS " + name + " AFTER " + when + " ON " + table +
             " BEGIN " + body + "; END";
    };
    out.push_back(trigger("tr_sku_price_book_sku_insert", "INSERT", "sales_sku", skuUpsert()));
    out.push_back(trigger("tr_sku_price_book_sku_update", "UPDATE", "sales_sku", skuUpsert()));
    out.push_back(trigger("tr_sku_price_book_sku_delete", "DELETE", "sales_sku", skuGone));
    out.push_back(trigger("tr_sku_price_book_price_insert", "INSERT", "channel_prices",
                          countUpsert("NEW", "")));
    out.push_back(trigger("tr_sku_price_book_price_delete", "DELETE", "channel_prices",
                          countUpsert("OLD", "-")));
    out.push_back(trigger("tr_sku_price_book_price_update", "UPDATE", "channel_prices",
                          countUpsert("OLD", "-") + "; " + countUpsert("NEW", "")));
  } else {
    out.push_back(
        "CREATE OR REPLACE FUNCTION harvella_price_book_prices() RETURNS trigger "
        "LANGUAGE plpgsql AS $fn$ BEGIN IF TG_OP <> 'INSERT' THEN " +
        countUpsert("OLD", "-") + "; END IF; IF TG_OP <> 'DELETE' THEN " + countUpsert("NEW", "") +
        "; END IF; RETURN NULL; END $fn$");
    out.push_back(
        "CREATE OR REPLACE TRIGGER tr_sku_price_book_prices AFTER INSERT OR UPDATE OR "
        "DELETE ON channel_prices FOR EACH ROW EXECUTE FUNCTION "
        "harvella_price_book_prices()");
    out.push_back(
        "CREATE OR REPLACE FUNCTION harvella_price_book_skus() RETURNS trigger "
        "LANGUAGE plpgsql AS $fn$ BEGIN IF TG_OP = 'DELETE' THEN " +
        skuGone + "; ELSE " + skuUpsert() + "; END IF; RETURN NULL; END $fn$");
    out.push_back(
        "CREATE OR REPLACE TRIGGER tr_sku_price_book_skus AFTER INSERT OR UPDATE OR "
        "DELETE ON sales_sku FOR EACH ROW EXECUTE FUNCTION harvella_price_book_skus()");
  }
  return out;
}

// Reports: one item's last movement at one branch before a date (the item
// ledger's opening balance) is one index seek; the per-day totals of the
// ledger and of sales.
std::vector<std::string> v22(Engine e) {
  const auto f = [e](const char* name) {
    return e == Engine::Sqlite ? "json_extract(doc,'$." + std::string(name) + "')"
                               : "(doc->'" + std::string(name) + "')";
  };
  const std::string real = e == Engine::Sqlite ? "REAL" : "DOUBLE PRECISION";
  const std::string count = e == Engine::Sqlite ? "INTEGER" : "BIGINT";
  return {
      "CREATE INDEX IF NOT EXISTS ix_stock_ledger_item_branch_date ON stock_ledger (" +
          f("item_id") + ", " + f("branch_id") + ", " + f("movement_date") + ")",
      // Per-day sums of the ledger and of sales, written with the rows they
      // sum (services/report_daily_totals).
      "CREATE TABLE IF NOT EXISTS stock_ledger_daily_totals (day TEXT NOT NULL, branch_id TEXT NOT "
      "NULL, item_id TEXT NOT NULL, movement_type TEXT NOT NULL, movements " +
          count + " NOT NULL, quantity_in " + real + " NOT NULL, quantity_out " + real +
          " NOT NULL, PRIMARY KEY (day, branch_id, item_id, movement_type))",
      "CREATE INDEX IF NOT EXISTS ix_stock_ledger_daily_totals_branch ON "
      "stock_ledger_daily_totals (branch_id, day)",
      // The same per day, branch and movement type: the movement report's
      // figures over every item.
      "CREATE TABLE IF NOT EXISTS stock_ledger_branch_daily_totals (day TEXT NOT NULL, branch_id "
      "TEXT NOT NULL, movement_type TEXT NOT NULL, movements " +
          count + " NOT NULL, quantity_in " + real + " NOT NULL, quantity_out " + real +
          " NOT NULL, PRIMARY KEY (day, branch_id, movement_type))",
      "CREATE TABLE IF NOT EXISTS sales_daily_totals (day TEXT NOT NULL, branch_id TEXT NOT NULL, "
      "entries " +
          count + " NOT NULL, quantity " + real + " NOT NULL, PRIMARY KEY (day, branch_id))",
      // The totals of what is already stored.
      "INSERT INTO stock_ledger_daily_totals SELECT * FROM (" + expr::ledgerDailyTotalsSql(e) +
          ") g",
      "INSERT INTO stock_ledger_branch_daily_totals SELECT * FROM (" +
          expr::branchDailyTotalsSql() + ") g",
      "INSERT INTO sales_daily_totals SELECT * FROM (" + expr::salesDailyTotalsSql(e) + ") g",
  };
}

// Modifier groups by their code (unique whatever its case), one active
// attachment per SKU and group, one combo definition per combo SKU, and the
// membership rows that say which SKUs a definition names (so that a SKU's
// references are found by index). Rows that break the keys are settled
// first: a later group with a taken code gets its id appended to the code, a
// later duplicate attachment is made inactive, a later definition of the same
// combo (no reader used it) is removed.
std::vector<std::string> v17(Engine e) {
  using dialect::boolIsNot;
  const bool lite = e == Engine::Sqlite;
  auto text = [&](std::string_view alias, std::string_view f) {
    return dialect::fieldTextOf(e, alias, f);
  };
  auto earlier = [](std::string_view o, std::string_view t) {
    return "(" + std::string(o) + ".created_at < " + std::string(t) + ".created_at OR (" +
           std::string(o) + ".created_at = " + std::string(t) + ".created_at AND " +
           std::string(o) + ".id < " + std::string(t) + ".id))";
  };
  const std::string groupCode = "upper(" + text("", "group_code") + ")";
  const std::string renamed =
      lite ? "json_set(doc,'$.group_code'," + text("", "group_code") + " || '-' || id)"
           : "jsonb_set(doc,'{group_code}',to_jsonb(" + text("", "group_code") + " || '-' || id))";
  const std::string inactive = lite ? "json_set(doc,'$.active',json('false'))"
                                    : "jsonb_set(doc,'{active}','false'::jsonb)";
  const std::string assignmentKey = text("", "parent_type") + ", " + text("", "parent_id") + ", " +
                                    text("", "modifier_group_id");
  std::vector<std::string> out = {
      "UPDATE modifier_groups SET doc = " + renamed +
          " WHERE EXISTS (SELECT 1 FROM modifier_groups o WHERE upper(" + text("o", "group_code") +
          ") = upper(" + text("modifier_groups", "group_code") + ") AND " +
          earlier("o", "modifier_groups") + ")",
      "CREATE UNIQUE INDEX IF NOT EXISTS ux_modifier_groups_code ON modifier_groups (" +
          groupCode + ")",
      "UPDATE modifier_assignments SET doc = " + inactive + " WHERE " +
          boolIsNot(e, "modifier_assignments", "active", false) +
          " AND EXISTS (SELECT 1 FROM modifier_assignments o WHERE " +
          boolIsNot(e, "o", "active", false) + " AND " + text("o", "parent_type") + " = " +
          text("modifier_assignments", "parent_type") + " AND " + text("o", "parent_id") + " = " +
          text("modifier_assignments", "parent_id") + " AND " + text("o", "modifier_group_id") +
          " = " + text("modifier_assignments", "modifier_group_id") + " AND " +
          earlier("o", "modifier_assignments") + ")",
      "CREATE UNIQUE INDEX IF NOT EXISTS ux_modifier_assignments_active ON modifier_assignments (" +
          assignmentKey + ") WHERE " + boolIsNot(e, "", "active", false),
      "DELETE FROM combo_definitions WHERE EXISTS (SELECT 1 FROM combo_definitions o WHERE " +
          text("o", "sales_sku_id") + " = " + text("combo_definitions", "sales_sku_id") + " AND " +
          earlier("o", "combo_definitions") + ")",
      "CREATE UNIQUE INDEX IF NOT EXISTS ux_combo_definitions_sku ON combo_definitions (" +
          text("", "sales_sku_id") + ")",
      "CREATE TABLE IF NOT EXISTS combo_members (definition_id TEXT NOT NULL, combo_sku_id TEXT, "
      "member_sku_id TEXT NOT NULL, role TEXT NOT NULL, PRIMARY KEY (definition_id, "
      "member_sku_id, role))",
      "CREATE INDEX IF NOT EXISTS ix_combo_members_member ON combo_members (member_sku_id)",
  };
  if (lite) {
    out.push_back(
        "INSERT OR IGNORE INTO combo_members SELECT d.id, json_extract(d.doc,'$.sales_sku_id'), "
        "json_extract(c.value,'$.component_sales_sku_id'), 'fixed' FROM combo_definitions d, "
        "json_each(CASE WHEN json_type(d.doc,'$.fixed_components') = 'array' THEN "
        "json_extract(d.doc,'$.fixed_components') ELSE '[]' END) c WHERE "
        "json_extract(c.value,'$.component_sales_sku_id') IS NOT NULL");
    out.push_back(
        "INSERT OR IGNORE INTO combo_members SELECT d.id, json_extract(d.doc,'$.sales_sku_id'), "
        "a.value, 'choice' FROM combo_definitions d, json_each(CASE WHEN "
        "json_type(d.doc,'$.configurable_groups') = 'array' THEN "
        "json_extract(d.doc,'$.configurable_groups') ELSE '[]' END) g, json_each(CASE WHEN "
        "json_type(g.value,'$.allowed_sales_sku_ids') = 'array' THEN "
        "json_extract(g.value,'$.allowed_sales_sku_ids') ELSE '[]' END) a WHERE a.type = 'text'");
    out.push_back(
        "INSERT OR IGNORE INTO combo_members SELECT d.id, json_extract(d.doc,'$.sales_sku_id'), "
        "json_extract(g.value,'$.default_sales_sku_id'), 'choice' FROM combo_definitions d, "
        "json_each(CASE WHEN json_type(d.doc,'$.configurable_groups') = 'array' THEN "
        "json_extract(d.doc,'$.configurable_groups') ELSE '[]' END) g WHERE "
        "json_type(g.value,'$.default_sales_sku_id') = 'text'");
  } else {
    auto arr = [](const std::string& expr) {
      return "jsonb_array_elements(CASE WHEN jsonb_typeof(" + expr + ") = 'array' THEN " + expr +
             " ELSE '[]'::jsonb END)";
    };
    out.push_back(
        "INSERT INTO combo_members SELECT d.id, d.doc->>'sales_sku_id', "
        "c->>'component_sales_sku_id', 'fixed' FROM combo_definitions d, " +
        arr("d.doc->'fixed_components'") +
        " c WHERE c->>'component_sales_sku_id' IS NOT NULL ON CONFLICT DO NOTHING");
    out.push_back("INSERT INTO combo_members SELECT d.id, d.doc->>'sales_sku_id', a #>> '{}', "
                  "'choice' FROM combo_definitions d, " +
                  arr("d.doc->'configurable_groups'") + " g, " +
                  arr("g->'allowed_sales_sku_ids'") +
                  " a WHERE jsonb_typeof(a) = 'string' ON CONFLICT DO NOTHING");
    out.push_back("INSERT INTO combo_members SELECT d.id, d.doc->>'sales_sku_id', "
                  "g->>'default_sales_sku_id', 'choice' FROM combo_definitions d, " +
                  arr("d.doc->'configurable_groups'") +
                  " g WHERE jsonb_typeof(g->'default_sales_sku_id') = 'string' ON CONFLICT DO "
                  "NOTHING");
  }
  return out;
}

const std::vector<Migration>& migrations() {
  static const std::vector<Migration> all = {
      {1, v1}, {2, v2},   {3, v3},   {4, v4},   {5, v5},   {6, v6},   {7, v7},   {8, v8},
      {9, v9}, {10, v10}, {11, v11}, {12, v12}, {13, v13}, {14, v14}, {15, v15}, {16, v16},
      {17, v17}, {18, v18}, {19, v19}, {20, v20}, {21, v21}, {22, v22}};
  return all;
}

// Indexes follow the declared indexed fields; they are (re)created at every
// start so that a field newly declared as indexed gets its index.
std::vector<std::string> indexStatements(Engine e) {
  auto expr = [e](std::string_view f) {
    return e == Engine::Sqlite ? "(json_extract(doc,'$." + std::string(f) + "'))"
                               : "(doc->'" + std::string(f) + "')";
  };
  auto index = [](const std::string& name, const std::string& table, const std::string& columns) {
    return "CREATE INDEX IF NOT EXISTS " + name + " ON " + table + " (" + columns + ")";
  };
  std::vector<std::string> out;
  for (const auto& info : entityTables()) {
    const std::string t(info.table);
    for (auto f : indexedFields(info.table)) {
      const std::string name = "ix_" + t + "_" + std::string(f);
      if (f != "branch_id") {
        out.push_back(index(name, t, expr(f)));
        continue;
      }
      // Branch-scoped screens list their branches' rows newest first. The pair
      // serves plain branch lookups too; a second index on the branch alone
      // would only tempt the planner away from it.
      out.push_back(index(name + "_created_at", t, expr(f) + ", created_at"));
      out.push_back("DROP INDEX IF EXISTS " + name);
    }
  }
  // The item ledger: one item's movements, by movement date (and, among
  // them, one branch's). The item leads so that branch-only lists keep to
  // the index above.
  out.push_back(
      index("ix_stock_ledger_item_date", "stock_ledger",
            expr(field::stock_ledger::item_id) + ", " + expr(field::stock_ledger::movement_date)));
  return out;
}

}  // namespace

int latestSchemaVersion() { return migrations().back().version; }

int schemaVersion(Storage& s) {
  int v = 0;
  s.read([&](Tx& tx) {
    auto exists = tx.engine() == Engine::Sqlite
                      ? tx.query("SELECT 1 FROM sqlite_master WHERE name = 'schema_migrations'")
                      : tx.query(
                            "SELECT 1 FROM pg_tables WHERE tablename = 'schema_migrations' "
                            "AND schemaname = current_schema()");
    if (exists.empty()) return;
    auto rows = tx.query("SELECT MAX(version) FROM schema_migrations");
    if (!rows.empty() && rows[0][0]) v = static_cast<int>(integer(rows[0], 0));
  });
  return v;
}

void migrate(Storage& s) {
  // Building an index over a large table takes longer than any request may:
  // a start waits for its schema instead of failing half-way.
  constexpr std::chrono::hours kSchemaLimit{2};
  s.writeWithin(
      [&](Tx& tx) {
        if (tx.engine() == Engine::Postgres) {
          // Serialise concurrent starts of several servers.
          tx.query("SELECT pg_advisory_xact_lock(74210001)");
        }
        tx.execute(
            "CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY, "
            "applied_at TEXT NOT NULL)");
        auto rows = tx.query("SELECT MAX(version) FROM schema_migrations");
        int current = rows.empty() || !rows[0][0] ? 0 : static_cast<int>(integer(rows[0], 0));
        for (const auto& m : migrations()) {
          if (m.version <= current) continue;
          for (const auto& sql : m.statements(tx.engine())) tx.execute(sql);
          tx.execute("INSERT INTO schema_migrations (version, applied_at) VALUES (?, ?)",
                     {m.version, stampNow()});
          spdlog::info("schema migrated to version {}", m.version);
        }
        for (const auto& sql : indexStatements(tx.engine())) tx.execute(sql);
      },
      kSchemaLimit);
}

}  // namespace harvella::api
