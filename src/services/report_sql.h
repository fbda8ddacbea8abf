// Building blocks of the report queries: conditions on document fields with
// bound values, written once for both engines. Field names are constants of
// the report code, never input; every value is a bound parameter.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/report_expressions.h"
#include "api/storage.h"

namespace harvella::reports::sql {

class Where {
 public:
  explicit Where(api::Engine e) : e_(e) {}
  api::Engine engine() const { return e_; }

  // A document field (or base column) as text / as its stored value.
  std::string text(std::string_view field) const;
  std::string value(std::string_view field) const;

  // field = v (the field's own index serves it).
  void equals(std::string_view field, const std::string& v);
  // field IN (vs); none: no row.
  void in(std::string_view field, const std::vector<std::string>& vs);
  // Either field IN (vs).
  void eitherIn(std::string_view a, std::string_view b, const std::vector<std::string>& vs);
  void eitherEquals(std::string_view a, std::string_view b, const std::string& v);
  // from ≤ field ≤ to for calendar-date fields ("YYYY-MM-DD"); a record
  // without the field passes when `missingPasses`.
  void dateRange(std::string_view field, const std::string& from, const std::string& to,
                 bool missingPasses);
  // from ≤ field < to for stamps (text prefixes of UTC stamps).
  void instantRange(std::string_view field, const std::string& from, const std::string& to,
                    bool missingPasses);
  // Case-insensitive substring of any of the expressions; `%`, `_` and the
  // escape character in `needle` match themselves.
  void contains(const std::vector<std::string>& expressions, const std::string& needle);
  void raw(const std::string& condition, const api::Params& params = {});
  // (sortExpr, id) strictly after the cursor in descending order.
  void before(const std::string& sortExpr, const std::string& sortValue, const std::string& id);

  std::string sql() const;  // "1=1" when empty
  const api::Params& params() const { return params_; }

 private:
  api::Engine e_;
  std::vector<std::string> conds_;
  api::Params params_;
};

// A number an aggregate answered (0 for NULL or text that is not one).
double asNumber(const std::optional<std::string>& v);

// One page of `table`'s rows that `where` keeps, newest first by `sortField`
// (a stamp or date field, or created_at), then by id: `cursor` is "" for the
// first page or a `next` of the page before; `next` is "" after the last
// page. Each row is its document with `id`, `created_at` and `updated_at`.
std::vector<nlohmann::json> readKeysetPage(api::Tx& tx, const std::string& table, Where where,
                                           std::string_view sortField, const std::string& cursor,
                                           int64_t limit, std::string& next);

// The LIKE pattern of a substring search, its metacharacters escaped with "\".
std::string containsPattern(std::string_view needle);

// The expressions over a document that reports and their daily totals
// share (api/report_expressions.h).
using api::expr::lineCount;
using api::expr::lineSum;
using api::expr::number;
using api::expr::orEmpty;
using api::expr::riyadhDay;

}  // namespace harvella::reports::sql
