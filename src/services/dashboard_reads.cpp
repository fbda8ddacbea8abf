#include "services/dashboard_reads.h"

#include <algorithm>
#include <set>

#include "api/dialect.h"
#include "base/saudi_time.h"
#include "base/text.h"
#include "lib/waste/waste_flow.h"

namespace harvella::dashboard {

using nlohmann::json;
namespace dialect = api::dialect;

namespace {

bool twoSided(std::string_view table) {
  return table == "transfers" || table == "transfer_exceptions";
}

bool typed(std::string_view table) { return table == "orders" || table == "exception_requests"; }

// The tables whose records carry lines and a status timeline.
bool hasLines(std::string_view table) {
  return table == "orders" || table == "transfers" || table == "waste";
}

// SQL text with its bound values, built from checked field names only.
struct Sql {
  api::Engine e;
  std::string text;
  json params = json::array();

  void in(std::string_view field, const std::vector<std::string>& values) {
    if (values.empty()) {
      text += "1=0";
      return;
    }
    text += dialect::fieldValue(e, field) + " IN (";
    for (size_t i = 0; i < values.size(); ++i) {
      text += (i ? "," : "") + dialect::valueParam(e, field);
      params.push_back(dialect::valueBinding(e, field, values[i]));
    }
    text += ")";
  }
  void eq(std::string_view field, const std::string& value) {
    text += dialect::fieldValue(e, field) + " = " + dialect::valueParam(e, field);
    params.push_back(dialect::valueBinding(e, field, value));
  }
  void scope(std::string_view table, const Scope& s) {
    if (s.branches) {
      text += " AND ";
      if (twoSided(table)) {
        text += "(";
        in("from_branch_id", *s.branches);
        text += " OR ";
        in("to_branch_id", *s.branches);
        text += ")";
      } else {
        in("branch_id", *s.branches);
      }
    }
    if (!s.orderType.empty() && typed(table)) {
      text += " AND ";
      eq("order_type", s.orderType);
    }
  }
};

std::string nonEmpty(api::Engine e, std::string_view field) {
  return "NULLIF(" + dialect::fieldText(e, field) + ",'')";
}

// When the record entered its current status: the latest timeline entry of
// that status (nearly always the last entry, read without walking the
// timeline), else the fallback fields, else the row's own times.
std::string enteredAt(api::Engine e, const std::vector<std::string_view>& fallbacks) {
  std::string sql = "COALESCE(";
  if (e == api::Engine::Sqlite) {
    sql +=
        "CASE WHEN json_extract(doc,'$.status_timeline[#-1].status') = "
        "json_extract(doc,'$.status') THEN NULLIF(json_extract(doc,'$.status_timeline[#-1].at'),"
        "'') END, (SELECT json_extract(t.value,'$.at') FROM json_each(doc,'$.status_timeline') t "
        "WHERE json_extract(t.value,'$.status') = json_extract(doc,'$.status') AND "
        "COALESCE(json_extract(t.value,'$.at'),'') <> '' ORDER BY t.key DESC LIMIT 1)";
  } else {
    sql +=
        "CASE WHEN jsonb_typeof(doc->'status_timeline') = 'array' AND "
        "doc->'status_timeline'->-1->>'status' = doc->>'status' THEN "
        "NULLIF(doc->'status_timeline'->-1->>'at','') END, (SELECT t.v->>'at' FROM "
        "jsonb_array_elements(CASE WHEN jsonb_typeof(doc->'status_timeline') = 'array' THEN "
        "doc->'status_timeline' ELSE '[]'::jsonb END) WITH ORDINALITY AS t(v, n) WHERE "
        "t.v->>'status' = doc->>'status' AND COALESCE(t.v->>'at','') <> '' ORDER BY t.n DESC "
        "LIMIT 1)";
  }
  for (auto f : fallbacks) sql += ", " + nonEmpty(e, f);
  return sql + ", updated_at, created_at)";
}

std::string isoHoursBefore(TimePoint now, double hours) {
  return toIsoUtc(now - std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::duration<double, std::ratio<3600>>(hours)));
}

int64_t toInt(const std::optional<std::string>& v) { return v ? std::stoll(*v) : 0; }

// The first moment of the Riyadh day of `now`, in UTC.
TimePoint riyadhDayStart(TimePoint now) {
  const auto local = now + SAUDI_UTC_OFFSET;
  const auto day = std::chrono::floor<std::chrono::days>(local);
  return TimePoint(day) - SAUDI_UTC_OFFSET;
}

}  // namespace

