// New Store Order / New Central Kitchen Order.
#include "pages/orders/order_new.h"

#include "api/db.h"
#include "api/form_keys.h"
#include "api/records.h"
#include "base/clock.h"
#include "base/errors.h"
#include "base/saudi_time.h"
#include "base/text.h"
#include "components/common/components.h"
#include "components/orders/item_picker.h"
#include "lib/orders/order_gate.h"
#include "lib/orders/order_lines.h"
#include "lib/people/permissions.h"
#include "pages/form_binding.h"
#include "server/app.h"
#include "server/assets.h"
#include "server/web_session.h"
#include "services/order_catalog.h"
#include "workflow/order_create.h"

namespace harvella::web {

using nlohmann::json;

namespace {

constexpr const char* kTemplate = "pages/orders/order_new";

// The kind is recognised by its address, so callers have to pass STORE_ORDER_KIND or CK_ORDER_KIND
// itself: a copy of the store kind would get the kitchen path. newOrderPage picks its icon by the
// same comparison.
std::string pathOf(const OrderKind& kind) {
  return &kind == &STORE_ORDER_KIND ? "/store-orders/new" : "/ck-orders/new";
}

// Filled in stages by readNewOrderData, which may stop early: `gate` stays empty until a branch is
// chosen, and `catalog` keeps its defaults until that gate is open. Check them in that order
// before use.
struct NewOrderData {
  std::vector<json> branches;  // the ones the user may order for
  json chosen;                 // null: none chosen
  std::optional<OrderGate> gate;
  orders::OrderCatalogPage catalog;  // the shown page of the matching items
};

// Reads the branches, the gate and the catalogue in one read-only unit. `t` comes from the caller
// so that the gate is judged at the same instant as the delivery date in the page header.
NewOrderData readNewOrderData(PageContext& ctx, const OrderKind& kind, TimePoint t) {
  const json& user = ctx.user();
  const std::string wanted = ctx.req.param("branch_id");
  return ctx.app.db().readOnly("orders.new", [&](api::Records& r) {
    NewOrderData d;
    api::ListQuery q{.sort = "name", .limit = 500, .sortIgnoringCase = true};
    // No value means the user isn't limited to certain branches, and no id filter is added; a
    // list, even an empty one, becomes an `$in` filter. It belongs in the query because the limit
    // of 500 is applied there.
    if (const auto scope = allowedBranchIds(user)) {
      json ids = json::array();
      for (const auto& id : *scope) ids.push_back(id);
      q.where = {{"id", {{"$in", ids}}}};
    }
    // Being in scope isn't enough: orderableBranches narrows the rows again, and only what it
    // returns can be chosen below.
    d.branches = orderableBranches(user, r.select("branches", q));
    // A sole branch is chosen whatever `branch_id` says. With several, only an exact id from the
    // narrowed list counts, so an unknown or foreign id leaves `chosen` null and no gate is read.
    for (const auto& b : d.branches)
      if (d.branches.size() == 1 || textField(b, "id") == wanted) d.chosen = b;
    if (d.chosen.is_null()) return d;
    d.gate = workflow::currentGate(r, kind, d.chosen, t);
    if (!d.gate->open) return d;
    d.catalog = orders::readOrderCatalog(r, {.sourceType = std::string(kind.sourceType),
                                             .q = ctx.req.param("q"),
                                             .category = ctx.req.param("category")});
    return d;
  });
}

// The result has exactly one key: "no_branch", "locked" for a sole branch, or "selector". The
// locked case relies on readNewOrderData having chosen the sole branch already.
json branchView(const json& user, const NewOrderData& d, const std::string& path) {
  if (d.branches.empty())
    return {{"no_branch",
             emptyState("No branch assigned",
                        "You don't have any branch assigned to your account. Ask your admin to "
                        "assign one.",
                        "bi-shop")}};
  if (d.branches.size() == 1)
    return {{"locked",
             {{"id", textField(d.chosen, "id")},
              {"name", textField(d.chosen, "name")},
              {"code", textField(d.chosen, "code")},
              {"has_code", !textField(d.chosen, "code").empty()}}}};
  json selector = branchPicker(user, d.branches,
                               {.name = "branch_id",
                                .id = "order-branch",
                                .placeholder = "Select a branch to order for…",
                                .selected = textField(d.chosen, "id")});
  selector["count_text"] = std::to_string(d.branches.size()) + " branches available";
  selector["hint"] = d.chosen.is_null();
  selector["path"] = path;
  return {{"selector", selector}};
}

PageView newOrderPage(PageContext& ctx, const OrderKind& kind) {
  const TimePoint t = now();
  const std::string path = pathOf(kind);
  json view = pageHeader(std::string(kind.title),
                         "Delivery date (auto): " + formatSaudiDate(saudiTomorrowISO(t)),
                         &kind == &STORE_ORDER_KIND ? "bi-box-seam" : "bi-egg-fried");
  view["path"] = path;
  view["picker_js"] = ctx.assets.url("public", "picker.js");
  view["picker_css"] = ctx.assets.url("public", "picker.css");
  // Returns before readNewOrderData runs, so a denied view has no `branch`, `gate` or `form_key`.
  if (!canPlaceOrder(ctx.user(), kind)) {
    view["denied"] = emptyState("Access denied", orderAccessDeniedText(kind), "bi-shield-lock");
    return {std::string(kind.title), kTemplate, view};
  }
  const NewOrderData d = readNewOrderData(ctx, kind, t);
  // Each rendering gets a key of its own; submitAction hands the posted `_form_key` on to
  // submitOrder.
  view["form_key"] = api::newFormKey();
  view["branch"] = branchView(ctx.user(), d, path);
  if (d.gate) {
    const OrderGate& g = *d.gate;
    view["gate"] = {{"open", g.open},
                    {"title", g.title},
                    {"message", g.message},
                    {"offer_exception", g.offerException}};
    if (g.open) {
      const auto& c = d.catalog;
      json picker = itemPickerView(c.items, c.categories, ctx.req.param("category"));
      picker["path"] = path;
      picker["q"] = ctx.req.param("q");
      picker["category"] = ctx.req.param("category");
      const auto shown = static_cast<int64_t>(c.items.size());
      // With 50 items shown and 120 matching, below the cap, this reads "Showing 50 of 120 items".
      // Above kOrderCatalogCountCap the cap is printed with a "+" in place of the count. When
      // every match is shown the text is null.
      picker["more_text"] = c.matching > shown
                                ? json("Showing " + std::to_string(shown) + " of " +
                                       (c.matching > orders::kOrderCatalogCountCap
                                            ? std::to_string(orders::kOrderCatalogCountCap) + "+"
                                            : std::to_string(c.matching)) +
                                       " items. Search to find the others.")
                                : json(nullptr);
      view["picker"] = std::move(picker);
    }
  }
  return {std::string(kind.title), kTemplate, view};
}

// One line as the cart posts it.
struct PostedCartRow {
  // The member names double as the posted field names through the macro below, so renaming one
  // here means renaming it in the form too.
  std::string item_id{};
  std::string qty{};
  bool in_packs = false;
};
// A field missing from a row keeps its default, so without `in_packs` the quantity isn't taken as
// packs.
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(PostedCartRow, item_id, qty, in_packs)

std::vector<PostedLine> postedLines(const http::Request& req) {
  std::vector<PostedLine> out;
  for (auto& row : bindRows<PostedCartRow>(req, "order"))
    out.push_back(
        {.itemId = std::move(row.item_id), .qty = std::move(row.qty), .inPacks = row.in_packs});
  return out;
}

// The kind is fixed by the wrapper that calls this, not read from the form. No failure is checked
// for here: a submission that throws skips both the flash message and the redirect.
void submitAction(PageContext& ctx, const OrderKind& kind) {
  const workflow::OrderSubmission in{.branchId = ctx.req.param("branch_id"),
                                     .lines = postedLines(ctx.req),
                                     .notes = ctx.req.param("branch_notes"),
                                     .formKey = ctx.req.param("_form_key")};
  const workflow::SubmittedOrder done =
      workflow::submitOrder({.db = ctx.app.db(), .user = ctx.user()}, kind, in);
  const std::string to = "/orders/" + textField(done.order, "id");
  addFlash(ctx.res, "success", "Order submitted", textField(done.order, "reference_number"));
  goAfterPost(ctx, to);
}

}  // namespace

PageView storeOrderNewPage(PageContext& ctx) { return newOrderPage(ctx, STORE_ORDER_KIND); }
PageView ckOrderNewPage(PageContext& ctx) { return newOrderPage(ctx, CK_ORDER_KIND); }
void submitStoreOrderAction(PageContext& ctx) { submitAction(ctx, STORE_ORDER_KIND); }
void submitCkOrderAction(PageContext& ctx) { submitAction(ctx, CK_ORDER_KIND); }

}  // namespace harvella::web
