/*
 * Assembles WHERE clauses as text conditions with bound values, and reads keyset pages with them.
 * The condition methods append to conds_ and params_ in step, and sql() joins the conditions with
 * AND in the order they were added. Placeholders are matched by position, so values must be pushed
 * in the order their placeholders appear, and a caller must put params() where sql() stands among
 * its own parameters.
 */
#include "services/report_sql.h"

#include "api/dialect.h"
#include "api/doc_parse.h"
#include "base/errors.h"
#include "base/text.h"

namespace harvella::reports::sql {

namespace dialect = api::dialect;
using api::Engine;

std::string Where::text(std::string_view f) const { return dialect::fieldText(e_, f); }
std::string Where::value(std::string_view f) const { return dialect::fieldValue(e_, f); }

void Where::equals(std::string_view f, const std::string& v) {
  conds_.push_back(value(f) + " = " + dialect::valueParam(e_, f));
  params_.push_back(dialect::valueBinding(e_, f, v));
}

void Where::in(std::string_view f, const std::vector<std::string>& vs) {
  if (vs.empty()) {
    // PostgreSQL rejects an empty IN list, and leaving the condition out would let every row pass.
    conds_.push_back("1=0");
    return;
  }
  std::string list;
  for (const auto& v : vs) {
    list += (list.empty() ? "" : ",") + dialect::valueParam(e_, f);
    params_.push_back(dialect::valueBinding(e_, f, v));
  }
  conds_.push_back(value(f) + " IN (" + list + ")");
}

void Where::eitherIn(std::string_view a, std::string_view b, const std::vector<std::string>& vs) {
  if (vs.empty()) {
    conds_.push_back("1=0");
    return;
  }
  // Two full loops, because all of a's placeholders come before b's in the text: two values are
  // bound as a1, a2, b1, b2, an order that one interleaved loop would break.
  std::string la, lb;
  for (const auto& v : vs) {
    la += (la.empty() ? "" : ",") + dialect::valueParam(e_, a);
    params_.push_back(dialect::valueBinding(e_, a, v));
  }
  for (const auto& v : vs) {
    lb += (lb.empty() ? "" : ",") + dialect::valueParam(e_, b);
    params_.push_back(dialect::valueBinding(e_, b, v));
  }
  conds_.push_back("(" + value(a) + " IN (" + la + ") OR " + value(b) + " IN (" + lb + "))");
}

void Where::eitherEquals(std::string_view a, std::string_view b, const std::string& v) {
  conds_.push_back("(" + value(a) + " = " + dialect::valueParam(e_, a) + " OR " + value(b) + " = " +
                   dialect::valueParam(e_, b) + ")");
  params_.push_back(dialect::valueBinding(e_, a, v));
  params_.push_back(dialect::valueBinding(e_, b, v));
}

void Where::dateRange(std::string_view f, const std::string& from, const std::string& to,
                      bool missingPasses) {
  // Without bounds only the missing field matters: it is either excluded or no condition is added.
  if (from.empty() && to.empty()) {
    if (!missingPasses) conds_.push_back(text(f) + " IS NOT NULL");
    return;
  }
  std::string c;
  if (!from.empty()) {
    c = value(f) + " >= " + dialect::valueParam(e_, f);
    params_.push_back(dialect::valueBinding(e_, f, from));
  }
  if (!to.empty()) {
    c += (c.empty() ? "" : " AND ") + value(f) + " <= " + dialect::valueParam(e_, f);
    params_.push_back(dialect::valueBinding(e_, f, to));
  }
  conds_.push_back(missingPasses
                       ? "(" + text(f) + " IS NULL OR " + text(f) + " = '' OR (" + c + "))"
                       : "(" + c + ")");
}

void Where::instantRange(std::string_view f, const std::string& from, const std::string& to,
                         bool missingPasses) {
  // Stamps compare as text: a UTC stamp sorts as its instant.
  dateRange(f, from, "", missingPasses);
  // The upper bound is a condition of its own because it is strict, unlike the one in dateRange:
  // from 10:00 to 12:00 takes 10:00 and leaves 12:00 out.
  if (to.empty()) return;
  if (missingPasses) {
    conds_.push_back("(" + text(f) + " IS NULL OR " + text(f) + " = '' OR " + value(f) + " < " +
                     dialect::valueParam(e_, f) + ")");
  } else {
    conds_.push_back(value(f) + " < " + dialect::valueParam(e_, f));
  }
  params_.push_back(dialect::valueBinding(e_, f, to));
}

std::string containsPattern(std::string_view needle) {
  std::string p = "%";
  // A needle of 5%_a becomes %5\%\_a%; unescaped, its % and _ would act as wildcards.
  for (char c : needle) {
    if (c == '%' || c == '_' || c == '\\') p += '\\';
    p += c;
  }
  return p + "%";
}

void Where::contains(const std::vector<std::string>& exprs, const std::string& needle) {
  std::string c;
  // The pattern is bound once per expression, as each LIKE has its own placeholder. At least one
  // expression is needed, or the parentheses would be empty.
  for (const auto& x : exprs) {
    c += (c.empty() ? "" : " OR ") + dialect::like(e_, x, true);
    params_.push_back(dialect::likePattern(e_, containsPattern(needle), true));
  }
  conds_.push_back("(" + c + ")");
}

// The condition is joined as it stands, so one with a top-level OR must bring its own parentheses.
void Where::raw(const std::string& condition, const api::Params& params) {
  conds_.push_back(condition);
  params_.insert(params_.end(), params.begin(), params.end());
}

void Where::before(const std::string& sortExpr, const std::string& sortValue,
                   const std::string& id) {
  // The sort value is bound twice, for the less-than and for the tie. Rows that share the cursor's
  // stamp continue by id, so a page may end inside such a group.
  conds_.push_back("(" + sortExpr + " < ? OR (" + sortExpr + " = ? AND id < ?))");
  params_.push_back(sortValue);
  params_.push_back(sortValue);
  params_.push_back(id);
}

std::string Where::sql() const {
  if (conds_.empty()) return "1=1";
  std::string s;
  for (const auto& c : conds_) s += (s.empty() ? "" : " AND ") + c;
  return s;
}

double asNumber(const std::optional<std::string>& v) {
  if (!v || v->empty()) return 0;
  // stod throws on text without a leading number and on a value out of range; both count as 0.
  try {
    return std::stod(*v);
  } catch (...) {
    return 0;
  }
}

std::vector<nlohmann::json> readKeysetPage(api::Tx& tx, const std::string& table, Where where,
                                           std::string_view sortField, const std::string& cursor,
                                           int64_t limit, std::string& next) {
  const Engine e = where.engine();
  const std::string sortText = where.text(sortField);
  if (!cursor.empty()) {
    // The cut is at the first bar, so the sort value must not contain one; the id may.
    const auto bar = cursor.find('|');
    if (bar == std::string::npos) throw UserError("This page link is no longer valid.");
    where.before(sortText, cursor.substr(0, bar), cursor.substr(bar + 1));
  }
  // Copied only after before() has added the cursor's values; the limit follows because its
  // placeholder is last.
  api::Params params = where.params();
  // The extra row tells whether another page exists: with a limit of 50, a 51st row sets next but
  // is not returned.
  params.push_back(limit + 1);
  // PostgreSQL puts NULLs first in descending order unless told otherwise, while SQLite already
  // puts them last.
  const auto rows = tx.query("SELECT id, created_at, updated_at, " + dialect::docSelect(e) + ", " +
                                 sortText + " FROM " + table + " WHERE " + where.sql() +
                                 " ORDER BY " + where.value(sortField) + " DESC" +
                                 (e == Engine::Postgres ? " NULLS LAST" : "") + ", id DESC LIMIT ?",
                             params);
  std::vector<nlohmann::json> out;
  for (size_t i = 0; i < rows.size() && static_cast<int64_t>(i) < limit; ++i) {
    nlohmann::json d = api::parseDocument(api::text(rows[i], 3));
    d["id"] = api::text(rows[i], 0);
    d["created_at"] = api::text(rows[i], 1);
    d["updated_at"] = api::text(rows[i], 2);
    out.push_back(std::move(d));
  }
  next.clear();
  // Built from the last row returned and not from the extra one, because before() continues
  // strictly after it.
  if (static_cast<int64_t>(rows.size()) > limit && !out.empty())
    next = api::text(rows[out.size() - 1], 4) + "|" + textField(out.back(), "id");
  return out;
}

}  // namespace harvella::reports::sql
