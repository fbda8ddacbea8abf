/*
 * Decides who may order what, and works out a branch's ordering state together with the banner
 * that explains it. evaluateOrderGate does the central work: it takes both dates from one instant,
 * gathers the schedule, area manager, exception and earlier order as separate facts, then combines
 * them into an open gate or a single blocking reason. It checks neither the user's role nor branch
 * visibility, so a caller has to apply canPlaceOrder and orderableBranches itself. No mutable
 * state is shared between calls.
 */
#include "lib/orders/order_gate.h"

#include <algorithm>
#include <array>

#include "base/saudi_time.h"
#include "base/text.h"
#include "lib/items/pack_units.h"
#include "lib/nav/nav.h"
#include "lib/people/permissions.h"

namespace harvella {

using nlohmann::json;

// The match is exact, case included. The result points to a constant with static storage, so it
// stays valid and must not be freed.
const OrderKind* orderKindOf(std::string_view orderType) {
  if (orderType == STORE_ORDER_KIND.orderType) return &STORE_ORDER_KIND;
  if (orderType == CK_ORDER_KIND.orderType) return &CK_ORDER_KIND;
  return nullptr;
}

// The administrator check comes first, so an administrator needs no page key; a user for whom
// getAppRole yields nothing is refused.
bool canPlaceOrder(const json& user, const OrderKind& kind) {
  if (isAdmin(user)) return true;
  const auto role = getAppRole(user);
  if (!role) return false;
  const auto pages = pageKeysForRole(*role);
  return std::find(pages.begin(), pages.end(), kind.pageKey) != pages.end();
}

std::string orderAccessDeniedText(const OrderKind& kind) {
  return "Your role does not allow placing " + std::string(kind.label) + " orders.";
}

std::vector<json> orderableBranches(const json& user, const std::vector<json>& branches) {
  std::vector<json> out;
  for (const auto& b : branches) {
    // Only a literal false hides a branch; the text "false" or the number 0 would leave it listed.
    if (!b.is_object() || fieldOf(b, "active") == json(false)) continue;
    const std::string id = textField(b, "id");
    if (id.empty() || !canSeeBranch(user, id)) continue;
    out.push_back(b);
  }
  std::stable_sort(out.begin(), out.end(), [](const json& a, const json& b) {
    return asciiLower(textField(a, "name")) < asciiLower(textField(b, "name"));
  });
  return out;
}

bool hasAreaManager(const json& branch) {
  const json& emails = fieldOf(branch, "area_manager_emails");
  if (!emails.is_array()) return false;
  // The view refers to a temporary string, which lives until the end of this expression, so it
  // must not be kept in a variable.
  return std::any_of(emails.begin(), emails.end(), [](const json& e) {
    return e.is_string() && !trimView(e.get<std::string>()).empty();
  });
}

namespace {

// The branch's ordering days as a week mask.
std::array<bool, 7> orderingDays(const json& branch) {
  // The index is the day number that saudiDayOfWeek and DAY_NAMES also use, so all three must keep
  // one numbering.
  std::array<bool, 7> days{};
  const json& list = fieldOf(branch, "allowed_store_order_days");
  if (!list.is_array()) return days;
  for (const auto& d : list) {
    const auto n = toNumber(d);
    // The range test must precede the casts, which are undefined for values an int cannot hold. A
    // list of 2, 2, 7 and 1.5 sets day 2 alone.
    if (n && *n >= 0 && *n <= 6 && *n == static_cast<int>(*n)) days[static_cast<int>(*n)] = true;
  }
  return days;
}

bool isUsed(const json& exception) { return fieldOf(exception, "used") == json(true); }

// The exception that opens the gate: today's before tomorrow's, then the
// oldest, so that a request for tomorrow stays for tomorrow when it can.
std::optional<json> openingException(const GateInput& in, const std::string& today,
                                     const std::string& tomorrow) {
  if (!in.kind.keepsSchedule) return std::nullopt;
  const std::string branchId = textField(in.branch, "id");
  std::optional<json> best;
  // The smaller pair wins: any request for today (0) beats any for tomorrow (1), and created_at
  // decides only within a day. It is compared as text, so "oldest" relies on timestamps of one
  // sortable format.
  auto rank = [&](const json& e) {
    return std::make_pair(textField(e, "requested_for_date") == today ? 0 : 1,
                          textField(e, "created_at"));
  };
  for (const auto& e : in.approved) {
    if (textField(e, "status") != "Approved" || isUsed(e)) continue;
    if (textField(e, "branch_id") != branchId || textField(e, "order_type") != in.kind.orderType)
      continue;
    const std::string day = textField(e, "requested_for_date");
    if (day != today && day != tomorrow) continue;
    if (!best || rank(e) < rank(*best)) best = e;
  }
  return best;
}

std::string lowerText(std::string_view s) { return asciiLower(s); }

}  // namespace

std::string allowedDayNames(const json& branch) {
  const auto days = orderingDays(branch);
  std::string out;
  for (int d = 0; d < 7; ++d) {
    if (!days[d]) continue;
    if (!out.empty()) out += ", ";
    out += DAY_NAMES[d];
  }
  return out.empty() ? "(none)" : out;
}

OrderGate evaluateOrderGate(const GateInput& in) {
  OrderGate g;
  g.today = saudiDateISO(in.now);
  g.tomorrow = saudiTomorrowISO(in.now);
  g.branchChosen = in.branch.is_object() && !textField(in.branch, "id").empty();
  // Without a branch the gate stays closed with an empty title and reason; only the two dates are
  // filled in.
  if (!g.branchChosen) return g;

  g.allowedDay = orderingDays(in.branch)[saudiDayOfWeek(in.now)];
  g.inWindow = isWithinStoreOrderWindow(in.now);
  g.areaManager = hasAreaManager(in.branch);
  g.exception = openingException(in, g.today, g.tomorrow);
  // Take a store order at 14:00 on an ordering day: onSchedule is false, so an approved exception
  // sets both mayOrder and usesException. At 12:00 the same exception is found but not used up.
  const bool onSchedule = g.allowedDay && g.inWindow;
  g.mayOrder = g.areaManager && (!in.kind.keepsSchedule || onSchedule || g.exception);
  g.usesException = in.kind.keepsSchedule && g.exception && !onSchedule;
  // The branch id is not compared here, so `ordered` must already be limited to the chosen branch.
  for (const auto& o : in.ordered) {
    if (textField(o, "requested_date") == g.today &&
        textField(o, "order_type") == in.kind.orderType) {
      g.alreadyOrdered = o;
      break;
    }
  }
  g.open = g.mayOrder && !g.alreadyOrdered;

  const std::string name = textField(in.branch, "name");
  if (g.open) {
    g.title = "Ready to order";
    g.message = name + " · Delivery: " + formatSaudiDate(g.tomorrow);
    if (g.usesException) g.message += " · Approved exception";
    return g;
  }
  // The first matching reason wins. The day and window cases are reached only by store orders,
  // since a kitchen order with an area manager and no earlier order is already open.
  g.title = "Ordering blocked";
  if (!g.areaManager) {
    g.reason = "no_area_manager";
    g.message =
        name + " has no Area Manager assigned. Ask the admin to assign one before placing orders.";
  } else if (g.alreadyOrdered) {
    g.reason = "already_ordered";
    g.message = "This branch already has a " + lowerText(in.kind.orderType) + " submitted today (" +
                textField(*g.alreadyOrdered, "reference_number") +
                "). Only one per day is allowed.";
  } else if (!g.allowedDay) {
    g.reason = "day";
    g.message = "Store ordering is not allowed today for this branch. Allowed: " +
                allowedDayNames(in.branch);
  } else {
    g.reason = "window";
    // The hours are fixed text, so a change to the ordering window has to be made here too.
    g.message = "Orders can only be placed between 11:00 and 13:00 Saudi time.";
  }
  g.offerException = in.kind.keepsSchedule && !g.mayOrder && !g.alreadyOrdered;
  return g;
}

}  // namespace harvella