std::string tableOf(std::string_view familyKey) {
  if (familyKey == "orders") return "orders";
  if (familyKey == "transfers") return "transfers";
  if (familyKey == "waste") return "waste";
  if (familyKey == "exceptions") return "exception_requests";
  return "";
}

json allOf(std::vector<json> conditions) {
  json list = json::array();
  for (auto& c : conditions)
    if (!c.is_null() && !(c.is_object() && c.empty())) list.push_back(std::move(c));
  if (list.empty()) return json::object();
  if (list.size() == 1) return list[0];
  return {{"$and", std::move(list)}};
}

json statusIn(const std::vector<std::string>& statuses) {
  return {{"status", {{"$in", statuses}}}};
}

json scopeWhere(std::string_view table, const Scope& scope) {
  json type = nullptr;
  if (!scope.orderType.empty() && typed(table)) type = {{"order_type", scope.orderType}};
  if (!scope.branches) return allOf({type});
  const json ids = *scope.branches;
  if (twoSided(table))
    return allOf({{{"$or", json::array({{{"from_branch_id", {{"$in", ids}}}},
                                        {{"to_branch_id", {{"$in", ids}}}}})}},
                  type});
  return allOf({{{"branch_id", {{"$in", ids}}}}, type});
}

pipelines::PipelineFigures readPipeline(api::Records& r, std::string_view familyKey,
                                        const Scope& scope, TimePoint now) {
  pipelines::PipelineFigures out;
  out.family = std::string(familyKey);
  const pipelines::Family* f = pipelines::family(familyKey);
  const std::string table = tableOf(familyKey);
  if (!f || table.empty()) return out;
  api::Tx& tx = r.tx();
  const auto e = tx.engine();
  const std::vector<double> limits = pipelines::slaHoursOf(*f);

  // Every record entered its status at or before its last write. So a record
  // last written more than a stage's limit ago is late in it whatever its
  // timeline says, and these counts come from the (status, write time)
  // indexes alone, one status at a time, without reading a document.
  std::vector<pipelines::StatusAggregate> aggregates;
  for (const auto& status : pipelines::activeStatuses(*f)) {
    Sql q{e, "SELECT COUNT(*), MIN(updated_at)"};
    for (double h : limits) {
      q.text += ", SUM(CASE WHEN updated_at <= ? THEN 1 ELSE 0 END)";
      q.params.push_back(isoHoursBefore(now, h));
    }
    q.text += " FROM " + table + " WHERE ";
    q.eq("status", status);
    q.scope(table, scope);
    const auto rows = tx.query(q.text, q.params);
    if (rows.empty() || toInt(rows[0].at(0)) == 0) continue;
    pipelines::StatusAggregate a;
    a.status = status;
    a.count = toInt(rows[0].at(0));
    if (rows[0].at(1)) a.earliestEntry = parseBackendTimestamp(*rows[0][1]);
    for (size_t i = 0; i < limits.size(); ++i) a.agingBySla[limits[i]] = toInt(rows[0].at(2 + i));
    out.active += a.count;
    aggregates.push_back(std::move(a));
  }
  // The records written within the longest limit: their entry time, from the
  // timeline, decides whether they are late already and how old they are.
  const double longest = *std::max_element(limits.begin(), limits.end());
  Sql recent{e, "SELECT " + dialect::fieldText(e, "status") + ", updated_at, " +
                    enteredAt(e, f->fallbackKeys) + " FROM " + table + " WHERE "};
  recent.in("status", pipelines::activeStatuses(*f));
  recent.scope(table, scope);
  recent.text += " AND updated_at > ?";
  recent.params.push_back(isoHoursBefore(now, longest));
  for (const auto& row : tx.query(recent.text, recent.params)) {
    const std::string status = row.at(0).value_or("");
    const auto updated = parseBackendTimestamp(row.at(1).value_or(""));
    const auto entered = parseBackendTimestamp(row.at(2).value_or(""));
    if (!updated || !entered) continue;
    for (auto& a : aggregates) {
      if (a.status != status) continue;
      for (double h : limits) {
        const TimePoint cutoff = now - std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::duration<double, std::ratio<3600>>(h));
        if (*updated > cutoff && *entered <= cutoff) ++a.agingBySla[h];
      }
      if (!a.earliestEntry || *entered < *a.earliestEntry) a.earliestEntry = entered;
    }
  }
  out.stages = pipelines::stagesFromAggregates(familyKey, aggregates, now);
  const auto finished = finishedToday(r, familyKey, scope, now);
  out.closedToday = pipelines::closedTodayCount(familyKey, finished, now);
  out.rejectedToday = pipelines::rejectedTodayCount(familyKey, finished, now);
  return out;
}

