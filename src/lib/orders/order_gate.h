// The ordering gate: who may place store and kitchen orders, for which
// branches, and whether a branch may order right now, with the banner that
// says so.
//
// Store orders keep to the branch's ordering days and the daily window
// (STORE_ORDER_WINDOW, Riyadh time) unless an approved, unused exception
// request opens the gate; kitchen orders may be placed at any time. Both need
// an area manager on the branch and are limited to one per branch, type and
// requested date (whatever became of the first one).
//
// Pure: the caller reads the branch, today's orders and the approved
// exceptions and passes "now"; the same function decides for the page and,
// again, for the submission.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"

namespace harvella {

// One of the two kinds of order a branch places.
struct OrderKind {
  std::string_view orderType;   // the stored `order_type`
  std::string_view refType;     // reference type of base/refs.h
  std::string_view pageKey;     // the navigation key that lets a role order it
  std::string_view sourceType;  // the item source its picker offers
  std::string_view label;       // "Store" / "Central Kitchen", as in the access message
  std::string_view title;       // the new-order page's header
  bool keepsSchedule;           // bound to the ordering days and window
};

inline constexpr OrderKind STORE_ORDER_KIND{
    "Store Order", "store_order", "store_orders", "Store", "Store", "New Store Order", true};
inline constexpr OrderKind CK_ORDER_KIND{
    "Central Kitchen Order",     "ck_order", "ck_orders", "Central Kitchen", "Central Kitchen",
    "New Central Kitchen Order", false};

// The kind of a stored `order_type`; nullptr for any other text.
const OrderKind* orderKindOf(std::string_view orderType);

// Administrators, and roles whose navigation holds the kind's page key.
bool canPlaceOrder(const nlohmann::json& user, const OrderKind& kind);

// "Your role does not allow placing Store orders."
std::string orderAccessDeniedText(const OrderKind& kind);

// The branches a user may order for: active (`active` not false) and visible
// to the user, sorted by name (case-blind, then as stored).
std::vector<nlohmann::json> orderableBranches(const nlohmann::json& user,
                                              const std::vector<nlohmann::json>& branches);

// The branch's `area_manager_emails` hold at least one non-blank text.
bool hasAreaManager(const nlohmann::json& branch);

// "Sunday, Tuesday" for the branch's `allowed_store_order_days` (day numbers
// 0–6, as numbers or numeric texts, in week order, each once); "(none)" when
// it has none.
std::string allowedDayNames(const nlohmann::json& branch);

struct GateInput {
  const OrderKind& kind;
  nlohmann::json branch;                 // null: no branch chosen
  std::vector<nlohmann::json> ordered;   // the branch's orders of the kind requested today
  std::vector<nlohmann::json> approved;  // the branch's approved exception requests of the kind
  TimePoint now;
};

struct OrderGate {
  std::string today;     // Riyadh date of `now`, "YYYY-MM-DD"
  std::string tomorrow;  // the delivery date
  bool branchChosen = false;
  bool allowedDay = false;  // today is one of the branch's ordering days
  bool inWindow = false;    // 11:00 ≤ Riyadh time < 13:00
  bool areaManager = false;
  // The approved exception that opens the gate: status "Approved", `used` not
  // true, for today or tomorrow (today's first, then the oldest). Kitchen
  // orders never consult exceptions.
  std::optional<nlohmann::json> exception;
  bool mayOrder = false;
  // The first of today's orders of the branch and kind, whatever its status.
  std::optional<nlohmann::json> alreadyOrdered;
  // Ordering outside the schedule on `exception`: the order is flagged
  // `is_exception` and the exception is used up.
  bool usesException = false;
  bool open = false;  // mayOrder and not alreadyOrdered

  // The banner, once a branch is chosen.
  std::string title;            // "Ready to order" / "Ordering blocked"
  std::string message;          // the detail line, or the reason it is blocked
  std::string reason;           // "", "no_area_manager", "already_ordered", "day", "window"
  bool offerException = false;  // a store order that may not be placed and was not placed
};

OrderGate evaluateOrderGate(const GateInput& in);

}  // namespace harvella
