// The writes of the branch tools: a branch's channel switch, applying a
// template to a branch in one transaction (every rule checked first, then
// written set-wise), saving a branch as a template, deleting one.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "lib/catalog/template_rules.h"

namespace harvella::api {
class Records;
}

namespace harvella::catalog {

// Sets the branch's `pos_enabled` ("Branch") or `supports_delivery`
// ("Delivery") to `enabled`; returns the branch. The branch must exist.
nlohmann::json setBranchChannel(api::Records& r, const std::string& branchId,
                                const std::string& channel, bool enabled);

struct TemplateApplyResult {
  long long applied = 0;
  long long skipped = 0;
  std::vector<RuleError> errors;  // when any, nothing was written
  std::string branchName;
  std::string templateName;
};

// Applies the template's rules to the branch (active): when a rule is bad
// nothing is written and the bad rules come back by code; otherwise every
// write happens in the caller's transaction, so a failure writes nothing.
TemplateApplyResult applyTemplate(api::Records& r, const std::string& templateId,
                                  const std::string& branchId, bool overwrite);

// Stores the branch's override prices and hidden SKUs as a new template,
// with the branch's name, its type and delivery mark. Returns the template.
nlohmann::json saveBranchAsTemplate(api::Records& r, const std::string& branchId,
                                    const std::string& name, const std::string& description);

// Deletes a template; returns it (NotFoundError when gone).
nlohmann::json deleteTemplate(api::Records& r, const std::string& id);

}  // namespace harvella::catalog
