// The two review panels of the order page (area manager, store manager): the
// working lines as a panel opens, one added line as the add-item dialog
// hands it back, and the posted panel read back into the review step's input.
//
// Working lines live in the browser until approval (/order_review.js keeps
// the badges, the pack hints and the invalid-quantity message current); each
// row posts `item_id`, `qty` (as typed: whole packs for a whole-pack-only
// line, base units otherwise), `removed` and `added` ("1" for a line added
// in this panel, with its `add_note`), one of each per row.
#pragma once
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "lib/orders/order_flow_steps.h"

namespace harvella::web {

enum class ReviewRole { AreaManager, StoreManager };

// The stage field the panel edits: "area_manager_qty" or "approved_qty".
const char* reviewQtyField(ReviewRole role);

struct ReviewPanelOptions {
  std::string action{};  // the order's path; the panel posts to {action}/{am,sm}-{approve,reject}
  std::string addItemUrl{};  // GET: the add-item dialog for this panel
  std::string expectedStatus{};
};

// {"review": {...}} for components/orders/review_panel.
nlohmann::json reviewPanelView(const nlohmann::json& order, ReviewRole role,
                               const MasterItems& masters, const ReviewPanelOptions& options);

// One row of a panel for a line the reviewer adds now: `item` is the master
// row, `baseQty` the chosen quantity; the view of components/orders/review_row
// (the rows of reviewPanelView are the same).
nlohmann::json addedReviewRowView(const nlohmann::json& item, double baseQty,
                                  const std::string& note, ReviewRole role);

// The panel as posted. Packs become base units over the pack size the panel
// counted in (the line projected over its master item; the master item of a
// line added now). `masters` holds the order's items and the added ones. Throws UserError for a
// form whose fields do not line up.
// One posted row of a review panel (its fields are the form's names).
struct PostedReviewRow {
  std::string item_id{};
  std::string qty{};  // as typed
  bool removed = false;
  bool added = false;
  std::string add_note{};
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(PostedReviewRow, item_id, qty, removed, added,
                                                add_note)
ReviewInput readReview(const std::vector<PostedReviewRow>& rows, const std::string& note,
                       const nlohmann::json& order, const MasterItems& masters);

}  // namespace harvella::web