std::vector<json> finishedToday(api::Records& r, std::string_view familyKey, const Scope& scope,
                                TimePoint now) {
  const pipelines::Family* f = pipelines::family(familyKey);
  const std::string table = tableOf(familyKey);
  if (!f || table.empty()) return {};
  std::vector<std::string> statuses(f->terminal.begin(), f->terminal.end());
  statuses.insert(statuses.end(), f->rejected.begin(), f->rejected.end());
  api::ListQuery q;
  q.where = allOf({statusIn(statuses),
                   {{"updated_at", {{"$gte", toIsoUtc(riyadhDayStart(now))}}}},
                   scopeWhere(table, scope)});
  // By the write time: the (status, write time) index serves the read; the
  // default newest-first order would walk the whole history by creation.
  q.sort = "updated_at";
  q.limit = 0;
  if (hasLines(table)) q.countInstead = {"lines"};
  return r.select(table, q);
}

std::vector<json> newest(api::Records& r, std::string_view table, const Scope& scope,
                         const json& where, int64_t limit, bool withTimeline) {
  api::ListQuery q;
  q.sort = "-created_at";
  q.limit = limit;
  if (hasLines(table)) q.countInstead = {"lines"};
  if (hasLines(table) && !withTimeline) q.countInstead.push_back("status_timeline");
  // A status filter is read one status at a time, and a scope of branches one
  // branch (and side) at a time: each read is one index range newest first,
  // and the newest `limit` of them all are kept. One query over every status
  // and branch would walk the whole history by creation, testing each row.
  std::vector<json> statuses = {nullptr};
  json rest = where;
  if (where.is_object() && where.contains("status")) {
    const json& st = where["status"];
    if (st.is_string())
      statuses = {st};
    else if (st.is_object() && st.contains("$in") && st.size() == 1)
      statuses = st["$in"].get<std::vector<json>>();
    // Finished records are most of a history: those are found walking it
    // newest first, in one query.
    const std::string family = table == "exception_requests" ? "exceptions" : std::string(table);
    const pipelines::Family* f = pipelines::family(family);
    for (const auto& st : statuses)
      if (!f || !st.is_string() || !pipelines::isActive(*f, st.get<std::string>())) {
        statuses = {nullptr};
        break;
      }
    if (statuses.empty() || !statuses.front().is_null()) rest.erase("status");
  }
  std::vector<json> sides = {nullptr};
  if (scope.branches) {
    sides.clear();
    for (const auto& branch : *scope.branches)
      for (const char* side : twoSided(table)
                                  ? std::vector<const char*>{"from_branch_id", "to_branch_id"}
                                  : std::vector<const char*>{"branch_id"})
        sides.push_back({{side, branch}});
    if (sides.empty()) return {};
  }
  Scope typeOnly;
  typeOnly.orderType = scope.orderType;
  std::vector<json> merged;
  std::set<std::string> seen;
  for (const auto& side : sides)
    for (const auto& status : statuses) {
      q.where = allOf({rest, side, status.is_null() ? json(nullptr) : json{{"status", status}},
                       scopeWhere(table, typeOnly)});
      for (auto& row : r.select(table, q))
        if (seen.insert(textField(row, "id")).second) merged.push_back(std::move(row));
    }
  std::sort(merged.begin(), merged.end(), [](const json& a, const json& b) {
    const std::string ta = textField(a, "created_at"), tb = textField(b, "created_at");
    return ta != tb ? ta > tb : textField(a, "id") > textField(b, "id");
  });
  if (merged.size() > static_cast<size_t>(limit)) merged.resize(static_cast<size_t>(limit));
  return merged;
}

