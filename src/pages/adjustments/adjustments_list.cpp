// The list of stock adjustments.
#include <algorithm>

#include "api/db.h"
#include "base/number_format.h"
#include "base/text.h"
#include "components/common/components.h"
#include "components/documents/document_menu.h"
#include "lib/items/pack_units.h"
#include "lib/people/permissions.h"
#include "pages/adjustments/adjustments_pages.h"
#include "server/app.h"
#include "server/http.h"

namespace harvella::web {

using nlohmann::json;

// Turns a page number into a window of rows, newest first. With 50 rows a page, page 3 gives
// offset 100 and a count limit of 1100.
api::ListQuery adjustmentsListQuery(int64_t page) {
  api::ListQuery q;
  q.sort = "-created_at";
  q.limit = kAdjustmentsPageSize;
  // Pages below 1 are read as page 1, which keeps the offset from going negative.
  q.offset = (std::max<int64_t>(page, 1) - 1) * kAdjustmentsPageSize;
  // The count may look 1000 rows past the offset, so its cost stays bounded on a long table; a
  // total cut short this way is a lower bound.
  q.countLimit = q.offset + 1000;
  return q;
}

// Flattens one record into the texts the template prints and adds its document menu, whose links
// start at /adjustments/ and the row's id.
json adjustmentRow(const json& a) {
  const std::string type = textField(a, "adjustment_type");
  // A quantity that is missing or not a number is shown as an empty text, not as 0.
  const json& qty = fieldOf(a, "quantity");
  json row = {{"id", textField(a, "id")},
              {"reference", textField(a, "reference_number")},
              {"branch", textField(a, "branch_name")},
              {"item", textField(a, "name_en")},
              {"type", type},
              {"increase", type == "Increase"},
              {"quantity", qty.is_number() ? formatQuantity(qty.get<double>()) : std::string()},
              {"unit", textField(a, "unit")},
              {"reason", textField(a, "reason")},
              {"by", textField(a, "created_by_email")}};
  addTo(row, documentMenuView(pdf::DocumentType::Adjustment, a,
                              "/adjustments/" + textField(a, "id"), true));
  return row;
}

// The header is built first because both outcomes need it; the "New Adjustment" button is in it
// only for administrators.
PageView adjustmentsListPage(PageContext& ctx) {
  const bool admin = isAdmin(ctx.user());
  std::vector<ActionButton> actions;
  if (admin)
    actions.push_back({.label = "New Adjustment",
                       .icon = "bi-plus-lg",
                       .primary = true,
                       .href = "/adjustments/new"});
  json view =
      pageHeader("Inventory Adjustments", "Admin / Store Management only", "bi-sliders", actions);
  // Returning here keeps the adjustments from being read at all for other users.
  if (!admin) {
    addTo(view, emptyState("You don't have access to Adjustments.", "", "bi-shield-lock"));
    view["denied"] = true;
    return {"Inventory Adjustments", "pages/adjustments/adjustments_list", view};
  }
  const int64_t page = pageNumber(ctx.req.param("page"));
  const api::Page rows = ctx.app.db().readOnly("adjustments.list", [&](api::Records& r) {
    return r.page("adjustments", adjustmentsListQuery(page));
  });
  json list = json::array();
  for (const auto& a : rows.rows) list.push_back(adjustmentRow(a));
  view.update({{"rows", list}, {"has_rows", !list.empty()}});
  // Also shown for a page number past the last row, since only the rows of this page are looked
  // at.
  if (list.empty()) addTo(view, emptyState("No adjustments recorded", "", "bi-sliders"));
  // totalIsAtLeast tells the pager that the total is a minimum and not an exact count.
  addTo(view, pager("/adjustments", "", page, kAdjustmentsPageSize, rows.total, "#adjustments-list",
                    rows.totalIsAtLeast));
  return {"Inventory Adjustments", "pages/adjustments/adjustments_list", view};
}

}  // namespace harvella::web
