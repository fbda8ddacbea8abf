/*
 * Words, ranks, sorts, counts and filters the issues found in SKU prices. An issue starts with a
 * type and a message, from which makeIssue fills in the severity; the SKU and branch fields that
 * sortIssues reads have to be set before sorting. Severity and the summary's keys come from the
 * ISSUE_TYPES table, while the order within a SKU comes from a separate list here, so a new type
 * belongs in both.
 */
#include "lib/catalog/pricing_health.h"

#include <algorithm>
#include <tuple>

#include "base/number_format.h"

namespace harvella::catalog {

namespace {
constexpr std::array<std::string_view, 6> kCheckOrder = {
    "inactive_sku_with_price",       "missing_default",
    "delivery_active_no_price",      "inconsistent_branch_price",
    "default_overridden_everywhere", "price_set_but_channel_off"};
}  // namespace

const IssueType* issueType(std::string_view type) {
  for (const auto& t : ISSUE_TYPES)
    if (t.type == type) return &t;
  return nullptr;
}

// The position in the list is the rank; a type not listed gets 6 and sorts after the listed ones.
int checkOrder(std::string_view type) {
  for (size_t i = 0; i < kCheckOrder.size(); ++i)
    if (kCheckOrder[i] == type) return static_cast<int>(i);
  return static_cast<int>(kCheckOrder.size());
}

std::string inactiveWithPriceMessage() {
  return "This SKU is inactive but still has active prices. Either reactivate it or archive its "
         "prices.";
}

std::string missingDefaultMessage() {
  return "No POS price configured. This SKU won't show up at any branch.";
}

std::string deliveryNoPriceMessage(const std::string& skuName) {
  return "Delivery is supported here but no price is set for " + skuName + ".";
}

// The prices are a copy, so sorting leaves the caller's list alone. Sorting has to come before
// unique, which drops only neighbouring equals: 12, 10, 12 is listed as two prices, 10 then 12.
std::string inconsistentPriceMessage(size_t overrides, std::vector<double> prices) {
  std::sort(prices.begin(), prices.end());
  prices.erase(std::unique(prices.begin(), prices.end()), prices.end());
  std::string list;
  for (double p : prices) list += (list.empty() ? "" : " / ") + formatUpTo(p, 2);
  return "POS price differs across " + std::to_string(overrides) + " branches (" + list +
         " SAR). Confirm this is intentional.";
}

std::string deadDefaultMessage() {
  return "Every branch has its own POS override. The channel default is never used — consider "
         "removing it.";
}

// Any channel other than "Delivery" gets the POS wording.
std::string channelOffMessage(std::string_view channel, double price, const std::string& branch) {
  const std::string p = formatUpTo(price, 2);
  if (channel == "Delivery")
    return "Delivery price set (" + p + " SAR) but Delivery is off at " + branch +
           ". The override won't apply until Delivery is turned on.";
  return "POS price set (" + p + " SAR) but POS is disabled at " + branch +
         ". The override won't apply until POS is turned on.";
}

PricingIssue makeIssue(std::string_view type, std::string message) {
  PricingIssue i;
  i.type = std::string(type);
  const IssueType* t = issueType(type);
  // A type missing from the table is kept as "info" and not refused.
  i.severity = t ? std::string(t->severity) : "info";
  i.message = std::move(message);
  return i;
}

// The greater creation value comes first. The SKU id then separates SKUs created at the same
// moment, which keeps each one's issues together before check order and branch apply.
void sortIssues(std::vector<PricingIssue>& issues) {
  std::stable_sort(issues.begin(), issues.end(), [](const PricingIssue& a, const PricingIssue& b) {
    if (a.sku_created_at != b.sku_created_at) return a.sku_created_at > b.sku_created_at;
    if (a.sku_id != b.sku_id) return a.sku_id < b.sku_id;
    const int ca = checkOrder(a.type), cb = checkOrder(b.type);
    if (ca != cb) return ca < cb;
    return std::tie(a.branch_name, a.branch_id) < std::tie(b.branch_name, b.branch_id);
  });
}

PricingHealth summarise(std::vector<PricingIssue> issues) {
  PricingHealth h;
  // Starting each known type at 0 keeps types without issues in the summary.
  for (const auto& t : ISSUE_TYPES) h.summary[std::string(t.type)] = 0;
  for (const auto& i : issues) ++h.summary[i.type];
  // The size has to be read before the list is moved away on the next line.
  h.total = static_cast<long long>(issues.size());
  h.issues = std::move(issues);
  return h;
}

// An empty filter or "all" matches everything, and both filters must match. The result holds
// positions in the given list, so it is of use only while that list keeps its order.
std::vector<size_t> filterIssues(const std::vector<PricingIssue>& issues, std::string_view type,
                                 std::string_view severity) {
  const bool anyType = type.empty() || type == "all";
  const bool anySeverity = severity.empty() || severity == "all";
  std::vector<size_t> out;
  for (size_t i = 0; i < issues.size(); ++i)
    if ((anyType || issues[i].type == type) && (anySeverity || issues[i].severity == severity))
      out.push_back(i);
  return out;
}

}  // namespace harvella::catalog