int64_t countWhere(api::Records& r, std::string_view table, const Scope& scope, const json& where) {
  return r.count(table, allOf({where, scopeWhere(table, scope)}));
}

std::vector<json> inFlight(api::Records& r, std::string_view familyKey, const Scope& scope) {
  const pipelines::Family* f = pipelines::family(familyKey);
  const std::string table = tableOf(familyKey);
  if (!f || table.empty()) return {};
  api::ListQuery q;
  q.where = allOf({statusIn(pipelines::activeStatuses(*f)), scopeWhere(table, scope)});
  q.sort = "-updated_at";
  q.limit = 0;
  if (hasLines(table)) q.countInstead = {"lines", "status_timeline"};
  return r.select(table, q);
}

LowStock readLowStock(api::Records& r, const Scope& scope) {
  LowStock out;
  if (scope.branches && scope.branches->empty()) return out;
  api::Tx& tx = r.tx();
  const auto e = tx.engine();
  // The bounds are written out (not bound) so that the partial index of the
  // low rows serves the read.
  const std::string stock = dialect::fieldValue(e, "current_stock");
  const std::string low = e == api::Engine::Sqlite
                              ? stock + " > 0 AND " + stock + " <= 5"
                              : stock + " > '0'::jsonb AND " + stock + " <= '5'::jsonb";
  static_assert(kLowStockThreshold == 5);
  Sql where{e, " FROM branch_stock WHERE " + low};
  where.scope("branch_stock", scope);
  const auto counts =
      tx.query("SELECT COUNT(*), COUNT(DISTINCT COALESCE(" + nonEmpty(e, "branch_name") + ", " +
                   dialect::fieldText(e, "branch_id") + "))" + where.text,
               where.params);
  if (!counts.empty()) {
    out.count = toInt(counts[0].at(0));
    out.branches = toInt(counts[0].at(1));
  }
  if (out.count == 0) return out;
  const auto rows = tx.query("SELECT " + dialect::docSelect(e) + where.text + " ORDER BY " +
                                 dialect::fieldValue(e, "last_movement_date") + " DESC LIMIT " +
                                 std::to_string(kLowStockShown),
                             where.params);
  for (const auto& row : rows) out.rows.push_back(json::parse(row.at(0).value_or("{}")));
  return out;
}

std::vector<RepeatedWaste> readRepeatedWaste(api::Records& r, TimePoint since, int64_t threshold,
                                             int64_t limit) {
  api::Tx& tx = r.tx();
  const auto e = tx.engine();
  const std::string branch = "COALESCE(" + dialect::fieldText(e, "branch_id") + ", '')";
  const std::string sql = "SELECT " + branch + ", MAX(" + dialect::fieldText(e, "branch_name") +
                          "), COUNT(*) FROM waste WHERE " + dialect::fieldValue(e, "submitted_at") +
                          " >= " + dialect::valueParam(e, "submitted_at") +
                          // Grouped by an expression no index holds: the week's rows
                          // come from the submission index, not a walk of every
                          // branch's history.
                          " GROUP BY " + branch +
                          " HAVING COUNT(*) >= ? ORDER BY COUNT(*) DESC, 1 LIMIT ?";
  std::vector<RepeatedWaste> out;
  for (const auto& row :
       tx.query(sql, {dialect::valueBinding(e, "submitted_at", toIsoUtc(since)), threshold, limit}))
    out.push_back({row.at(0).value_or(""), row.at(1).value_or(""), toInt(row.at(2))});
  return out;
}

double wasteMonitorLimit(std::string_view status) {
  static const std::pair<std::string_view, double> kLimits[] = {{"Pending Area Manager Review", 24},
                                                                {"Approved by Area Manager", 24},
                                                                {"Pending Driver Assignment", 24},
                                                                {"Driver Assigned", 12},
                                                                {"Ready for Pickup", 6},
                                                                {"Picked Up by Driver", 6},
                                                                {"Pending Quality Review", 6},
                                                                {"Submitted to Quality", 6}};
  for (const auto& [s, h] : kLimits)
    if (s == status) return h;
  return 0;
}

