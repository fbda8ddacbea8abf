// The list of recorded sales.
#include "services/sales_list.h"

#include "api/db.h"
#include "base/text.h"
#include "components/common/components.h"
#include "lib/items/pack_units.h"
#include "lib/people/permissions.h"
#include "lib/sales/manual_sale.h"
#include "pages/sales/sales_pages.h"
#include "server/app.h"
#include "server/http.h"

namespace harvella::web {

using nlohmann::json;

// Shapes one sale for the list, with its fields reduced to display text.
json saleListRow(const json& sale) {
  const json& count = fieldOf(sale, "lines_count");
  // The type is tested before get(), which would throw on null or text; a count that is not an
  // integer shows as 0.
  const int64_t n = count.is_number_integer() ? count.get<int64_t>() : 0;
  return {{"id", textField(sale, "id")},
          {"reference", textField(sale, "reference_number")},
          {"meta", sales::saleRowText(sale)},
          {"items", std::to_string(n) + " items"}};
}

PageView salesListPage(PageContext& ctx) {
  const int64_t page = pageNumber(ctx.req.param("page"));
  // The user is handed to the read along with the page number, and the rows arrive with the total
  // that the pager needs.
  const api::Page rows = ctx.app.db().readOnly(
      "sales.list", [&](api::Records& r) { return readSalesPage(r, ctx.user(), page); });
  json list = json::array();
  for (const auto& s : rows.rows) list.push_back(saleListRow(s));
  json view = pageHeader(
      "Record Sales", "Manual sales entry · deducts from current stock", "bi-cash-coin",
      {{.label = "POS Cart Entry", .icon = "bi-cart3", .href = "/sales/new-pos"},
       {.label = "Manual Entry", .icon = "bi-plus-lg", .primary = true, .href = "/sales/new"}});
  view.update({{"rows", list}, {"has_rows", !list.empty()}});
  // The empty state is added beside has_rows = false, and it appears for any page without rows,
  // not just the first.
  if (list.empty())
    addTo(view,
          emptyState("No sales recorded yet",
                     "Record daily, weekly, or monthly sales for your branch.", "bi-cash-coin"));
  // The page size given here has to agree with the one the rows were read by, or the pager's page
  // count would not fit the list. totalIsAtLeast is passed on with the total so that the pager
  // knows how to take that number.
  addTo(view, pager("/sales", "", page, kSalesListPageSize, rows.total, "#sales-list",
                    rows.totalIsAtLeast));
  return {"Record Sales", "pages/sales/sales_list", view};
}

}  // namespace harvella::web
