// Branch templates as rules: reading a template's stored rules, checking
// every one before anything is written, planning what applying them to a
// branch writes (set-wise, from the branch's rows as stored), and the rules
// a branch's own overrides and hidden SKUs make when it is saved as a
// template. Pure.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace harvella::catalog {

struct TemplateRule {
  std::string code;             // the SKU, matched by code
  std::string channel;          // "Branch" or "Delivery"
  std::optional<double> price;  // nullopt: no price rule
  bool hide = false;            // `is_available` false
  std::string notes;
};

struct RuleError {
  std::string code;
  std::string message;
};

// The rules of a stored template, each checked: a channel exactly "Branch"
// or "Delivery", a price (when set) a finite number of at least 0 (kept to
// two decimals). A rule that fails goes to `errors` under its code.
struct ReadRules {
  std::vector<TemplateRule> rules;
  std::vector<RuleError> errors;
};
ReadRules readTemplateRules(const nlohmann::json& rules);

// The branch's rows a plan decides on, keyed by SKU id and channel: its
// in-force override (row id, price) and its availability row (row id,
// whether it shows the SKU).
using RowKey = std::pair<std::string, std::string>;
struct BranchRows {
  std::map<RowKey, std::pair<std::string, double>> prices;
  std::map<RowKey, std::pair<std::string, bool>> availability;
};

struct ApplyPlan {
  struct NewPrice {
    std::string skuId, channel;
    double price;
  };
  struct NewHide {
    std::string skuId, channel, notes;
  };
  std::vector<NewPrice> priceInserts;
  std::map<std::string, double> priceUpdates;  // row id → price
  std::vector<NewHide> hideInserts;
  std::vector<std::string> hideUpdates;  // row ids to set hidden
  long long applied = 0;
  long long skipped = 0;  // SKU code not found
};

// What applying `rules` writes at a branch: a rule whose code names no SKU
// (`skuByCode`: code → id) is skipped; a price creates the branch's override
// or, with `overwrite`, updates the one it has; a hide creates the branch's
// row or, with `overwrite`, hides through the one it has. Rules never remove
// a price or show a SKU. A later rule of the same key acts on what an
// earlier one planned. Every rule not skipped counts as applied.
ApplyPlan planTemplateApply(const std::vector<TemplateRule>& rules,
                            const std::map<std::string, std::string>& skuByCode,
                            const BranchRows& rows, bool overwrite,
                            const std::string& templateName);

// One rule per override price and one per hidden SKU of the branch, as
// stored in a template.
struct BranchOverride {
  std::string code, channel;
  double price;
};
struct BranchHide {
  std::string code, channel, notes;
};
nlohmann::json snapshotRules(const std::vector<BranchOverride>& overrides,
                             const std::vector<BranchHide>& hides);

// The counts a template's card and the apply dialog show.
struct TemplateCounts {
  long long rules = 0, pos = 0, delivery = 0, withPrice = 0, hidden = 0;
};
TemplateCounts templateCounts(const nlohmann::json& rules);

// What a template is meant for, from a branch's type: "Airport Branch",
// "Mall Branch", "Drive Thru" or "Branch" as they are, anything else "Any".
std::string templateBranchType(const std::string& branchType);

// "Jan 5, 2026" (the Riyadh date of a stored timestamp); "—" without one.
std::string templateCreatedLabel(const std::string& createdAt);

}  // namespace harvella::catalog