std::vector<json> readAgingWaste(api::Records& r, TimePoint now, int64_t limit, int64_t* total) {
  api::Tx& tx = r.tx();
  const auto e = tx.engine();
  // The monitoring panel's entry time: the timeline, else the stamp of the
  // status, else the last write.
  std::string entered = enteredAt(e, {});
  const std::string status = dialect::fieldText(e, "status");
  std::string byStatus = "CASE " + status;
  for (auto [s, f] : {std::pair{"Pending Area Manager Review", "submitted_at"},
                      {"Approved by Area Manager", "area_manager_reviewed_at"},
                      {"Driver Assigned", "assigned_driver_at"},
                      {"Ready for Pickup", "ready_for_pickup_at"},
                      {"Picked Up by Driver", "driver_pickup_at"}})
    byStatus += std::string(" WHEN '") + s + "' THEN " + nonEmpty(e, f);
  byStatus += " END";
  // Splice the status stamp in before the row's own times.
  const std::string tail = ", updated_at, created_at)";
  entered = entered.substr(0, entered.size() - tail.size()) + ", " + byStatus + tail;

  std::vector<std::string> active(waste::ACTIVE_WASTE_STATUSES.begin(),
                                  waste::ACTIVE_WASTE_STATUSES.end());
  // Aging: the age rounded to whole hours reaches the limit, i.e. the entry
  // lies at least (limit − ½) hours back. A report last written before its
  // status's cutoff entered it before too: those are counted, and the oldest
  // of them (by that write) listed, from the (status, write time) index; only
  // the reports written since have their timeline read.
  auto cutoffOf = [&](const std::string& s) {
    return isoHoursBefore(now, wasteMonitorLimit(s) - 0.5);
  };
  auto writtenVs = [&](Sql& q, const char* cmp) {
    q.text += "(";
    for (size_t i = 0; i < active.size(); ++i) {
      q.text += i ? " OR (" : "(";
      q.eq("status", active[i]);
      q.text += std::string(" AND updated_at ") + cmp + " ?)";
      q.params.push_back(cutoffOf(active[i]));
    }
    q.text += ")";
  };
  Sql settled{e, "SELECT COUNT(*) FROM waste WHERE "};
  writtenVs(settled, "<=");
  int64_t count = 0;
  if (const auto rows = tx.query(settled.text, settled.params); !rows.empty())
    count = toInt(rows[0].at(0));

  const std::string columns = "SELECT id, " + status + ", " + entered + ", " +
                              dialect::docSelectCounting(e, {"status_timeline"}) + " FROM waste";
  Sql oldest{e, columns + " WHERE id IN (SELECT id FROM waste WHERE "};
  writtenVs(oldest, "<=");
  oldest.text += " ORDER BY updated_at LIMIT ?)";
  oldest.params.push_back(limit);
  Sql recent{e, columns + " WHERE "};
  writtenVs(recent, ">");

  struct Aging {
    TimePoint entered;
    json doc;
  };
  std::vector<Aging> found;
  auto collect = [&](const Sql& q, bool check) {
    for (const auto& row : tx.query(q.text, q.params)) {
      const auto at = parseBackendTimestamp(row.at(2).value_or(""));
      const TimePoint t = at.value_or(now);
      if (check) {
        if (!at || toIsoUtc(t) > cutoffOf(row.at(1).value_or(""))) continue;
        ++count;
      }
      json d = json::parse(row.at(3).value_or("{}"));
      d["id"] = row.at(0).value_or("");
      found.push_back({t, std::move(d)});
    }
  };
  collect(oldest, false);
  collect(recent, true);
  std::sort(found.begin(), found.end(), [](const Aging& a, const Aging& b) {
    return a.entered != b.entered ? a.entered < b.entered
                                  : textField(a.doc, "id") < textField(b.doc, "id");
  });
  std::vector<json> out;
  for (auto& f : found) {
    if (static_cast<int64_t>(out.size()) >= limit) break;
    const double hours =
        std::max(0.0, std::chrono::duration<double, std::ratio<3600>>(now - f.entered).count());
    f.doc["age_hours"] = static_cast<int64_t>(std::llround(hours));
    out.push_back(std::move(f.doc));
  }
  if (total) *total = count;
  return out;
}

bool hasSaleOn(api::Records& r, const std::string& branchId, const std::string& day) {
  api::ListQuery q;
  q.where = {{"branch_id", branchId}, {"period_start", day}};
  q.limit = 1;
  return !r.select("sales", q).empty();
}

}  // namespace harvella::dashboard
