/*
 * Reads one page of sales, newest first, for the branches a user may see. Without a branch limit
 * or with a single branch the query does the paging; with several, each branch is read separately
 * and the rows are merged, sorted and cut here.
 */
#include "services/sales_list.h"

#include <algorithm>

#include "base/text.h"
#include "lib/people/permissions.h"

namespace harvella {

using nlohmann::json;

namespace {

api::ListQuery newestFirst(json where, int64_t offset, int64_t limit) {
  api::ListQuery q;
  q.where = std::move(where);
  q.sort = "-created_at";
  q.limit = limit;
  q.offset = offset;
  q.countLimit = offset + 1000;
  q.countInstead = {"lines"};
  return q;
}

bool newer(const json& a, const json& b) {
  const std::string ta = textField(a, "created_at"), tb = textField(b, "created_at");
  // Equal stamps fall back to the id, so their order stays the same from page to page.
  return ta != tb ? ta > tb : textField(a, "id") > textField(b, "id");
}

}  // namespace

api::Page readSalesPage(api::Records& r, const json& user, int64_t page) {
  const int64_t offset = (std::max<int64_t>(page, 1) - 1) * kSalesListPageSize;
  const auto scope = allowedBranchIds(user);
  if (!scope) return r.page("sales", newestFirst(json::object(), offset, kSalesListPageSize));
  if (scope->size() == 1)
    return r.page("sales",
                  newestFirst({{"branch_id", scope->front()}}, offset, kSalesListPageSize));
  // Each branch's newest rows up to the end of the page, merged.
  api::Page out;
  std::vector<json> merged;
  // One branch might fill the whole page, so each is read from its start to the page's end: with a
  // size of 50, page 3 reads up to 150 rows per branch and keeps merged rows 100 to 149.
  for (const auto& branch : *scope) {
    api::Page one =
        r.page("sales", newestFirst({{"branch_id", branch}}, 0, offset + kSalesListPageSize));
    out.total += one.total;
    out.totalIsAtLeast = out.totalIsAtLeast || one.totalIsAtLeast;
    for (auto& row : one.rows) merged.push_back(std::move(row));
  }
  std::sort(merged.begin(), merged.end(), newer);
  for (size_t i = static_cast<size_t>(offset);
       i < merged.size() && out.rows.size() < static_cast<size_t>(kSalesListPageSize); ++i)
    out.rows.push_back(std::move(merged[i]));
  return out;
}

}  // namespace harvella
