// The order lists, the fulfilment queue and the receipts list.
#include "pages/orders/order_lists.h"

#include <algorithm>

#include "api/db.h"
#include "api/records.h"
#include "base/errors.h"
#include "base/saudi_time.h"
#include "base/text.h"
#include "components/common/components.h"
#include "lib/items/pack_units.h"
#include "lib/orders/order_bulk.h"
#include "lib/orders/order_flow.h"
#include "lib/orders/order_gate.h"
#include "lib/people/permissions.h"
#include "pages/form_binding.h"
#include "server/app.h"
#include "server/assets.h"
#include "server/web_session.h"
#include "workflow/order_bulk.h"

namespace harvella::web {

using nlohmann::json;
namespace st = order_status;

namespace {

constexpr const char* kQueueChanged = "fulfillment-changed";

// A condition list joined with AND ("$and" needs at least one entry).
json allOf(const json& conditions) {
  // With no conditions this gives an empty object, which is what an unrestricted user's where
  // clause looks like in scopedBranches too.
  return conditions.empty() ? json::object() : json{{"$and", conditions}};
}

// Rows of branches the user can see, or nothing (the "$in" of no ids matches
// no row).
json scopeCondition(const json& user, const char* field = "branch_id") {
  // No list at all means the user is not limited to branches, and null says so to addScope. An
  // empty list is different: it becomes an "$in" of nothing and hides every row. Mixing up the two
  // would show a user without branches the whole chain.
  auto ids = allowedBranchIds(user);
  if (!ids) return nullptr;
  json in = json::array();
  for (const auto& id : *ids) in.push_back(id);
  return {{field, {{"$in", in}}}};
}

// Adds nothing for an unrestricted user. The field differs by table: orders carry the branch in
// branch_id, while incoming transfers are scoped by to_branch_id.
void addScope(json& conditions, const json& user, const char* field = "branch_id") {
  json scope = scopeCondition(user, field);
  if (!scope.is_null()) conditions.push_back(std::move(scope));
}

template <size_t N>
json inList(const std::array<std::string_view, N>& list) {
  json in = json::array();
  for (auto s : list) in.push_back(s);
  return in;
}

// Compares the exact text, so a status in other letter case counts as unknown.
bool knownStatus(std::string_view s) {
  return std::find(ALL_STATUSES.begin(), ALL_STATUSES.end(), s) != ALL_STATUSES.end();
}

std::string dateOrDash(const std::string& date) {
  return date.empty() ? std::string("—") : formatSaudiDate(date);
}

size_t lineCount(const json& order) {
  // orderListQuery asks for a count in place of the lines, while fulfillmentQuery does not, so
  // both forms are handled. A lines_count that is missing, negative or not an integer falls
  // through to the size of the lines array, and without an array the result is 0.
  if (const json& n = fieldOf(order, "lines_count"); n.is_number_unsigned()) return n.get<size_t>();
  const json& lines = fieldOf(order, "lines");
  return lines.is_array() ? lines.size() : 0;
}

std::string orderHref(const json& order) { return "/orders/" + textField(order, "id"); }

// --- order lists ------------------------------------------------------------------------

struct ListKind {
  std::string_view type;
  std::string path;
  std::string title;
  std::string subtitle;
  std::string icon;
  std::string newPath;
};

const ListKind kStoreList{order_type::kStore, "/store-orders",
                          "Store Orders",     "Warehouse supply requests from branches",
                          "bi-box-seam",      "/store-orders/new"};
const ListKind kKitchenList{order_type::kCentralKitchen,
                            "/ck-orders",
                            "Central Kitchen Orders",
                            "Bakery, dessert & coffee requests from branches",
                            "bi-egg-fried",
                            "/ck-orders/new"};

OrderListFilters listFiltersFrom(const http::Request& req) {
  OrderListFilters f;
  f.q = req.param("q");
  // An unknown status is dropped here, so a mistyped address lists every status instead of
  // nothing, and the dropped value does not return in the links built from these filters.
  f.status = knownStatus(req.param("status")) ? req.param("status") : "";
  f.branch = trim(req.param("branch"));
  // The value "1" is what listQueryString writes back, so the filter survives paging; any other
  // value leaves it off.
  f.variance = req.param("variance") == "1";
  f.page = pageNumber(req.param("page"));
  return f;
}

// Writes the set filters in a fixed order, so equal filters give equal addresses. For example q "
// ab " with variance on gives "q=ab&variance=1". The page number is left out because
// canonicalAddress and pager receive it separately.
std::string listQueryString(const OrderListFilters& f) {
  std::string q;
  auto add = [&](const char* k, const std::string& v) {
    if (v.empty()) return;
    q += (q.empty() ? "" : "&") + std::string(k) + "=" + urlEncode(v);
  };
  add("q", trim(f.q));
  add("status", f.status);
  add("branch", f.branch);
  if (f.variance) add("variance", "1");
  return q;
}

// The address a filtered list stands at: the filters set, and the page past
// the first.
std::string canonicalAddress(const std::string& path, std::string query, int64_t page) {
  // The query must already be encoded, as it is joined unchanged. "/store-orders" with
  // "variance=1" and page 3 gives "/store-orders?variance=1&page=3"; page 1 gives
  // "/store-orders?variance=1", so the first page has one address and not two.
  if (page > 1) query += (query.empty() ? "" : "&") + std::string("page=") + std::to_string(page);
  return query.empty() ? path : path + "?" + query;
}

json orderRow(const json& o) {
  json row = {{"id", textField(o, "id")},
              {"href", orderHref(o)},
              {"reference", textField(o, "reference_number")},
              {"branch", textField(o, "branch_name")},
              {"delivery", dateOrDash(textField(o, "delivery_date"))},
              {"lines", lineCount(o)},
              {"status", textField(o, "status")}};
  // update merges the badge's keys into the row and overwrites any key of the same name, so a key
  // added to the row above must not clash with one from statusBadge.
  row.update(statusBadge(textField(o, "status")));
  // Comparing with json(true) makes a missing, null or non-boolean flag count as no variance. The
  // key variance_title is then absent from the row, and its presence marks a variance even when
  // the order has no summary text.
  if (fieldOf(o, "has_variance") == json(true)) {
    const std::string summary = textField(fieldOf(o, "variance_summary"), "summary_text");
    row["variance_title"] = summary.empty() ? std::string("Receipt variance") : summary;
  }
  return row;
}

std::vector<json> scopedBranches(api::Records& r, const json& user) {
  json where = json::object();
  // The scope is on the branch's own id here. Without a list the where clause stays an empty
  // object and no branch is filtered out; with an empty list no branch matches, and the filter
  // offers just "All branches".
  if (auto ids = allowedBranchIds(user)) {
    json in = json::array();
    for (const auto& id : *ids) in.push_back(id);
    where = {{"id", {{"$in", in}}}};
  }
  auto rows =
      r.select("branches", {.where = where, .sort = "name", .limit = 0, .sortIgnoringCase = true});
  return rows;
}

// The variance badge counts so far and then shows "1000+", as the list's own
// count does: an exact count walked every variance of the chain's history.
constexpr int64_t kBadgeCountCap = 1000;

PageView orderListPage(PageContext& ctx, const ListKind& kind) {
  const json& user = ctx.user();
  const OrderListFilters f = listFiltersFrom(ctx.req);
  struct Data {
    api::Page page;
    int64_t varianceCount = 0;
    int64_t all = 0;
    std::vector<json> branches;
  };
  const Data d = ctx.app.db().readOnly("orders.list", [&](api::Records& r) {
    Data d;
    d.page = r.page("orders", orderListQuery(user, kind.type, f));
    // This count takes the user and the order type but none of the filters, so the badge stays the
    // same while the list is narrowed.
    d.varianceCount = r.countUpTo("orders", varianceCountQuery(user, kind.type), kBadgeCountCap);
    d.all = d.page.total;
    // Without a filter the page total already answers whether there are orders. With one, a total
    // of 0 may just mean that nothing matched, so an unfiltered query is needed to tell the two
    // apart. After it d.all is 0 or 1 and is fit only for the comparison with 0 below.
    if (!trim(f.q).empty() || !f.status.empty() || !f.branch.empty() || f.variance) {
      // Only whether there is any order at all: one row answers it.
      api::ListQuery any = orderListQuery(user, kind.type, {});
      any.limit = 1;
      d.all = static_cast<int64_t>(r.select("orders", any).size());
    }
    d.branches = scopedBranches(r, user);
    return d;
  });

  // This first option carries no selected flag: when no status matches the filter, the browser
  // falls back to the first option of the list.
  json statusOptions = json::array({{{"value", ""}, {"label", "All statuses"}}});
  for (auto s : ALL_STATUSES)
    statusOptions.push_back({{"value", s}, {"label", s}, {"selected", s == f.status}});
  json branchOptions = json::array({{{"value", ""}, {"label", "All branches"}}});
  for (const auto& b : d.branches)
    branchOptions.push_back({{"value", textField(b, "id")},
                             {"label", textField(b, "name")},
                             {"selected", textField(b, "id") == f.branch}});
  json rows = json::array();
  for (const auto& o : d.page.rows) rows.push_back(orderRow(o));

  const std::string query = listQueryString(f);
  // "empty" says that this page has no rows, "none_at_all" that the user has no orders of this
  // type whatever the filters. "empty" reads rows, so the view must be built before rows is moved
  // into it below.
  json view = {
      {"path", kind.path},
      {"q", f.q},
      {"status_options", std::move(statusOptions)},
      {"branch_options", std::move(branchOptions)},
      {"variance", f.variance},
      {"variance_count", d.varianceCount > kBadgeCountCap ? std::to_string(kBadgeCountCap) + "+"
                                                          : std::to_string(d.varianceCount)},
      {"empty", rows.empty()},
      {"none_at_all", d.all == 0},
      {"refresh", canonicalAddress(kind.path, query, f.page)}};
  view["rows"] = std::move(rows);  // an initializer list would copy every row
  view.update(pager(kind.path, query, f.page, kOrderListPageSize, d.page.total, "#orders-list",
                    d.page.totalIsAtLeast));
  std::vector<ActionButton> actions;
  // orderKindOf gives a pointer that may be null, so it is tested before canPlaceOrder
  // dereferences it. Without a kind or the permission the header gets no button.
  const OrderKind* ok = orderKindOf(kind.type);
  if (ok && canPlaceOrder(user, *ok))
    actions.push_back(
        {.label = "New Order", .icon = "bi-plus-lg", .primary = true, .href = kind.newPath});
  view.update(pageHeader(kind.title, kind.subtitle, kind.icon, actions));
  // htmx sends this header with its own requests. The answer then replaces the address in the
  // browser's bar with the canonical one, so a reload or a copied address shows the same filters
  // and page. An ordinary page load already has its address and gets no header.
  if (ctx.req.header("hx-request") == "true")
    ctx.res.setHeader("HX-Replace-Url", canonicalAddress(kind.path, query, f.page));
  return {kind.title, "pages/orders/order_list", view};
}

// --- fulfilment -------------------------------------------------------------------------

std::string queueLine(const json& o) {
  const size_t n = lineCount(o);
  // \xC2\xB7 is the UTF-8 form of the middle dot. The space after it must stay: a hex escape takes
  // in every hex digit that follows, so "\xB7Delivery" would swallow the D and the e.
  return textField(o, "branch_name") + " \xC2\xB7 " + std::to_string(n) +
         " line(s) \xC2\xB7 Delivery " + dateOrDash(textField(o, "delivery_date"));
}

json queueRow(const json& o) {
  const std::string status = textField(o, "status");
  // Any role other than "store" is shown as a kitchen order, in step with fulfillmentQuery, where
  // every type but the store's belongs to the kitchen.
  const bool store = fulfillmentRole(o) == "store";
  json row = {{"id", textField(o, "id")},
              {"href", orderHref(o)},
              {"reference", textField(o, "reference_number")},
              {"line", queueLine(o)},
              {"status", status},
              {"type_icon", store ? "bi-box-seam" : "bi-egg-fried"},
              {"type_label", store ? "Store Order" : "Central Kitchen Order"},
              // Read by fulfillment.js.
              {"approvable", bulkApproveOffered(status) ? "true" : "false"},
              {"readyable", bulkMarkReadyOffered(status) ? "true" : "false"}};
  row.update(statusBadge(status));
  return row;
}

// The form posts "order" once for each chosen id, and beside it a field named after the id:
// order=a7 goes with status_a7. That second value is the status the user saw, which travels on as
// shownStatus. The ids are taken as posted, with no branch check here.
std::vector<workflow::BulkTarget> postedTargets(const http::Request& req) {
  std::vector<workflow::BulkTarget> out;
  for (const auto& id : paramValues(req, "order"))
    out.push_back({.id = id, .shownStatus = req.param("status_" + id)});
  return out;
}

// --- receipts ---------------------------------------------------------------------------

constexpr std::array<std::string_view, 5> kReceiptStatuses = {
    st::kDispatched, st::kReadyForDispatch, st::kPickedUpByDriver, st::kOutForDelivery,
    st::kDeliveredToBranch};

}  // namespace

api::ListQuery orderListQuery(const json& user, std::string_view orderType,
                              const OrderListFilters& f) {
  json conditions = json::array({{{"order_type", orderType}}});
  addScope(conditions, user);
  // The scope stays in force beside this filter. A branch the user may not see becomes a condition
  // that matches no row, so the filter is not silently dropped and the list does not widen to the
  // user's other branches.
  if (!f.branch.empty())
    conditions.push_back(canSeeBranch(user, f.branch)
                             ? json{{"branch_id", f.branch}}
                             : json{{"branch_id", {{"$in", json::array()}}}});
  // Checked again because callers may fill OrderListFilters without going through listFiltersFrom.
  if (knownStatus(f.status)) conditions.push_back({{"status", f.status}});
  if (f.variance) conditions.push_back({{"has_variance", true}});
  api::ListQuery q;
  q.where = allOf(conditions);
  q.sort = "-created_at";
  // A search of blanks becomes empty here, which matches the trimmed tests in listQueryString and
  // orderListPage.
  q.search = {{"reference_number", "branch_name"}, lowerTrimmed(f.q)};
  q.limit = kOrderListPageSize;
  // Pages count from 1, and a page of 0 or less is read as the first, so the offset cannot go
  // negative. Page 3 skips two full pages. The count limit below moves with this offset, so a deep
  // page can still count up to 1000 rows past its own start.
  q.offset = (std::max<int64_t>(f.page, 1) - 1) * kOrderListPageSize;
  // A long history is counted only so far ("1000+"): counting every order of
  // the chain on each page would cost more than reading the page.
  q.countLimit = q.offset + 1000;
  // A row shows how many lines an order has, never the lines, and nothing of
  // the status timeline: neither is read.
  q.countInstead = {"lines", "status_timeline"};
  return q;
}

// Uses the same type and branch scope as the list, so the badge does not count orders of branches
// the user cannot see.
api::ListQuery varianceCountQuery(const json& user, std::string_view orderType) {
  json conditions = json::array({{{"order_type", orderType}}, {{"has_variance", true}}});
  addScope(conditions, user);
  return {.where = allOf(conditions), .limit = 0};
}

// Unknown or missing text means the All tab, so a wrong address still opens the queue.
QueueTab queueTabFrom(std::string_view p) {
  if (p == "store") return QueueTab::Store;
  if (p == "ck") return QueueTab::Kitchen;
  return QueueTab::All;
}

api::ListQuery fulfillmentQuery(const json& user, QueueTab tab, int64_t page,
                                std::string_view status) {
  // A known status replaces the queue's own set of statuses and does not narrow it, so a status
  // outside that set lists its orders as well.
  json conditions = json::array(
      {knownStatus(status) ? json{{"status", status}}
                           : json{{"status", {{"$in", inList(FULFILLMENT_QUEUE_STATUSES)}}}}});
  addScope(conditions, user);
  // Each flag joins what the user may see with what the tab asks for. A user with store orders
  // alone who opens the kitchen tab gets false for both, and the impossible status condition below
  // returns no rows. On the All tab the same user gets the store condition. A user with both kinds
  // on the All tab gets no type condition.
  const bool store = queueShowsStoreOrders(user) && tab != QueueTab::Kitchen;
  const bool kitchen = queueShowsKitchenOrders(user) && tab != QueueTab::Store;
  const json storeType = {{"order_type", order_type::kStore}};
  if (!store && !kitchen)
    conditions.push_back({{"status", {{"$in", json::array()}}}});
  else if (!kitchen)
    conditions.push_back(storeType);
  else if (!store)
    conditions.push_back({{"$not", storeType}});  // any other type is the kitchen's
  api::ListQuery q;
  q.where = allOf(conditions);
  q.sort = "-created_at";
  q.limit = kOrderListPageSize;
  q.offset = (std::max<int64_t>(page, 1) - 1) * kOrderListPageSize;
  q.countLimit = q.offset + 1000;
  return q;
}

api::ListQuery receiptOrdersQuery(const json& user) {
  json conditions = json::array({{{"status", {{"$in", inList(kReceiptStatuses)}}}}});
  addScope(conditions, user);
  return {.where = allOf(conditions), .sort = "-created_at", .limit = kReceiptsLimit};
}

// Scoped by the receiving branch, since that is the side that confirms a transfer; a user of the
// sending branch alone does not find it here.
api::ListQuery incomingTransfersQuery(const json& user) {
  json conditions = json::array({{{"status", "In Transit"}}});
  addScope(conditions, user, "to_branch_id");
  return {.where = allOf(conditions), .sort = "-created_at", .limit = kReceiptsLimit};
}

PageView storeOrdersPage(PageContext& ctx) { return orderListPage(ctx, kStoreList); }
PageView ckOrdersPage(PageContext& ctx) { return orderListPage(ctx, kKitchenList); }

PageView fulfillmentPage(PageContext& ctx) {
  const json& user = ctx.user();
  const QueueTab tab = queueTabFrom(ctx.req.param("tab"));
  const int64_t page = pageNumber(ctx.req.param("page"));
  // Cleaned before use because the value goes into the query and also into the tab links, the
  // pager and the filter label.
  const std::string status = knownStatus(ctx.req.param("status")) ? ctx.req.param("status") : "";
  const api::Page rows = ctx.app.db().readOnly("orders.fulfillment", [&](api::Records& r) {
    return r.page("orders", fulfillmentQuery(user, tab, page, status));
  });
  const std::string statusQuery = status.empty() ? "" : "status=" + urlEncode(status);
  json list = json::array();
  for (const auto& o : rows.rows) list.push_back(queueRow(o));
  // Made from the parsed tab and not from the request text, so an unknown tab marks "All" as
  // active and leaves no stray key in the links.
  const std::string tabKey = tab == QueueTab::Store     ? "store"
                             : tab == QueueTab::Kitchen ? "ck"
                                                        : "";
  json tabs = json::array();
  // A tab link keeps the status filter but returns to page 1, because a page number from one tab
  // may lie past the end of another. With a status set, the kitchen link is
  // "/fulfillment?tab=ck&status=...".
  for (const auto& [key, label] : std::vector<std::pair<std::string, std::string>>{
           {"", "All"}, {"store", "Store"}, {"ck", "Central Kitchen"}})
    tabs.push_back(
        {{"label", label},
         {"href", canonicalAddress(
                      "/fulfillment",
                      key.empty() ? statusQuery
                                  : "tab=" + key + (statusQuery.empty() ? "" : "&") + statusQuery,
                      1)},
         {"active", key == tabKey}});
  std::string query = tabKey.empty() ? "" : "tab=" + tabKey;
  if (!statusQuery.empty()) query += (query.empty() ? "" : "&") + statusQuery;
  // "count" is the number of rows on this page, while the full total goes to the pager.
  // status_filter is null and not an empty string when no status is set.
  json view = {{"tabs", tabs},
               {"tab", tabKey},
               {"rows", list},
               {"count", list.size()},
               {"empty", list.empty()},
               {"csrf", ctx.csrf},
               {"refresh", canonicalAddress("/fulfillment", query, page)},
               {"status_filter", status.empty() ? json(nullptr) : json(status)},
               {"status_filter_clear",
                canonicalAddress("/fulfillment", tabKey.empty() ? "" : "tab=" + tabKey, 1)},
               {"script", ctx.assets.url("public", "fulfillment.js")}};
  view.update(pager("/fulfillment", query, page, kOrderListPageSize, rows.total, "#queue-list",
                    rows.totalIsAtLeast));
  view.update(
      pageHeader("Order Fulfillment", "Review, approve, prepare & dispatch", "bi-clipboard-check"));
  return {"Order Fulfillment", "pages/orders/fulfillment", view};
}

void fulfillmentBulkAction(PageContext& ctx) {
  // The action and the selection are both checked before the workflow runs, so a bad request ends
  // in a UserError with no order touched.
  const auto action = bulkActionFromKey(ctx.req.param("action"));
  if (!action) throw UserError("Choose a bulk action.");
  const auto targets = postedTargets(ctx.req);
  if (targets.empty()) throw UserError("Select at least one order.");
  const workflow::BulkOutcome out =
      workflow::runBulkAction(ctx.app.db(), ctx.user(), *action, targets);
  // Skipped orders are not an error: the toast reports both numbers, and turns from success to
  // info when nothing was updated.
  triggerToast(ctx.res, out.updated > 0 ? "success" : "info",
               bulkResultText(out.updated, out.skipped), "", "fulfillment-bulk", {kQueueChanged});
  // Tells htmx not to put this response into the page; otherwise its body would replace the
  // content of the target element.
  ctx.res.setHeader("HX-Reswap", "none");
}

PageView receiptsPage(PageContext& ctx) {
  const json& user = ctx.user();
  struct Data {
    api::Page orders;
    api::Page transfers;
  };
  // Orders and transfers are read in one readOnly call, and each has its own query and limit.
  const Data d = ctx.app.db().readOnly("receipts.list", [&](api::Records& r) {
    return Data{r.page("orders", receiptOrdersQuery(user)),
                r.page("transfers", incomingTransfersQuery(user))};
  });
  json orders = json::array();
  for (const auto& o : d.orders.rows) {
    json row = {{"href", orderHref(o)},
                {"reference", textField(o, "reference_number")},
                {"line", textField(o, "branch_name") + " \xC2\xB7 Delivery " +
                             dateOrDash(textField(o, "delivery_date"))}};
    row.update(statusBadge(textField(o, "status")));
    orders.push_back(std::move(row));
  }
  json transfers = json::array();
  for (const auto& t : d.transfers.rows) {
    // The line names the sending branch, because the viewer is on the receiving side.
    json row = {{"href", "/transfers/" + textField(t, "id")},
                {"reference", textField(t, "reference_number")},
                {"line", "From " + textField(t, "from_branch_name") + " \xC2\xB7 " +
                             dateOrDash(textField(t, "transfer_date"))}};
    row.update(statusBadge(textField(t, "status")));
    transfers.push_back(std::move(row));
  }
  // Gives text only when the total is larger than the rows read: 130 in total with 100 rows gives
  // "Showing the newest 100 of 130.", and 100 of 100 gives an empty string. "Newest" holds because
  // both queries sort by -created_at.
  auto more = [](const api::Page& p) {
    return p.total > static_cast<int64_t>(p.rows.size())
               ? "Showing the newest " + std::to_string(p.rows.size()) + " of " +
                     std::to_string(p.total) + "."
               : std::string();
  };
  // The two counts are totals and may exceed the rows shown. "empty" needs both lists to be empty,
  // while has_orders and has_transfers tell the template about each one.
  json view = {{"orders", orders},
               {"order_count", d.orders.total},
               {"orders_more", more(d.orders)},
               {"transfers", transfers},
               {"transfer_count", d.transfers.total},
               {"transfers_more", more(d.transfers)},
               {"has_orders", !orders.empty()},
               {"has_transfers", !transfers.empty()},
               {"empty", orders.empty() && transfers.empty()}};
  view.update(pageHeader("Receipts", "Confirm deliveries and incoming transfers", "bi-receipt"));
  return {"Receipts", "pages/orders/receipts", view};
}

}  // namespace harvella::web
