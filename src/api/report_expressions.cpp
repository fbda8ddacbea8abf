/*
 * Builds SQL text, as PostgreSQL or SQLite needs it, that reads numbers, lines and days out of a
 * record's JSON document. The small expressions are combined into the SELECT statements for daily
 * totals; nothing is executed here.
 */
#include "api/report_expressions.h"

#include "api/dialect.h"

namespace harvella::api::expr {

// Lines with quantities 2, "3" and none sum to 2. The type is tested before the cast, since
// casting a text such as "abc" to float8 would fail the whole query. COALESCE covers an empty
// list, whose SUM is NULL.
std::string lineSum(Engine e, std::string_view f) {
  const std::string name(f);
  if (e == Engine::Sqlite)
    return "(SELECT COALESCE(SUM(CASE WHEN json_type(l.value,'$." + name +
           "') IN ('integer','real') THEN json_extract(l.value,'$." + name +
           "') ELSE 0 END),0) FROM json_each(doc,'$.lines') l WHERE l.type = 'object')";
  return "(SELECT COALESCE(SUM(CASE WHEN jsonb_typeof(l->'" + name + "') = 'number' THEN (l->>'" +
         name +
         "')::float8 ELSE 0 END),0) FROM jsonb_array_elements(CASE WHEN "
         "jsonb_typeof(doc->'lines') = 'array' THEN doc->'lines' ELSE '[]'::jsonb END) l)";
}

std::string number(Engine e, std::string_view f) {
  const std::string name(f);
  if (e == Engine::Sqlite)
    return "(CASE WHEN json_type(doc,'$." + name +
           "') IN ('integer','real') THEN json_extract(doc,'$." + name + "') ELSE 0 END)";
  return "(CASE WHEN jsonb_typeof(doc->'" + name + "') = 'number' THEN (doc->>'" + name +
         "')::float8 ELSE 0 END)";
}

std::string lineCount(Engine e) {
  if (e == Engine::Sqlite)
    return "(CASE WHEN json_type(doc,'$.lines') = 'array' THEN json_array_length(doc,'$.lines') "
           "ELSE 0 END)";
  return "(CASE WHEN jsonb_typeof(doc->'lines') = 'array' THEN jsonb_array_length(doc->'lines') "
         "ELSE 0 END)";
}

// A stamp of 22:30 UTC on 1 May is 01:30 on 2 May in Riyadh, so it counts for 2 May. The fixed
// three hours suffice because Riyadh has no daylight saving time.
std::string riyadhDay(Engine e, const std::string& x) {
  if (e == Engine::Sqlite) return "date(" + x + ", '+3 hours')";
  return "to_char(((" + x + ")::timestamptz AT TIME ZONE 'Asia/Riyadh'), 'YYYY-MM-DD')";
}

std::string orEmpty(const std::string& x) { return "COALESCE(" + x + ", '')"; }

// GROUP BY goes by position, so the four keys must stay first.
std::string ledgerDailyTotalsSql(Engine e) {
  auto t = [e](const char* f) { return dialect::fieldText(e, f); };
  return "SELECT " + riyadhDay(e, t("movement_date")) + " AS day, " + orEmpty(t("branch_id")) +
         " AS branch_id, " + orEmpty(t("item_id")) + " AS item_id, " + orEmpty(t("movement_type")) +
         " AS movement_type, COUNT(*) AS movements, SUM(" + number(e, "quantity_in") +
         ") AS quantity_in, SUM(" + number(e, "quantity_out") +
         ") AS quantity_out FROM stock_ledger WHERE " + t("movement_date") +
         " IS NOT NULL GROUP BY 1, 2, 3, 4";
}

// period_start is taken as the day unconverted.
std::string salesDailyTotalsSql(Engine e) {
  auto t = [e](const char* f) { return dialect::fieldText(e, f); };
  return "SELECT " + orEmpty(t("period_start")) + " AS day, " + orEmpty(t("branch_id")) +
         " AS branch_id, COUNT(*) AS entries, SUM(" + lineSum(e, "quantity") +
         ") AS quantity FROM sales GROUP BY 1, 2";
}

// Adds up counts already grouped: items with 3 and 4 movements give 7.
std::string branchDailyTotalsSql() {
  return "SELECT day, branch_id, movement_type, SUM(movements) AS movements, SUM(quantity_in) AS "
         "quantity_in, SUM(quantity_out) AS quantity_out FROM stock_ledger_daily_totals GROUP BY "
         "1, 2, 3";
}

}  // namespace harvella::api::expr
