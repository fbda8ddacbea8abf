// The order lists (/store-orders, /ck-orders), the fulfilment queue with its
// bulk steps (/fulfillment) and the branch's receipts (/receipts).
//
// Every list is filtered in SQL before its limit: the user's branch scope,
// the status, the type, the variance flag and the search, so no order the
// user may see drops out of a list behind newer orders of other branches.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "api/record_types.h"
#include "pages/page.h"

namespace harvella::web {

inline constexpr int64_t kOrderListPageSize = 50;
inline constexpr int64_t kReceiptsLimit = 200;

struct OrderListFilters {
  std::string q{};       // reference or branch name, contained, case-blind
  std::string status{};  // one of ALL_STATUSES; anything else: all
  std::string branch{};  // a branch id; "" = all branches in scope
  bool variance = false;
  int64_t page = 1;
};

// One page of the orders of `orderType` the user may see, newest first.
api::ListQuery orderListQuery(const nlohmann::json& user, std::string_view orderType,
                              const OrderListFilters& f);
// The orders of `orderType` in the user's scope with a receipt variance.
api::ListQuery varianceCountQuery(const nlohmann::json& user, std::string_view orderType);

enum class QueueTab { All, Store, Kitchen };
QueueTab queueTabFrom(std::string_view param);  // "store", "ck", else All

// One page of the user's fulfilment queue (lib/orders/order_bulk.h), newest first.
// `status`, when it is a known order status, narrows the queue to that status
// (the dashboards' stage links); any other text is ignored.
api::ListQuery fulfillmentQuery(const nlohmann::json& user, QueueTab tab, int64_t page,
                                std::string_view status = {});

// Orders awaiting a branch in the user's scope, and transfers in transit to
// one, newest first (at most kReceiptsLimit each).
api::ListQuery receiptOrdersQuery(const nlohmann::json& user);
api::ListQuery incomingTransfersQuery(const nlohmann::json& user);

PageView storeOrdersPage(PageContext& ctx);
PageView ckOrdersPage(PageContext& ctx);
PageView fulfillmentPage(PageContext& ctx);
PageView receiptsPage(PageContext& ctx);

// POST /fulfillment/bulk: `action` ("approve" or "mark_ready"), the selected
// `order` ids and, per id, `status_<id>`: the status the queue showed.
void fulfillmentBulkAction(PageContext& ctx);

}  // namespace harvella::web
