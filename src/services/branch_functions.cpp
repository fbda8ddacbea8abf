/*
 * Registers the server function that answers which branches share area managers with a given one.
 * The handler checks the input, then the caller's scope, and only then opens a read-only
 * transaction for the lookup.
 */
#include "api/records.h"
#include "services/branch_functions.h"

#include "api/db.h"
#include "api/functions.h"
#include "base/text.h"
#include "lib/people/permissions.h"
#include "services/area_manager_lookup.h"

namespace harvella {

using nlohmann::json;

namespace {

api::FunctionResult refusal(int status, const std::string& error) {
  api::FunctionResult r;
  r.status = status;
  r.body = {{"error", error}};
  return r;
}

}  // namespace

void registerBranchFunctions(api::FunctionRegistry& registry, api::Db& db) {
  // The handler keeps a reference to `db`, so the database object must outlive the registry's use
  // of it.
  registry.add("getSiblingBranchesForBranch", [&db](const api::FunctionContext& ctx,
                                                    const json& payload) {
    const std::string branchId = trimmedField(payload, "branch_id");
    if (branchId.empty()) return refusal(400, "branch_id is required");
    // Scope is checked before existence, so a person outside it gets 403 whether or not the branch
    // exists.
    if (!ctx.user || !canSeeBranch(*ctx.user, branchId))
      return refusal(403, "You cannot see this branch.");
    // The branch, the managers and the other branches are read in one transaction.
    return db.readOnly("functions.getSiblingBranchesForBranch", [&](api::Records& r) {
      auto branch = r.get("branches", branchId);
      if (!branch) return refusal(404, "Branch not found");
      const SiblingBranches s = siblingBranchesForBranch(r, *branch);
      api::FunctionResult out;
      out.body = {{"sibling_branch_ids", s.siblingBranchIds}, {"am_emails", s.areaManagerEmails}};
      return out;
    });
  });
}

}  // namespace harvella
