// The pricing health scan's vocabulary: the six kinds of misconfiguration,
// their labels, cards and severities, the texts of each issue, the order the
// issues are listed in, and the filters of the page. Pure: the rows come
// from SQL over the whole catalog (services/pricing_health).
#pragma once

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace harvella::catalog {

struct IssueType {
  std::string_view type;
  std::string_view label;
  std::string_view card;
  std::string_view severity;  // "danger", "warning" or "info"
};

// In the order of the page's cards.
inline constexpr std::array<IssueType, 6> ISSUE_TYPES = {{
    {"delivery_active_no_price", "Delivery: no price", "Delivery: no price", "danger"},
    {"missing_default", "No channel default", "No channel default", "warning"},
    {"price_set_but_channel_off", "Price set but channel disabled at branch", "Channel off",
     "warning"},
    {"inconsistent_branch_price", "Inconsistent branch prices", "Inconsistent prices", "info"},
    {"default_overridden_everywhere", "Dead default", "Dead defaults", "info"},
    {"inactive_sku_with_price", "Inactive SKU has prices", "Inactive w/ prices", "warning"},
}};

// nullptr for an unknown type.
const IssueType* issueType(std::string_view type);
// The place of a check in the scan of one SKU (its issues are listed in this
// order): inactive, missing default, delivery, inconsistent, dead default,
// channel off.
int checkOrder(std::string_view type);

struct PricingIssue {
  std::string type;
  std::string severity;
  std::string sku_id, sku_code, sku_name, sku_category;
  std::string branch_id, branch_name;  // branch-level issues only
  std::string message;
  // Where the list puts it: the SKU's creation (newest first), then the check.
  std::string sku_created_at;
};

// The messages, word for word.
std::string inactiveWithPriceMessage();
std::string missingDefaultMessage();
std::string deliveryNoPriceMessage(const std::string& skuName);
// `prices`: every POS override's price (the distinct ones are listed, ascending).
std::string inconsistentPriceMessage(size_t overrides, std::vector<double> prices);
std::string deadDefaultMessage();
std::string channelOffMessage(std::string_view channel, double price, const std::string& branch);

PricingIssue makeIssue(std::string_view type, std::string message);

// Newest SKU first, each SKU's issues in check order, then by branch name.
void sortIssues(std::vector<PricingIssue>& issues);

struct PricingHealth {
  std::vector<PricingIssue> issues;
  std::map<std::string, long long> summary;  // count per type (every type present)
  long long total = 0;
};

PricingHealth summarise(std::vector<PricingIssue> issues);

// The page's filters: a type ("" or "all": every type) and a severity
// ("" or "all"). Indexes into `issues`, in order.
std::vector<size_t> filterIssues(const std::vector<PricingIssue>& issues, std::string_view type,
                                 std::string_view severity);

}  // namespace harvella::catalog
